#include "FileBytes.h"

#include <cstdio>

FileRead readFileBytes(const char* path, std::vector<unsigned char>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return FileRead::CannotOpen;
    }
    // Read in chunks rather than trusting a size asked in advance: the file may be a pipe or
    // change while it is read.
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    return readError ? FileRead::ReadError : FileRead::Done;
}
