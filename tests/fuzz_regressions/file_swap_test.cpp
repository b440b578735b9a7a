// A character file replaced between its check and its load. The program's open and fopen
// are wrapped here: the first open of the watched path finds the sound mesh, and every later
// one finds a damaged mesh (a vertex count of 0x7fffffff) that the check refuses and that
// makes Cal3D abort. A loader that checks one read of the file and hands Cal3D another
// loads the damaged mesh; one that hands Cal3D the checked bytes loads the sound one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>

#include <cal3d/cal3d.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Model.h"
#include "fixtures.h"

using character_test::characterDir;
using character_test::freshDir;
using character_test::writeConfig;

namespace {

std::string watchedPath;  // empty: nothing is watched
std::string replacement;  // moved over watchedPath at its second open
int watchedOpens = 0;

void beforeOpen(const char* path) {
    if (watchedPath.empty() || path == nullptr || watchedPath != path) {
        return;
    }
    if (++watchedOpens == 2) {
        std::rename(replacement.c_str(), watchedPath.c_str());
    }
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The mode after open()'s flags, which is passed only when a file may be made.
mode_t modeArgument(int flags, va_list args) {
    const bool passed = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return passed ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    beforeOpen(path);
    return real(path, flags, mode);
}

// The same function as open in glibc on 64-bit machines.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dir, const char* path, int flags, ...) {
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    beforeOpen(path);
    return real(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* how) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    beforeOpen(path);
    return real(path, how);
}

FILE* fopen64(const char* path, const char* how) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    beforeOpen(path);
    return real(path, how);
}

}  // extern "C"

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int32_t int32At(const std::string& bytes, std::size_t at) {
    std::int32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST(FileSwappedAfterItsCheck, LoadsTheCheckedBytes) {
    // The body mesh: "CMF\0", version, submesh count, then the first submesh's material
    // thread and vertex count.
    const std::string sound = readBytes(characterDir() + "body.cmf");
    ASSERT_GT(sound.size(), 20u);
    const std::int32_t vertexCount = int32At(sound, 16);
    std::string damaged = sound;
    const std::int32_t huge = 0x7fffffff;
    std::memcpy(&damaged[16], &huge, sizeof huge);

    const std::string dir = freshDir();
    const std::string mesh = dir + "body.cmf";
    character_test::writeFile(mesh, sound);
    character_test::writeFile(dir + "damaged.cmf", damaged);
    const std::string config =
        writeConfig("skeleton = " + characterDir() + "skeleton.csf\nmesh = " + mesh + "\n");

    watchedPath = mesh;
    replacement = dir + "damaged.cmf";
    watchedOpens = 0;
    Model model;
    testing::internal::CaptureStdout();
    bool loaded = model.load(config);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(watchedOpens, 1);
    ASSERT_EQ(model.coreModel()->getCoreMeshCount(), 1);
    EXPECT_EQ(model.coreModel()->getCoreMesh(0)->getCoreSubmesh(0)->getVertexCount(), vertexCount);

    // Any further open of the path finds the damaged mesh, which the check refuses.
    Model again;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(again.load(config));
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    watchedPath.clear();
    EXPECT_EQ(watchedOpens, 2);
    EXPECT_EQ(readBytes(mesh), damaged);
    EXPECT_NE(err.find("'" + mesh + "' is not loaded: submesh 1 announces more data"),
              std::string::npos)
        << err;
}

}  // namespace
