// Writing pictures to a video file: a FrameWriter takes top-down 8-bit BGR pictures, all of one
// size, and tells when a write fails.
//
// VideoFileWriter writes through the library's video writer: Motion-JPEG in an AVI file (the
// library's own writer, always there), or MPEG-4 in an MP4 file where the library has a writer
// for it (mp4Available()); the file name's extension chooses. The library's writer does not say
// when a write fails, so the writer checks around every picture:
// - the file must still be the one it created (a removed file or folder, a replaced file);
// - the file system must keep room for the pictures still to come and the file's index, at
//   least kReserveFrames uncompressed pictures: it stops a little before the disk is full,
//   while there is room to close the file properly, so that what was written stays playable.
// Once a write has failed, every later one fails too; close() still ends the file.
//
// The pictures go to a hidden file beside the chosen one (ReplacingFile.h), which takes the
// chosen name when close() ends a recording in which nothing failed; a file of that name stays
// as it was until then. A recording that failed on the way keeps what was written (playable)
// under the chosen name only when no file was there; otherwise the file before stays. A
// recording that never started changes nothing.
//
// Motion-JPEG AVI files cannot hold less than one frame per second: a slower video is refused
// with its own words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "ReplacingFile.h"

namespace cv {
class VideoWriter;
}

class FrameWriter {
  public:
    virtual ~FrameWriter() = default;
    // False once the picture (or an earlier one) could not be written.
    virtual bool write(const cv::Mat& topDown) = 0;
    // Ends the file; writes after it fail. Safe to call more than once.
    virtual void close() = 0;
    // After close(): whether the file took its place complete (problem() says why not).
    virtual bool complete() const { return true; }
    // Why the last write failed, as a short phrase for the user ("the disk is full").
    virtual std::string problem() const = 0;
};

class VideoFileWriter : public FrameWriter {
  public:
    // Uncompressed pictures' worth of room kept free on the file system.
    static constexpr int kReserveFrames = 4;
    // Motion-JPEG quality, 0 .. 100.
    static constexpr int kJpegQuality = 90;

    // Free bytes for the file system holding the path; the default asks the system (statvfs).
    using FreeSpace = std::function<std::uint64_t(const std::string& path)>;

    // Whether the library can write MP4 files here.
    static bool mp4Available();

    // Opens the file for pictures of the given size at the given rate; isOpen() tells whether
    // it worked, problem() why not.
    VideoFileWriter(const std::string& path, double fps, cv::Size size,
                    FreeSpace freeSpace = nullptr);
    ~VideoFileWriter() override;

    bool isOpen() const { return writer_ != nullptr; }
    bool write(const cv::Mat& topDown) override;
    void close() override;
    bool complete() const override { return complete_; }
    std::string problem() const override { return problem_; }
    int framesWritten() const { return frames_; }
    // The hidden file the pictures go to until close(); empty when none is open.
    const std::string& writingPath() const { return path_; }

  private:
    bool stillOurs();

    std::unique_ptr<ReplacingFile> file_;
    std::string path_;  // the hidden file written
    cv::Size size_;
    FreeSpace freeSpace_;
    std::unique_ptr<cv::VideoWriter> writer_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::string problem_;
    bool failed_ = false;
    bool complete_ = false;
    int frames_ = 0;
};
