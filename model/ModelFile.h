// Whether a path is a file the model code may read: both the viewer (before it starts the
// loader) and the loader (for the model and its textures) ask this first, so that a device, a
// FIFO or a folder is never opened and an oversized file never read.
#pragma once

#include <cstdint>
#include <string>

// Why the path is not taken (words that follow its name: "not found", "not a regular file",
// "the file is empty", "the file is 300 MiB, more than the 256 MiB <what> may have", "cannot be
// read: <reason>"), or empty when it is a regular file (links followed) of 1 to maxBytes bytes
// that may be read.
std::string readableFileProblem(const std::string& path, std::uint64_t maxBytes,
                                const std::string& what);
