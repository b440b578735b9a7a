/*
 * Gives each process its own scratch folder, made on first use and removed at exit, plus
 * whole-file reads and writes that abort on failure, and a flat copy of a folder's regular files.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz_support {

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        // tmpfs when available, since every fuzz input is written to a file.
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/arv-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern becomes the folder's real name.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = pattern + "/";
    }
    // Runs at exit because the Scratch is a function-local static; errors are ignored, as nothing
    // can act on them then.
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

const std::string& scratchDir() {
    static Scratch scratch;
    return scratch.dir;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // fwrite is skipped for size 0, leaving an empty file; when fopen fails, the short-circuit
    // skips fclose on the null handle.
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::abort();
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void copyFolder(const std::string& from, const std::string& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        // Subfolders and other entries are skipped, so the copy is one level deep.
        if (entry.is_regular_file()) {
            std::string bytes = readFile(entry.path().string());
            writeFile(to + entry.path().filename().string(),
                      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
    }
}

}  // namespace fuzz_support
