// The follow step's rules, each with a case of its own: a rendered board followed from its
// true corners, and for every rule a picture or a prediction that breaks that rule alone, so
// that the verdict names it. The two numeric rules (a settled corner, one homography of the
// grid) are also checked on their own on both sides of their bounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardFollow.h"
#include "BoardPattern.h"
#include "SampleScene.h"
#include "ar_board.h"
#include "search_support.h"

namespace {

using namespace searchtest;

const artest::Camera kCamera = artest::orbit(-70, 55, 55, 680);

cv::Mat grayOf(const artest::Camera& camera, unsigned seed = 5) {
    artest::FrameStyle style;
    style.seed = seed;
    return preProcessImage(artest::renderBoardFrame(camera, style))->clone();
}

Corners shifted(const Corners& corners, cv::Point2f by) {
    Corners out = corners;
    for (cv::Point2f& p : out) {
        p += by;
    }
    return out;
}

// A corner one more refinement step would still move is not settled: the refinement stopped on
// its way. A corner a third of a pixel off its saddle is such a corner; the same corner at the
// saddle is settled.
TEST(FollowRules, ACornerStillOnItsWayIsNotSettled) {
    const cv::Mat gray = grayOf(kCamera);
    Corners corners = artest::truthCornerList(kCamera);
    refineToFixedPoint(gray, corners, kDefaultBoard.corners());
    ASSERT_TRUE(cornersSettled(gray, corners, kDefaultBoard.corners()));
    const struct {
        float offset;
        bool settled;
    } cases[] = {{0.0f, true}, {0.1f, false}, {0.3f, false}};
    for (const auto& c : cases) {
        Corners moved = corners;
        moved[19].x += c.offset;
        EXPECT_EQ(cornersSettled(gray, moved, kDefaultBoard.corners()), c.settled)
            << "offset " << c.offset;
    }
}

// On a real photograph a blurred corner can sit on a point the refinement swings about, each
// step a little longer than the last: where the refinement stops then depends on where it
// started, and the follow step, starting from the last frame's corners, may stop on the other
// side of the library's. Such a corner is not settled; the corners of a sharp photograph are.
TEST(FollowRules, ACornerTheRefinementSwingsAboutIsNotSettled) {
    const struct {
        const char* photo;
        bool settled;
    } cases[] = {{"GOPR0052.jpg", false}, {"GOPR0042.jpg", true}};
    for (const auto& c : cases) {
        const cv::Mat bgr = cv::imread(testdataDir() + "/board_8x6_wide_angle/" + c.photo);
        ASSERT_FALSE(bgr.empty()) << "cannot read " << c.photo << " in " << testdataDir();
        const cv::Mat gray = viewerGray(bgr);
        SearchResult plain = plainSearch(gray);
        ASSERT_TRUE(plain.found) << c.photo;
        refineToFixedPoint(gray, plain.corners, kDefaultBoard.corners());
        EXPECT_EQ(cornersSettled(gray, plain.corners, kDefaultBoard.corners()), c.settled)
            << c.photo;
        // Without the second step's rule every corner passes: one step moves none far.
        FollowOptions oneStep;
        oneStep.contractingStep = 1.0f;
        EXPECT_TRUE(cornersSettled(gray, plain.corners, kDefaultBoard.corners(), oneStep))
            << c.photo;
    }
}

// The corners of one plane through a straight-line camera lie on one homography of the grid;
// a corner a pixel and a half off it (a lens that bends lines, a wrongly caught corner) is
// refused, a third of a pixel is not.
TEST(FollowRules, ACornerOffTheGridsHomographyIsRefused) {
    const Corners truth = artest::truthCornerList(kCamera);
    const cv::Size picture(kCamera.width, kCamera.height);
    const struct {
        float offset;
        bool fits;
    } cases[] = {{0.0f, true}, {0.3f, true}, {1.5f, false}};
    for (const auto& c : cases) {
        Corners moved = truth;
        moved[27] += cv::Point2f(c.offset, -c.offset) * 0.7071f;
        double h[9];
        EXPECT_EQ(fitsGridHomography(moved, kDefaultBoard, picture, h), c.fits)
            << "offset " << c.offset;
    }
}

// Through a lens model the grid keeps the model's own error, which stays put from one frame to
// the next: measured from the last board's offsets, a board bent as the last one was fits, and
// a corner off by more than the tolerance from where the last board had it is still refused.
TEST(FollowRules, OffsetsFromTheLastBoardsOwnGrid) {
    const Corners truth = artest::truthCornerList(kCamera);
    const cv::Size picture(kCamera.width, kCamera.height);
    // Rows bent by a shear that grows with the square of the height, by up to 16 px.
    Corners bent = truth;
    for (cv::Point2f& p : bent) {
        const float d = p.y - picture.height / 2.0f;
        p.x += 16.0f * d * d / (picture.height * picture.height / 4.0f);
    }
    double h[9];
    ASSERT_FALSE(fitsGridHomography(bent, kDefaultBoard, picture, h));
    const struct {
        float offset;
        bool fits;
    } cases[] = {{0.0f, true}, {0.3f, true}, {1.5f, false}, {10.0f, false}};
    for (const auto& c : cases) {
        Corners moved = bent;
        moved[27] += cv::Point2f(c.offset, -c.offset) * 0.7071f;
        EXPECT_EQ(
            fitsGridHomography(moved, kDefaultBoard, picture, h, FollowOptions(), nullptr, &bent),
            c.fits)
            << "offset " << c.offset;
        // The board moved on by a few pixels between the frames: its offsets are the same.
        const Corners movedOn = shifted(moved, {4.0f, -3.0f});
        EXPECT_EQ(
            fitsGridHomography(movedOn, kDefaultBoard, picture, h, FollowOptions(), nullptr, &bent),
            c.fits)
            << "offset " << c.offset << ", moved on";
    }
}

// Glare over an outer dark square washes its far side out to the board's middle grey: the
// library finds the board all the same, while the square probes alone take the glare for an
// object over the square. Given the levels the library's board showed, the follow step takes
// the same glare; an object that came over a square since, or over the washed-out square
// itself, is still refused.
TEST(FollowRules, GlareTheLibrarySawIsNoCover) {
    const cv::Mat gray = grayOf(kCamera);
    const Corners truth = artest::truthCornerList(kCamera);
    const auto at = [&](int row, int col) { return truth[row * kDefaultBoard.columns + col]; };
    const float square = static_cast<float>(cv::norm(at(2, 4) - at(2, 3)));
    // An outer dark square on the left: beside a light square of the first column, between
    // corners (r, 0) and (r + 1, 0); the glare centred on its far side.
    const auto innerSquare = [&](int r) {
        return 0.25f * (at(r, 0) + at(r, 1) + at(r + 1, 0) + at(r + 1, 1));
    };
    const int r =
        gray.at<std::uint8_t>(cvRound(innerSquare(2).y), cvRound(innerSquare(2).x)) > 128 ? 2 : 1;
    const cv::Point2f inner = innerSquare(r);
    ASSERT_GT(gray.at<std::uint8_t>(cvRound(inner.y), cvRound(inner.x)), 128);
    const cv::Point2f outer = 0.5f * (at(r, 0) + at(r + 1, 0)) - 0.75f * (at(r, 1) - at(r, 0));
    cv::Mat glare = gray.clone();
    for (int y = 0; y < glare.rows; ++y) {
        for (int x = 0; x < glare.cols; ++x) {
            const float d2 = (x - outer.x) * (x - outer.x) + (y - outer.y) * (y - outer.y);
            const float add = 90.0f * std::exp(-d2 / (0.18f * square * square));
            glare.at<std::uint8_t>(y, x) =
                cv::saturate_cast<std::uint8_t>(glare.at<std::uint8_t>(y, x) + add);
        }
    }
    std::vector<cv::Point2f> library;
    ASSERT_TRUE(cv::findChessboardCorners(glare, patternSize(kDefaultBoard), library, kSearchFlags))
        << "the library no longer finds the board under the glare";
    Corners followed;
    ASSERT_EQ(followVerdictName(followBoard(glare, kDefaultBoard, truth, followed)),
              std::string(followVerdictName(FollowVerdict::SquareHidden)))
        << "the glare no longer washes the square out";
    SquareLevels seen;
    squareLevels(glare, kDefaultBoard, truth, &seen);

    cv::Mat coveredInside = glare.clone();
    cv::circle(coveredInside, 0.25f * (at(2, 3) + at(2, 4) + at(3, 3) + at(3, 4)),
               cvRound(0.3f * square), cv::Scalar(128), cv::FILLED);
    cv::Mat coveredWashed = glare.clone();
    cv::circle(coveredWashed, outer, cvRound(0.3f * square), cv::Scalar(230), cv::FILLED);
    const struct {
        const char* what;
        const cv::Mat* gray;
        FollowVerdict verdict;
    } cases[] = {
        {"the glare the library saw", &glare, FollowVerdict::Followed},
        {"a square covered since", &coveredInside, FollowVerdict::SquareHidden},
        {"the washed-out square covered since", &coveredWashed, FollowVerdict::SquareHidden},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(followVerdictName(followBoard(*c.gray, kDefaultBoard, truth, followed,
                                                FollowOptions(), nullptr, nullptr, &seen)),
                  std::string(followVerdictName(c.verdict)))
            << c.what;
    }
}

// The outer squares and the paper beyond them cut by the picture's edge, all corners well
// inside it: the library closes the cut squares itself and finds the board, so the probes the
// picture does not show refuse nothing; a square covered inside the picture is still refused.
TEST(FollowRules, SquaresBeyondThePictureRefuseNothing) {
    const cv::Mat gray = grayOf(kCamera);
    const Corners truth = artest::truthCornerList(kCamera);
    const auto at = [&](int row, int col) { return truth[row * kDefaultBoard.columns + col]; };
    const float square = static_cast<float>(cv::norm(at(2, 4) - at(2, 3)));
    float left = truth[0].x;
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        left = std::min(left, truth[k].x);
    }
    // The left outer squares half cut away, the paper beyond them wholly.
    const int cut = static_cast<int>(std::floor(left - 0.5f * square));
    ASSERT_GT(left - cut, kLibraryBorder + 4.0f);
    const cv::Mat cutGray = gray.colRange(cut, gray.cols).clone();
    const Corners cutTruth = shifted(truth, cv::Point2f(static_cast<float>(-cut), 0.0f));
    std::vector<cv::Point2f> library;
    ASSERT_TRUE(
        cv::findChessboardCorners(cutGray, patternSize(kDefaultBoard), library, kSearchFlags))
        << "the library no longer finds the cut board";
    Corners followed;
    EXPECT_EQ(followVerdictName(followBoard(cutGray, kDefaultBoard, cutTruth, followed)),
              std::string(followVerdictName(FollowVerdict::Followed)));
    cv::Mat covered = cutGray.clone();
    const cv::Point2f coveredSquare = 0.25f * (at(2, 3) + at(2, 4) + at(3, 3) + at(3, 4)) -
                                      cv::Point2f(static_cast<float>(cut), 0.0f);
    cv::circle(covered, coveredSquare, cvRound(0.3f * square), cv::Scalar(128), cv::FILLED);
    EXPECT_EQ(followVerdictName(followBoard(covered, kDefaultBoard, cutTruth, followed)),
              std::string(followVerdictName(FollowVerdict::SquareHidden)));
}

