// steady_eval: how well the overlay stays on a synthetic video's true camera, per frame and
// with the steady camera.
//
//   steady_eval --truth TRUTH.csv [--video VIDEO.avi | --corners CORNERS.csv]
//               [--noise PX] [--seed N] [--size WxH] [--board CxR] [--square S]
//               [--plot PICTURE.png] [--frames FRAMES.csv]
//
// Truth: the CSV of make_sample_scene (frame,f,r1..r9,tx,ty,tz,visible,x0,y0,..,x47,y47; corners
// in bottom-up pixels), read with the generator's own reader, which refuses a file that is not
// exactly in that form. Corners of each frame come from one of:
//   --video    the viewer's own corner search on the video's frames (as the viewer reads them);
//   --corners  a CSV with a header naming frame and x0,y0 .. x47,y47 (as many as the board has;
//              optionally found); a
//              line with empty corner fields or found 0 is a frame without the board;
//   otherwise  the truth corners of the visible frames plus Gaussian noise of --noise pixels
//              (default 0.4), seeded by --seed (default 1).
// Picture size: --size, default 640x480 (taken from the video with --video).
// Board: --board and --square as track_poses takes them (default 8x6, 2.5); the truth file must
// hold that many corners (make_sample_scene --board draws other boards).
//
// Figures, for a point 10 units above the board centre projected with the camera in force
// (the last pose produced, as the viewer keeps it while the board is lost or a frame is
// rejected) and with the true one, lens included (where the point shows in the picture), over
// the frames in which the corner source found the board and the truth shows all of it (frames
// the tracker misses hold the overlay in every mode alike):
//   found, placed, placed %  frames with the board found, and of those the frames placed;
//   unplaced   the longest run of frames with the board found and not placed;
//   distance   |estimate - truth| in pixels: p50, p95, max;
//   swim       frame-to-frame motion of the estimate minus that of the truth, between two
//              consecutive such frames: p95, max, and the largest in the first second
//              ("jump 1s");
//   fast       distance on the frames where the true point moves more than kFastMotionPx
//              pixels from the previous frame: p95, max.
// Modes: per-frame (the steady camera off), steady (on: the lens learnt and used once settled,
// as in the viewer), steady without the lens, steady without smoothing (with the lens).
// --plot draws the error with the steady camera off and on, the focal length in force and the
// placed frames over time into a PNG picture: a drift is seen at a glance and missed in a table.
// --frames writes the figures of every frame and mode as CSV.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "Capture.h"
#include "LensEstimator.h"
#include "SampleScene.h"
#include "SteadyPose.h"
#include "Tracker.h"

namespace {

constexpr double kPointHeight = 10.0;  // above the board, towards the camera
constexpr double kFastMotionPx = 8.0;

using samplescene::FrameTruth;

// A frame's corners as a search hands them on (found with all corners, or nothing).
using FrameCorners = CornerResult;

std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        if (!field.empty() && field.back() == '\r') {
            field.pop_back();
        }
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == ',') {
        fields.push_back("");
    }
    return fields;
}

bool readCorners(const std::string& path, int frames, const BoardGeometry& board,
                 std::vector<FrameCorners>* out) {
    const int corners = board.corners();
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        std::fprintf(stderr, "steady_eval: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<std::string> header = splitCsv(line);
    int frameColumn = -1, foundColumn = -1, firstCorner = -1;
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "frame") {
            frameColumn = static_cast<int>(i);
        } else if (header[i] == "found") {
            foundColumn = static_cast<int>(i);
        } else if (header[i] == "x0") {
            firstCorner = static_cast<int>(i);
        }
    }
    if (frameColumn < 0 || firstCorner < 0 ||
        static_cast<int>(header.size()) < firstCorner + 2 * corners) {
        std::fprintf(stderr, "steady_eval: %s lacks the columns frame, x0 .. y%d\n", path.c_str(),
                     corners - 1);
        return false;
    }
    out->assign(frames, FrameCorners{});
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitCsv(line);
        if (static_cast<int>(f.size()) <= frameColumn) {
            continue;
        }
        const int frame = std::atoi(f[frameColumn].c_str());
        if (frame < 0 || frame >= frames) {
            continue;
        }
        FrameCorners c;
        const bool found = static_cast<int>(f.size()) >= firstCorner + 2 * corners &&
                           !f[firstCorner].empty() &&
                           (foundColumn < 0 || std::atoi(f[foundColumn].c_str()) != 0);
        if (found) {
            c.found = 1;
            c.count = corners;
            for (int k = 0; k < corners; ++k) {
                c.points[k].x = static_cast<float>(std::atof(f[firstCorner + 2 * k].c_str()));
                c.points[k].y = static_cast<float>(std::atof(f[firstCorner + 2 * k + 1].c_str()));
            }
        }
        (*out)[frame] = c;
    }
    return true;
}

