// Where the picture around a part of the board went from one frame to the next, for the part's
// corners when the camera moved so suddenly that the motion carried on from the last frames
// leaves them beyond the refinement's reach (a hand-held camera jerked sideways, close to the
// board).
//
// The last frame's picture around the corners it kept is matched, by normalised correlation
// (coarse to fine over a pyramid), in this frame around where the motion predicts it, within
// searchSquares of a square of that place. The shift is only a new prediction: the corners are
// then followed from it as from any other (PartialFollow.h), with all the checks that keep the
// numbering.
//
// Why the shift cannot renumber a board that moves on continuously: a chessboard's picture
// repeats with the same colours a diagonal square away (and two squares along a row or a column);
// one square along a row or a column it repeats with the colours swapped, which correlates
// negatively. A search confined to less than half a square around the prediction finds only the
// true place of a board that lies there, never a repeat of it. What it can still take, a cut to
// another picture with a board near the last one's place, is kept out by the correlation, which
// over the board's margins and the scene around it must match (minMatch), and by the follow's
// checks on the corners themselves.
//
// Coordinates: pixels of the gray image (8-bit, 1 channel). Not thread-safe; buffers are kept.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

struct ShiftOptions {
    // The search's reach around the predicted shift, in repeats of the board's picture (the
    // shortest of its steps by two squares along a row or a column and by one diagonally).
    double searchRepeats = 0.75;
    // The least normalised correlation of the last frame's picture at the shift found, and how
    // far it must lead every match half a repeat or more away.
    double minMatch = 0.7;
    double minLead = 0.1;
    // The coarsest level of the pyramid keeps a square at least this many pixels wide.
    double coarseSquare = 8.0;
    int maxLevels = 3;
    // The template: the box of the kept corners widened by this many squares (the squares
    // around the outer kept corners), and at least this many pixels on each side.
    double marginSquares = 0.5;
    int minSide = 24;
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
    // the best match correlates less than options.minMatch; *match gets the correlation.
    bool find(const cv::Mat& gray, cv::Rect2f part, cv::Point2f predicted, float repeat,
              cv::Point2f* shift, double* match, const ShiftOptions& options = ShiftOptions());

  private:
    cv::Mat last_;      // the last frame's picture inside region_
    cv::Rect region_;   // in the last frame's picture
    cv::Size picture_;  // the last frame's size
    cv::Mat levelsT_[4], levelsS_[4], scores_, disk_;
};
