// The gray image made only where the search reads it (GrayFrame.h): its pixels are the whole
// conversion's wherever they are made, and the search given the colour frame finds, frame by
// frame, exactly what it finds in the gray image made whole beforehand, in every board state:
// followed whole in the middle and at the picture's edge, followed in part (beyond the edge, under
// a hand), lost and taken back. The region must also be what it says: frames that follow the
// board leave most of the picture unmade, and a frame where the board is lost gets the full
// search over the whole picture.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardSearch.h"
#include "GrayFrame.h"
#include "Tracker.h"
#include "ar_board.h"

namespace {

// A frame of noise in colour, the same every run.
cv::Mat noiseFrame(cv::Size size, unsigned seed) {
    cv::Mat frame(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

int differing(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::compare(a, b, diff, cv::CMP_NE);
    return cv::countNonZero(diff);
}

TEST(GrayFrame, MadeRegionsHoldTheWholeConversionsLevelsAndNothingElseIsWritten) {
    // Odd sizes, so that rows end off the vector width and regions start anywhere in it.
    const cv::Size size(203, 77);
    const cv::Mat frame = noiseFrame(size, 7);
    const cv::Mat whole = preProcessImage(frame)->clone();
    const cv::Rect picture(0, 0, size.width, size.height);
    const cv::Rect regions[] = {
        {40, 10, 100, 30},   // inside
        {0, 0, 17, 5},       // at a corner
        {-30, -8, 60, 20},   // beyond the top left: clipped
        {190, 70, 50, 50},   // beyond the bottom right: clipped
        {101, 33, 1, 1},     // one pixel
        {3, 40, 200, 1},     // one row, ending at the right edge
        {-5, -5, 300, 200},  // all of it
        {300, 10, 5, 5},     // outside: nothing
    };
    const uchar kUnmade = 7;
    for (const cv::Rect& r : regions) {
        SCOPED_TRACE(testing::Message() << "region " << r);
        ImagePtr buffer = createImage(size, CV_8UC1);
        buffer->setTo(kUnmade);
        GrayFrame gray(frame, buffer);
        EXPECT_FALSE(gray.isWhole());
        const cv::Mat& image = gray.region(r);
        EXPECT_EQ(image.data, buffer->data) << "written into the buffer given";
        const cv::Rect made = r & picture;
        EXPECT_TRUE(gray.holds(r));
        EXPECT_EQ(differing(image(made), whole(made)), 0);
        // Nothing outside the region was written.
        cv::Mat outside(size, CV_8UC1, cv::Scalar(kUnmade));
        if (!made.empty()) {
            whole(made).copyTo(outside(made));
        }
        EXPECT_EQ(differing(image, outside), 0);
        if (made.area() < picture.area()) {
            EXPECT_FALSE(gray.holds(picture));
        }
        EXPECT_EQ(differing(gray.whole(), whole), 0);
        EXPECT_TRUE(gray.isWhole());
    }
}

TEST(GrayFrame, ManyRegionsEndInTheWholeImageAndAGrayImageIsWholeFromTheStart) {
    const cv::Size size(64, 48);
    const cv::Mat frame = noiseFrame(size, 11);
    const cv::Mat whole = preProcessImage(frame)->clone();
    ImagePtr buffer;
    GrayFrame gray(frame, buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->size(), size);
    for (int i = 0; i < 8; ++i) {
        gray.region(cv::Rect(i * 7, i * 5, 6, 4));
    }
    // However many regions were asked for, each is made.
    for (int i = 0; i < 8; ++i) {
        const cv::Rect r(i * 7, i * 5, 6, 4);
        EXPECT_TRUE(gray.holds(r));
        EXPECT_EQ(differing(gray.image()(r), whole(r)), 0) << r;
    }

    const GrayFrame given(whole);
    EXPECT_TRUE(given.isWhole());
    EXPECT_TRUE(given.holds(cv::Rect(0, 0, 64, 48)));
    EXPECT_EQ(given.image().data, whole.data);
}

TEST(GrayFrame, TheBufferIsKeptOrReplacedAsThePreProcessingDoes) {
    const cv::Size size(32, 24);
    const cv::Mat frame = noiseFrame(size, 3);
    ImagePtr buffer = createImage(size, CV_8UC1);
    const cv::Mat* kept = buffer.get();
    const GrayFrame reused(frame, buffer);
    EXPECT_EQ(buffer.get(), kept) << "the sole owner's buffer is written into";
    const ImagePtr held = buffer;
    GrayFrame gray(frame, buffer);
    EXPECT_NE(buffer.get(), held.get()) << "a buffer someone else holds is never written";
    gray.whole();
    EXPECT_EQ(differing(*buffer, *preProcessImage(frame)), 0);
    ImagePtr other = createImage(cv::Size(8, 8), CV_8UC1);
    const GrayFrame resized(frame, other);
    EXPECT_EQ(other->size(), size) << "a buffer of another size is replaced";
}

// One frame of a board sequence, in colour as the capture delivers it.
struct Frame {
    cv::Mat bgr;
    std::string what;
};

// The printed board filmed by a camera much wider than the picture, cut to 640 x 480 windows
// that slide from x0 by step px a frame.
std::vector<Frame> slidingWindows(int x0, int step, int frames) {
    const artest::Camera wide = artest::orbit(-90, 60, 50, 700, 1600, 480);
    const cv::Mat picture = artest::renderBoardFrame(wide);
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
        const int x = x0 + step * i;
        out.push_back(
            {picture(cv::Rect(x, 0, 640, 480)).clone(), "window at " + std::to_string(x)});
    }
    return out;
}

// A camera moving around the board, the board in the middle of the picture.
std::vector<Frame> orbiting(int frames) {
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
        artest::FrameStyle style;
        style.seed = 20 + i;
        const artest::Camera camera = artest::orbit(-70 + 1.5 * i, 55 - 0.5 * i, 55, 680);
        out.push_back({artest::renderBoardFrame(camera, style), "orbit " + std::to_string(i)});
    }
    return out;
}

// A hand (a skin-coloured blob) coming in over corner 0 and resting on it, then leaving.
std::vector<Frame> handOverCornerZero() {
    const artest::Camera camera = artest::orbit(-90, 60, 50, 700);
    const cv::Point2d corner0 = artest::truthCorners(camera)[0];
    const int radii[] = {0, 0, 0, 12, 24, 36, 36, 36, 0, 0, 0};
    std::vector<Frame> out;
    int i = 0;
    for (int radius : radii) {
        artest::FrameStyle style;
        style.seed = 40 + i++;
        cv::Mat bgr = artest::renderBoardFrame(camera, style);
        if (radius > 0) {
            cv::ellipse(bgr, corner0, cv::Size(radius, radius * 3 / 4), 20.0, 0.0, 360.0,
                        cv::Scalar(120, 150, 200), cv::FILLED, cv::LINE_AA);
        }
        out.push_back({bgr, "hand of radius " + std::to_string(radius)});
    }
    return out;
}

// The board in view, gone for a few frames (the camera pointed elsewhere), and back.
std::vector<Frame> goneAndBack() {
    const artest::Camera camera = artest::orbit(-80, 50, 55, 690);
    std::vector<Frame> out;
    for (int i = 0; i < 10; ++i) {
        artest::FrameStyle style;
        style.seed = 60 + i;
        style.drawBoard = i < 3 || i > 6;
        out.push_back({artest::renderBoardFrame(camera, style),
                       style.drawBoard ? "board shown" : "board gone"});
    }
    return out;
}

bool sameCorners(const CornerResult& a, const CornerResult& b, int corners) {
    return a.found == b.found && a.count == b.count && a.hiddenCount == b.hiddenCount &&
           a.hidden == b.hidden &&
           std::memcmp(a.points.data(), b.points.data(), sizeof(cv::Point2f) * corners) == 0;
}

TEST(RegionGray, TheSearchFindsTheSameCornersAsInTheWholeGrayImageInEveryBoardState) {
    using Outcome = BoardSearch::Outcome;
    const struct {
        const char* name;
        std::vector<Frame> frames;
        bool followsInRegion;  // whole boards followed on a gray image made only in part
        bool partInRegion;     // parts of the board followed so
        bool partial;          // a part of the board followed
        bool lost;             // the board lost
    } scenes[] = {
        {"board in the middle, camera orbiting", orbiting(8), true, false, false, false},
        // From the middle to the left edge (outer squares and paper beyond the picture), out
        // in part, lost with too few corners, and back.
        {"board sliding to the picture's edge and out", slidingWindows(480, 14, 35), true, true,
         true, true},
        // (On the way back it is taken back whole only.)
        {"board coming back from beyond the edge", slidingWindows(956, -14, 35), true, false, false,
         true},
        {"hand over corner 0", handOverCornerZero(), true, true, true, false},
        {"board gone and back", goneAndBack(), true, false, false, true},
    };
    const int corners = kDefaultBoard.corners();
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        BoardSearch byRegion, byWhole;
        ImagePtr buffer;
        int inRegion = 0, partInRegion = 0, partial = 0, lost = 0;
        for (const Frame& f : scene.frames) {
            SCOPED_TRACE(f.what);
            GrayFrame frame(f.bgr, buffer);
            const CornerResult r = byRegion.find(frame);
            const CornerResult w = byWhole.find(*preProcessImage(f.bgr));
            EXPECT_EQ(byRegion.lastOutcome(), byWhole.lastOutcome());
            EXPECT_EQ(byRegion.lastFollowVerdict(), byWhole.lastFollowVerdict());
            EXPECT_EQ(byRegion.lastPartVerdict(), byWhole.lastPartVerdict());
            EXPECT_EQ(byRegion.lastLibraryCalls(), byWhole.lastLibraryCalls());
            EXPECT_TRUE(sameCorners(r, w, corners));
            const Outcome outcome = byRegion.lastOutcome();
            if (!frame.isWhole()) {
                // Only a board followed, whole or in part, leaves the picture unmade.
                EXPECT_TRUE(outcome == Outcome::Followed || outcome == Outcome::FollowedPart);
                inRegion += outcome == Outcome::Followed;
                partInRegion += outcome == Outcome::FollowedPart;
            }
            partial += outcome == Outcome::FollowedPart;
            if (!r.found) {
                ++lost;
                EXPECT_TRUE(frame.isWhole()) << "a frame without the board is searched whole";
                EXPECT_TRUE(outcome == Outcome::Rejected || outcome == Outcome::Missed);
            }
        }
        EXPECT_EQ(inRegion > 0, scene.followsInRegion) << inRegion << " frames in a region";
        EXPECT_EQ(partInRegion > 0, scene.partInRegion) << partInRegion << " parts in a region";
        EXPECT_EQ(partial > 0, scene.partial) << partial << " frames in part";
        EXPECT_EQ(lost > 0, scene.lost) << lost << " frames lost";
    }
}

