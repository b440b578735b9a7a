// The follow step of the board search: the previous frame's corners, moved on by their last
// motion, refined where they land and kept, without a library call, only when they still are
// the printed board as the library would see it.
//
// Rules, in the order followBoard applies them (the first that fails gives the verdict):
//   ByView       the library numbers this board from the view (odd x odd or square boards,
//                BoardPattern.h), in a way the follow step cannot repeat;
//   Unreachable  a predicted corner lies too near the border for the refinement window;
//   Strayed      the refinement carried a corner more than reach px from its prediction (it
//                left the window's reach or was caught by other structure);
//   Unsettled    one more refinement step moves a corner more than settledStep px: a corner
//                reached from too far may still be on its way, strung along one edge; or the
//                step after it is no shorter (and more than contractingStep px): the refinement
//                swings about an unstable point there (seen on blurred real corners), and where
//                it stops depends on where it started, so the library's corner may differ;
//   AtBorder     a corner lies inside the library's border rule (with a pixel to spare);
//   OffGrid      a corner lies more than gridResidual px from the one homography of the grid
//                fitted to all corners (one plane through a straight-line camera gives a few
//                hundredths; lens distortion or a wrongly caught corner give more). Given a
//                reference board (the last one taken), a board off its homography still fits
//                when each corner's offset from it is within gridResidual of the same corner's
//                offset on the reference from the reference's own homography: a lens bends the
//                board's lines (and a lens model leaves its own error of those bends) alike from
//                one frame to the next, where a wrongly caught corner lies a good part of a
//                square off;
//   NotACrossing a corner is not a crossing of two dark and two light diagonal quadrants apart
//                by quadrantSeparation of the board's median contrast and quadrantLevels grey
//                levels, probed at two distances, the colours alternating over the board (a
//                corner hidden by an object, a grid slipped by a square onto the paper margin,
//                or a prediction that left the refinement on a square's edge, where its window
//                sees one straight edge and does not move);
//   SquareHidden a square shows the wrong colour on one of its 3 x 3 probes, or the paper half a
//                square beyond the outer squares is not light (an object over a square breaks
//                the library's square outlines even when it hides no corner); each probe is
//                placed by the homography of the nearest cell of four corners, which any lens
//                bends too little to matter, and a probe beyond the picture refuses nothing (the
//                library closes squares cut by the picture's edges itself); light and dark are
//                told apart by the middle grey where the probe lies, from planes fitted to the
//                levels at the corners, so that light falling off across the board does not
//                put a light square below the board's overall middle grey; a probe that misses
//                passes when the board the library last found (SquareLevels) showed the same
//                level there (glare washes dark squares out, and the library finds the board
//                all the same);
//   TooLevel     (boards numbered by the half-turn rule, BoardPattern.h) the last row's first
//                corner is less than orderTilt px below or above the first corner in memory
//                order, too little for the library's half-turn numbering rule (it numbers the
//                board so that the last row's first corner lies below the first), which
//                followBoard then applies. A board whose colours fix its numbering keeps the
//                numbering it had.
//
// Coordinates: pixels of the gray image (x along a row, y the row index), corners in the
// library's order (CornerResult.h), the board's corner count of them (the rest of a list is
// neither read nor written).
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "BoardGeometry.h"
#include "CornerProbes.h"
#include "CornerResult.h"
#include "FollowOptions.h"
#include "LensModel.h"

// The grey levels at the square probes of the SquareHidden rule, in the order the rule takes
// them, of a board as the library found it (-1 where the picture does not show a probe).
constexpr int kMaxSquareProbes =
    9 * (kMaxBoardSide + 1) * (kMaxBoardSide + 1) + 4 * (kMaxBoardSide + 1);
struct SquareLevels {
    int count = 0;
    std::int16_t level[kMaxSquareProbes];
};

enum class FollowVerdict {
    Followed,
    ByView,
    Unreachable,
    Strayed,
    Unsettled,
    AtBorder,
    OffGrid,
    NotACrossing,
    SquareHidden,
    TooLevel
};
constexpr int kFollowVerdicts = 10;

// Refines predicted (corners of the given board) to the board in gray and checks it. corners
// receives the refined (and, when Followed, numbered) corners also when a rule fails after the
// refinement, and predicted as it stands before. The board must be valid (BoardGeometry.h).
// With a lens (LensModel.h) the grid's homography is taken in the lens's ideal camera, where
// the board's lines are straight again; reference, when given, is the board the OffGrid rule
// measures offsets from, and seen the square levels of the board the library last found (both
// in the order of predicted). reads, when given, receives the box (whole pixels, not clipped to
// the picture) of every pixel the rules after the refinement read, and that the board's colours
// (PartialFollow.h) read for the corners it returns: a follow reads nothing else but the
// refinement's own windows on its way to the corners (empty when no rule after it ran).
FollowVerdict followBoard(const cv::Mat& gray, const BoardGeometry& board,
                          const CornerList& predicted, CornerList& corners,
                          const FollowOptions& options = FollowOptions(),
                          const LensModel* lens = nullptr, const CornerList* reference = nullptr,
                          const SquareLevels* seen = nullptr, cv::Rect* reads = nullptr);

// The levels at the square probes of the board with the given corners in gray, into seen.
void squareLevels(const cv::Mat& gray, const BoardGeometry& board, const CornerList& corners,
                  SquareLevels* seen, const FollowOptions& options = FollowOptions());

// The OffGrid rule on its own: fits the homography of the board's grid to its corners (centred
// on the picture of the given size; in the lens's ideal camera when a lens is given) into h and
// returns true when every corner lies within options.gridResidual of its image, or, given a
// reference board, when every corner's offset from its image is within options.gridResidual
// of the reference corner's offset from the reference's own homography.
bool fitsGridHomography(const CornerList& corners, const BoardGeometry& board, cv::Size picture,
                        double h[9], const FollowOptions& options = FollowOptions(),
                        const LensModel* lens = nullptr, const CornerList* reference = nullptr);

const char* followVerdictName(FollowVerdict verdict);
