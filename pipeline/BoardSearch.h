// The chessboard corner search of the viewer, kept cheap on every frame.
//
// Contract: the contract of the plain library search (Tracker.h, trackChessboard) on an 8-bit,
// 1-channel image, for the board it was given (BoardGeometry.h; the default board unless set):
// found when the whole board was found; then count is the board's corner count and the corners
// are in the library's order (row by row, the same handedness and numbering rule,
// BoardPattern.h), in pixels of the image (x along a row, y the row index), refined to the
// fixed point of the tracker's refinement (refineToFixedPoint). A chessboard of another size is
// not found, not even as a part of it (BoardExtent.h). When the board is not found, count holds
// the corners the last library search located (usually 0), unrefined, and found is 0; a frame
// rejected before any library search reports 0 corners. Once the board has been found whole
// in this source, a frame that shows only part of it finds it in part (CornerResult.h: hidden
// corners), until fewer than the minimum of its corners are seen (PartialFollow.h); the board
// is then lost until it is found whole again, or, within a few frames (3. below), in part where
// it was seen last.
//
// How the work stays bounded. The library's search is cheap on a clean frame with the board
// (its first binarisation finds it) and very dear without it (48 adaptive thresholds over the
// whole picture, each followed by a contour and quad analysis). So the library is only called
// where a board can be, and only on a window, and not at all while the board can be followed:
//   0. Following. When the previous frame found the board, its corners, moved on by their last
//      motion (from one frame to the next of a video that motion changes little), are followed
//      (BoardFollow.h): taken without a library call when they still are the printed board.
//      When the corners carried on by that motion fail, the corners where they were are tried
//      once more: a camera that stops, or a picture held still, ends the motion at once.
//   1. Tracking. Otherwise, when the previous frame found the board and its corners, so
//      moved, all lie inside the picture, the library searches a window around the last corners
//      (one and a half squares and 16 px beyond them), when the scan (2.) of that window finds
//      a candidate there: a cut to another view or a blurred frame would cost a failed library
//      search (30 to 300 ms), the scan of the window well under a millisecond at 640 x 480.
//      Success ends the search. While the last board was a part (below), it is tried only when
//      the corners the part misses all lie near the picture's edges: a hand over the board
//      would cost a failed library search (some 30 ms at 640 x 480, 180 at 1280 x 960) each
//      time, and once the hand is gone the part keeps every corner and the whole-board rules
//      take it back. The same holds for the frame the hand comes in: when the whole board
//      failed for a corner refined near its prediction (BoardFollow.h), and a corner its
//      part as predicted (1b.) hides lies under something even (too even to hold a crossing:
//      PartialFollow.h, coversAHiddenCorner), the part is taken without the window's search.
//   1b. A part of the board. Otherwise the corners the picture shows are followed one by one
//      (PartialFollow.h); enough of them make the board found in part, numbered as before.
//      When neither the last motion nor none brings enough of them within the refinement's
//      reach (a camera jerked close to the board), they are predicted once more where the
//      picture around the last frame's shown corners went (PartShift.h), searched within less
//      than the distance at which the board's picture repeats itself; a part found so far off
//      its prediction counts only with a corner on the board's edge in view. When the part
//      kept is every corner, the whole-board rules decide instead: a whole board is only ever
//      one the library would find. A part that needed the picture's shift, or corners placed
//      again from the kept ones' grid, of a board predicted all in the picture, waits for the
//      scan (2.): where the library finds the whole board, the board is whole.
//   2. Location. Otherwise the picture is scanned for board candidates (LatticeScan.h), and the
//      library searches a window around each (at most two; four squares and 16 px beyond it).
//      A window covering most of the picture in which the library found nothing is searched
//      again as the whole picture. A picture with no candidate costs the scan alone.
//   3. Taking back. For a few frames after the board was lost (kHeldFrames), when the scan finds
//      nothing, the part of the last board the picture shows is followed from where it was
//      seen last, as in 1b, and counts with a corner on the board's edge in view. Tracking
//      itself (tracking()) ends with the frame that loses the board. A camera that comes back
//      to the board is still moving: the board taken back moves on as the picture around it
//      moved from the frame before (PartShift.h), and the next frame, predicted by a motion
//      that no followed corner confirmed, counts with a corner on the board's edge in view too.
// A window result is mapped back to the picture and refined to convergence like a followed
// one. The library's border rule (BoardPattern.h) applies to the window's sides and hence to
// the picture's. A board found with a corner closer than one square and 8 px to a side of the
// window that is not a side of the picture may have been cut by the window (the library then
// makes up the outer squares it misses); it is not taken, and the search goes on with the
// wider windows.
//
// What this buys and what it risks. Frames without a board cost the pyramid scan (a few
// milliseconds on 640 x 480), frames that follow cost one refinement per corner and the checks
// (a fifth of a millisecond for 48 corners), frames that track cost a window search. Boards that
// the library numbers from the view (BoardPattern.h) are never followed: they are tracked. The
// windowed library search, and the follow even more so, can in principle decide differently from
// the whole-picture one; the tests compare both, frame by frame, on the sample scenes and on real
// photographs.
//
// The gray image made where it is read (GrayFrame.h): given a frame whose gray image is not
// made yet, find() makes only the picture around the board it follows (0. above: around the
// corners as predicted and, for a moving board, where they were), with a pad for the corners'
// moves; a part (1b.) as predicted is followed in the picture around its corners predicted in
// the picture. The follow's verdicts stand when every pixel each follow read after its
// refinement lies there (followBoard, BoardFollow.h, and followPart, PartialFollow.h, say where
// they read); otherwise the follow is run again on the whole picture. Every other step (a part
// followed from elsewhere, the window search, the scan) makes and reads the whole picture. The
// outcome is the same either way, unless a corner's refinement strays beyond the region on its
// way (more than the pad past where the checks would read) and comes back within its reach.
//
// Events: reset() forgets the previous board; the pipeline calls it for a new source and for
// every jump within one (a seek, a step), after which the last board says nothing about where
// the next one is. setBoard() changes the board searched for and forgets the previous one.
//
// Buffers live in the object and are reused from frame to frame; the library allocates its own
// work images per call. Not thread-safe: one BoardSearch per video source.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "BoardFollow.h"
#include "BoardGeometry.h"
#include "CornerResult.h"
#include "GrayFrame.h"
#include "LatticeScan.h"
#include "PartShift.h"
#include "PartialFollow.h"

