/*
 * Opens a recording only after a chain of checks in its constructor: MP4 support, size and rate,
 * the Motion-JPEG rate floor, the ReplacingFile, free room, the library writer, and the file's
 * identity. Each failed check sets problem_ and leaves writer_ null, so isOpen() is false. write()
 * checks the picture and calls stillOurs() before every frame, and the first failure latches
 * failed_. close() releases the writer, then either commits the hidden file or keeps it through
 * keepUnlessReplacing.
 */
#include "VideoFileWriter.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

namespace {

// Free bytes where the path lies; as good as unlimited when the system cannot tell (the other
// checks then say what is wrong).
std::uint64_t systemFreeSpace(const std::string& path) {
    // f_bavail counts the blocks free to ordinary users, and f_frsize is the block size they are
    // counted in.
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// The check ignores case, so "clip.MP4" counts. A path shorter than four characters never does.
bool endsWithMp4(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string extension = path.substr(path.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mp4";
}

// Examples: "rec/a.avi" gives "rec", "a.avi" gives ".", and "/a.avi" gives "/".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file cannot be created at the path, as far as the folder tells.
std::string openProblem(const std::string& path) {
    const std::string folder = folderOf(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "the folder does not exist";
    if (::access(folder.c_str(), W_OK) != 0)
        return "the folder cannot be written to";
    return "the file cannot be written";
}

}  // namespace

bool VideoFileWriter::mp4Available() {
    // MP4 output is only attempted through the FFmpeg backend, so its presence among the writer
    // backends decides.
    for (cv::VideoCaptureAPIs api : cv::videoio_registry::getWriterBackends()) {
        if (api == cv::CAP_FFMPEG)
            return true;
    }
    return false;
}

VideoFileWriter::VideoFileWriter(const std::string& target, double fps, cv::Size size,
                                 FreeSpace freeSpace)
    : size_(size), freeSpace_(freeSpace ? std::move(freeSpace) : systemFreeSpace) {
    const bool mp4 = endsWithMp4(target);
    if (mp4 && !mp4Available()) {
        problem_ = "MP4 files cannot be written here";
        return;
    }
    // Writing !(fps > 0) also rejects a NaN rate.
    if (size.empty() || !(fps > 0)) {
        problem_ = "the video has no picture size or frame rate";
        return;
    }
    if (!mp4 && fps < 1.0) {
        problem_ =
            "the video has less than one frame per second, which a Motion-JPEG AVI file "
            "cannot hold";
        return;
    }
    file_ = std::make_unique<ReplacingFile>(target);
    if (!file_->ok()) {
        problem_ =
            file_->problem() == "it is not a regular file" ? file_->problem() : openProblem(target);
        file_.reset();
        return;
    }
    const std::string path = file_->partialPath();
    path_ = path;
    // 640x480 gives 921600 bytes a frame, so 4 reserve frames need 3686400 bytes free before
    // opening.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(size.area()) * 3;
    if (freeSpace_(folderOf(path)) < kReserveFrames * frameBytes) {
        problem_ = "the disk is full";
        file_.reset();
        return;
    }
    // The writer is created before the try so that the catch can release it; an exception from
    // open is then handled like a failed open.
    auto writer = std::make_unique<cv::VideoWriter>();
    try {
        if (mp4) {
            writer->open(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps,
                         size);
        } else {
            writer->open(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         fps, size);
        }
    } catch (const cv::Exception&) {
        writer->release();
    }
    struct stat info {};
    // The partial file must exist after opening; its device and inode are recorded so stillOurs
    // can tell a replacement apart.
    if (!writer->isOpened() || ::stat(path.c_str(), &info) != 0) {
        problem_ = openProblem(path);
        file_.reset();
        return;
    }
    if (!mp4)
        writer->set(cv::VIDEOWRITER_PROP_QUALITY, kJpegQuality);
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
    writer_ = std::move(writer);
}

// A writer dropped without close() still ends its file here.
VideoFileWriter::~VideoFileWriter() {
    close();
}

bool VideoFileWriter::stillOurs() {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        // Checking the folder with F_OK tells a deleted file apart from a deleted folder.
        problem_ = ::access(folderOf(path_).c_str(), F_OK) == 0 ? "the file was removed"
                                                                : "the folder is gone";
        return false;
    }
    // A different device or inode at the same path means another file took its place.
    if (static_cast<std::uint64_t>(info.st_dev) != device_ ||
        static_cast<std::uint64_t>(info.st_ino) != inode_) {
        problem_ = "the file was replaced";
        return false;
    }
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(size_.area()) * 3;
    if (freeSpace_(folderOf(path_)) < kReserveFrames * frameBytes) {
        problem_ = "the disk is full";
        return false;
    }
    return true;
}

bool VideoFileWriter::write(const cv::Mat& topDown) {
    // After close() writer_ is null, so later writes fail here too.
    if (!writer_ || failed_)
        return false;
    // A wrong size or type fails the whole recording, not just this frame.
    if (topDown.size() != size_ || topDown.type() != CV_8UC3) {
        problem_ = "a picture of another size";
        failed_ = true;
        return false;
    }
    if (!stillOurs()) {
        failed_ = true;
        return false;
    }
    try {
        writer_->write(topDown);
    } catch (const cv::Exception&) {
        problem_ = "the video writer failed";
        failed_ = true;
        return false;
    }
    ++frames_;
    return true;
}

void VideoFileWriter::close() {
    if (!writer_)
        return;
    try {
        writer_->release();
    } catch (const cv::Exception&) {
        // The first problem recorded is kept.
        if (problem_.empty())
            problem_ = "the video writer failed";
        failed_ = true;
    }
    // Resetting writer_ makes a second close() return at the top.
    writer_.reset();
    if (failed_) {
        // After a failure, the partial file replaces nothing (see ReplacingFile).
        file_->keepUnlessReplacing();
    } else if (file_->commit()) {
        complete_ = true;
    } else {
        // The rename can still fail at the end; ReplacingFile's reason becomes the problem.
        problem_ = file_->problem();
        failed_ = true;
    }
    file_.reset();
}
