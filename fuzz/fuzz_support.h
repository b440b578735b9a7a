// Helpers shared by the fuzz targets: a private scratch folder per process (parallel jobs
// must not share files) and whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// A folder of this process's own, made on first use and removed at exit, with a
// trailing "/". On tmpfs when /dev/shm exists, since every input goes through a file.
const std::string& scratchDir();

// Writes size bytes to path, replacing the file; aborts when that fails, since a target
// that silently reads a stale file would fuzz nothing.
void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

std::string readFile(const std::string& path);

// Copies every regular file of folder from into folder to (both with a trailing "/").
void copyFolder(const std::string& from, const std::string& to);

}  // namespace fuzz_support
