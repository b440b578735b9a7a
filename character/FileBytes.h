// Whole-file reads for the loaders that look at a file's bytes before anything else does.
#pragma once

#include <vector>

enum class FileRead {
    Done,        // bytes holds the whole file
    CannotOpen,  // no such file, or no right to read it; bytes is empty
    ReadError    // opened, but reading failed part-way; bytes holds what was read
};

FileRead readFileBytes(const char* path, std::vector<unsigned char>& bytes);