bool trackVideo(const std::string& path, int frames, const BoardGeometry& board, int* width,
                int* height, std::vector<FrameCorners>* out) {
    CapturePtr capture = Capture::fromFile(path);
    if (!capture->isOpened()) {
        std::fprintf(stderr, "steady_eval: cannot open %s\n", path.c_str());
        return false;
    }
    out->assign(frames, FrameCorners{});
    // The viewer's own search, carried from frame to frame as the pipeline carries it.
    BoardSearch search(board);
    ImagePtr gray;
    capture->play();
    for (int k = 0; k < frames; ++k) {
        if (k > 0) {
            capture->advance();
        }
        const cv::Mat* frame = capture->currentFrame();
        if (frame == nullptr) {
            break;
        }
        *width = frame->cols;
        *height = frame->rows;
        preProcessImage(*frame, gray);
        (*out)[k] = search.find(*gray);
    }
    return true;
}

void syntheticCorners(const std::vector<FrameTruth>& truth, const BoardGeometry& board,
                      double noise, unsigned seed, std::vector<FrameCorners>* out) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    out->assign(truth.size(), FrameCorners{});
    for (size_t i = 0; i < truth.size(); ++i) {
        if (!truth[i].visible) {
            continue;
        }
        FrameCorners& c = (*out)[i];
        c.found = 1;
        c.count = board.corners();
        for (int k = 0; k < board.corners(); ++k) {
            c.points[k].x = static_cast<float>(truth[i].corners[2 * k] + noise * gauss(rng));
            c.points[k].y = static_cast<float>(truth[i].corners[2 * k + 1] + noise * gauss(rng));
        }
    }
}

// The point above the board centre in the image, bottom-up pixels. The solver's board z axis
// points away from the camera, so "above" is z = -kPointHeight there.
// With a lens, the estimate is its ideal camera's and the point goes through the lens into the
// picture, where the truth shows it.
bool projectPoint(const CameraEstimate& c, const LensModel* lens, const BoardGeometry& board,
                  int width, int height, double* x, double* y) {
    const Rotation& r = c.r;
    const double X = 0.5 * board.square * (board.columns - 1);
    const double Y = 0.5 * board.square * (board.rows - 1), Z = -kPointHeight;
    const double xc = r.r1 * X + r.r2 * Y + r.r3 * Z + c.t.tx;
    const double yc = r.r4 * X + r.r5 * Y + r.r6 * Z + c.t.ty;
    const double zc = r.r7 * X + r.r8 * Y + r.r9 * Z + c.t.tz;
    if (!(zc > 0.0)) {
        return false;
    }
    if (lens) {
        projectNormalized(*lens, xc / zc, yc / zc, x, y);
    } else {
        *x = width / 2 + c.f * xc / zc;
        *y = height / 2 + c.f * yc / zc;
    }
    return std::isfinite(*x) && std::isfinite(*y);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const double at = p * (v.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(at));
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (at - lo) * (v[hi] - v[lo]);
}