TEST(FollowVerdicts, EachRuleRefusesItsOwnCase) {
    const cv::Mat gray = grayOf(kCamera);
    const Corners truth = artest::truthCornerList(kCamera);
    const auto at = [&](int row, int col) { return truth[row * kDefaultBoard.columns + col]; };
    const float square = static_cast<float>(cv::norm(at(2, 4) - at(2, 3)));

    // A corner near the left edge: the picture cut so that corner lies 8.6 px inside it, where
    // the refinement still reaches it but the library's border rule would refuse it.
    float left = truth[0].x;
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        left = std::min(left, truth[k].x);
    }
    const int cut = static_cast<int>(std::floor(left - 8.6f));
    const cv::Mat nearBorder = gray.colRange(cut, gray.cols).clone();
    const Corners nearBorderTruth = shifted(truth, cv::Point2f(static_cast<float>(-cut), 0.0f));
    const cv::Mat tooNearBorder = gray.colRange(cut + 3, gray.cols).clone();
    const Corners tooNearBorderTruth =
        shifted(truth, cv::Point2f(static_cast<float>(-cut - 3), 0.0f));

    // Rows bent by a shear that grows with the square of the height: every corner is still a
    // sharp crossing, but no homography of the grid holds them all.
    cv::Mat mapX(gray.size(), CV_32F), mapY(gray.size(), CV_32F);
    const float bend = 16.0f / (gray.rows * gray.rows / 4.0f);
    const auto bendAt = [&](float y) {
        const float d = y - gray.rows / 2.0f;
        return bend * d * d;
    };
    for (int y = 0; y < gray.rows; ++y) {
        for (int x = 0; x < gray.cols; ++x) {
            mapX.at<float>(y, x) = x - bendAt(static_cast<float>(y));
            mapY.at<float>(y, x) = static_cast<float>(y);
        }
    }
    cv::Mat bent;
    cv::remap(gray, bent, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    Corners bentTruth = truth;
    for (cv::Point2f& p : bentTruth) {
        p.x += bendAt(p.y);
    }

    cv::Mat cornerHidden = gray.clone();
    cv::circle(cornerHidden, at(3, 5), cvRound(0.5f * square), cv::Scalar(128), cv::FILLED);
    cv::Mat squareCovered = gray.clone();
    cv::circle(squareCovered, 0.25f * (at(2, 3) + at(2, 4) + at(3, 3) + at(3, 4)),
               cvRound(0.3f * square), cv::Scalar(128), cv::FILLED);

    // The board turned a quarter in the picture: its last row's first corner level with its
    // first corner, where the library's numbering is a toss-up.
    artest::Camera level;
    double levelTilt = 1e9;
    for (double roll = 0.0; roll < 180.0; roll += 0.25) {
        const artest::Camera turned = artest::orbit(-90, 80, 60, 650, 640, 480, roll);
        const Corners c = artest::truthCornerList(turned);
        const double tilt = std::abs(c[kDefaultBoard.corners() - kDefaultBoard.columns].y - c[0].y);
        if (tilt < levelTilt) {
            levelTilt = tilt;
            level = turned;
        }
    }
    ASSERT_LT(levelTilt, 0.5);
    const cv::Mat levelGray = grayOf(level);

    struct Case {
        const char* what;
        const cv::Mat* gray;
        Corners predicted;
        FollowVerdict verdict;
    };
    const Case cases[] = {
        {"the board where it was", &gray, truth, FollowVerdict::Followed},
        {"the board moved by a pixel", &gray, shifted(truth, {1.0f, -0.5f}),
         FollowVerdict::Followed},
        {"a corner beyond the refinement's reach of the edge", &tooNearBorder, tooNearBorderTruth,
         FollowVerdict::Unreachable},
        {"the board moved a little further than the reach", &gray, shifted(truth, {3.5f, 0.0f}),
         FollowVerdict::Strayed},
        // From further still the refinement has not arrived after its steps.
        {"the board moved yet further", &gray, shifted(truth, {4.5f, 0.0f}),
         FollowVerdict::Unsettled},
        {"a corner inside the library's border", &nearBorder, nearBorderTruth,
         FollowVerdict::AtBorder},
        {"rows bent off the plane's homography", &bent, bentTruth, FollowVerdict::OffGrid},
        {"a corner hidden", &cornerHidden, truth, FollowVerdict::NotACrossing},
        {"a square covered, no corner hidden", &squareCovered, truth, FollowVerdict::SquareHidden},
        {"a board turned level", &levelGray, artest::truthCornerList(level),
         FollowVerdict::TooLevel},
    };
    for (const Case& c : cases) {
        Corners followed;
        EXPECT_EQ(followVerdictName(followBoard(*c.gray, kDefaultBoard, c.predicted, followed)),
                  std::string(followVerdictName(c.verdict)))
            << c.what;
    }
}

}  // namespace

