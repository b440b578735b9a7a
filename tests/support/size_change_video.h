// Test videos whose picture size changes part-way: two MPEG transport streams, each written by
// the video library's writer at its own size, joined end to end (a transport stream may be cut
// and joined at any packet). Frame i of the first part is gray level firstPartLevel(i) below a
// white top band; every frame of the second part is all kSecondPartLevel, so that a picture
// made partly of either shows it.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace sizechange {

constexpr int kSecondPartLevel = 250;
constexpr int kBandRows = 8;

inline int firstPartLevel(int index) {
    return 20 + 8 * index;
}

// The index of the frame of the first part that a delivered (bottom-up) frame shows, read at two
// places: inside the corner where the library would put a smaller picture of the second part,
// and in the opposite corner, outside it. -1 when they disagree or show no frame of the first
// part (a spoilt frame, or one of the second part).
int firstPartIndex(const cv::Mat& frame, cv::Size second);

// Writes `path`; false when the writer cannot write the codec (fourcc) into a transport stream.
bool writeJoinedTs(const std::string& path, const char* fourcc, cv::Size first, int firstFrames,
                   cv::Size second, int secondFrames);

// The size of every frame of the file's video stream, decoded in full by the decoding library
// itself (not through the capture): the truth the tests compare with.
std::vector<cv::Size> decodedSizes(const std::string& path);

}  // namespace sizechange
