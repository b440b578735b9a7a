// The board as a setting: its text forms and limits, and the pose library's fixed arrays, which
// hold every corner of the largest board allowed and refuse more.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "BoardGeometry.h"
#include "CameraRefinement.h"
#include "CoplanarCalibration.h"
#include "CornerGrid.h"

namespace {

// Each row gives the text, whether it must be read, and the size expected; "17x6" is read even
// though 17 columns is out of range, because parsing and the range check are separate steps.
TEST(BoardGeometry, TextFormsAreReadWholeOrNotAtAll) {
    const struct {
        const char* text;
        bool ok;
        int columns, rows;
    } sizes[] = {
        {"9x6", true, 9, 6},      {"16X16", true, 16, 16}, {"03x04", true, 3, 4},
        {"17x6", true, 17, 6},  // read; the range is checked separately
        {"9", false, 0, 0},       {"x6", false, 0, 0},     {"9x", false, 0, 0},
        {"9x6x2", false, 0, 0},   {" 9x6", false, 0, 0},   {"9x6 ", false, 0, 0},
        {"-9x6", false, 0, 0},    {"+9x6", false, 0, 0},   {"9.0x6", false, 0, 0},
        {"99999x6", false, 0, 0}, {"", false, 0, 0},
    };
    for (const auto& c : sizes) {
        // The -1 starting values show that a refused text leaves both outputs untouched, so a
        // partial read such as the 9 of "9x" never reaches the caller.
        int columns = -1, rows = -1;
        EXPECT_EQ(parseBoardSize(c.text, &columns, &rows), c.ok) << c.text;
        EXPECT_EQ(columns, c.ok ? c.columns : -1) << c.text;
        EXPECT_EQ(rows, c.ok ? c.rows : -1) << c.text;
    }
    const struct {
        const char* text;
        bool ok;
        double value;
    } squares[] = {{"2.5", true, 2.5},  {"25e-1", true, 2.5}, {"0", true, 0.0},
                   {"2.5cm", false, 0}, {"", false, 0},       {" 2.5", false, 0},
                   {"1e999", false, 0}};
    for (const auto& c : squares) {
        // Same rule for the square: a refused text keeps -1.0. "0" is still read as 0.0 here,
        // although boardProblem refuses a zero square.
        double square = -1.0;
        EXPECT_EQ(parseSquareSize(c.text, &square), c.ok) << c.text;
        EXPECT_EQ(square, c.ok ? c.value : -1.0) << c.text;
    }
}

// boardProblem gives the reason, and validBoard must agree with it: valid exactly when the reason
// is empty. NaN and infinity are refused with the same "greater than 0" reason as zero and
// negative squares.
TEST(BoardGeometry, BoardsBeyondTheLimitsAreRefusedWithAReason) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        BoardGeometry board;
        const char* problem;  // empty: valid
    } cases[] = {
        {{8, 6, 2.5}, ""},
        {{3, 3, 0.01}, ""},
        {{16, 16, 100.0}, ""},
        {{2, 6, 2.5}, "3 to 16 inner corners per row, not 2"},
        {{17, 6, 2.5}, "3 to 16 inner corners per row, not 17"},
        {{9, 17, 2.5}, "3 to 16 rows of inner corners, not 17"},
        {{9, 6, 0.0}, "greater than 0"},
        {{9, 6, -2.5}, "greater than 0"},
        {{9, 6, inf}, "greater than 0"},
        {{9, 6, std::nan("")}, "greater than 0"},
    };
    for (const auto& c : cases) {
        const std::string problem = boardProblem(c.board);
        EXPECT_EQ(validBoard(c.board), problem.empty()) << describeBoard(c.board);
        // An empty expected problem marks a valid board. Otherwise only a fragment of the reason
        // must appear, so the rest of the wording may change.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << describeBoard(c.board);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    EXPECT_EQ(describeBoard(BoardGeometry{9, 6, 2.5}), "9 x 6 corners, square 2.5");
    EXPECT_EQ(kDefaultBoard, (BoardGeometry{8, 6, 2.5}));
    // Corners count along a row first: with the default 8 columns, corner 47 is column 47 % 8 = 7
    // and row 47 / 8 = 5, so x = 7 * 2.5 = 17.5 and y = 5 * 2.5 = 12.5.
    EXPECT_EQ(kDefaultBoard.worldX(47), 17.5);
    EXPECT_EQ(kDefaultBoard.worldY(47), 12.5);
}

// A camera 35 degrees from facing the board, its centre over the board's middle.
struct View {
    double f = 800.0;
    Rotation r{};
    Translation t{};
};

