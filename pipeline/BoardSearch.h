// The chessboard corner search of the tracker, kept cheap on every frame.
//
// Contract: the contract of
//     cv::findChessboardCorners(gray, (8, 6), corners, CALIB_CB_ADAPTIVE_THRESH |
//                                                      CALIB_CB_NORMALIZE_IMAGE)
// on an 8-bit, 1-channel image: returns non-zero when the whole board was found; then count is
// 48 and the corners are in the library's order (row by row, 8 per row, 6 rows, the same
// handedness and half-turn rule), in pixels of the image (x along a row, y the row index). When
// the board is not found, count holds the corners the last library search located (usually 0)
// and found is 0; a frame rejected before any library search reports 0 corners.
//
// How the work stays bounded. The library's search is cheap on a clean frame with the board
// (its first binarisation finds it) and very dear without it (48 adaptive thresholds over the
// whole picture, each followed by a contour and quad analysis). So the library is only called
// where a board can be, and only on a window, and not at all while the board can be followed:
//   0. Following. When the previous frame found the board, its corners, moved on by their last
//      motion (from one frame to the next of a video that motion changes little), are refined
//      where they land with the tracker's own 9 x 9 window run to convergence. They are taken,
//      without a library call, only when they still are the printed board as the library
//      would see it: each corner moved at most 3 px from its prediction and lies inside the
//      library's border rule; all 48 lie within 0.75 px of one homography of the grid; each
//      is a crossing of two dark and two light diagonal quadrants, the colours alternating
//      over the board as before; the centre of every one of the 9 x 7 squares shows its
//      colour and the paper half a square beyond the outer squares is light (an object over a
//      square breaks the library's square outlines); the board is tilted enough for the
//      library's half-turn rule (the last row's first corner below the first corner in memory
//      order) to decide the numbering, which is then applied. Any doubt leaves it to the
//      library.
//   1. Tracking. Otherwise, when the previous frame found the board, the library searches a
//      window around the last corners (one and a half squares and 16 px beyond them). Success
//      ends the search.
//   2. Location. Otherwise the picture is scanned for a board of 8 x 6 inner corners, coarse
//      to fine on up to three levels of a reduced pyramid (the finest no wider than 800 px):
//        - x-junctions: a 16-sample ring of radius 3 level pixels around every pixel (sum of the
//        four
//          opposite-pair contrasts minus the opposite-sample differences minus the ring/centre
//          mean difference); local maxima whose response is at least 1/4 of the ring's contrast
//          and whose contrast is at least 5 grey levels;
//        - lattice links: two junctions are neighbours when the straight edge between them has
//          a dark side and a light side all along, agreeing with both junctions' own edges,
//          and no third junction sits in the corridor between them;
//        - lattices: connected junctions get integer lattice coordinates by walking the links;
//          a lattice spanning exactly 8 x 6 with at least 24 junctions, whose surround, half a
//          square beyond its outer squares, is as light as its light squares (the printed
//          board's paper margin; a checker printed to its edge, or one on a box, is not the
//          board), and none of whose missing corners falls outside the picture (the
//          library needs all 48 corners more than 8 px inside it), is a board candidate.
//      The library then searches a window around each candidate (at most two; four squares
//      and 16 px beyond it). A picture with no candidate costs the scan alone.
// A window result is mapped back to the picture and refined to convergence like a followed
// one, so that every board handed on is the same fixed point of the tracker's refinement. The
// library's rule that no corner may lie within 8 px of the border applies to the window's sides and
// hence to the picture's. A board found with a corner closer than one square and 8 px to a side of
// the window that is not a side of the picture may have been cut by the window (the library then
// makes up the outer squares it misses); it is not taken, and the search goes on with the wider
// windows.
//
// What this buys and what it risks. Frames without a board cost the pyramid scan (a few
// milliseconds on 640 x 480), frames that follow cost 48 refinements and the checks (a fifth
// of a millisecond), frames that track cost a window search. The windowed library search, and
// the follow even more so, can in principle decide differently from the whole-picture one;
// the tests compare both, frame by frame, on the sample scenes and on real photographs.
//
// Buffers (pyramid, response map, junctions, links, the library's corner list) live in the
// object and are reused from frame to frame; the library allocates its own work images per call.
// Not thread-safe: one BoardSearch per video source.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "CornerGrid.h"  // kBoardColumns, kBoardRows, kBoardCorners

