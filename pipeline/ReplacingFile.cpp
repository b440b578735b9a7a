#include "ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The most hidden names tried when others of an earlier run are in the way.
constexpr int kAttempts = 100;

std::string cause(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : target_(path) {
    // A file reached through a symbolic link is replaced where it lies, the link kept.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    // Only a regular file is replaced: a device or a FIFO under the name is no file to write.
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        problem_ = "it is not a regular file";
        return;
    }
    const std::string& target = target_;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) {
        problem_ = "no file name is given";
        return;
    }
    // The target's extension comes last again: some writers choose the format by it.
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string partial = folder + "." + name + "." +
                                    std::to_string(static_cast<long>(::getpid())) + "-" +
                                    std::to_string(attempt) + ".partial" + extension;
        fd_ = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            partial_ = partial;
            // The file keeps the permissions it had.
            if (exists)
                ::fchmod(fd_, info.st_mode & 07777);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    problem_ = cause(errno);
}

ReplacingFile::~ReplacingFile() {
    discard();
}

bool ReplacingFile::write(const void* bytes, std::size_t size) {
    if (!ok() || fd_ < 0)
        return false;
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd_, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            problem_ = cause(n < 0 ? errno : ENOSPC);
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void ReplacingFile::fail(const std::string& why) {
    if (problem_.empty())
        problem_ = why.empty() ? cause(EIO) : why;
}

bool ReplacingFile::flushToDisk() {
    if (partial_.empty())
        return false;
    // Writers that opened the hidden file by name have closed their own descriptor; the data
    // reaches the disk through any descriptor of the file.
    if (fd_ < 0)
        fd_ = ::open(partial_.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        fail(fd_ < 0 && errno == ENOENT ? "the file was removed" : cause(errno));
        return false;
    }
    const bool synced = ::fsync(fd_) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!synced || !closed) {
        fail(cause(!synced ? syncError : closeError));
        return false;
    }
    return ok();
}

bool ReplacingFile::commit() {
    if (!ok() || !flushToDisk()) {
        discard();
        return false;
    }
    if (::rename(partial_.c_str(), target_.c_str()) != 0) {
        fail(cause(errno));
        discard();
        return false;
    }
    partial_.clear();
    return true;
}

bool ReplacingFile::keepUnlessReplacing() {
    if (partial_.empty())
        return false;
    if (fd_ >= 0) {
        ::fsync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    // A hard link fails when the target exists: nothing is replaced, whatever else happens.
    if (::link(partial_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    ::unlink(partial_.c_str());
    partial_.clear();
    return true;
}

void ReplacingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!partial_.empty()) {
        ::unlink(partial_.c_str());
        partial_.clear();
    }
}

bool writeFileReplacing(const std::string& target, const std::string& bytes, std::string* problem) {
    ReplacingFile file(target);
    if (file.write(bytes.data(), bytes.size()) && file.commit())
        return true;
    *problem = file.problem();
    return false;
}
