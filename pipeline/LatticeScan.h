// The scan that locates a board without the library: coarse to fine on up to three levels of a
// reduced pyramid of the gray image (the finest no wider than 800 px), it looks for lattices
// of x-junctions (XJunctions.h) that span exactly the inner corners of the board searched for
// (BoardGeometry.h), in either orientation.
//   - lattice links: two junctions are neighbours when the straight edge between them has a
//     dark side and a light side all along, agreeing with both junctions' own edges, and no
//     third junction sits in the corridor between them (JunctionLinks.h);
//   - lattices: connected junctions get integer lattice coordinates by walking the links.
// A lattice spanning exactly the board with at least half its corners, whose surround, half a
// square beyond its outer squares or (a narrow margin) at its lightest just beyond them, is as
// light as its light squares (the printed board's paper margin; a checker printed to its edge,
// or one on a box, is not the board), and none of whose
// missing corners falls outside the picture (the library needs every corner more than 8 px
// inside it), is a board candidate. The scan stops at the coarsest level that has one.
//
// Coordinates: pixels of the gray image passed in (x along a row, y the row index).
// Buffers (pyramid, response map, junctions, links) live in the object and are reused from
// call to call. Not thread-safe.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"
#include "JunctionLinks.h"
#include "XJunctions.h"

class LatticeScan {
  public:
    // One x-junction, in pixels of its pyramid level.
    using Junction = XJunction;
    // A lattice the scan found, in pixels of the full picture.
    struct Lattice {
        int junctions;          // junctions in the connected lattice
        int columns, rows;      // extent in lattice coordinates
        float spacing;          // mean link length
        bool surroundMeasured;  // only for board-sized lattices with both square colours seen
        float surround;         // median lightness half a square beyond the outer squares,
                                // 0 = the dark squares' level, 1 = the light squares' level
        float surroundNear;     // median of the lightest level 0.05 to 0.45 squares beyond
                                // them (a narrow margin), on the same scale
        bool outOfView;         // a board-sized lattice's missing corner falls outside the picture
        cv::Rect2f box;         // bounding box of its junctions
    };

    LatticeScan();

    // The candidates for the board of the coarsest level that has any, most junctions first;
    // none for an image that is not 8-bit, 1-channel and non-empty, or a board that is not
    // valid.
    void scan(const cv::Mat& gray, const BoardGeometry& board, std::vector<Lattice>& candidates);

    static bool isCandidate(const Lattice& lattice, const BoardGeometry& board);

  private:
    using Node = LatticeNode;

    int buildPyramid(const cv::Mat& gray);
    // Drops outer lines of the lattice in members_ that hold only a few stray junctions when
    // that makes its extent the board's; true when members_ and the extent changed (a trim that
    // gives up part way leaves the lattice larger than the board).
    bool trimStrayLines(const BoardGeometry& board, int* umin, int* umax, int* vmin, int* vmax);
    void collectLattices(const cv::Mat& level, float scale, cv::Size picture,
                         const BoardGeometry& board, std::vector<Lattice>& out);

    std::array<cv::Mat, 3> levels_;
    int levelCount_ = 0;
    cv::Mat response_;
    std::vector<Junction> junctions_;
    std::vector<Node> nodes_;
    JunctionLinks links_;
    std::vector<int> queue_;
    std::vector<int> members_;
    std::vector<float> surround_, surroundNear_;
    std::vector<Lattice> lattices_;
};