class BoardSearch {
  public:
    // How the last find() ended.
    enum class Outcome {
        None,      // no find() since construction or reset()
        Followed,  // the previous corners, carried on by their last motion, hold here
        Tracked,   // found in the window around the previous board
        Located,   // found in a window around a candidate of the scan
        Missed,    // the library searched and did not find the whole board
        Rejected,  // the scan found no candidate; the library was not called
        BadInput   // not an 8-bit, 1-channel, non-empty image
    };

    BoardSearch();

    // The corner search. corners receives up to 48 points; count the number written.
    int find(const cv::Mat& gray, std::array<cv::Point2f, kBoardCorners>& corners, int& count);

    // Forget the previous board (a new video source, a seek). Buffers are kept.
    void reset();

    Outcome lastOutcome() const { return outcome_; }
    // Library searches run by the last find() (0, 1 or 2; 3 at most).
    int lastLibraryCalls() const { return libraryCalls_; }
    bool tracking() const { return tracking_; }

    // One x-junction of the scan, in pixels of its pyramid level.
    struct Junction {
        float x, y;
        int response;    // ring response at the junction
        float contrast;  // mean absolute deviation of the ring from its mean
    };
    // A lattice the scan found, in pixels of the full picture.
    struct Lattice {
        int junctions;          // junctions in the connected lattice
        int columns, rows;      // extent in lattice coordinates
        float spacing;          // mean link length
        bool surroundMeasured;  // only for 8 x 6 lattices with both square colours seen
        float surround;         // median lightness half a square beyond the outer squares,
                                // 0 = the dark squares' level, 1 = the light squares' level
        bool outOfView;         // an 8 x 6 lattice's missing corner falls outside the picture
        cv::Rect2f box;         // bounding box of its junctions
    };

    // The scan on its own (no library call): the candidates of the coarsest level that has
    // any, or none. Exposed for the tests and the benchmark.
    void scan(const cv::Mat& gray, std::vector<Lattice>& candidates);
    // Every lattice the scan sees on one level (0 = finest), candidates or not.
    void latticesOnLevel(const cv::Mat& gray, int level, std::vector<Lattice>& lattices);

    static bool isCandidate(const Lattice& lattice);

  private:
    struct Node {
        int u, v;                 // lattice coordinates; kUnset until reached
        int links;                // number of valid entries in link
        std::array<int, 8> link;  // neighbouring junctions
        cv::Point2f axisU, axisV;
    };

    int buildPyramid(const cv::Mat& gray);
    void findJunctions(const cv::Mat& level);
    void linkJunctions(const cv::Mat& level);
    void collectLattices(const cv::Mat& level, float scale, cv::Size picture,
                         std::vector<Lattice>& out);
    // Carries the previous board's corners to this frame; true when they still make the board.
    // corners is written also when they do not.
    bool follow(const cv::Mat& gray, std::array<cv::Point2f, kBoardCorners>& corners);
    // Takes a found board as the last one; followsLast when it was found from the last one.
    void remember(const std::array<cv::Point2f, kBoardCorners>& corners, bool followsLast);
    // 1: found; 0: the library found no board; -1: found, but perhaps cut by the window.
    int searchWindow(const cv::Mat& gray, cv::Rect window,
                     std::array<cv::Point2f, kBoardCorners>& corners, int& count);

    // State between frames.
    bool tracking_ = false;
    cv::Size lastSize_;
    std::array<cv::Point2f, kBoardCorners> lastCorners_;
    std::array<cv::Point2f, kBoardCorners> previousCorners_;
    bool moving_ = false;  // previousCorners_ is the frame before lastCorners_
    Outcome outcome_ = Outcome::None;
    int libraryCalls_ = 0;

    // Reused buffers.
    std::array<cv::Mat, 3> levels_;
    int levelCount_ = 0;
    int levelScale_ = 1;  // picture pixels per pixel of level 0
    cv::Mat response_;
    std::vector<Junction> junctions_;
    std::vector<Node> nodes_;
    std::vector<std::pair<float, int>> nearby_;
    std::vector<int> cellStart_, cellItems_, cellFill_;
    std::vector<int> queue_;
    std::vector<int> members_;
    std::vector<float> surround_;
    std::vector<Lattice> lattices_;
    std::vector<Lattice> candidates_;
    std::vector<cv::Point2f> libraryCorners_;
};
