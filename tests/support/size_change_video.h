// Test videos whose picture size changes part-way: two MPEG transport streams, each written by
// the video library's writer at its own size, joined end to end (a transport stream may be cut
// and joined at any packet). Frame i of the first part is gray level firstPartLevel(i) below a
// white top band; every frame of the second part is all kSecondPartLevel, so that a picture
// made partly of either shows it.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

namespace sizechange {

constexpr int kSecondPartLevel = 250;
constexpr int kBandRows = 8;

inline int firstPartLevel(int index) {
    return 20 + 8 * index;
}

// Writes `path`; false when the writer cannot write the codec (fourcc) into a transport stream.
bool writeJoinedTs(const std::string& path, const char* fourcc, cv::Size first, int firstFrames,
                   cv::Size second, int secondFrames);

// The size of every frame of the file's video stream, decoded in full by the decoding library
// itself (not through the capture): the truth the tests compare with.
std::vector<cv::Size> decodedSizes(const std::string& path);

}  // namespace sizechange
