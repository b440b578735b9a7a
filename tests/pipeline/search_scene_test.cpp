// The corner search on every frame of the sample scene (the build writes it into the run folder
// with its truth file): the frames that find the board are exactly those the plain library
// search finds, and the corners agree after the tracker's refinement, both frame by frame from
// scratch and as the viewer runs it, tracking from frame to frame.
#include <cstdio>
#include <map>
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

static_assert(kDefaultBoard.corners() == samplescene::kCornerCount, "the scene's board is the tracker's");

// Truth corners of the frames that show the whole board, by frame number. The generator writes
// the truth file together with the video, so one that is missing or unreadable is a fault.
std::map<int, Corners> readTruth(const std::string& path) {
    std::vector<samplescene::FrameTruth> rows;
    std::string error;
    if (!samplescene::readTruthFile(path, &rows, &error)) {
        ADD_FAILURE() << error;
    }
    std::map<int, Corners> truth;
    for (const samplescene::FrameTruth& row : rows) {
        if (row.visible) {
            Corners& c = truth[row.frame];
            for (int k = 0; k < kDefaultBoard.corners(); ++k) {
                c[k] = cv::Point2f(static_cast<float>(row.corners[2 * k]),
                                   static_cast<float>(row.corners[2 * k + 1]));
            }
        }
    }
    return truth;
}

// The video's frames as the viewer sees them, each searched the plain way once per process.
const std::vector<Frame>& video(const std::string& name) {
    static std::map<std::string, std::vector<Frame>> videos;
    auto it = videos.find(name);
    if (it != videos.end()) {
        return it->second;
    }
    std::vector<Frame>& frames = videos[name];
    cv::VideoCapture capture(name + ".avi");
    const std::map<int, Corners> truth = readTruth(name + "-truth.csv");
    cv::Mat bgr;
    while (capture.read(bgr)) {
        Frame f;
        f.gray = viewerGray(bgr);
        f.plain = plainSearch(f.gray);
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
    int frames = 0, plainFound = 0, found = 0, followed = 0, tracked = 0, rejected = 0;
    int libraryCalls = 0;
    int faultyReference = 0, blurred = 0;
    double largest = 0.0;
};

Tally runVideo(const std::string& name, bool fresh) {
    const std::vector<Frame>& frames = video(name);
    Tally t;
    BoardSearch search;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (fresh) {
            search.reset();
        }
        const SearchResult ours = boardSearch(search, f.gray);
        ++t.frames;
        t.plainFound += f.plain.found;
        t.found += ours.found;
        t.followed += search.lastOutcome() == BoardSearch::Outcome::Followed;
        t.tracked += search.lastOutcome() == BoardSearch::Outcome::Tracked;
        t.rejected += search.lastOutcome() == BoardSearch::Outcome::Rejected;
        t.libraryCalls += search.lastLibraryCalls();
        EXPECT_EQ(ours.found, f.plain.found) << name << " frame " << i;
        if (ours.found && f.plain.found) {
            const Agreement a = compareCorners(f.gray, ours.corners, f.plain.corners,
                                               f.hasTruth ? &f.truth : nullptr);
            // Where blur left the plain search's corners unrefined by its own sub-pixel step,
            // they are known to a pixel or so only; a difference there is counted, not held to
            // the tolerance.
            const bool agreed =
                a.disagreements.empty() && (a.faultyReference > 0 || a.largest <= kCornerTolerance);
            if (!agreed && unrefinedCorners(f.plain.corners) > 0) {
                ++t.blurred;
                continue;
            }
            EXPECT_EQ(a.disagreements, "") << name << " frame " << i;
            t.largest = std::max(t.largest, a.faultyReference > 0 ? 0.0 : a.largest);
            t.faultyReference += a.faultyReference > 0;
        }
    }
    std::printf(
        "%s (%s): %d frames, board found in %d (plain search %d), %d followed, %d tracked, "
        "%d rejected "
        "by the scan, %d library searches; refined corners at most %.3f px from the "
        "plain search's; %d frame(s) where they differ and ours are no farther from the "
        "truth; %d frame(s) where they differ, too blurred for the library's own refinement\n",
        name.c_str(), fresh ? "fresh search per frame" : "tracking", t.frames, t.found,
        t.plainFound, t.followed, t.tracked, t.rejected, t.libraryCalls, t.largest,
        t.faultyReference, t.blurred);
    // With the truth to tell a misplaced corner from an imprecise one, the scenes hold the
    // strict bound, without the refinement's stopping slack that real photographs need.
    EXPECT_LE(t.largest, kCornerTolerance) << name;
    return t;
}

class SearchScene : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!cv::VideoCapture(std::string(GetParam()) + ".avi").isOpened()) {
            GTEST_SKIP() << GetParam() << ".avi is not in the run folder (built with the tools)";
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
INSTANTIATE_TEST_SUITE_P(SampleScenes, SearchScene,
                         ::testing::Values("sample-scene", "sample-scene-small", "sample-scene-720",
                                           "sample-scene-handheld"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name == "sample-scene"         ? std::string("Full")
                                    : name == "sample-scene-small" ? std::string("Small")
                                    : name == "sample-scene-720"   ? std::string("Wide720")
                                                                   : std::string("Handheld");
                         });

}  // namespace
