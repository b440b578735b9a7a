/*
 * Parses the pose export's command line and sends the input down one of two paths, a single video
 * or a list of image files, both writing CSV through one PoseCsvWriter built from the board and
 * the steady choice. Leading arguments are read as options until one matches none, and the rest
 * are the input. A camera file, if given, is loaded into the writer before any frame is read.
 * After a run that succeeded with --save-camera-model, the writer's lens estimator is finished and
 * its settled model is written out. The status is 0 on success, 1 for unreadable input, a failed
 * write or an unusable lens, and 2 for a usage error.
 */
#include "TrackPoses.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "LensModelFile.h"
#include "PoseExport.h"

namespace {

// Printed on err after every usage error and for -h or --help, each time with status 2.
const char* const kUsage =
    "usage: track_poses [--steady] [--board COLUMNSxROWS] [--square SIZE] VIDEO\n"
    "       track_poses [--steady] [--board COLUMNSxROWS] [--square SIZE] IMAGE [IMAGE ...]\n"
    "Writes one CSV line per frame to standard output: frame, size, found, focal length,\n"
    "rotation, translation and the chessboard's inner corners (bottom-up pixel coordinates).\n"
    "--steady: the poses of the viewer's Steady Overlay instead of frame by frame.\n"
    "--board: inner corners per row and rows, each 3 to 16 (default 8x6).\n"
    "--square: the side of one square, in the units of the translation (default 2.5).\n"
    "--camera-model FILE: the lens of this OpenCV camera file from the first frame (implies\n"
    "  --steady); otherwise --steady learns the lens from the frames.\n"
    "--save-camera-model FILE: after the run, write the lens --steady settled on.\n";

// Any exception the library throws while probing the path counts as "not an image", so that input
// falls to the video path and its own error message.
bool isImageFile(const std::string& path) {
    try {
        return cv::haveImageReader(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

int trackVideo(const std::string& path, PoseCsvWriter& writer, std::ostream& out,
               std::ostream& err) {
    PoseExportReport report;
    // Each failing result writes one line on err and gives status 1. Done and Cancelled both go on
    // to the notes below with status 0.
    switch (exportVideoPoses(path, writer, out, nullptr, &report)) {
        case PoseExportResult::Unreadable:
            err << "track_poses: cannot read '" << path << "' as a video or an image\n";
            return 1;
        case PoseExportResult::WrongLens:
            err << "track_poses: cannot use the camera file: " << report.problem << '\n';
            return 1;
        case PoseExportResult::WriteFailed:
            err << "track_poses: the poses could not be written: " << report.problem << '\n';
            return 1;
        case PoseExportResult::Done:
        case PoseExportResult::Cancelled:
            break;
    }
    // The frames that do not decode have no line; the note says which.
    const std::string note = skippedFramesNote(report.skippedFrames);
    // An empty note means no frame was skipped, and nothing is printed.
    if (!note.empty())
        err << "track_poses: " << path << ": " << note << '\n';
    // The lines written are those of the frames before the change: the run did not track the
    // whole video, and says so in its status too.
    if (!report.sizeChange.empty()) {
        // The lines of the frames before the size change stay on out, but the status is 1.
        err << "track_poses: " << path << ": " << report.sizeChange << '\n';
        return 1;
    }
    return 0;
}

int trackImages(const std::vector<std::string>& paths, PoseCsvWriter& writer, std::ostream& out,
                std::ostream& err) {
    // The header goes out before any image is read. A list that fails on its second file therefore
    // leaves the header and one line: two lines in all.
    out << writer.header() << '\n';
    for (const std::string& path : paths) {
        cv::Mat image;
        try {
            image = cv::imread(path, cv::IMREAD_COLOR);
        } catch (const cv::Exception&) {
            image.release();
        }
        if (image.empty()) {
            // Flushes the lines already made before reporting, so everything up to the failing
            // file reaches out.
            out.flush();
            err << "track_poses: cannot read image '" << path << "'\n";
            return 1;
        }
        // Checked for each image, since images in one list may differ in size while a camera file
        // fixes one picture size.
        const std::string lensProblem = writer.lensProblem(image.size());
        if (!lensProblem.empty()) {
            out.flush();
            err << "track_poses: cannot use the camera file for '" << path << "': " << lensProblem
                << '\n';
            return 1;
        }
        // Files are stored top row first; the viewer's frames are bottom-up.
        cv::Mat frame;
        cv::flip(image, frame, 0);
        // Cleared so that a non-zero errno after the write comes from this write. EIO stands in
        // when the stream failed without setting errno.
        errno = 0;
        out << writer.line(path, frame) << '\n';
        if (!out) {
            err << "track_poses: the poses could not be written: "
                << std::strerror(errno != 0 ? errno : EIO) << '\n';
            return 1;
        }
    }
    return 0;
}

// Takes "OPTION FILE" at arguments[at]: 2 when taken, 0 when arguments[at] is not the option,
// -1 when the file name is missing.
int takeFileOption(const std::vector<std::string>& arguments, std::size_t at, const char* option,
                   std::string* file) {
    // Only an exact match counts, so "--camera-model=FILE" is not taken here and would end the
    // options.
    if (arguments[at] != option) {
        return 0;
    }
    // An empty file name counts as missing, the same as no following argument.
    if (at + 1 >= arguments.size() || arguments[at + 1].empty()) {
        return -1;
    }
    *file = arguments[at + 1];
    return 2;
}

}  // namespace

int runTrackPoses(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    bool steady = false;
    BoardGeometry board;
    std::string modelPath, savePath;
    std::size_t first = 0;
    while (first < arguments.size()) {
        std::string problem;
        // The board options are tried first. The two file options are only tried while nothing has
        // taken the argument yet, so the first one that returns -1 stops further tries and keeps
        // its problem text.
        int taken = takeBoardOption(arguments, first, &board, &problem);
        for (const auto& [option, file] :
             {std::pair<const char*, std::string*>{"--camera-model", &modelPath},
              {"--save-camera-model", &savePath}}) {
            if (taken == 0) {
                taken = takeFileOption(arguments, first, option, file);
                if (taken < 0) {
                    problem = std::string(option) + " needs a file";
                }
            }
        }
        if (taken < 0) {
            err << "track_poses: " << problem << '\n' << kUsage;
            return 2;
        }
        if (taken > 0) {
            first += taken;
            continue;
        }
        // The first argument that is no option ends the option list. Options placed after the
        // input are therefore read as input files, and "-h" lands here and is answered below.
        if (arguments[first] != "--steady") {
            break;
        }
        steady = true;
        ++first;
    }
    // A camera file implies the steady placement.
    steady = steady || !modelPath.empty();
    // Only the steady placement has a lens to save, so asking to save without it is a usage error,
    // reported before any input is read.
    if (!savePath.empty() && !steady) {
        err << "track_poses: --save-camera-model needs --steady\n" << kUsage;
        return 2;
    }
    const std::vector<std::string> args(arguments.begin() + first, arguments.end());
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        err << kUsage;
        return 2;
    }
    // The writer exists before the camera file is read, because useLensModel loads the lens into
    // it.
    PoseCsvWriter writer(board, steady);
    if (!modelPath.empty()) {
        LensModel lens;
        cv::Size picture;
        std::string problem;
        if (!readLensModel(modelPath, &lens, &picture, &problem) ||
            !writer.useLensModel(lens, picture)) {
            // The problem text is empty when the file was read but the writer refused the lens,
            // hence the generic wording.
            err << "track_poses: cannot use the camera file '" << modelPath
                << "': " << (problem.empty() ? "not a usable lens" : problem) << '\n';
            return 1;
        }
    }
    // Only exactly one argument that is not an image goes to the video path. A single unreadable
    // file is therefore reported as neither a video nor an image, and two or more arguments are
    // always treated as images.
    const int status = args.size() == 1 && !isImageFile(args[0])
                           ? trackVideo(args[0], writer, out, err)
                           : trackImages(args, writer, out, err);
    // A failed run never writes a camera file, and without --save-camera-model the status stands
    // as it is.
    if (status != 0 || savePath.empty()) {
        return status;
    }
    LensEstimator& lens = writer.lens();
    // finish() is called before settled() is asked.
    lens.finish();
    if (!lens.settled()) {
        err << "track_poses: no lens model settled over these frames; nothing written to '"
            << savePath << "'\n";
        return 1;
    }
    std::string problem;
    // The RMS error and view count of the latest estimate are saved along with the model and its
    // picture size.
    if (!writeLensModel(savePath, lens.model(), lens.picture(), lens.latest().rms,
                        lens.latest().views, &problem)) {
        err << "track_poses: cannot write the camera file '" << savePath << "': " << problem
            << '\n';
        return 1;
    }
    return 0;
}