class BoardSearch {
  public:
    static constexpr double kLensErrorsOnGrid = 3.0;

    // How the last find() ended.
    enum class Outcome {
        None,         // no find() since construction or reset()
        Followed,     // the previous corners, carried on by their last motion, hold here
        Tracked,      // found in the window around the previous board
        Located,      // found in a window around a candidate of the scan
        Missed,       // the library searched and did not find the whole board
        Rejected,     // the scan found no candidate; the library was not called
        BadInput,     // not an 8-bit, 1-channel, non-empty image
        FollowedPart  // a part of the board was followed, some of its corners hidden
    };
    static constexpr int kOutcomes = 8;

    // A board that is not valid (BoardGeometry.h) leaves the default board.
    explicit BoardSearch(const BoardGeometry& board = kDefaultBoard);

    CornerResult find(const cv::Mat& gray);
    // The same on a frame whose gray image is made as needed (above); it may be left unmade
    // outside the board's region.
    CornerResult find(GrayFrame& frame);

    // Forget the previous board. Buffers are kept.
    void reset();

    // Searches for this board from the next find() on, as after reset(). A board that is not
    // valid is refused (false) and changes nothing.
    bool setBoard(const BoardGeometry& board);
    const BoardGeometry& board() const { return board_; }
    // The camera's lens, for the follow step to check the board where its lines are straight
    // (BoardFollow.h); null: a pinhole camera. Kept as a copy. modelError is the lens model's
    // own reprojection error (RMS, px): a model fits its views no better, so the follow step's
    // grid tolerance is at least kLensErrorsOnGrid times it.
    void setLens(const LensModel* lens, double modelError = 0.0);

