/*
 * Turns a video into pose CSV. PoseCsvWriter::line takes each frame to gray, searches the board,
 * feeds the lens estimate when steady, places the camera and writes the fields in header() order.
 * The writer carries its search, placement and lens state from frame to frame, so lines must be
 * asked for in frame order. exportVideoPoses first checks that the file gives a frame and that any
 * lens given fits its size, and only then writes the header. It stops at the first failed write or
 * when progress asks, and reports skipped frames and a size change whenever it reached the loop.
 */
#include "PoseExport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Capture.h"
#include "LensModelFile.h"
#include "Tracker.h"

namespace {

// The 64 characters hold any %.17g double; longer output is cut at the buffer's end.
std::string number(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// Text without a comma, quote or line break passes unchanged; otherwise a"b becomes "a""b".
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

PoseCsvWriter::PoseCsvWriter(const BoardGeometry& board, bool steady)
    : search_(board), steady_(steady) {
    placement_.board = board;
}

// The columns are 5, then 9 rotation, 3 translation, 2 per corner and 1 more, the same order
// line() writes them in.
std::string PoseCsvWriter::header() const {
    std::string h = "frame,width,height,found,f";
    for (int i = 1; i <= 9; ++i)
        h += ",r" + std::to_string(i);
    h += ",tx,ty,tz";
    for (int k = 0; k < placement_.board.corners(); ++k)
        h += ",x" + std::to_string(k) + ",y" + std::to_string(k);
    // Last, so that the columns before it stand where they always have.
    h += ",shown";
    return h;
}

std::string PoseCsvWriter::line(const std::string& name, const cv::Mat& frame) {
    const int width = frame.cols, height = frame.rows;
    preProcessImage(frame, gray_);
    const CornerResult corners = search_.find(*gray_);
    // Only a found board feeds the lens, and only when steady.
    if (steady_ && corners.found) {
        lens_.offer(corners, placement_.board, frame.size());
        // The viewer takes an estimate up whenever it is ready; a file waits for it, so that the
        // same video gives the same poses every run.
        lens_.finish();
    }
    // As the viewer does: once the lens has settled (or was given), the placement sees the
    // corners as its ideal camera would, with its focal length.
    const bool useLens = lensUse_.update(lens_, steady_, frame.size(), placement_.steady, search_);
    CameraPose pose;
    // Only a result of 1 counts as a pose; any other leaves the f, r and t fields empty while
    // found may still be 1.
    const bool placed = computeCameraPlacement(
                            placement_, width, height,
                            useLens ? idealCorners(lens_.model(), frame.size(), corners) : corners,
                            &pose, steady_) == 1;

    std::string line = csvField(name) + "," + std::to_string(width) + "," + std::to_string(height) +
                       "," + (corners.found ? "1" : "0");
    // Reads nine doubles from r1 onward and three from tx onward, in their declared order.
    const double* r = &pose.rotation.r1;
    const double* t = &pose.translation.tx;
    line += "," + (placed ? number("%.17g", pose.focalLength) : std::string());
    for (int i = 0; i < 9; ++i)
        line += "," + (placed ? number("%.17g", r[i]) : std::string());
    for (int i = 0; i < 3; ++i)
        line += "," + (placed ? number("%.17g", t[i]) : std::string());
    for (int k = 0; k < placement_.board.corners(); ++k) {
        // A hidden corner, or any corner without the board, gets two empty fields; %.9g keeps
        // float precision.
        const bool shown = corners.found && !corners.hidden[k];
        line += "," + (shown ? number("%.9g", corners.points[k].x) : std::string());
        line += "," + (shown ? number("%.9g", corners.points[k].y) : std::string());
    }
    line += "," + std::to_string(corners.found ? cornersShown(corners) : 0);
    return line;
}

PoseExportResult exportVideoPoses(const std::string& path, const BoardGeometry& board, bool steady,
                                  std::ostream& out, const PoseExportProgress& progress) {
    PoseCsvWriter writer(board, steady);
    return exportVideoPoses(path, writer, out, progress);
}

PoseExportResult exportVideoPoses(const std::string& path, PoseCsvWriter& writer, std::ostream& out,
                                  const PoseExportProgress& progress, PoseExportReport* report) {
    PoseExportReport ignored;
    // Points at a local report when none is given, so the code below writes it unconditionally.
    PoseExportReport& told = report ? *report : ignored;
    CapturePtr capture = Capture::fromFile(path);
    if (!capture->isOpened() || !capture->currentFrame())
        return PoseExportResult::Unreadable;
    told.problem = writer.lensProblem(capture->currentFrame()->size());
    // Cleared so that strerror below names an error from the writes; EIO stands in when the stream
    // failed without setting errno.
    errno = 0;
    if (!told.problem.empty())
        return PoseExportResult::WrongLens;
    out << writer.header() << '\n';
    const int total = capture->frameCount();
    capture->play();
    int written = 0;
    PoseExportResult result = PoseExportResult::Done;
    // A null frame ends the loop; advance moves on before the next frame is read.
    for (const cv::Mat* frame = capture->currentFrame(); frame;
         capture->advance(), frame = capture->currentFrame()) {
        // Named by its index in the file: a frame skipped before it leaves a gap.
        out << writer.line(std::to_string(capture->frameIndex()), *frame) << '\n';
        if (!out) {
            told.problem = std::strerror(errno != 0 ? errno : EIO);
            result = PoseExportResult::WriteFailed;
            break;
        }
        ++written;
        // written counts frame lines, not the header; total is passed through as the capture
        // reports it.
        if (progress && !progress(written, total)) {
            result = PoseExportResult::Cancelled;
            break;
        }
    }
    told.skippedFrames = capture->skippedFrameIndices();
    told.sizeChange = sizeChangeNote(capture->sizeChange());
    return result;
}

std::string skippedFramesNote(const std::vector<int>& skipped) {
    // Names at most the first 10 indices: 12 skipped frames list 10, then ", ...".
    constexpr std::size_t kNamed = 10;
    if (skipped.empty())
        return std::string();
    const std::size_t n = skipped.size();
    std::string note = std::to_string(n) + (n == 1 ? " frame skipped: " : " frames skipped: ");
    for (std::size_t i = 0; i < n && i < kNamed; ++i)
        note += (i > 0 ? ", " : "") + std::to_string(skipped[i]);
    if (n > kNamed)
        note += ", ...";
    return note + (n == 1 ? " does not decode" : " do not decode");
}

std::string PoseCsvWriter::lensProblem(cv::Size frame) const {
    // Without a given lens no size applies, so nothing is wrong.
    if (!lens_.given())
        return std::string();
    return lensPictureProblem(lens_.picture(), frame);
}