// A hand-held frame whose prediction, carried on by the last motion while the hand turned
// about, lands a third of a square off every corner, along a square's edge: the refinement's
// window sees one straight edge there and does not move, so the corners are "settled", fit one
// homography, and still show the crossings a third of a square out. Only the probes close to
// the corners see that they are not crossings.
TEST(FollowRules, ACornerLeftOnASquaresEdgeIsNoCrossing) {
    samplescene::Options options;
    options.variant = samplescene::Variant::Handheld;
    options.lens = samplescene::mildLens();
    options.rough = true;
    const int frame = 116;
    cv::Mat topDown, bottomUp;
    samplescene::renderFrame(options, frame, &topDown);
    cv::flip(topDown, bottomUp, 0);
    const cv::Mat gray = preProcessImage(bottomUp)->clone();
    const samplescene::FrameTruth truth = samplescene::frameTruth(options, frame);
    ASSERT_TRUE(truth.visible);
    Corners predicted;
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        predicted[k] = cv::Point2f(static_cast<float>(truth.corners[2 * k] - 2.0),
                                   static_cast<float>(truth.corners[2 * k + 1] + 5.4));
    }
    Corners followed;
    FollowOptions farOnly;
    farOnly.nearQuadrantProbe = farOnly.quadrantProbe;
    ASSERT_EQ(followBoard(gray, kDefaultBoard, predicted, followed, farOnly),
              FollowVerdict::Followed)
        << "the case no longer leaves the refinement on an edge";
    EXPECT_EQ(followBoard(gray, kDefaultBoard, predicted, followed), FollowVerdict::NotACrossing);
}