View viewOf(const BoardGeometry& board) {
    // The rotation turns the camera 35 degrees about the x axis; with f = 800 the depth factor f /
    // 800 is 1.
    const double a = 35.0 * 3.14159265358979323846 / 180.0;
    View v;
    v.r = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
    // (cx, cy) is the board's middle, for example 10 and 6.25 for a 9 x 6 board of square 2.5,
    // whose depth is then 2.2 * 2.5 * 9 = 49.5.
    const double cx = 0.5 * board.square * (board.columns - 1);
    const double cy = 0.5 * board.square * (board.rows - 1);
    const double depth = 2.2 * board.square * std::max(board.columns, board.rows) * v.f / 800.0;
    // t = -R * (cx, cy, 0) + (0, 0, depth), so the board's middle lands on the optical axis at
    // that depth.
    v.t = {-(v.r.r1 * cx + v.r.r2 * cy), -(v.r.r4 * cx + v.r.r5 * cy),
           -(v.r.r7 * cx + v.r.r8 * cy) + depth};
    return v;
}

// Every board from the smallest to the largest, through the regularisation, the calibration and
// the refinement with all its corners: the camera comes back. One corner more than the largest
// board has is refused by each, never written past the arrays.
TEST(BoardGeometry, ThePoseLibraryHoldsEveryCornerOfTheLargestBoard) {
    static_assert(kMaxCalibrationPoints >= kMaxBoardCorners, "calibration");
    static_assert(kMaxHomographyPoints >= kMaxBoardCorners, "homography");
    static_assert(kMaxRefinementPoints >= kMaxBoardCorners, "refinement");
    const BoardGeometry boards[] = {{3, 3, 2.5}, {9, 6, 2.5}, {16, 9, 1.0}, {16, 16, 2.5}};
    for (const BoardGeometry& board : boards) {
        const View v = viewOf(board);
        const int n = board.corners();
        // The arrays are sized for the largest board, and only the first n entries are filled for
        // each board.
        static double xw[kMaxBoardCorners], yw[kMaxBoardCorners], xd[kMaxBoardCorners],
            yd[kMaxBoardCorners];
        for (int k = 0; k < n; ++k) {
            xw[k] = board.worldX(k);
            yw[k] = board.worldY(k);
            // Board points have z = 0, so only the first two columns of the rotation are used. The
            // projection is a pinhole with focal f and the image origin on the axis.
            const double xc = v.r.r1 * xw[k] + v.r.r2 * yw[k] + v.t.tx;
            const double yc = v.r.r4 * xw[k] + v.r.r5 * yw[k] + v.t.ty;
            const double zc = v.r.r7 * xw[k] + v.r.r8 * yw[k] + v.t.tz;
            xd[k] = v.f * xc / zc;
            yd[k] = v.f * yc / zc;
        }
        static double gx[kMaxBoardCorners], gy[kMaxBoardCorners], gxd[kMaxBoardCorners],
            gyd[kMaxBoardCorners];
        // A return of 1 means success. The calibration then works on the regularized g arrays, not
        // on the raw corners.
        ASSERT_EQ(regularizeCorners(n, xw, yw, xd, yd, board.columns, board.rows, gx, gy, gxd, gyd),
                  1)
            << describeBoard(board);
        double f = 0.0;
        Translation t{};
        Rotation r{};
        ASSERT_EQ(calibrateCoplanar(n, gx, gy, gxd, gyd, &f, &t, &r), 1) << describeBoard(board);
        // The corners carry no noise, so a relative tolerance of 1e-6 is enough.
        EXPECT_NEAR(f, v.f, 1e-6 * v.f) << describeBoard(board);
        EXPECT_NEAR(t.tz, v.t.tz, 1e-6 * v.t.tz) << describeBoard(board);

        // The refinement starts 1% off in focal length and works on the raw world and image
        // points; it must bring the focal length back to 800.
        CameraEstimate cam{f * 1.01, r, t};
        double rms = 0.0, sigma = 0.0;
        ASSERT_EQ(refineCamera({n, xw, yw, xd, yd}, true, &cam, &rms, &sigma), 1);
        EXPECT_NEAR(cam.f, v.f, 1e-6 * v.f) << describeBoard(board);
    }
    // Being static, many is all zeros. Each call gets one point more than its own limit and must
    // return 0.
    static double many[kMaxBoardCorners + 1];
    double h[9], f;
    Translation t{};
    Rotation r{};
    EXPECT_EQ(computeHomography(h, kMaxHomographyPoints + 1, many, many, many, many), 0);
    EXPECT_EQ(calibrateCoplanar(kMaxCalibrationPoints + 1, many, many, many, many, &f, &t, &r), 0);
    CameraEstimate cam{800.0, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 100}};
    double rms, sigma;
    EXPECT_EQ(
        refineCamera({kMaxRefinementPoints + 1, many, many, many, many}, true, &cam, &rms, &sigma),
        0);
}

}  // namespace
