#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::string fileReadProblem(FileRead result) {
    switch (result) {
        case FileRead::Done:
            return "";
        case FileRead::CannotOpen:
            return "cannot be opened";
        case FileRead::NotRegular:
            return "is not a regular file";
        case FileRead::TooLarge:
            return "is larger than the " + std::to_string(kMaxFileBytes >> 20) +
                   " MiB a character file may have";
        case FileRead::ReadError:
            return "cannot be read";
    }
    return "";
}

BoundedFile::~BoundedFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileRead BoundedFile::open(const char* path) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    size_ = 0;
    consumed_ = 0;
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return FileRead::CannotOpen;
    }
    // The status of the descriptor, not of the path: a symbolic link is judged by its target,
    // and the file judged is the file read.
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return FileRead::ReadError;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return FileRead::NotRegular;
    }
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > cap_) {
        ::close(fd);
        return FileRead::TooLarge;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(status.st_size);
    return FileRead::Done;
}

FileRead BoundedFile::read(unsigned char* into, std::size_t count, std::size_t& got) {
    got = 0;
    if (fd_ < 0) {
        return FileRead::ReadError;
    }
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, cap_ - consumed_));
    while (got < count) {
        ssize_t n = ::read(fd_, into + got, count - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FileRead::ReadError;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        consumed_ += static_cast<std::uint64_t>(n);
    }
    return FileRead::Done;
}

FileRead BoundedFile::append(std::vector<unsigned char>& bytes, std::size_t count) {
    // Room for what the file holds, not for what was asked: count may come from a header
    // that announces far more than the file has.
    const std::uint64_t present = size_ > consumed_ ? size_ - consumed_ : 0;
    const std::size_t start = bytes.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, present));
    bytes.resize(start + want);
    std::size_t got = 0;
    FileRead result = read(bytes.data() + start, want, got);
    bytes.resize(start + got);
    if (result != FileRead::Done || got < want) {
        return result;
    }
    // The file may have grown since it was opened (or, like the files of /proc, report no
    // size at all): read on in chunks up to the end.
    unsigned char chunk[65536];
    while (got < count) {
        std::size_t n = 0;
        result = read(chunk, std::min(sizeof chunk, count - got), n);
        bytes.insert(bytes.end(), chunk, chunk + n);
        got += n;
        if (result != FileRead::Done || n == 0) {
            break;
        }
    }
    return result;
}

FileRead BoundedFile::appendRest(std::vector<unsigned char>& bytes) {
    FileRead result = append(bytes, static_cast<std::size_t>(cap_ - consumed_));
    if (result != FileRead::Done) {
        return result;
    }
    // The cap is reached: one more byte means the file grew past it while it was read.
    if (consumed_ == cap_) {
        unsigned char extra;
        ssize_t n;
        do {
            n = ::read(fd_, &extra, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 0) {
            return n < 0 ? FileRead::ReadError : FileRead::TooLarge;
        }
    }
    return FileRead::Done;
}

FileRead readFileBytes(const char* path, std::vector<unsigned char>& bytes, std::uint64_t cap) {
    bytes.clear();
    BoundedFile file(cap);
    FileRead result = file.open(path);
    if (result == FileRead::Done) {
        result = file.appendRest(bytes);
    }
    if (result != FileRead::Done) {
        bytes.clear();
    }
    return result;
}