// The region of a followed board is the picture around it, not the picture: on a board that
// covers a small part of the picture most of the gray image stays unmade.
TEST(RegionGray, AFollowedBoardMakesOnlyThePictureAroundIt) {
    const artest::Camera camera = artest::orbit(-90, 60, 80, 700);  // a board far off: small
    const cv::Mat bgr = artest::renderBoardFrame(camera);
    BoardSearch search;
    ImagePtr buffer;
    {
        GrayFrame first(bgr, buffer);
        ASSERT_TRUE(search.find(first).found);
        EXPECT_TRUE(first.isWhole()) << "the first board is found by the full search";
    }
    const uchar kUnmade = 3;
    buffer->setTo(kUnmade);
    GrayFrame next(bgr, buffer);
    ASSERT_TRUE(search.find(next).found);
    ASSERT_EQ(search.lastOutcome(), BoardSearch::Outcome::Followed);
    EXPECT_FALSE(next.isWhole());
    const double unmade =
        cv::countNonZero(next.image() == kUnmade) / static_cast<double>(bgr.total());
    EXPECT_GT(unmade, 0.5) << "share of the picture left unmade";
    // The picture around every corner is made, with the probes of the paper beyond the board.
    const auto truth = artest::truthCorners(camera);
    for (const cv::Point2d& p : truth) {
        EXPECT_TRUE(next.holds(cv::Rect(cvRound(p.x) - 20, cvRound(p.y) - 20, 41, 41))) << p;
    }
}

}  // namespace
