// Where the picture around a part of the board went from one frame to the next, for the part's
// corners when the camera moved so suddenly that the motion carried on from the last frames
// leaves them beyond the refinement's reach (a hand-held camera jerked sideways, close to the
// board).
//
// The last frame's picture around the corners it kept is matched, by normalised correlation
// (coarse to fine over a pyramid), in this frame around where the motion predicts it, within
// searchRepeats of a repeat of the board's picture of that place; the match nearest the
// prediction is taken. The two halves of that picture along its longer side are then matched
// again close to it: a camera that turns or comes closer while it moves shifts the part's ends
// differently (by several pixels over a part reaching across the picture, beyond the
// refinement's reach), and the shift is taken to change linearly between the halves' middles.
// The shift is only a new prediction: the corners are then followed from it as from any other
// (PartialFollow.h), with all the checks that keep the numbering.
//
// What the shift can and cannot tell. A chessboard's picture repeats with the same colours a
// diagonal square away and two squares along a row or a column (one square along a row or a
// column it repeats with the colours swapped, which correlates negatively). A board that moved
// less than half a repeat from its prediction is the nearest match, every repeat lying further;
// a board that moved further has a repeat nearer the prediction, which no match of the chequer
// alone tells from the board, and which can even match better than the board's own move. The
// caller keeps such a case out where it can arise (BoardSearch.cpp): only the board's edge,
// where the checker does not go on, tells.
//
// Coordinates: pixels of the gray image (8-bit, 1 channel). Not thread-safe; buffers are kept.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"
#include "CornerResult.h"

struct ShiftOptions {
    // The search's reach around the predicted shift, in repeats of the board's picture (the
    // shortest of its steps by two squares along a row or a column and by one diagonally), and
    // the least normalised correlation of the last frame's picture at the shift found.
    double searchRepeats = 0.75;
    double minMatch = 0.7;
    // The coarsest level of the pyramid keeps a square at least this many pixels wide.
    double coarseSquare = 8.0;
    int maxLevels = 3;
    // The template: the box of the kept corners widened by this many squares (the squares
    // around the outer kept corners), and at least this many pixels on each side.
    double marginSquares = 0.5;
    int minSide = 24;
};

// Where the picture around a part went: one shift, or one that changes linearly along the line
// between the middles of the part's two halves (beyond them as well).
struct PictureShift {
    cv::Point2f shift;  // of the whole part
    bool varies = false;
    cv::Point2f middle[2];  // of the halves, in the last frame
    cv::Point2f halves[2];  // their shifts
    // The shift of the picture at p (a point of the last frame).
    cv::Point2f at(cv::Point2f p) const;
};

class PartShift {
  public:
    // Keeps the picture inside region (clipped to the picture) as the last frame's.
    void remember(const cv::Mat& gray, cv::Rect region);
    void forget() { last_.release(); }

    // The shift of the picture around the last frame's corners inside part (a box in the last
    // frame), searched around predicted (px) for a board whose picture repeats repeat px away
    // (ShiftOptions).
    // False when there is no last picture of this size, too little of it stays in this one, or
    // the best match correlates less than options.minMatch; *match gets the correlation. The
    // shift varies only where both halves match, by minMatch, within a quarter of a repeat of
    // the whole's shift.
    bool find(const cv::Mat& gray, cv::Rect2f part, cv::Point2f predicted, float repeat,
              PictureShift* shift, double* match, const ShiftOptions& options = ShiftOptions());

  private:
    // Where a piece of the template (a rectangle of it, level-0 pixels, sides multiples of the
    // coarsest level's factor) lies in the searched picture, from found (the whole template's
    // place there), matched from level from down to level 0, each level within kFineReach of
    // where the level above put it; *best gets the last level's correlation. False when a
    // level's search window leaves the searched picture.
    bool refineDown(cv::Point2d found, int from, cv::Rect piece, cv::Point2d* place, double* best);

    cv::Mat last_;      // the last frame's picture inside region_
    cv::Rect region_;   // in the last frame's picture
    cv::Size picture_;  // the last frame's size
    cv::Mat levelsT_[4], levelsS_[4], scores_;
};

// The box of the first n corners that are not hidden (all of them with no corner hidden).
cv::Rect2f shownBox(const CornerList& c, const CornerMask& hidden, int n);

// How far the picture of a board repeats itself around the corners it shows, with the same
// colours (the repeat of ShiftOptions), measured between shown corners only; 0 when they show
// no step along a row and none along a column.
float shownRepeat(const CornerList& c, const CornerMask& hidden, const BoardGeometry& board);
