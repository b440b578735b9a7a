// Following a part of the board: the corners of the last frame's board, moved on by their last
// motion, each kept on its own when it still is the crossing of the printed board that its
// number says, so that a board stays found while a hand covers some of it or some of it lies
// beyond the picture's edges.
//
// The numbering comes from the last frame and never shifts: a corner is only ever refined from
// its own prediction, at most reach px away, and squares are several times that apart. What
// could still shift it, a prediction a whole square off, is kept out by the colours: each kept
// corner's first diagonal must show the colour its number's parity gives on this board (a
// numbering one square off along a row or a column flips it for every corner, and a majority of
// flipped corners refuses the frame), and the four squares around it their colours; and a
// corner on the board's outer row or column must have no crossing of the board's colours one
// square further out, where the outer squares meet the paper (a numbering off by two squares,
// or by one diagonally, keeps the parity but finds the checker going on there, which refuses
// the frame).
//
// Per corner, in order (the first that fails drops the corner):
//   out of reach  the prediction lies within the refinement window's reach of the picture's
//                 edges (or beyond them);
//   strayed       the refinement carried it more than reach px (FollowOptions.h);
//   unsettled     one more refinement step moves it (CornerProbes.h, settledCorners);
//   no crossing   its diagonals are not two light and two dark quadrants, near and far, apart by
//                 quadrantSeparation of the median contrast of the corners still kept (and
//                 quadrantLevels grey levels), or their colours are the other parity's;
//   lopsided      the picture in its refinement window is further from point symmetry than
//                 maxAsymmetry of its contrast (an object's edge there pulls the refinement off
//                 the crossing without hiding it);
//   square wrong  a square next to it, probed at its centre where the picture shows it, is not
//                 on its colour's side of the corner's own middle grey by squareMargin of its
//                 contrast;
//   off the grid  the kept corners' homography (in the lens's ideal camera when a lens is
//                 given) leaves it further than gridResidual from its image, measured, as the
//                 whole-board follow does, against the same corner's offset on the reference
//                 board (the last frame's, from the homography of the same corners); the worst
//                 such corner goes first and the fit is made again.
// When the corners kept so far are enough for the board (below), a second pass refines the
// corners the first did not keep from where the kept corners' homography puts them in this very
// frame (a fast or changing motion carries the last frame's corners past the refinement's reach,
// most of all far from the part's middle), under the same rules, and the grid rule then runs
// over all of them. The part counts as the board when at least minCorners corners are kept, with
// two or more of them on each of at least two rows and of at least two columns (PartOptions).
// Every hidden corner is then placed by the kept corners' homography (through the lens), for the
// next frame's prediction and for nothing else.
//
// Coordinates as in BoardFollow.h: pixels of the gray image, corners in the library's order,
// the board's corner count of them.
#pragma once

#include <opencv2/core/mat.hpp>

#include "BoardGeometry.h"
#include "CornerResult.h"
#include "FollowOptions.h"
#include "LensModel.h"

struct PartOptions {
    // Why 8 over two rows and two columns: the homography that regularises the corners and
    // checks them against each other has 8 unknowns, so 8 corners (16 equations) leave it
    // determined twice over and a single wrongly refined corner shows in its residual; two rows
    // and two columns, with two corners on each, keep the corners off one line (a line of
    // corners and one corner off it fix no plane either); and a camera placed
    // from fewer, closely packed corners swings the content far above the board by a fraction
    // of a pixel of corner noise.
    int minCorners = 8;
    int minRows = 2;
    int minColumns = 2;
};

enum class PartVerdict {
    Followed,     // at least the minimum of corners kept
    ByView,       // the library numbers this board from the view: its part cannot be followed
    TooFew,       // fewer corners kept than the minimum, or all on too few rows or columns
    WrongColours  // most of the refined corners show the colours of another numbering, or the
                  // checker goes on beyond an outer corner
};

// Follows the part of the board that the picture shows. predicted: every corner of the board;
// sign: the board's colours (1: square (0, 0) light; as the last board found showed them);
// reference: the last frame's corners (all of them, hidden ones as placed). On Followed, *out
// holds the board (found, count the board's corners, hidden and hiddenCount set, kept corners
// refined and hidden ones placed); otherwise *out is untouched.
// *secondKept (when given) says how many of the kept corners the second pass kept. reads, when
// given, receives the box (whole pixels, not clipped to the picture) of every pixel the follow
// read, whatever its verdict: the refinement's windows where it starts and where it ends, and
// every probe after it (a refinement that wanders off on its way reads more, and ends back at
// its start, which the box holds).
PartVerdict followPart(const cv::Mat& gray, const BoardGeometry& board, const CornerList& predicted,
                       int sign, const CornerList& reference, CornerResult* out,
                       const FollowOptions& options = FollowOptions(),
                       const PartOptions& part = PartOptions(), const LensModel* lens = nullptr,
                       int* secondKept = nullptr, cv::Rect* reads = nullptr);

// The colours of a board found whole (the sign of followPart): what most of its corners' first
// diagonals say; 0 when the picture shows too little of them.
int boardColours(const cv::Mat& gray, const BoardGeometry& board, const CornerList& corners,
                 const FollowOptions& options = FollowOptions());

const char* partVerdictName(PartVerdict verdict);

// True when a corner that a part followed from predicted hides is predicted in the picture
// under a picture too even to hold a crossing (the rule by which followPart leaves a corner
// unrefined, with the contrast taken from the spread around the corners the part shows): a hand
// or another cover over it, which no search that needs every corner sees through. False for a
// whole board.
bool coversAHiddenCorner(const cv::Mat& gray, const BoardGeometry& board,
                         const CornerList& predicted, const CornerResult& part,
                         const FollowOptions& options = FollowOptions());
