// Finds where a video file's picture size changes, without trusting the video library's capture:
// it keeps reporting the first size and, after a change, delivers frames of that first size
// made of the new picture spread over part of the old one, the rest left from the last frame of
// the first size.
//
// The probe reads the file's packets once and looks only at the headers they carry (through the
// codec's parser, or a decoder told to skip every picture), so it costs about one read of the
// file and no decoding; it stops at the first change. Frames are counted in the order the file
// stores them, which at a change of size (a new sequence, starting with a key frame) is also the
// order they are shown in.
//
// The probe keeps the number of frames of the first size and the byte where the first frame of
// the new size starts: a reader that ends the file there sees a video of one size.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core/types.hpp>

struct PictureSizeChange {
    // Index of the first frame of the new size, which is also the number of frames of the first
    // size; -1 when the size never changes (or the file could not be probed).
    int frame = -1;
    cv::Size from;
    cv::Size to;
    // Offset in the file of the first packet of the new size; -1 when the container does not
    // tell.
    std::int64_t byte = -1;

    bool found() const { return frame >= 0; }
};

// The first change of picture size in the file's video stream.
PictureSizeChange findPictureSizeChange(const std::string& path);

// "the picture size changes from 640x480 to 320x240 at frame 20; the frames from there on are
// not read" (frames counted from 0); empty when there is no change.
std::string sizeChangeNote(const PictureSizeChange& change);
