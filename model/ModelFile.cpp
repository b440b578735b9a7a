/*
 * Checks, in turn, that a path exists, is a regular file (stat follows links), is not empty, is
 * within maxBytes and is readable, and returns the first problem in words, or an empty string.
 */
#include "ModelFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string readableFileProblem(const std::string& path, std::uint64_t maxBytes,
                                const std::string& what) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? "not found"
                               : std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_size == 0)
        return "the file is empty";
    // The shifts round down to whole MiB, so a 300.7 MiB file reads 300, and a limit under 1 MiB
    // reads 0.
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return "the file is " + std::to_string(status.st_size >> 20) + " MiB, more than the " +
               std::to_string(maxBytes >> 20) + " MiB " + what + " may have";
    if (::access(path.c_str(), R_OK) != 0)
        return "cannot be read: " + std::string(std::strerror(errno));
    return "";
}
