// Reading the character's files: each is opened once, refused unless it is a regular file,
// and read no further than a cap.
//
// Contract
// - A path that leads to a device, a FIFO, a socket or a folder (directly or through a
//   symbolic link) is refused from the status of the open descriptor, before a byte is read:
//   /dev/zero would be read without end, and a FIFO without a writer would hold the caller
//   (the GUI thread) for good. Opening itself never waits for a FIFO's writer.
// - A cap (kMaxFileBytes unless the reader names a smaller one) bounds every file: one whose
//   size is above it is refused before a byte is read, and reading stops there even when the
//   file grows meanwhile.
// - What a caller checks is what it has read: the path is not opened again, so a file that
//   is replaced in the meantime cannot slip in unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 128 MiB: the generated character's files are a few hundred kilobytes at most, a mesh of a
// million vertices is about 60 MB, and the largest texture taken (Model::kMaxTexturePixels
// at 4 bytes a pixel) is 64 MiB plus its header.
constexpr std::size_t kMaxFileBytes = std::size_t{128} << 20;

enum class FileRead {
    Done,        // read as asked
    CannotOpen,  // no such file, or no right to read it
    NotRegular,  // a device, FIFO, socket or folder; nothing was read
    TooLarge,    // larger than the cap; what was read is to be discarded
    ReadError    // reading failed part-way
};

// What went wrong, as words that follow the file's name ("is not a regular file"); empty
// for Done.
std::string fileReadProblem(FileRead result);

// One open character file, read from the start onwards.
class BoundedFile {
  public:
    explicit BoundedFile(std::uint64_t cap = kMaxFileBytes) : cap_(cap) {}
    ~BoundedFile();
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;

    FileRead open(const char* path);
    // The size the open descriptor reported, at most the cap.
    std::uint64_t size() const { return size_; }

    // Reads up to count bytes (fewer only at the end of the file or of the cap) into
    // `into`; got says how many came.
    FileRead read(unsigned char* into, std::size_t count, std::size_t& got);
    // Appends up to count bytes to bytes, as read() does.
    FileRead append(std::vector<unsigned char>& bytes, std::size_t count);
    // Appends the rest of the file; TooLarge when the file holds more than the cap.
    FileRead appendRest(std::vector<unsigned char>& bytes);

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t cap_;
};

// The whole file, through one BoundedFile with the given cap. On anything but Done, bytes is
// empty.
FileRead readFileBytes(const char* path, std::vector<unsigned char>& bytes,
                       std::uint64_t cap = kMaxFileBytes);
