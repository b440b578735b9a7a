// What the tracker's corner search costs per frame: BoardSearch (tracking from frame to frame
// as in the viewer) beside the plain library search it stands in for
// (cv::findChessboardCorners, pattern 8 x 6, adaptive threshold + normalised image), timed call
// by call on the same frames. Frames are taken as the viewer sees them: turned bottom-up and
// made gray with the tracker's preProcessImage.
//
// Frames count as "with board" when the plain search finds the board in them, else "without"
// (with --no-plain: when BoardSearch finds it). For each source the tool prints, per class, the
// median and 95th percentile milliseconds of both searches and their ratio, how the search
// ended (followed, tracked, located by the scan, missed by the library, rejected by the scan), the
// frames where the two searches disagree, and the cost of a frame without the board relative to one
// with it. The last line sums up all sources.
//
// With --cut, every photograph of a source in which the board is found whole becomes two short
// sequences, as a user's hand and camera make them: a window of three quarters of its width
// sliding 8 px a frame until the board has left it through a side, and a cover (a filled
// ellipse) growing over corner 0 in six steps to about two squares. Each sequence starts the
// search afresh, so its frames go through every state: found whole, followed in part, lost.
//
// With --dump FILE, every frame's outcome and corners (found, hidden count, each corner to a
// float's precision or "-" where hidden) are written to FILE, one line a frame, so that two
// builds' searches can be compared frame by frame.
//
// With --region-gray the search is given the colour frame and makes its gray image itself where
// it reads it (GrayFrame.h), within its timed call, as the viewer's pipeline does; without it,
// the gray image made beforehand, untimed. (The cut sequences' gray frames are given as colour
// frames of three equal channels, whose gray image is the same frame.)
//
// Usage: bench_search [--fresh] [--limit N] [--no-plain] [--board CxR] [--cut] [--dump FILE]
//                     [--region-gray] [SOURCE ...]
//   SOURCE   a video file, an image, or a folder of images (taken in name order as a video).
//            Default: sample-scene.avi in the current folder (the viewer's run folder) and the
//            shared photographs (board_8x6_wide_angle/, no_board/) when they are there.
//   --fresh  forget the previous board before every frame (no tracking).
//   --limit  at most N frames per source.
//   --board  the board's inner corners (default 8x6), for the search and the plain search.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "BenchCommon.h"
#include "BoardPattern.h"
#include "BoardSearch.h"
#include "Tracker.h"

namespace {

using Clock = BenchClock;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Frames of a source, one at a time: a folder of images, a single image or a video.
class FrameSource {
  public:
    explicit FrameSource(const std::string& path) {
        if (isDirectory(path)) {
            images_ = imagesInFolder(path);
        } else if (isImageName(path)) {
            images_.push_back(path);
        } else {
            video_.open(path);
        }
    }
    bool ok() const { return !images_.empty() || video_.isOpened(); }
    bool next(cv::Mat& bgr) {
        if (!images_.empty()) {
            if (index_ >= images_.size()) {
                return false;
            }
            bgr = cv::imread(images_[index_++]);
            return !bgr.empty();
        }
        return video_.read(bgr);
    }

