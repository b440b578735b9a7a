#include "TrackPoses.h"

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PoseExport.h"

namespace {

const char* const kUsage =
    "usage: track_poses [--steady] [--board COLUMNSxROWS] [--square SIZE] VIDEO\n"
    "       track_poses [--steady] [--board COLUMNSxROWS] [--square SIZE] IMAGE [IMAGE ...]\n"
    "Writes one CSV line per frame to standard output: frame, size, found, focal length,\n"
    "rotation, translation and the chessboard's inner corners (bottom-up pixel coordinates).\n"
    "--steady: the poses of the viewer's Steady Overlay instead of frame by frame.\n"
    "--board: inner corners per row and rows, each 3 to 16 (default 8x6).\n"
    "--square: the side of one square, in the units of the translation (default 2.5).\n";

bool isImageFile(const std::string& path) {
    try {
        return cv::haveImageReader(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

int trackVideo(const std::string& path, const BoardGeometry& board, bool steady, std::ostream& out,
               std::ostream& err) {
    if (exportVideoPoses(path, board, steady, out) == PoseExportResult::Unreadable) {
        err << "track_poses: cannot read '" << path << "' as a video or an image\n";
        return 1;
    }
    return 0;
}

int trackImages(const std::vector<std::string>& paths, const BoardGeometry& board, bool steady,
                std::ostream& out, std::ostream& err) {
    PoseCsvWriter writer(board, steady);
    out << writer.header() << '\n';
    for (const std::string& path : paths) {
        cv::Mat image;
        try {
            image = cv::imread(path, cv::IMREAD_COLOR);
        } catch (const cv::Exception&) {
            image.release();
        }
        if (image.empty()) {
            out.flush();
            err << "track_poses: cannot read image '" << path << "'\n";
            return 1;
        }
        // Files are stored top row first; the viewer's frames are bottom-up.
        cv::Mat frame;
        cv::flip(image, frame, 0);
        out << writer.line(path, frame) << '\n';
    }
    return 0;
}

}  // namespace

int runTrackPoses(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    bool steady = false;
    BoardGeometry board;
    std::size_t first = 0;
    while (first < arguments.size()) {
        std::string problem;
        const int taken = takeBoardOption(arguments, first, &board, &problem);
        if (taken < 0) {
            err << "track_poses: " << problem << '\n' << kUsage;
            return 2;
        }
        if (taken > 0) {
            first += taken;
            continue;
        }
        if (arguments[first] != "--steady") {
            break;
        }
        steady = true;
        ++first;
    }
    const std::vector<std::string> args(arguments.begin() + first, arguments.end());
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        err << kUsage;
        return 2;
    }
    if (args.size() == 1 && !isImageFile(args[0])) {
        return trackVideo(args[0], board, steady, out, err);
    }
    return trackImages(args, board, steady, out, err);
}