double maximum(const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

enum class Mode { PerFrame, Steady, SteadyPinhole, SteadyUnsmoothed };

const char* modeName(Mode m) {
    switch (m) {
        case Mode::PerFrame:
            return "per-frame (off)";
        case Mode::Steady:
            return "steady (on)";
        case Mode::SteadyPinhole:
            return "steady, no lens";
        case Mode::SteadyUnsmoothed:
            return "steady, no smoothing";
    }
    return "";
}

// What one mode showed on one frame.
struct FrameRecord {
    bool found = false;     // the corner source found the board
    bool placed = false;    // the placement produced a pose for it
    bool measured = false;  // the error below exists (found, truth visible, a pose in force)
    double error = 0.0;     // |estimate - truth| of the point above the board, pixels
    bool swimMeasured = false;
    double swim = 0.0;   // frame-to-frame motion of the estimate minus that of the truth
    bool fast = false;   // the true point moved more than kFastMotionPx since the last frame
    double focal = 0.0;  // focal length of the pose in force (0: none yet)
};

struct Run {
    Mode mode = Mode::PerFrame;
    std::vector<FrameRecord> frames;
    int rejected = 0;
    int settledAt = -1;
    int lensAt = -1;  // the frame from which the lens was used
    double focal = 0.0, focalSigma = 0.0;
    LensModel lens;
};

// The viewer's own placement over the corners, with the steady overlay switched as the mode
// says, frame by frame.
Run run(Mode mode, const std::vector<FrameTruth>& truth, const std::vector<FrameCorners>& src,
        const BoardGeometry& board, int width, int height) {
    Run r;
    r.mode = mode;
    CameraPlacementState state;
    state.board = board;
    state.steady.options().smoothing = mode != Mode::SteadyUnsmoothed;
    const bool steadyOverlay = mode != Mode::PerFrame;
    // The viewer learns the lens with the steady camera; the estimates are waited for, so that
    // runs repeat.
    const bool learnLens = mode == Mode::Steady || mode == Mode::SteadyUnsmoothed;
    LensEstimator lens;
    bool inForce = false, shownThroughLens = false;
    CameraEstimate shown{};
    bool havePrevious = false;
    double prevEx = 0, prevEy = 0, prevTx = 0, prevTy = 0;
    const int frames = static_cast<int>(std::min(truth.size(), src.size()));
    for (int k = 0; k < frames; ++k) {
        const FrameCorners& c = src[k];
        FrameRecord record;
        CameraPose pose;
        record.found = c.found != 0;
        if (learnLens && record.found) {
            lens.offer(c, board, cv::Size(width, height));
            lens.finish();
        }
        const bool useLens = learnLens && lens.settled();
        if (useLens && r.lensAt < 0) {
            r.lensAt = k;
            r.lens = lens.model();
            state.steady.fixFocalLength(idealFocalLength(r.lens, width, height));
        }
        record.placed =
            computeCameraPlacement(
                state, width, height,
                useLens && record.found ? idealCorners(r.lens, cv::Size(width, height), c) : c,
                &pose, steadyOverlay) == 1;
        if (record.placed) {
            shown = CameraEstimate{pose.focalLength, pose.rotation, pose.translation};
            shownThroughLens = useLens;
            inForce = true;
        } else if (record.found && steadyOverlay &&
                   state.steady.lastVerdict() == SteadyVerdict::Rejected) {
            ++r.rejected;
        }
        if (steadyOverlay && state.steady.settled() && r.settledAt < 0) {
            r.settledAt = k;
        }
        record.focal = inForce ? shown.f : 0.0;

        double tx, ty, ex, ey;
        if (!record.found || !truth[k].visible || !inForce ||
            !samplescene::projectWorldPoint(
                truth[k], width, height, 0.5 * board.square * (board.columns - 1),
                0.5 * board.square * (board.rows - 1), kPointHeight, &tx, &ty) ||
            !projectPoint(shown, shownThroughLens ? &r.lens : nullptr, board, width, height, &ex,
                          &ey)) {
            havePrevious = false;
            r.frames.push_back(record);
            continue;
        }
        record.measured = true;
        record.error = std::hypot(ex - tx, ey - ty);
        if (havePrevious) {
            record.swimMeasured = true;
            record.swim = std::hypot((ex - prevEx) - (tx - prevTx), (ey - prevEy) - (ty - prevTy));
            record.fast = std::hypot(tx - prevTx, ty - prevTy) > kFastMotionPx;
        }
        havePrevious = true;
        prevEx = ex;
        prevEy = ey;
        prevTx = tx;
        prevTy = ty;
        r.frames.push_back(record);
    }
    r.focal = state.steady.focalLength();
    r.focalSigma = state.steady.focalSigma();
    return r;
}

void printRun(const Run& r, int framesPerSecond) {
    std::vector<double> distance, swim, fast, startSwim;
    int found = 0, placed = 0, longestUnplaced = 0, unplaced = 0;
    for (std::size_t k = 0; k < r.frames.size(); ++k) {
        const FrameRecord& f = r.frames[k];
        found += f.found ? 1 : 0;
        placed += f.found && f.placed ? 1 : 0;
        // Only frames with the board count: a stretch without it is the board's loss, not ours.
        unplaced = f.found && !f.placed ? unplaced + 1 : (f.found ? 0 : unplaced);
        longestUnplaced = std::max(longestUnplaced, unplaced);
        if (f.measured) {
            distance.push_back(f.error);
        }
        if (f.swimMeasured) {
            swim.push_back(f.swim);
            if (static_cast<int>(k) < framesPerSecond) {
                startSwim.push_back(f.swim);
            }
        }
        if (f.fast) {
            fast.push_back(f.error);
        }
    }
    std::printf(
        "%-22s %5d %5d %6.1f%% %5d %5d %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %5zu %8.2f %8.2f",
        modeName(r.mode), found, placed, found > 0 ? 100.0 * placed / found : 0.0, longestUnplaced,
        r.rejected, percentile(distance, 0.5), percentile(distance, 0.95), maximum(distance),
        percentile(swim, 0.95), maximum(swim), maximum(startSwim), fast.size(),
        percentile(fast, 0.95), maximum(fast));
    if (r.mode != Mode::PerFrame) {
        std::printf("   settled at frame %d, f %.2f +- %.2f", r.settledAt, r.focal, r.focalSigma);
    }
    if (r.lensAt >= 0) {
        std::vector<double> withLens;
        for (std::size_t k = r.lensAt; k < r.frames.size(); ++k) {
            if (r.frames[k].measured) {
                withLens.push_back(r.frames[k].error);
            }
        }
        std::printf(
            "; lens from frame %d: principal point (%.1f, %.1f), k1 %.3f, k2 %.3f; "
            "distance from then on p95 %.2f, max %.2f",
            r.lensAt, r.lens.cx, r.lens.cy, r.lens.k1, r.lens.k2, percentile(withLens, 0.95),
            maximum(withLens));
    }
    std::printf("\n");
}

// One picture of the run over time, three bands sharing the frame axis: the error of the point
// above the board with the steady camera off (red) and on (blue); the focal length in force
// (same colours) against the truth's (grey); and per frame the board found and placed (green),
// found but not placed (red), not found (nothing).
bool plot(const std::string& path, const Run& off, const Run& on,
          const std::vector<FrameTruth>& truth) {
    const int frames = static_cast<int>(on.frames.size());
    const int left = 70, right = 20, top = 30, band = 200, gap = 40, strip = 24;
    const int plotWidth = std::max(400, std::min(2 * frames, 2000));
    const int width = left + plotWidth + right;
    const int height = top + 2 * band + 2 * gap + strip + 30;
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar::all(255));
    const cv::Scalar red(40, 40, 220), blue(200, 90, 30), grey(150, 150, 150), green(60, 170, 60),
        black(0, 0, 0);
    const auto x = [&](int k) {
        return left + static_cast<int>(std::lround((k + 0.5) * plotWidth / std::max(frames, 1)));
    };
    const auto label = [&](const std::string& text, cv::Point at, const cv::Scalar& colour) {
        cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.45, colour, 1, cv::LINE_AA);
    };

    // Error band, on a scale that holds the steady camera's worst and the per-frame p95.
    std::vector<double> errors;
    for (const Run* r : {&off, &on}) {
        for (const FrameRecord& f : r->frames) {
            if (f.measured) {
                errors.push_back(f.error);
            }
        }
    }
    double errorScale = std::max(2.0, percentile(errors, 0.95));
    for (const FrameRecord& f : on.frames) {
        errorScale = f.measured ? std::max(errorScale, f.error) : errorScale;
    }
    const int errorTop = top;
    cv::rectangle(picture, {left, errorTop}, {left + plotWidth, errorTop + band}, grey);
    label("error, px", {5, errorTop + 12}, black);
    label(cv::format("%.1f", errorScale), {5, errorTop + 28}, black);
    label("0", {5, errorTop + band}, black);
    for (const auto& [r, colour] : {std::pair<const Run*, cv::Scalar>{&off, red}, {&on, blue}}) {
        for (int k = 0; k < frames && k < static_cast<int>(r->frames.size()); ++k) {
            const FrameRecord& f = r->frames[k];
            if (f.measured) {
                const double v = std::min(f.error / errorScale, 1.0);
                cv::circle(picture, {x(k), errorTop + band - static_cast<int>(v * band)}, 1, colour,
                           cv::FILLED);
            }
        }
    }
    label("steady off", {left + 10, errorTop - 8}, red);
    label("steady on", {left + 110, errorTop - 8}, blue);

    // Focal band around the truth's focal length.
    const int focalTop = errorTop + band + gap;
    const double trueF = truth.empty() ? 1.0 : truth[0].f;
    const double lo = 0.5 * trueF, hi = 1.5 * trueF;
    const auto y = [&](double f) {
        return focalTop + band -
               static_cast<int>(std::lround((std::clamp(f, lo, hi) - lo) / (hi - lo) * band));
    };
    cv::rectangle(picture, {left, focalTop}, {left + plotWidth, focalTop + band}, grey);
    cv::line(picture, {left, y(trueF)}, {left + plotWidth, y(trueF)}, grey);
    label("f, px", {5, focalTop + 12}, black);
    label(cv::format("%.0f", hi), {5, focalTop + 28}, black);
    label(cv::format("%.0f", lo), {5, focalTop + band}, black);
    label(cv::format("%.0f", trueF), {5, y(trueF) + 4}, grey);
    for (const auto& [r, colour] : {std::pair<const Run*, cv::Scalar>{&off, red}, {&on, blue}}) {
        for (int k = 0; k < frames && k < static_cast<int>(r->frames.size()); ++k) {
            if (r->frames[k].focal > 0.0) {
                cv::circle(picture, {x(k), y(r->frames[k].focal)}, 1, colour, cv::FILLED);
            }
        }
    }

    // Placed or not, with the steady camera on.
    const int stripTop = focalTop + band + gap;
    label("placed", {5, stripTop + 16}, black);
    for (int k = 0; k < frames; ++k) {
        const FrameRecord& f = on.frames[k];
        if (f.found) {
            cv::line(picture, {x(k), stripTop}, {x(k), stripTop + strip}, f.placed ? green : red,
                     std::max(1, plotWidth / std::max(frames, 1)));
        }
    }
    label("frame", {left + plotWidth / 2, stripTop + strip + 20}, black);
    label("0", {left, stripTop + strip + 20}, black);
    label(std::to_string(frames - 1), {left + plotWidth - 30, stripTop + strip + 20}, black);
    try {
        return cv::imwrite(path, picture);
    } catch (const cv::Exception&) {
        return false;
    }
}

