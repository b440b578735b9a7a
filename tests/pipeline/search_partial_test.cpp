// A board followed while part of it is hidden: under a hand, or beyond the picture's edges. The
// frames are rendered with known corners; a kept corner must lie on its own truth (a corner one
// number off lies a square away), and the camera placed from the part must put the content where
// the truth camera does.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "PartialFollow.h"
#include "ar_board.h"
#include "search_support.h"

namespace {

using namespace searchtest;

// A kept corner this close to its truth is that corner; its neighbours lie 14 px or more away.
const double kOnTruth = 0.3;  // px
// The point 10 units above the board's centre, placed from a part of the board.
const double kContentBound = 1.5;  // px
const cv::Vec3d kAboveCentre(8.75, 6.25, 10.0);

cv::Mat grayOf(const cv::Mat& bottomUpBgr) {
    cv::Mat gray;
    cv::cvtColor(bottomUpBgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

int shownIn(const std::array<cv::Point2d, artest::kCorners>& truth, cv::Size picture,
            double margin) {
    int n = 0;
    for (const cv::Point2d& p : truth) {
        n += p.x >= margin && p.y >= margin && p.x <= picture.width - 1 - margin &&
             p.y <= picture.height - 1 - margin;
    }
    return n;
}

// Every kept corner on its own truth; returns the largest distance.
double keptCornersOnTruth(const CornerResult& r,
                          const std::array<cv::Point2d, artest::kCorners>& truth) {
    double largest = 0.0;
    for (int k = 0; k < r.count; ++k) {
        if (!r.hidden[k]) {
            largest = std::max(largest, cv::norm(cv::Point2d(r.points[k]) - truth[k]));
        }
    }
    return largest;
}

// The camera shifted sideways in its own frame: the picture pans by about f * dx / depth px.
artest::Camera panned(artest::Camera c, double dx, double dy) {
    c.translation += cv::Vec3d(dx, dy, 0.0);
    return c;
}

cv::Point2d windowOf(const CameraPose& pose, const cv::Vec3d& p, int width, int height) {
    double eye[4] = {}, clip[4] = {};
    const double in[4] = {p[0], p[1], p[2], 1.0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            eye[r] += pose.modelView[4 * c + r] * in[c];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            clip[r] += pose.projection[4 * c + r] * eye[c];
    return {(clip[0] / clip[3] + 1.0) * width / 2.0, (clip[1] / clip[3] + 1.0) * height / 2.0};
}

TEST(PartialBoard, AHandOverCornerZeroKeepsTheNumbering) {
    const artest::Camera start = artest::orbit(-90, 60, 50, 700);
    BoardSearch search;
    ASSERT_TRUE(wholeBoard(search.find(grayOf(artest::renderBoardFrame(start)))));
    // The hand comes in over corner 0 and rests on it, then covers the whole first row.
    struct Step {
        int cornerUnder;    // the corner the blob is centred on
        double halfWidth;   // px
        double halfHeight;  // px
        std::vector<int> hidden;
    };
    const Step steps[] = {
        {0, 30, 22, {0}},
        {0, 40, 30, {0, 1, 8}},
        {3, 150, 26, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const artest::Camera camera = panned(start, 0.05 * (i + 1), 0.03 * (i + 1));
        artest::FrameStyle style;
        style.seed = 10 + i;
        cv::Mat gray = grayOf(artest::renderBoardFrame(camera, style));
        const auto truth = artest::truthCorners(camera);
        paintHand(gray, truth[steps[i].cornerUnder], {steps[i].halfWidth, steps[i].halfHeight},
                  0.0);
        const CornerResult r = search.find(gray);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(search.lastOutcome(), BoardSearch::Outcome::FollowedPart);
        for (int k : steps[i].hidden) {
            EXPECT_TRUE(r.hidden[k]) << "corner " << k << " under the hand";
        }
        EXPECT_GE(cornersShown(r), 28);
        EXPECT_LE(keptCornersOnTruth(r, truth), kOnTruth);
    }
}

// The board slides out of the picture to the left, corner column after column, and back: found
// in part while enough of it shows, lost with too few, and taken back once whole again.
TEST(PartialBoard, ABoardLeavingThePictureIsFollowedUntilTooFewCornersShow) {
    const artest::Camera wide = artest::orbit(-90, 60, 50, 700, 1600, 480);
    const cv::Mat picture = grayOf(artest::renderBoardFrame(wide));
    const auto wideTruth = artest::truthCorners(wide);
    const cv::Size size(640, 480);
    std::vector<int> offsets;
    for (int x = 480; x <= 960; x += 12)
        offsets.push_back(x);
    for (int x = 960; x >= 480; x -= 12)
        offsets.push_back(x);
    BoardSearch search;
    int partial = 0, lostWithFew = 0, retaken = 0;
    bool lost = false;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const int x0 = offsets[i];
        SCOPED_TRACE(testing::Message() << "frame " << i << ", crop at " << x0);
        const cv::Mat gray = picture(cv::Rect(x0, 0, size.width, size.height)).clone();
        std::array<cv::Point2d, artest::kCorners> truth;
        for (int k = 0; k < artest::kCorners; ++k)
            truth[k] = wideTruth[k] - cv::Point2d(x0, 0);
        const int inPicture = shownIn(truth, size, 0.0);
        const CornerResult r = search.find(gray);
        if (r.found) {
            EXPECT_LE(keptCornersOnTruth(r, truth), kOnTruth);
            EXPECT_GE(cornersShown(r), PartOptions().minCorners);
        }
        if (inPicture == artest::kCorners && shownIn(truth, size, 12.0) == artest::kCorners) {
            // Whole, well inside: found whole, the way back included.
            EXPECT_TRUE(wholeBoard(r));
            retaken += lost && wholeBoard(r);
            lost = lost && !wholeBoard(r);
        } else if (inPicture < PartOptions().minCorners) {
            EXPECT_FALSE(r.found) << inPicture << " corners in the picture";
            lostWithFew += !r.found;
            lost = true;
        } else if (!lost && inPicture >= 16 && shownIn(truth, size, 12.0) >= 16) {
            // On the way out, with two columns or more well inside: followed in part (or whole,
            // where the library still finds it with every corner in the picture).
            EXPECT_TRUE(r.found) << inPicture << " corners in the picture";
            if (inPicture < artest::kCorners) {
                EXPECT_GT(r.hiddenCount, 0) << inPicture << " corners in the picture";
            }
            partial += r.found && r.hiddenCount > 0;
        } else if (lost) {
            // On the way back the board is only taken back whole.
            EXPECT_FALSE(r.found && r.hiddenCount > 0);
        }
    }
    EXPECT_GT(partial, 10);
    EXPECT_GT(lostWithFew, 0);
    EXPECT_EQ(retaken, 1);
}

// A camera close to the board, sliding so that the board leaves the picture, is jerked: in one
// frame the picture moves on much further than the last motion says, beyond the refinement's
// reach, from the last corners and from where the motion carries them. The part is followed
// through the jerk with every kept corner on its own truth. A cut to the same view moved by a
// whole repeat of the board's picture (two squares along a row, or one diagonally: the chequer
// looks the same there) is never taken with a shifted numbering: the board is lost, or kept
// right.
TEST(PartialBoard, AJerkOfTheCameraKeepsTheNumbering) {
    const artest::Camera wide = artest::orbit(-90, 40, 36, 700, 1600, 560);
    const cv::Mat picture = grayOf(artest::renderBoardFrame(wide));
    const auto wideTruth = artest::truthCorners(wide);
    const cv::Point2d along = (wideTruth[7] - wideTruth[0]) / 7.0;
    const cv::Point2d across = (wideTruth[40] - wideTruth[0]) / 5.0;
    const cv::Size size(640, 480);
    // The board starts whole, 120 px from the crop's left side.
    double minX = wideTruth[0].x;
    for (const cv::Point2d& p : wideTruth)
        minX = std::min(minX, p.x);
    const int start = static_cast<int>(minX) - 120;
    const struct {
        const char* what;
        cv::Point2d jump;  // beyond the steady slide, in the frame after the slide
        bool kept;         // the part must be followed through it
    } cases[] = {
        {"a jerk of a third of a square", along * 0.35, true},
        {"a jerk of half a square, slanted", along * 0.45 + across * 0.25, true},
        {"a cut two squares along", along * 2.0, false},
        {"a cut one square diagonally", along + across, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardSearch search;
        cv::Point2d at(start, 40.0);
        const cv::Point2d slide(10.0, 0.0);
        bool jumped = false, keptThrough = false;
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " crop at " << at);
            const cv::Rect crop(cvRound(at.x), cvRound(at.y), size.width, size.height);
            if ((crop & cv::Rect(0, 0, picture.cols, picture.rows)) != crop) {
                break;
            }
            const cv::Mat gray = picture(crop).clone();
            std::array<cv::Point2d, artest::kCorners> truth;
            for (int k = 0; k < artest::kCorners; ++k)
                truth[k] = wideTruth[k] - cv::Point2d(crop.x, crop.y);
            const int inView = shownIn(truth, size, 12.0);
            const CornerResult r = search.find(gray);
            if (frame == 0) {
                ASSERT_TRUE(wholeBoard(r));
            }
            if (r.found) {
                EXPECT_LE(keptCornersOnTruth(r, truth), kOnTruth) << inView << " corners in view";
            }
            if (jumped) {
                keptThrough = r.found;
                break;
            }
            // The jump once the board has partly left the picture, a third of it or so.
            if (inView < 36 && r.found) {
                ASSERT_GT(r.hiddenCount, 0);
                at += slide + c.jump;
                jumped = true;
            } else {
                at += slide;
            }
        }
        ASSERT_TRUE(jumped);
        if (c.kept) {
            EXPECT_TRUE(keptThrough);
        }
    }
}

// A board lost while only a part of it is in view (the view blocked for a few frames) is taken
// back as that part, numbered as before, when it shows again where it was seen last; after a
// longer while it is only taken back whole.
TEST(PartialBoard, ABoardLostForAMomentIsTakenBackWhereItWasSeen) {
    const artest::Camera wide = artest::orbit(-90, 40, 36, 700, 1600, 560);
    const cv::Mat picture = grayOf(artest::renderBoardFrame(wide));
    const auto wideTruth = artest::truthCorners(wide);
    const cv::Size size(640, 480);
    double minX = wideTruth[0].x;
    for (const cv::Point2d& p : wideTruth)
        minX = std::min(minX, p.x);
    const cv::Mat blocked(size, CV_8UC1, cv::Scalar(120));
    for (const int away : {3, 20}) {
        SCOPED_TRACE(testing::Message() << away << " frames without the board");
        BoardSearch search;
        // Found whole, then followed while it leaves the picture, until a part of it shows.
        int x = static_cast<int>(minX) - 120;
        CornerResult r;
        std::array<cv::Point2d, artest::kCorners> truth;
        for (int frame = 0; frame < 40; ++frame, x += 10) {
            for (int k = 0; k < artest::kCorners; ++k)
                truth[k] = wideTruth[k] - cv::Point2d(x, 40);
            r = search.find(picture(cv::Rect(x, 40, size.width, size.height)).clone());
            ASSERT_TRUE(r.found) << "frame " << frame;
            if (shownIn(truth, size, 12.0) < 30) {
                break;
            }
        }
        ASSERT_GT(r.hiddenCount, 0);
        for (int frame = 0; frame < away; ++frame) {
            EXPECT_FALSE(search.find(blocked).found);
        }
        r = search.find(picture(cv::Rect(x, 40, size.width, size.height)).clone());
        if (away < 8) {
            ASSERT_TRUE(r.found);
            EXPECT_GT(r.hiddenCount, 0);
            EXPECT_LE(keptCornersOnTruth(r, truth), kOnTruth);
        } else {
            EXPECT_FALSE(r.found);
        }
    }
}

// A camera close to the board pans until two columns of corners show, jerks on until one column
// is left (the board is lost), stays there and comes back fast: the frame that takes the board
// back (a third of a repeat of the board's picture from where it stood) is already moving, and
// in the next frame the board moves three quarters of a repeat on, where a board predicted
// standing still lies beyond what the chequer alone tells from its repeat. The board is kept
// through the return with every kept corner on its own truth, also when the camera turns as it
// comes back (the part's ends then move by several pixels more or less than its middle). A cut
// by a repeat beyond the motion in the frame after the take-back is never taken with a shifted
// numbering.
TEST(PartialBoard, ABoardTakenBackWhileTheCameraMovesKeepsItsNumbering) {
    const artest::Camera base = artest::orbit(-90, 70, 36, 700);
    const double depth = -base.toEye(cv::Vec3d(8.75, 6.25, 0.0))[2];
    const auto cameraAt = [&](double shiftPx, double rollDeg) {
        // The board moves right by shiftPx, the picture turns about its centre.
        artest::Camera c = panned(base, shiftPx * depth / base.f, 0.0);
        const double r = rollDeg * M_PI / 180.0;
        const cv::Matx33d roll(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
        c.rotation = roll * c.rotation;
        c.translation = roll * c.translation;
        return c;
    };
    const auto baseTruth = artest::truthCorners(base);
    const cv::Point2d u = baseTruth[1] - baseTruth[0], v = baseTruth[8] - baseTruth[0];
    const double repeat =
        std::min({2.0 * cv::norm(u), 2.0 * cv::norm(v), cv::norm(u + v), cv::norm(u - v)});
    const double square = cv::norm(u);
    const cv::Size size(base.width, base.height);

    // The slide to the left until two columns show, rendered once.
    struct Frame {
        cv::Mat gray;
        std::array<cv::Point2d, artest::kCorners> truth;
    };
    const auto frameAt = [&](double shiftPx, double rollDeg) {
        const artest::Camera c = cameraAt(shiftPx, rollDeg);
        return Frame{grayOf(artest::renderBoardFrame(c)), artest::truthCorners(c)};
    };
    // Whole at first, two and a half squares from the picture's left side.
    double minX = baseTruth[0].x;
    for (const cv::Point2d& p : baseTruth)
        minX = std::min(minX, p.x);
    // Then slid left in equal steps until two columns of corners show.
    const auto inViewAt = [&](double shiftPx) {
        return shownIn(artest::truthCorners(cameraAt(shiftPx, 0.0)), size, 12.0);
    };
    const double start = 2.5 * square - minX;
    double at = start;
    while (inViewAt(at) > 12) {
        at -= 1.0;
    }
    ASSERT_GE(inViewAt(at), 10);
    const int steps = static_cast<int>(std::ceil((start - at) / 60.0));
    std::vector<Frame> slide;
    for (int k = 0; k <= steps; ++k) {
        slide.push_back(frameAt(start + (at - start) * k / steps, 0.0));
    }
    // Out until one column is left.
    double out = at - 0.5 * square;
    while (inViewAt(out) >= 8) {
        out -= 0.1 * square;
    }
    const Frame outFrame = frameAt(out, 0.0);

    const struct {
        const char* what;
        double back;  // the board's move into the frame that takes it back, in repeats
        double on;    // and into the next
        double turn;  // degrees the picture turns in each
        double cut;   // squares the next frame is cut away beyond that (0: none)
    } cases[] = {
        {"coming back", 0.35, 0.75, 0.0, 0.0},
        {"coming back turning", 0.35, 0.75, 1.5, 0.0},
        {"cut by a repeat after the take-back", 0.35, 0.35, 0.0, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardSearch search;
        // Out for three frames; then back and on.
        std::vector<Frame> frames = slide;
        frames.insert(frames.end(), 3, outFrame);
        const std::size_t takeBack = frames.size();
        const double backAt = out + c.back * repeat;
        frames.push_back(frameAt(backAt, c.turn));
        const double onAt = backAt + c.on * repeat + c.cut * square;
        frames.push_back(frameAt(onAt, 2.0 * c.turn));
        frames.push_back(frameAt(onAt + 0.3 * repeat, 2.5 * c.turn));
        frames.push_back(frameAt(onAt + 0.4 * repeat, 2.5 * c.turn));
        ASSERT_LT(shownIn(frames[takeBack - 1].truth, size, 12.0), 8);
        ASSERT_GE(shownIn(frames[takeBack].truth, size, 12.0), 8);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "frame " << k << ", taken back in " << takeBack);
            const CornerResult r = search.find(frames[k].gray);
            const int inView = shownIn(frames[k].truth, size, 12.0);
            if (r.found) {
                EXPECT_LE(keptCornersOnTruth(r, frames[k].truth), kOnTruth)
                    << inView << " corners in view";
            }
            if (k == 0) {
                ASSERT_TRUE(wholeBoard(r));
            } else if (k + 1 == takeBack) {
                EXPECT_FALSE(r.found) << inView << " corners in view";
            } else if (k < takeBack - 3 || k == takeBack || (k > takeBack && c.cut == 0.0)) {
                EXPECT_TRUE(r.found) << inView << " corners in view";
            }
        }
    }
}

// Placed from the part in the picture, the content lands where the truth camera puts it, with
// the per-frame calibration and with the steady camera.
TEST(PartialBoard, ContentPlacedFromAPartOfTheBoardStaysOnTheTruth) {
    // Whole at first (the steady camera's focal length settles), then the camera pans until
    // three quarters of the board have left the picture.
    const artest::Camera start = artest::orbit(-70, 50, 55, 700);
    std::vector<artest::Camera> cameras;
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 50; ++i) {
        const double dx = i < 12 ? 0.02 * i : 0.24 + 0.8 * (i - 12);
        cameras.push_back(panned(start, -dx, 0.0));
        artest::FrameStyle style;
        style.seed = 100 + i;
        frames.push_back(grayOf(artest::renderBoardFrame(cameras.back(), style)));
    }
    for (const bool steady : {false, true}) {
        SCOPED_TRACE(steady ? "steady" : "per frame");
        BoardSearch search;
        CameraPlacementState state;
        state.board = kDefaultBoard;
        int placedPartial = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const artest::Camera& camera = cameras[i];
            const CornerResult r = search.find(frames[i]);
            CameraPose pose;
            if (!r.found ||
                !computeCameraPlacement(state, camera.width, camera.height, r, &pose, steady) ||
                r.hiddenCount == 0) {
                continue;
            }
            ++placedPartial;
            const cv::Point2d placed = windowOf(pose, kAboveCentre, camera.width, camera.height);
            EXPECT_LE(cv::norm(placed - camera.project(kAboveCentre)), kContentBound)
                << cornersShown(r) << " corners shown";
        }
        EXPECT_GT(placedPartial, 15);
    }
}

// The board seen from above at the given distance, rendered whole: the gray picture, the true
// corners and the board's colours as a found board gives them.
struct BoardInView {
    cv::Mat gray;
    CornerList truth;
    int sign;
};
BoardInView boardInView(double distance) {
    const artest::Camera camera = artest::orbit(-90, 60, distance, 700);
    BoardInView view;
    view.gray = grayOf(artest::renderBoardFrame(camera));
    view.truth = artest::truthCornerList(camera);
    view.sign = boardColours(view.gray, kDefaultBoard, view.truth);
    return view;
}

// Predictions one or more squares off along the board (a prediction gone wrong) never give a
// board, however the shift keeps the colours' parity.
TEST(PartialBoard, AWronglyNumberedPartIsNeverTaken) {
    const BoardInView view = boardInView(50);
    ASSERT_NE(view.sign, 0);
    CornerResult right;
    ASSERT_EQ(followPart(view.gray, kDefaultBoard, view.truth, view.sign, view.truth, &right),
              PartVerdict::Followed);
    EXPECT_EQ(right.hiddenCount, 0);

    // The grid's step along a row and a column, to carry predictions past the board's edge.
    const cv::Point2f along = (view.truth[7] - view.truth[0]) / 7.0f,
                      up = (view.truth[40] - view.truth[0]) / 5.0f;
    const struct {
        int columns, rows;
    } shifts[] = {{1, 0}, {0, 1}, {-1, 0}, {1, 1}, {-1, 1}, {2, 0}, {0, 2}, {-2, 0}, {2, 2}};
    for (const auto& s : shifts) {
        SCOPED_TRACE(testing::Message() << "shift " << s.columns << ", " << s.rows);
        CornerList predicted{};
        for (int k = 0; k < artest::kCorners; ++k) {
            const int col = k % 8 + s.columns, row = k / 8 + s.rows;
            const int c = std::clamp(col, 0, 7), r = std::clamp(row, 0, 5);
            predicted[k] = view.truth[r * 8 + c] + along * static_cast<float>(col - c) +
                           up * static_cast<float>(row - r);
        }
        CornerResult wrong;
        EXPECT_NE(followPart(view.gray, kDefaultBoard, predicted, view.sign, predicted, &wrong),
                  PartVerdict::Followed)
            << cornersShown(wrong) << " corners kept";
    }
}

// The follow of a part says where it reads: with every pixel outside that box turned over, it
// keeps the same corners, bit for bit, as on the picture itself (the search makes the gray
// image only there when it can).
TEST(PartialBoard, APartFollowReadsOnlyWhereItSays) {
    const BoardInView view = boardInView(55);
    ASSERT_NE(view.sign, 0);
    const cv::Point2f step = view.truth[1] - view.truth[0];
    const struct {
        const char* name;
        cv::Rect crop;  // of the view.gray picture
        bool hand;      // over corner 0 and its neighbours
        float grown;    // the prediction grown about the board's middle by this share (a camera
                        // coming closer): its outer corners beyond reach, for the second pass
    } cases[] = {
        {"a hand over corner 0", cv::Rect(0, 0, view.gray.cols, view.gray.rows), true, 0.0f},
        {"a hand, the camera coming closer", cv::Rect(0, 0, view.gray.cols, view.gray.rows), true,
         0.05f},
        {"half the board beyond the picture's edge",
         cv::Rect(cvRound(view.truth[3].x), 0, view.gray.cols - cvRound(view.truth[3].x),
                  view.gray.rows),
         false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat gray = view.gray(c.crop).clone();
        const cv::Point2f origin(static_cast<float>(c.crop.x), static_cast<float>(c.crop.y));
        const cv::Point2f middle = 0.5f * (view.truth[19] + view.truth[28]) - origin;
        CornerList predicted{}, reference{};
        for (int k = 0; k < artest::kCorners; ++k) {
            reference[k] = view.truth[k] - origin;
            predicted[k] = middle + (1.0f + c.grown) * (reference[k] - middle);
        }
        if (c.hand) {
            paintHand(gray, cv::Point2d(reference[0]), {1.6 * step.x, 1.2 * step.x}, 0.0);
        }
        CornerResult part;
        cv::Rect reads;
        int second = 0;
        ASSERT_EQ(followPart(gray, kDefaultBoard, predicted, view.sign, reference, &part,
                             FollowOptions(), PartOptions(), nullptr, &second, &reads),
                  PartVerdict::Followed);
        EXPECT_GT(part.hiddenCount, 0);
        EXPECT_LT(reads.area(), gray.size().area()) << "a box smaller than the picture";
        EXPECT_EQ(second > 0, c.grown > 0.0f) << "the second pass kept corners";

        // Outside the box, the picture's levels turned over: a square or a crossing probed there
        // shows the other colour.
        cv::Mat turned = 255 - gray;
        const cv::Rect inside = reads & cv::Rect(cv::Point(), gray.size());
        gray(inside).copyTo(turned(inside));
        CornerResult again;
        cv::Rect readsAgain;
        ASSERT_EQ(followPart(turned, kDefaultBoard, predicted, view.sign, reference, &again,
                             FollowOptions(), PartOptions(), nullptr, nullptr, &readsAgain),
                  PartVerdict::Followed);
        EXPECT_EQ(readsAgain, reads);
        EXPECT_EQ(again.hidden, part.hidden);
        EXPECT_EQ(std::memcmp(again.points.data(), part.points.data(),
                              sizeof(cv::Point2f) * artest::kCorners),
                  0);
    }
}

}  // namespace
