// The corner search on every frame of the sample scene and its variants (the build writes them
// into the run folder with their truth files), each searched for the board it shows: the frames
// that find the board are exactly those the plain library search finds, and the corners agree
// after the tracker's refinement, both frame by frame from scratch and as the viewer runs it,
// tracking from frame to frame. On the 9 x 6 variant every frame that shows the whole board
// finds it.
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "SampleScene.h"
#include "search_support.h"

namespace {

using namespace searchtest;

struct Frame {
    cv::Mat gray;
    SearchResult plain;
    bool hasTruth = false;
    Corners truth{};
};

static_assert(kDefaultBoard.corners() == samplescene::kCornerCount,
              "the scene's board is the tracker's");

struct Scene {
    const char* file;  // in the run folder, without ".avi"
    const char* name;  // of the test
    BoardGeometry board;
    bool everyVisibleFound;  // every frame that shows the whole board finds it
};

// Readable parameters in the test list and in failure messages.
void PrintTo(const Scene& scene, std::ostream* os) {
    *os << scene.file;
}

// Truth corners of the frames that show the whole board, by frame number. The generator writes
// the truth file together with the video, so one that is missing or unreadable is a fault.
std::map<int, Corners> readTruth(const std::string& path, const BoardGeometry& board) {
    std::vector<samplescene::FrameTruth> rows;
    std::string error;
    if (!samplescene::readTruthFile(path, &rows, &error)) {
        ADD_FAILURE() << error;
    }
    std::map<int, Corners> truth;
    for (const samplescene::FrameTruth& row : rows) {
        EXPECT_EQ(row.cornerCount, board.corners()) << path;
        if (row.visible && row.cornerCount == board.corners()) {
            Corners& c = truth[row.frame];
            for (int k = 0; k < board.corners(); ++k) {
                c[k] = cv::Point2f(static_cast<float>(row.corners[2 * k]),
                                   static_cast<float>(row.corners[2 * k + 1]));
            }
        }
    }
    return truth;
}

// The video's frames as the viewer sees them, each searched the plain way once per process.
const std::vector<Frame>& video(const Scene& scene) {
    static std::map<std::string, std::vector<Frame>> videos;
    const std::string name = scene.file;
    auto it = videos.find(name);
    if (it != videos.end()) {
        return it->second;
    }
    std::vector<Frame>& frames = videos[name];
    cv::VideoCapture capture(name + ".avi");
    const std::map<int, Corners> truth = readTruth(name + "-truth.csv", scene.board);
    cv::Mat bgr;
    while (capture.read(bgr)) {
        Frame f;
        f.gray = viewerGray(bgr);
        f.plain = plainSearch(f.gray, scene.board);
        const auto t = truth.find(static_cast<int>(frames.size()));
        if (t != truth.end()) {
            f.hasTruth = true;
            f.truth = t->second;
        }
        frames.push_back(f);
    }
    return frames;
}

struct Tally {
    int frames = 0, plainFound = 0, found = 0, part = 0, followed = 0, tracked = 0, rejected = 0;
    int libraryCalls = 0;
    int faultyReference = 0, blurred = 0;
    int visible = 0, visibleFound = 0;
    double largest = 0.0;
};

Tally runVideo(const Scene& scene, bool fresh) {
    const std::string name = scene.file;
    const int corners = scene.board.corners();
    const std::vector<Frame>& frames = video(scene);
    Tally t;
    BoardSearch search(scene.board);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (fresh) {
            search.reset();
        }
        const SearchResult ours = boardSearch(search, f.gray);
        ++t.frames;
        t.plainFound += f.plain.found;
        t.found += ours.whole;
        t.part += ours.found && !ours.whole;
        t.followed += search.lastOutcome() == BoardSearch::Outcome::Followed;
        t.tracked += search.lastOutcome() == BoardSearch::Outcome::Tracked;
        t.rejected += search.lastOutcome() == BoardSearch::Outcome::Rejected;
        t.libraryCalls += search.lastLibraryCalls();
        t.visible += f.hasTruth;
        t.visibleFound += f.hasTruth && ours.whole;
        // The whole board exactly where the library finds it; a part of it only elsewhere.
        EXPECT_EQ(ours.whole, f.plain.found) << name << " frame " << i;
        if (scene.everyVisibleFound && f.hasTruth) {
            EXPECT_TRUE(ours.whole) << name << " frame " << i << " shows the whole board";
        }
        if (ours.whole && f.plain.found) {
            const Agreement a = compareCorners(f.gray, ours.corners, f.plain.corners,
                                               f.hasTruth ? &f.truth : nullptr, corners);
            // Where blur left the plain search's corners unrefined by its own sub-pixel step,
            // they are known to a pixel or so only; a difference there is counted, not held to
            // the tolerance.
            const bool agreed =
                a.disagreements.empty() && (a.faultyReference > 0 || a.largest <= kCornerTolerance);
            if (!agreed && unrefinedCorners(f.plain.corners, corners) > 0) {
                ++t.blurred;
                continue;
            }
            EXPECT_EQ(a.disagreements, "") << name << " frame " << i;
            t.largest = std::max(t.largest, a.faultyReference > 0 ? 0.0 : a.largest);
            t.faultyReference += a.faultyReference > 0;
        }
    }
    std::printf(
        "%s (%s): %d frames, board found whole in %d (plain search %d) and in part in %d, %d "
        "followed, %d tracked, "
        "%d rejected "
        "by the scan, %d library searches; refined corners at most %.3f px from the "
        "plain search's; %d frame(s) where they differ and ours are no farther from the "
        "truth; %d frame(s) where they differ, too blurred for the library's own refinement; "
        "%d of %d frames showing the whole board found\n",
        name.c_str(), fresh ? "fresh search per frame" : "tracking", t.frames, t.found,
        t.plainFound, t.part, t.followed, t.tracked, t.rejected, t.libraryCalls, t.largest,
        t.faultyReference, t.blurred, t.visibleFound, t.visible);
    // With the truth to tell a misplaced corner from an imprecise one, the scenes hold the
    // strict bound, without the refinement's stopping slack that real photographs need.
    EXPECT_LE(t.largest, kCornerTolerance) << name;
    return t;
}