// Per frame and mode: found, placed, the error (empty where not measured) and the focal length.
bool writeFrames(const std::string& path, const std::vector<Run>& runs) {
    std::ofstream out(path);
    out << "frame";
    for (const Run& r : runs) {
        const char* m = r.mode == Mode::PerFrame        ? "off"
                        : r.mode == Mode::Steady        ? "on"
                        : r.mode == Mode::SteadyPinhole ? "pinhole"
                                                        : "raw";
        out << ",found_" << m << ",placed_" << m << ",error_" << m << ",f_" << m;
    }
    out << "\n";
    for (std::size_t k = 0; !runs.empty() && k < runs[0].frames.size(); ++k) {
        out << k;
        for (const Run& r : runs) {
            const FrameRecord& f = r.frames[k];
            out << "," << f.found << "," << f.placed << ",";
            if (f.measured) {
                out << f.error;
            }
            out << "," << f.focal;
        }
        out << "\n";
    }
    return static_cast<bool>(out);
}

void usage() {
    std::fprintf(stderr,
                 "usage: steady_eval --truth TRUTH.csv [--video VIDEO.avi | --corners "
                 "CORNERS.csv]\n                   [--noise PX] [--seed N] [--size WxH]"
                 " [--board CxR] [--square S]\n                   [--plot PICTURE.png] "
                 "[--frames FRAMES.csv]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string truthPath, videoPath, cornersPath, plotPath, framesPath;
    double noise = 0.4;
    unsigned seed = 1;
    int width = 640, height = 480;
    BoardGeometry board;
    const std::vector<std::string> args(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        std::string problem;
        const int taken = takeBoardOption(args, static_cast<std::size_t>(i), &board, &problem);
        if (taken < 0) {
            std::fprintf(stderr, "steady_eval: %s\n", problem.c_str());
            usage();
            return 2;
        }
        if (taken > 0) {
            i += taken - 1;
        } else if (arg == "--truth" && hasValue) {
            truthPath = argv[++i];
        } else if (arg == "--video" && hasValue) {
            videoPath = argv[++i];
        } else if (arg == "--corners" && hasValue) {
            cornersPath = argv[++i];
        } else if (arg == "--noise" && hasValue) {
            noise = std::atof(argv[++i]);
        } else if (arg == "--frames" && hasValue) {
            framesPath = argv[++i];
        } else if (arg == "--plot" && hasValue) {
            plotPath = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 ||
                height <= 0) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (truthPath.empty() || (!videoPath.empty() && !cornersPath.empty()) || noise < 0.0) {
        usage();
        return 2;
    }
    std::vector<FrameTruth> truth;
    std::string error;
    if (!samplescene::readTruthFile(truthPath, &truth, &error)) {
        std::fprintf(stderr, "steady_eval: %s\n", error.c_str());
        return 1;
    }
    if (truth.empty()) {
        std::fprintf(stderr, "steady_eval: no frames in %s\n", truthPath.c_str());
        return 1;
    }
    if (truth[0].cornerCount != board.corners()) {
        std::fprintf(stderr, "steady_eval: %s holds %d corners, the board (%s) has %d\n",
                     truthPath.c_str(), truth[0].cornerCount, describeBoard(board).c_str(),
                     board.corners());
        return 1;
    }
    const int frames = static_cast<int>(truth.size());
    std::vector<FrameCorners> corners;
    std::string source;
    if (!videoPath.empty()) {
        if (!trackVideo(videoPath, frames, board, &width, &height, &corners)) {
            return 1;
        }
        source = "tracker on " + videoPath;
    } else if (!cornersPath.empty()) {
        if (!readCorners(cornersPath, frames, board, &corners)) {
            return 1;
        }
        source = "corners from " + cornersPath;
    } else {
        syntheticCorners(truth, board, noise, seed, &corners);
        char text[96];
        std::snprintf(text, sizeof text, "truth corners + %.2f px noise (seed %u)", noise, seed);
        source = text;
    }
    int visible = 0;
    for (const FrameTruth& t : truth) {
        visible += t.visible ? 1 : 0;
    }
    std::printf("steady_eval: %d frames (%d with the whole board), %dx%d, true f %.1f; %s\n",
                frames, visible, width, height, truth[0].f, source.c_str());
    std::printf("point %.0f units above the board centre; distances in pixels\n", kPointHeight);
    std::printf("%-22s %5s %5s %7s %5s %5s %8s %8s %8s %8s %8s %8s %5s %8s %8s\n", "mode", "found",
                "placd", "placd%", "unplc", "rejct", "dist p50", "dist p95", "dist max", "swim p95",
                "swim max", "jump 1s", "fast", "fast p95", "fast max");
    const int framesPerSecond = static_cast<int>(std::lround(samplescene::kFramesPerSecond));
    std::vector<Run> runs;
    for (Mode m : {Mode::PerFrame, Mode::Steady, Mode::SteadyPinhole, Mode::SteadyUnsmoothed}) {
        runs.push_back(run(m, truth, corners, board, width, height));
        printRun(runs.back(), framesPerSecond);
    }
    if (!framesPath.empty() && !writeFrames(framesPath, runs)) {
        std::fprintf(stderr, "steady_eval: cannot write %s\n", framesPath.c_str());
        return 1;
    }
    if (!plotPath.empty() && !plot(plotPath, runs[0], runs[1], truth)) {
        std::fprintf(stderr, "steady_eval: cannot write the plot %s\n", plotPath.c_str());
        return 1;
    }
    return 0;
}