namespace {

// The picture lit from one side: every level scaled by a factor that grows linearly from
// `dimmest` at column `from` to 1 at column `to` (and stays there beyond), as a lamp beside the
// board or a lens's vignetting leaves it.
cv::Mat litFromTheRight(const cv::Mat& gray, float dimmest, float from, float to) {
    cv::Mat out(gray.size(), CV_8UC1);
    for (int y = 0; y < gray.rows; ++y) {
        for (int x = 0; x < gray.cols; ++x) {
            const float along = std::clamp((x - from) / (to - from), 0.0f, 1.0f);
            const float gain = dimmest + (1.0f - dimmest) * along;
            out.at<std::uint8_t>(y, x) =
                cv::saturate_cast<std::uint8_t>(gain * gray.at<std::uint8_t>(y, x));
        }
    }
    return out;
}

}  // namespace

// Light falling off across the board puts the light squares on its dim side below the middle
// grey of the whole board; the squares are told apart by the middle grey where they lie. The
// same board with a square covered is still refused, however it is lit (as a hidden square, or
// on the dim side, where the cover also spoils the crossings around it).
TEST(FollowRules, SquaresUnderLightFallingOffAcrossTheBoard) {
    const cv::Mat gray = grayOf(kCamera);
    const Corners truth = artest::truthCornerList(kCamera);
    const auto at = [&](int row, int col) { return truth[row * kDefaultBoard.columns + col]; };
    const float square = static_cast<float>(cv::norm(at(2, 4) - at(2, 3)));
    // Squares covered on the dim side, in the middle and on the bright side.
    const cv::Point2f coveredSquares[] = {0.25f * (at(2, 0) + at(2, 1) + at(3, 0) + at(3, 1)),
                                          0.25f * (at(2, 3) + at(2, 4) + at(3, 3) + at(3, 4)),
                                          0.25f * (at(2, 6) + at(2, 7) + at(3, 6) + at(3, 7))};
    const struct { float dimmest; } cases[] = {{1.0f}, {0.6f}, {0.45f}, {0.35f}, {0.25f}};
    // From the board's left outer squares to its right ones.
    float left = truth[0].x, right = truth[0].x;
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        left = std::min(left, truth[k].x);
        right = std::max(right, truth[k].x);
    }
    left -= square;
    right += square;
    for (const auto& c : cases) {
        const cv::Mat lit = litFromTheRight(gray, c.dimmest, left, right);
        Corners followed;
        EXPECT_EQ(followVerdictName(followBoard(lit, kDefaultBoard, truth, followed)),
                  std::string(followVerdictName(FollowVerdict::Followed)))
            << "dimmest " << c.dimmest;
        for (const cv::Point2f& centre : coveredSquares) {
            cv::Mat covered = gray.clone();
            cv::circle(covered, centre, cvRound(0.3f * square), cv::Scalar(128), cv::FILLED);
            covered = litFromTheRight(covered, c.dimmest, left, right);
            // Dimmed, the cover stands out from the squares it lies on enough to spoil the
            // crossings around it as well.
            const FollowVerdict verdict = followBoard(covered, kDefaultBoard, truth, followed);
            EXPECT_TRUE(verdict == FollowVerdict::SquareHidden ||
                        verdict == FollowVerdict::NotACrossing)
                << followVerdictName(verdict) << ", dimmest " << c.dimmest << ", square at "
                << centre;
        }
    }
}