class SearchScene : public ::testing::TestWithParam<Scene> {
  protected:
    void SetUp() override {
        if (!cv::VideoCapture(std::string(GetParam().file) + ".avi").isOpened()) {
            GTEST_SKIP() << GetParam().file
                         << ".avi is not in the run folder (built with the tools)";
        }
    }
};

TEST_P(SearchScene, EveryFrameFromScratchFindsWhatThePlainSearchFinds) {
    const Tally t = runVideo(GetParam(), true);
    EXPECT_GT(t.frames, 0);
    EXPECT_EQ(t.followed, 0);
    EXPECT_EQ(t.tracked, 0);
}

TEST_P(SearchScene, TrackingThroughTheVideoFindsWhatThePlainSearchFinds) {
    const Tally t = runVideo(GetParam(), false);
    EXPECT_GT(t.frames, 0);
    // The board stays in view for long stretches: most frames that find it are found from the
    // previous one, some without a library search (the short variant moves further between
    // frames than the follow can carry its corners).
    EXPECT_GT(t.followed + t.tracked, t.found / 2);
    EXPECT_GT(t.followed, 0);
}

// The build writes the first two, the test command the others (target scene_variants); a run
// folder without them skips them.
INSTANTIATE_TEST_SUITE_P(
    SampleScenes, SearchScene,
    ::testing::Values(Scene{"sample-scene", "Full", kDefaultBoard, false},
                      Scene{"sample-scene-small", "Small", kDefaultBoard, false},
                      Scene{"sample-scene-720", "Wide720", kDefaultBoard, false},
                      Scene{"sample-scene-handheld", "Handheld", kDefaultBoard, false},
                      Scene{"sample-scene-9x6", "Board9x6", BoardGeometry{9, 6, 2.5}, true}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
