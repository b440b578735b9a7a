// X-junctions: the points where two dark and two light squares of a chessboard meet, found on
// one level of an 8-bit gray pyramid without any model of the board.
//
// Ring response, at every pixel at least kXJunctionRadius from the border (0 elsewhere), from
// the 16 samples I_0 .. I_15 of a ring of that radius:
//   R = sum_{n<4} |(I_n + I_n+8) - (I_n+4 + I_n+12)|   opposite pairs against the pairs a
//                                                        quarter turn on: large at a junction
//     - sum_{n<8} |I_n - I_n+8|                         opposite samples differ on an edge
//     - |sum_n I_n - 4 (left + right + up + down)|      ring mean against the centre's
// A junction is a local maximum of R over the ring's square (of equal values the first in
// raster order) whose ring contrast (mean absolute deviation of the samples from their mean)
// is at least 5 grey levels and whose response is at least a quarter of an ideal junction's
// of that contrast (16 times the contrast). Of more than kMaxXJunctions, the strongest are kept.
//
// Coordinates: pixels of the level (x along a row, y the row index).
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

struct XJunction {
    float x, y;
    int response;    // ring response at the junction
    float contrast;  // mean absolute deviation of the ring from its mean
};

constexpr int kXJunctionRadius = 3;
constexpr int kMaxXJunctions = 1500;

// The junctions of an 8-bit, 1-channel level; response is the caller's buffer for the response
// map (16-bit signed, the level's size), kept so that it is allocated once.
void findXJunctions(const cv::Mat& level, cv::Mat& response, std::vector<XJunction>& junctions);
