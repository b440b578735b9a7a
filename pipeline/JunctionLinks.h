// The links of the board scan (LatticeScan.h) between the x-junctions of one pyramid level: two
// junctions are neighbours when the straight edge between them has a dark side and a light side
// all along, agreeing with both junctions' own edges, and no third junction sits in the
// corridor between them. Each junction tries its nearest few as neighbours, found through a grid
// of cells over the level rather than among all junctions.
//
// Coordinates: pixels of the level. Buffers live in the object and are reused from call to
// call. Not thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "XJunctions.h"

// The grey level at the pixel nearest (x, y), clamped to the level's edges.
inline int levelNear(const cv::Mat& img, float x, float y) {
    const int ix = std::min(std::max(cvRound(x), 0), img.cols - 1);
    const int iy = std::min(std::max(cvRound(y), 0), img.rows - 1);
    return img.at<std::uint8_t>(iy, ix);
}

// Lattice coordinates not yet reached.
constexpr int kLatticeUnset = INT_MIN;

// Links one junction keeps at most.
constexpr int kMaxLatticeLinks = 8;

// A junction's place in the lattice and its links.
struct LatticeNode {
    int u, v;                 // lattice coordinates; kLatticeUnset until reached
    int links;                // number of valid entries in link
    std::array<int, kMaxLatticeLinks> link;  // neighbouring junctions
    cv::Point2f axisU, axisV;
};

class JunctionLinks {
  public:
    JunctionLinks();
    // One node per junction, its links set and its lattice coordinates unset.
    void link(const cv::Mat& level, const std::vector<XJunction>& junctions,
              std::vector<LatticeNode>& nodes);

  private:
    std::vector<std::pair<float, int>> nearby_;
    std::vector<int> cellStart_, cellItems_, cellFill_;
};