    Outcome lastOutcome() const { return outcome_; }
    // What the follow step of the last find() said (Unreachable when it did not run).
    FollowVerdict lastFollowVerdict() const { return followVerdict_; }
    // What following a part of the board said (TooFew when it did not run).
    PartVerdict lastPartVerdict() const { return partVerdict_; }
    // Library searches run by the last find() (0, 1 or 2; 5 at most).
    int lastLibraryCalls() const { return libraryCalls_; }
    bool tracking() const { return tracking_; }

    // The scan on its own (no library call), for the tests and the benchmark.
    void scan(const cv::Mat& gray, std::vector<LatticeScan::Lattice>& candidates) {
        scan_.scan(gray, board_, candidates);
    }

  private:
    // Takes a found board as the last one, and the picture around the corners it shows;
    // followsLast when it was found from the last one.
    void remember(const cv::Mat& gray, const CornerResult& board, bool followsLast);
    // The picture kept around a board's shown corners (PartShift.h).
    cv::Rect rememberedWindow(const CornerList& corners, const CornerMask& hidden,
                              cv::Size picture) const;
    // The picture made gray to follow the board from predicted.
    cv::Rect followRegion(const CornerList& predicted, cv::Size picture) const;
    // The prediction carried by the shift of the picture around the last board's shown corners
    // (PartShift.h), and how far it was carried, in repeats of the board's picture; false when
    // no shift is found.
    bool shiftedPrediction(const cv::Mat& gray, const CornerList& predicted, CornerList* out,
                           double* beyond);
    // Sets the last board's motion, when it was just taken back after a loss, from where the
    // picture around its shown corners stood in the frame before (lostPicture_): a camera
    // coming back to the board is still moving, and a board predicted standing still would lie
    // beyond the reach of the picture's shift in the next frame.
    void matchMotionSinceLost();
    // Follows the part of the last board the picture shows (PartialFollow.h), from predicted,
    // from where it was, and from where the picture around it went; guarded: the board was
    // lost in the frames before, or its motion was matched from the picture alone. *searched: the
    // part needed more than its corners as predicted (the picture's shift or the second pass).
    // The part as predicted is followed in the picture made gray around it alone when what it
    // reads lies there; anything more makes the whole picture gray. asPredicted: only the part
    // as predicted is tried (what it says then is what the whole follow would say, where the
    // part as predicted is followed).
    PartVerdict followShown(GrayFrame& frame, const CornerList& predicted, bool guarded,
                            CornerResult* part, bool* searched, bool asPredicted = false);
    // 1: found; 0: the library found no board; -1: found, but perhaps cut by the window.
    int searchWindow(const cv::Mat& gray, cv::Rect window, CornerResult& result);

    BoardGeometry board_;

    // State between frames.
    bool tracking_ = false;
    cv::Size lastSize_;
    CornerList lastCorners_{};
    CornerList previousCorners_{};
    CornerMask lastHidden_{};  // the last board's hidden corners
    PartShift shift_;          // the picture around them
    bool moving_ = false;      // previousCorners_ is the frame before lastCorners_
    // previousCorners_ were placed by matching the picture (matchMotionSinceLost), not followed.
    bool motionMatched_ = false;
    // The last frame, when it did not show the board and the board is still looked for.
    cv::Mat lostPicture_;
    Outcome outcome_ = Outcome::None;
    FollowVerdict followVerdict_ = FollowVerdict::Unreachable;
    PartVerdict partVerdict_ = PartVerdict::TooFew;
    // The last board was a part.
    bool partial_ = false;
    // Frames since the last board was lost (from 1), while it is still looked for
    // (BoardSearch.cpp); 0 when it is not.
    int heldFrames_ = 0;
    // The board's colours (PartialFollow.h), from the last board found whole.
    int colours_ = 0;
    // The square levels of the board the library last found, for the follow step, and its
    // corners (their numbering must be the followed board's for the levels to compare).
    SquareLevels foundLevels_;
    CornerList foundCorners_{};
    bool hasLens_ = false;
    LensModel lens_;
    FollowOptions followOptions_;
    int libraryCalls_ = 0;

    LatticeScan scan_;
    std::vector<LatticeScan::Lattice> candidates_;
    std::vector<LatticeScan::Lattice> windowCandidates_;  // the scan of the tracking window
    std::vector<cv::Point2f> libraryCorners_;
};