// A board that moved between two frames and then stays where it is: the prediction carried on
// by the last motion misses it, the corners where they were hold, and the search follows them
// without a library call. The corners are those the window search found in the same picture.
TEST(FollowRules, ABoardThatStopsIsFollowedWhereItStopped) {
    const cv::Mat gray = grayOf(kCamera);
    const struct { float dx, dy; } cases[] = {{6.0f, 0.0f}, {0.0f, -7.0f}, {5.0f, 5.0f}};
    for (const auto& c : cases) {
        const cv::Mat moveBy = (cv::Mat_<double>(2, 3) << 1, 0, c.dx, 0, 1, c.dy);
        cv::Mat moved;
        cv::warpAffine(gray, moved, moveBy, gray.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        BoardSearch search;
        ASSERT_TRUE(search.find(gray).found);
        const CornerResult tracked = search.find(moved);
        ASSERT_TRUE(tracked.found);
        // The motion was more than the follow step carries: the window found it.
        ASSERT_EQ(search.lastOutcome(), BoardSearch::Outcome::Tracked) << c.dx << ", " << c.dy;
        const CornerResult still = search.find(moved);
        ASSERT_TRUE(still.found);
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Followed) << c.dx << ", " << c.dy;
        EXPECT_EQ(search.lastLibraryCalls(), 0);
        for (int k = 0; k < kDefaultBoard.corners(); ++k) {
            EXPECT_LT(cv::norm(still.points[k] - tracked.points[k]), 0.02) << "corner " << k;
        }
    }
}

