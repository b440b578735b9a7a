// partial_eval VIDEO [--board CxR --square S] [--frames]
//
// --frames prints each frame: the corners the truth has in view, how the search ended and what
// its follow steps said, the corners kept, and whether the content was placed.
// Runs the viewer's corner search and camera placement (Steady Overlay off and on) over a video
// made by make_sample_scene and compares with its truth file (VIDEO's name with -truth.csv):
//   - frames with at least the minimum of corners in view (PartOptions, two or more of them on
//     each of two rows and two columns, counted from the truth's visible corners) after the first
//     whole board, and the share of them on which the content is placed; frames with fewer, and how
//     many are placed;
//   - a point 10 units above the board's centre against the truth on the frames placed from a
//     part of the board (p50, p95, max in pixels), and on whole-board frames;
//   - kept corners more than kWrongNumber px from the truth of their own number (a corner
//     carrying another's number lies a square away), and kept corners the truth counts as
//     hidden (near a hand's edge or the picture's), with their largest distance;
//   - the search's time per frame on whole and partial frames (median).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "Capture.h"
#include "Image.h"
#include "PartGrid.h"
#include "PartialFollow.h"
#include "SampleScene.h"
#include "Tracker.h"

namespace {

const double kWrongNumber = 2.0;  // px

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// The rule a kept part is held to (PartialFollow.h, PartGrid.h), over the corners in view.
bool enoughInView(const samplescene::FrameTruth& t, const BoardGeometry& board) {
    int inView[kMaxBoardCorners];
    int n = 0;
    for (int k = 0; k < t.cornerCount; ++k) {
        if (t.cornerVisible[k]) {
            inView[n++] = k;
        }
    }
    const PartOptions part;
    return n >= part.minCorners && keptSpan(inView, n, board, part.minRows, part.minColumns);
}

cv::Point2d placedPoint(const CameraPose& pose, int width, int height, double x, double y,
                        double z) {
    const Rotation& r = pose.rotation;
    const Translation& t = pose.translation;
    // The solver's board point is (x, y, -z).
    const double xc = r.r1 * x + r.r2 * y - r.r3 * z + t.tx;
    const double yc = r.r4 * x + r.r5 * y - r.r6 * z + t.ty;
    const double zc = r.r7 * x + r.r8 * y - r.r9 * z + t.tz;
    return {width / 2 + pose.focalLength * xc / zc, height / 2 + pose.focalLength * yc / zc};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    BoardGeometry board = kDefaultBoard;
    std::string video;
    bool frames = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--frames") {
            frames = true;
            continue;
        }
        std::string error;
        const int taken = takeBoardOption(args, i, &board, &error);
        if (taken < 0) {
            std::fprintf(stderr, "partial_eval: %s\n", error.c_str());
            return 2;
        }
        if (taken > 0) {
            i += taken - 1;
        } else {
            video = args[i];
        }
    }
    if (video.empty()) {
        std::fprintf(stderr, "usage: partial_eval VIDEO [--board CxR --square S] [--frames]\n");
        return 2;
    }
    std::vector<samplescene::FrameTruth> truth;
    std::string error;
    if (!samplescene::readTruthFile(samplescene::truthPathFor(video), &truth, &error)) {
        std::fprintf(stderr, "partial_eval: %s\n", error.c_str());
        return 1;
    }
    const double cx = 0.5 * board.square * (board.columns - 1);
    const double cy = 0.5 * board.square * (board.rows - 1);
    for (const bool steady : {false, true}) {
        CapturePtr capture = Capture::fromFile(video);
        if (!capture->isOpened()) {
            std::fprintf(stderr, "partial_eval: cannot open %s\n", video.c_str());
            return 1;
        }
        BoardSearch search(board);
        CameraPlacementState state;
        state.board = board;
        ImagePtr gray;
        bool wholeSeen = false;
        int enough = 0, enoughPlaced = 0, few = 0, fewPlaced = 0, partFrames = 0;
        int wrong = 0, keptHidden = 0, kept = 0;
        double keptHiddenLargest = 0.0;
        std::vector<double> partError, wholeError, partMs, wholeMs;
        capture->play();
        for (std::size_t k = 0; k < truth.size(); ++k) {
            if (k > 0) {
                capture->advance();
            }
            const cv::Mat* frame = capture->currentFrame();
            if (frame == nullptr) {
                break;
            }
            const samplescene::FrameTruth& t = truth[k];
            preProcessImage(*frame, gray);
            const auto start = std::chrono::steady_clock::now();
            const CornerResult r = search.find(*gray);
            CameraPose pose;
            const bool placed =
                computeCameraPlacement(state, frame->cols, frame->rows, r, &pose, steady) == 1;
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            wholeSeen = wholeSeen || wholeBoard(r);
            if (frames) {
                std::printf("%zu: %d in view; outcome %d, follow %s, part %s; %d kept; %s\n", k,
                            t.visibleCorners, static_cast<int>(search.lastOutcome()),
                            followVerdictName(search.lastFollowVerdict()),
                            partVerdictName(search.lastPartVerdict()),
                            r.found ? cornersShown(r) : 0, placed ? "placed" : "not placed");
            }
            if (r.found) {
                for (int i = 0; i < r.count; ++i) {
                    if (r.hidden[i]) {
                        continue;
                    }
                    ++kept;
                    double tx, ty;
                    samplescene::projectWorldPoint(t, frame->cols, frame->rows, board.worldX(i),
                                                   board.worldY(i), 0.0, &tx, &ty);
                    const double d = cv::norm(cv::Point2d(r.points[i]) - cv::Point2d(tx, ty));
                    wrong += d > kWrongNumber;
                    if (!t.cornerVisible[i]) {
                        ++keptHidden;
                        keptHiddenLargest = std::max(keptHiddenLargest, d);
                    }
                }
            }
            if (!wholeSeen) {
                continue;
            }
            const bool partial = r.found && r.hiddenCount > 0;
            partFrames += partial;
            (partial ? partMs : wholeMs).push_back(ms);
            if (enoughInView(t, board)) {
                ++enough;
                enoughPlaced += placed;
            } else {
                ++few;
                fewPlaced += placed;
            }
            if (placed) {
                double tx, ty;
                samplescene::projectWorldPoint(t, frame->cols, frame->rows, cx, cy, 10.0, &tx, &ty);
                const double d =
                    cv::norm(placedPoint(pose, frame->cols, frame->rows, cx, cy, 10.0) -
                             cv::Point2d(tx, ty));
                (partial ? partError : wholeError).push_back(d);
            }
        }
        std::printf("%s, Steady Overlay %s:\n", video.c_str(), steady ? "on" : "off");
        std::printf(
            "  after the first whole board: %d frames with at least %d corners in view, content "
            "placed on %d (%.1f %%); %d frames with fewer, placed on %d; %d frames found in part\n",
            enough, PartOptions().minCorners, enoughPlaced,
            enough ? 100.0 * enoughPlaced / enough : 0.0, few, fewPlaced, partFrames);
        std::printf(
            "  point 10 units above the board centre: part of the board %zu frames, p50 %.2f p95 "
            "%.2f max %.2f px; whole board %zu frames, p50 %.2f p95 %.2f max %.2f px\n",
            partError.size(), quantile(partError, 0.5), quantile(partError, 0.95),
            quantile(partError, 1.0), wholeError.size(), quantile(wholeError, 0.5),
            quantile(wholeError, 0.95), quantile(wholeError, 1.0));
        std::printf(
            "  kept corners %d, more than %.0f px from their own number's truth %d; kept where "
            "the truth counts them hidden %d (at most %.2f px from their truth)\n",
            kept, kWrongNumber, wrong, keptHidden, keptHiddenLargest);
        std::printf(
            "  search + placement median: whole-board frames %.3f ms, partial frames %.3f ms\n",
            quantile(wholeMs, 0.5), quantile(partMs, 0.5));
    }
    return 0;
}
