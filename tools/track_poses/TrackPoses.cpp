#include "TrackPoses.h"

#include <cstdio>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "Capture.h"
#include "Tracker.h"

namespace {

const char* const kUsage =
    "usage: track_poses [--steady] [--board COLUMNSxROWS] [--square SIZE] VIDEO\n"
    "       track_poses [--steady] [--board COLUMNSxROWS] [--square SIZE] IMAGE [IMAGE ...]\n"
    "Writes one CSV line per frame to standard output: frame, size, found, focal length,\n"
    "rotation, translation and the chessboard's inner corners (bottom-up pixel coordinates).\n"
    "--steady: the poses of the viewer's Steady Overlay instead of frame by frame.\n"
    "--board: inner corners per row and rows, each 3 to 16 (default 8x6).\n"
    "--square: the side of one square, in the units of the translation (default 2.5).\n";

std::string header(const BoardGeometry& board) {
    std::string h = "frame,width,height,found,f";
    for (int i = 1; i <= 9; ++i)
        h += ",r" + std::to_string(i);
    h += ",tx,ty,tz";
    for (int k = 0; k < board.corners(); ++k) {
        h += ",x" + std::to_string(k) + ",y" + std::to_string(k);
    }
    return h;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string number(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// What the pipeline carries from frame to frame: the search and the placement's storage, both
// for one board.
struct Tracking {
    explicit Tracking(const BoardGeometry& board) : search(board) { placement.board = board; }
    BoardSearch search;
    CameraPlacementState placement;
    ImagePtr gray;
};

// Tracks one bottom-up frame and appends its line.
void writeFrame(const std::string& name, const cv::Mat& frame, Tracking& tracking, bool steady,
                std::ostream& out) {
    const int width = frame.cols, height = frame.rows;
    preProcessImage(frame, tracking.gray);
    const CornerResult corners = tracking.search.find(*tracking.gray);
    CameraPose pose;
    const bool placed =
        computeCameraPlacement(tracking.placement, width, height, corners, &pose, steady) == 1;

    std::string line = csvField(name) + "," + std::to_string(width) + "," + std::to_string(height) +
                       "," + (corners.found ? "1" : "0");
    const double* r = &pose.rotation.r1;
    const double* t = &pose.translation.tx;
    line += "," + (placed ? number("%.17g", pose.focalLength) : std::string());
    for (int i = 0; i < 9; ++i)
        line += "," + (placed ? number("%.17g", r[i]) : std::string());
    for (int i = 0; i < 3; ++i)
        line += "," + (placed ? number("%.17g", t[i]) : std::string());
    for (int k = 0; k < tracking.placement.board.corners(); ++k) {
        line += "," + (corners.found ? number("%.9g", corners.points[k].x) : std::string());
        line += "," + (corners.found ? number("%.9g", corners.points[k].y) : std::string());
    }
    out << line << '\n';
}

bool isImageFile(const std::string& path) {
    try {
        return cv::haveImageReader(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

int trackVideo(const std::string& path, const BoardGeometry& board, bool steady, std::ostream& out,
               std::ostream& err) {
    CapturePtr capture = Capture::fromFile(path);
    if (!capture->isOpened() || !capture->currentFrame()) {
        err << "track_poses: cannot read '" << path << "' as a video or an image\n";
        return 1;
    }
    Tracking tracking(board);
    out << header(board) << '\n';
    capture->play();
    int index = 0;
    for (const cv::Mat* frame = capture->currentFrame(); frame;
         capture->advance(), frame = capture->currentFrame()) {
        writeFrame(std::to_string(index++), *frame, tracking, steady, out);
    }
    return 0;
}

int trackImages(const std::vector<std::string>& paths, const BoardGeometry& board, bool steady,
                std::ostream& out, std::ostream& err) {
    Tracking tracking(board);
    out << header(board) << '\n';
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
        writeFrame(path, frame, tracking, steady, out);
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