  private:
    std::vector<std::string> images_;
    std::size_t index_ = 0;
    cv::VideoCapture video_;
};

struct Options {
    bool fresh = false;
    bool plain = true;
    bool cut = false;
    bool regionGray = false;
    int limit = 0;
    BoardGeometry board = kDefaultBoard;
    std::FILE* dump = nullptr;
};

void dumpFrame(std::FILE* out, const std::string& source, int frame, const CornerResult& r,
               BoardSearch::Outcome outcome, const BoardGeometry& board) {
    std::fprintf(out, "%s %d outcome %d found %d count %d hidden %d", source.c_str(), frame,
                 static_cast<int>(outcome), r.found, r.count, r.hiddenCount);
    const int n = r.found ? board.corners() : r.count;
    for (int k = 0; k < n; ++k) {
        if (r.found && r.hidden[k]) {
            std::fprintf(out, " -");
        } else {
            std::fprintf(out, " %.9g,%.9g", r.points[k].x, r.points[k].y);
        }
    }
    std::fprintf(out, "\n");
}

// The window slides this far a frame; the cover grows in this many steps to kCoverSquares.
constexpr int kWindowStep = 8;
constexpr int kCoverSteps = 6;
constexpr double kCoverSquares = 2.1;
// The cover's gray level: a hand's skin in the gray picture.
constexpr int kCoverGray = 150;

// The sequences --cut makes of one gray photograph (bottom-up): none when the search does not
// find the board whole in it.
std::vector<std::vector<cv::Mat>> cutSequences(const cv::Mat& gray, const BoardGeometry& board) {
    BoardSearch whole(board);
    const CornerResult uncut = whole.find(gray);
    if (!wholeBoard(uncut)) {
        return {};
    }
    const std::vector<cv::Point2f> corners(uncut.points.begin(),
                                           uncut.points.begin() + board.corners());
    const cv::Rect box = cv::boundingRect(corners);
    std::vector<std::vector<cv::Mat>> sequences(2);
    const int width = gray.cols * 3 / 4;
    const int firstX = std::max(0, box.x - 40);
    if (firstX + width >= box.x + box.width + 40 && firstX + width <= gray.cols) {
        for (int x = firstX; x + width <= gray.cols && x < box.x + box.width; x += kWindowStep) {
            sequences[0].push_back(gray(cv::Rect(x, 0, width, gray.rows)).clone());
        }
    }
    const double square = cv::norm(corners[1] - corners[0]);
    sequences[1].push_back(gray);
    for (int step = 1; step <= kCoverSteps; ++step) {
        cv::Mat frame = gray.clone();
        const double radius = kCoverSquares / kCoverSteps * step * square;
        cv::ellipse(frame, corners[0], cv::Size(cvRound(radius), cvRound(0.8 * radius)), 30.0, 0.0,
                    360.0, cv::Scalar(kCoverGray), cv::FILLED, cv::LINE_AA);
        sequences[1].push_back(frame);
    }
    return sequences;
}

struct Figures {
    std::vector<double> oursWith, oursWithout, plainWith, plainWithout;
    int frames = 0, oursFound = 0, plainFound = 0, disagreements = 0;
    int grayInPart = 0;  // frames whose gray image the search made only in part
    std::vector<double> byOutcome[BoardSearch::kOutcomes];
    // Why the follow step gave way, on frames where it ran.
    int byFollowVerdict[kFollowVerdicts] = {};
};

const char* const kOutcomeNames[BoardSearch::kOutcomes] = {
    "none", "followed", "tracked", "located", "missed", "rejected", "bad", "followed in part"};

void printClass(const char* name, const std::vector<double>& ours, const std::vector<double>& plain,
                bool withPlain) {
    if (ours.empty()) {
        std::printf("  %-14s   0 frames\n", name);
        return;
    }
    std::printf("  %-14s %4zu frames   ours median %8.2f ms  p95 %8.2f ms", name, ours.size(),
                quantile(ours, 0.5), quantile(ours, 0.95));
    if (withPlain) {
        std::printf("   plain median %8.2f ms  p95 %8.2f ms   ours/plain %.3f (median) %.3f (p95)",
                    quantile(plain, 0.5), quantile(plain, 0.95),
                    quantile(ours, 0.5) / std::max(quantile(plain, 0.5), 1e-9),
                    quantile(ours, 0.95) / std::max(quantile(plain, 0.95), 1e-9));
    }
    std::printf("\n");
}

bool runSource(const std::string& path, const Options& options, Figures& total) {
    FrameSource source(path);
    if (!source.ok()) {
        std::fprintf(stderr, "bench_search: cannot read %s\n", path.c_str());
        return false;
    }
    Figures f;
    BoardSearch search(options.board);
    cv::Size size;
    ImagePtr buffer;
    cv::Mat colour;
    // bgr: the frame in colour, when the search is to make the gray image itself.
    const auto measure = [&](const cv::Mat& gray, const cv::Mat* bgr) {
        size = gray.size();
        if (options.fresh) {
            search.reset();
        }
        if (options.regionGray && bgr == nullptr) {
            cv::cvtColor(gray, colour, cv::COLOR_GRAY2BGR);
            bgr = &colour;
        }
        const bool tracking = search.tracking();
        Clock::time_point start = Clock::now();
        GrayFrame frame = options.regionGray ? GrayFrame(*bgr, buffer) : GrayFrame(gray);
        const CornerResult result = search.find(frame);
        const double oursMs = msSince(start);
        const bool ours = result.found != 0;
        f.grayInPart += !frame.isWhole();
        if (options.dump != nullptr) {
            dumpFrame(options.dump, path, f.frames, result, search.lastOutcome(), options.board);
        }
        bool plain = ours;
        double plainMs = 0.0;
        if (options.plain) {
            std::vector<cv::Point2f> points;
            start = Clock::now();
            plain =
                cv::findChessboardCorners(gray, patternSize(options.board), points, kSearchFlags);
            plainMs = msSince(start);
        }
        ++f.frames;
        f.oursFound += ours;
        f.plainFound += plain;
        f.disagreements += ours != plain;
        (plain ? f.oursWith : f.oursWithout).push_back(oursMs);
        (plain ? f.plainWith : f.plainWithout).push_back(plainMs);
        f.byOutcome[static_cast<int>(search.lastOutcome())].push_back(oursMs);
        if (tracking) {
            ++f.byFollowVerdict[static_cast<int>(search.lastFollowVerdict())];
        }
    };
    cv::Mat bgr, bottomUp;
    int sequences = 0;
    while ((options.limit == 0 || f.frames < options.limit) && source.next(bgr)) {
        cv::flip(bgr, bottomUp, 0);
        ImagePtr gray = preProcessImage(bottomUp);
        if (!options.cut) {
            measure(*gray, &bottomUp);
            continue;
        }
        for (const std::vector<cv::Mat>& sequence : cutSequences(*gray, options.board)) {
            sequences += !sequence.empty();
            search.reset();
            for (const cv::Mat& frame : sequence) {
                measure(frame, nullptr);
            }
        }
    }
    if (options.cut) {
        std::printf("%s: %d sequences cut from the photographs\n", path.c_str(), sequences);
    }

    std::printf("%s: %d frames of %dx%d, %s\n", path.c_str(), f.frames, size.width, size.height,
                options.fresh ? "fresh search per frame" : "tracking");
    std::printf("  board found: ours %d, plain %d; frames where they differ: %d%s\n", f.oursFound,
                f.plainFound, f.disagreements, options.plain ? "" : " (plain search not run)");
    if (options.regionGray) {
        std::printf("  gray image made only around the board on %d frames\n", f.grayInPart);
    }
    printClass("with board", f.oursWith, f.plainWith, options.plain);
    printClass("without board", f.oursWithout, f.plainWithout, options.plain);
    std::printf("  ours by outcome:");
    for (int k = 1; k < BoardSearch::kOutcomes; ++k) {
        if (!f.byOutcome[k].empty()) {
            std::printf("  %s %zu (median %.2f ms, p95 %.2f ms)", kOutcomeNames[k],
                        f.byOutcome[k].size(), quantile(f.byOutcome[k], 0.5),
                        quantile(f.byOutcome[k], 0.95));
        }
    }
    std::printf("\n  follow step:");
    for (int k = 0; k < kFollowVerdicts; ++k) {
        if (f.byFollowVerdict[k] > 0) {
            std::printf("  %s %d", followVerdictName(static_cast<FollowVerdict>(k)),
                        f.byFollowVerdict[k]);
        }
    }
    std::printf("\n");
    if (!f.oursWith.empty() && !f.oursWithout.empty()) {
        std::printf("  ours, frame without board / frame with board: %.2f (median) %.2f (p95)\n",
                    quantile(f.oursWithout, 0.5) / quantile(f.oursWith, 0.5),
                    quantile(f.oursWithout, 0.95) / quantile(f.oursWith, 0.95));
    }
    std::printf("\n");
    for (int k = 0; k < BoardSearch::kOutcomes; ++k) {
        total.byOutcome[k].insert(total.byOutcome[k].end(), f.byOutcome[k].begin(),
                                  f.byOutcome[k].end());
    }
    total.oursWith.insert(total.oursWith.end(), f.oursWith.begin(), f.oursWith.end());
    total.oursWithout.insert(total.oursWithout.end(), f.oursWithout.begin(), f.oursWithout.end());
    total.plainWith.insert(total.plainWith.end(), f.plainWith.begin(), f.plainWith.end());
    total.plainWithout.insert(total.plainWithout.end(), f.plainWithout.begin(),
                              f.plainWithout.end());
    total.frames += f.frames;
    total.oursFound += f.oursFound;
    total.plainFound += f.plainFound;
    total.disagreements += f.disagreements;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fresh") {
            options.fresh = true;
        } else if (arg == "--no-plain") {
            options.plain = false;
        } else if (arg == "--region-gray") {
            options.regionGray = true;
        } else if (arg == "--cut") {
            options.cut = true;
        } else if (arg == "--dump" && i + 1 < argc) {
            options.dump = std::fopen(argv[++i], "w");
            if (options.dump == nullptr) {
                std::fprintf(stderr, "bench_search: cannot write %s\n", argv[i]);
                return 1;
            }
        } else if (arg == "--limit" && i + 1 < argc) {
            options.limit = std::atoi(argv[++i]);
        } else if (arg == "--board" && i + 1 < argc &&
                   parseBoardSize(argv[i + 1], &options.board.columns, &options.board.rows) &&
                   boardProblem(options.board).empty()) {
            ++i;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr,
                         "usage: %s [--fresh] [--limit N] [--no-plain] [--board CxR] [--cut] "
                         "[--dump FILE] [--region-gray] [SOURCE ...]\n",
                         argv[0]);
            return 2;
        } else {
            sources.push_back(arg);
        }
    }
    if (sources.empty()) {
        if (exists("sample-scene.avi")) {
            sources.push_back("sample-scene.avi");
        }
        const std::string shared = std::string(ARV_SOURCE_DIR) + "/../shared/testdata";
        for (const char* folder : {"/board_8x6_wide_angle", "/no_board"}) {
            if (isDirectory(shared + folder)) {
                sources.push_back(shared + folder);
            }
        }
    }
    if (sources.empty()) {
        std::fprintf(stderr, "bench_search: no source given and no default found\n");
        return 2;
    }
    Figures total;
    for (const std::string& s : sources) {
        runSource(s, options, total);
    }
    std::printf(
        "summary: %d frames; board found by ours %d, by plain %d, %d differ; with board "
        "ours %.2f ms median (plain %.2f); without board ours %.2f ms median, %.2f p95 "
        "(plain %.2f median)\n",
        total.frames, total.oursFound, total.plainFound, total.disagreements,
        quantile(total.oursWith, 0.5), quantile(total.plainWith, 0.5),
        quantile(total.oursWithout, 0.5), quantile(total.oursWithout, 0.95),
        quantile(total.plainWithout, 0.5));
    if (options.dump != nullptr && std::fclose(options.dump) != 0) {
        std::fprintf(stderr, "bench_search: the dump was not written whole\n");
        return 1;
    }
    return 0;
}