// A board whose rows a lens bends off one homography, with no lens model at hand: the library
// finds it, and in the next frame the follow step takes it, its grid bent as the library's board
// was. The corners are those the window search found.
TEST(FollowRules, ABentBoardTheLibraryFoundIsFollowed) {
    const cv::Mat gray = grayOf(kCamera);
    cv::Mat mapX(gray.size(), CV_32F), mapY(gray.size(), CV_32F);
    const float bend = 16.0f / (gray.rows * gray.rows / 4.0f);
    for (int y = 0; y < gray.rows; ++y) {
        const float d = y - gray.rows / 2.0f;
        for (int x = 0; x < gray.cols; ++x) {
            mapX.at<float>(y, x) = x - bend * d * d;
            mapY.at<float>(y, x) = static_cast<float>(y);
        }
    }
    cv::Mat bent;
    cv::remap(gray, bent, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    BoardSearch search;
    const CornerResult found = search.find(bent);
    ASSERT_TRUE(found.found);
    ASSERT_NE(search.lastOutcome(), BoardSearch::Outcome::Followed);
    double h[9];
    ASSERT_FALSE(fitsGridHomography(found.points, kDefaultBoard, bent.size(), h))
        << "the board is no longer bent off one homography";
    const CornerResult again = search.find(bent);
    ASSERT_TRUE(again.found);
    EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::Followed);
    EXPECT_EQ(search.lastLibraryCalls(), 0);
    for (int k = 0; k < kDefaultBoard.corners(); ++k) {
        EXPECT_LT(cv::norm(again.points[k] - found.points[k]), 0.02) << "corner " << k;
    }
}
