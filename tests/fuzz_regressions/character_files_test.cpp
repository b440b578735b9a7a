// Character files beyond the fuzzers' reach: paths that lead to a device, a FIFO or a
// folder, files above the size cap, and texture headers that announce huge pictures. Each
// is refused at once with a message that names the file, without reading it and without a
// large allocation.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>

#include "FileBytes.h"
#include "Model.h"
#include "fixtures.h"
#include "gl_context.h"
#include "heap_peak.h"

using character_test::characterDir;
using character_test::freshDir;
using character_test::writeConfig;

namespace {

// Far more than any of these refusals needs, far less than reading the files would take.
constexpr std::size_t kHeapGrowthLimit = std::size_t{1} << 20;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ChildOutcome {
    bool exited = false;  // false: killed, e.g. by the alarm
    int status = -1;      // exit status when it exited
    std::string err;      // its standard error
};

// Runs body in a child process with an alarm, so that a read that never ends or a FIFO
// that never opens fails the test instead of holding it. The exit status is body's
// result; standard output is dropped, standard error kept.
ChildOutcome runWithTimeout(const std::function<int()>& body, unsigned seconds) {
    const std::string errPath = freshDir() + "stderr";
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0 || dup2(err, 2) < 0 || dup2(null, 1) < 0) {
            _exit(99);
        }
        alarm(seconds);
        int result = body();
        std::cout.flush();
        std::cerr.flush();
        _exit(result);
    }
    ChildOutcome outcome;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "cannot run the child process";
        return outcome;
    }
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.err = readText(errPath);
    if (WIFSIGNALED(status)) {
        outcome.err += "[killed by signal " + std::to_string(WTERMSIG(status)) + "]";
    }
    return outcome;
}

// A file of size bytes that starts with head and holds zeros after it, without taking
// the room on disk.
void writeSparse(const std::string& path, const std::string& head, std::uint64_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
}

// Each role in which a character file is read.
struct Role {
    const char* name;
    const char* extension;
    enum How { Configuration, Line, Texture } how;
    const char* key;  // of the configuration line, for Line
};

const Role kRoles[] = {
    {"configuration", ".cfg", Role::Configuration, ""},
    {"skeleton", ".csf", Role::Line, "skeleton"},
    {"animation", ".caf", Role::Line, "animation"},
    {"mesh", ".cmf", Role::Line, "mesh"},
    {"material", ".crf", Role::Line, "material"},
    {"raw texture", ".raw", Role::Texture, ""},
    {"TGA texture", ".tga", Role::Texture, ""},
};

// Prepares reading the file at path in the role (writing the configuration that names it)
// and returns the reading, which says whether the file was taken.
std::function<bool()> readingIn(const Role& role, const std::string& path) {
    switch (role.how) {
        case Role::Configuration:
            return [path] {
                Model model;
                return model.load(path);
            };
        case Role::Line: {
            std::string text = std::string(role.key) + " = " + path + "\n";
            if (std::string(role.key) != "skeleton") {
                text = "skeleton = " + characterDir() + "skeleton.csf\n" + text;
            }
            std::string config = writeConfig(text);
            return [config] {
                Model model;
                return model.load(config);
            };
        }
        case Role::Texture:
            return [path] {
                Model model;
                return model.loadTexture(path) != 0;
            };
    }
    return [] { return true; };
}

// The message for a file refused in the role.
std::string refusal(const Role& role, const std::string& path, FileRead why) {
    switch (role.how) {
        case Role::Configuration:
            return "The model configuration file '" + path + "' " + fileReadProblem(why) + ".\n";
        case Role::Line:
            return "'" + path + "' is not loaded: the file " + fileReadProblem(why) + ".\n";
        case Role::Texture:
            return "Texture file '" + path + "' " + fileReadProblem(why) + ".\n";
    }
    return "";
}

// /dev/zero would be read until memory runs out, a FIFO without a writer would block the
// first paint for good, and a folder has no bytes to read. Each is refused from the open
// descriptor, in every role, whether named directly or through a symbolic link.
TEST(CharacterFile, ThatIsNotARegularFileIsRefusedAtOnce) {
    for (const Role& role : kRoles) {
        const std::string dir = freshDir();
        const std::string link = dir + "zero" + role.extension;
        const std::string fifo = dir + "fifo" + role.extension;
        const std::string folder = dir + "folder" + role.extension;
        ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::vector<std::string> paths = {link, fifo, folder};
        if (role.how != Role::Texture) {
            paths.push_back("/dev/zero");  // a texture's kind comes from its extension
        }
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(role.name) + " " + path);
            std::function<bool()> reading = readingIn(role, path);
            ChildOutcome o = runWithTimeout([&] { return reading() ? 1 : 0; }, 20);
            EXPECT_TRUE(o.exited) << "no answer within 20 s: " << o.err;
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, refusal(role, path, FileRead::NotRegular));
        }
    }
}

// A file above the cap is refused from its size, before a byte of it is read.
TEST(CharacterFile, AboveTheSizeCapIsRefusedUnread) {
    for (const Role& role : kRoles) {
        SCOPED_TRACE(role.name);
        const std::string path = freshDir() + "large" + role.extension;
        writeSparse(path, "", kMaxFileBytes + 1);
        std::function<bool()> reading = readingIn(role, path);
        bool taken = true;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::size_t growth = heap_peak::growthDuring([&] { taken = reading(); });
        std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(taken);
        EXPECT_EQ(err, refusal(role, path, FileRead::TooLarge));
        EXPECT_LT(growth, kHeapGrowthLimit);
    }
    // A file of exactly the cap is read.
    const std::string path = freshDir() + "at-the-cap";
    writeSparse(path, "", kMaxFileBytes);
    std::vector<unsigned char> bytes;
    EXPECT_EQ(readFileBytes(path.c_str(), bytes), FileRead::Done);
    EXPECT_EQ(bytes.size(), kMaxFileBytes);
}

std::string le16(int v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

std::string le32(std::uint32_t v) {
    return le16(static_cast<int>(v & 0xffff)) + le16(static_cast<int>(v >> 16));
}

std::string tgaHeader(int type, int width, int height, int depth) {
    return std::string{0, 0, static_cast<char>(type)} + std::string(9, '\0') + le16(width) +
           le16(height) + std::string{static_cast<char>(depth), 0};
}

std::string expectedSizeProblem(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide) {
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width > maxSide || height > maxSide) {
        return "has a size of " + size + ", which GL does not take (at most " +
               std::to_string(maxSide) + " a side)";
    }
    return "has a size of " + size + ", more than the " + std::to_string(Model::kMaxTexturePixels) +
           " pixels a texture may have";
}

struct HugePicture {
    const char* name;
    const char* file;
    std::string head;
    std::uint64_t size;  // of the whole file, zeros after head
    std::uint32_t width, height;
};

// Headers that announce pictures of gigabytes, followed by as many bytes as the pixels
// need (a zero byte starts a one-pixel packet in run-length data): each is refused from
// its header, before its pixels are read or allocated.
TEST(HugePictureHeader, IsRefusedBeforeThePixelsAreRead) {
    auto gl = character_test::openGl(16, 16);
    ASSERT_TRUE(gl->ok()) << gl->error();
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    ASSERT_GT(maxSide, 0);
    ASSERT_LE(maxSide, 65535);
    const std::uint64_t max = 65535ull * 65535;
    const HugePicture pictures[] = {
        {"8-bit run-length at the format's largest size", "huge8.tga",
         tgaHeader(10, 65535, 65535, 8), 18 + (max + 127) / 128 * 2, 65535, 65535},
        {"8-bit run-length, 20000 a side", "big8.tga", tgaHeader(10, 20000, 20000, 8),
         18 + 20000ull * 20000 / 128 * 2, 20000, 20000},
        {"24-bit run-length, 20000 a side", "big24.tga", tgaHeader(10, 20000, 20000, 24),
         18 + 20000ull * 20000 / 128 * 4, 20000, 20000},
        {"32-bit uncompressed, one pixel a side above the budget", "budget.tga",
         tgaHeader(2, 4097, 4097, 32), 18 + 4097ull * 4097 * 4, 4097, 4097},
        {"raw RGBA, one pixel a side above the budget", "budget.raw",
         le32(4097) + le32(4097) + le32(4), 12 + 4097ull * 4097 * 4, 4097, 4097},
    };
    const std::string dir = freshDir();
    Model model;
    for (const HugePicture& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string path = dir + p.file;
        writeSparse(path, p.head, p.size);
        unsigned int texture = 1;
        testing::internal::CaptureStderr();
        std::size_t growth = heap_peak::growthDuring([&] { texture = model.loadTexture(path); });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture, 0u);
        EXPECT_FALSE(glIsTexture(1));
        EXPECT_EQ(err,
                  "Texture file '" + path + "' " +
                      expectedSizeProblem(p.width, p.height, static_cast<std::uint32_t>(maxSide)) +
                      ".\n");
        EXPECT_LT(growth, kHeapGrowthLimit);
    }

    // Without GL the TGA reader still holds its pixel budget.
    TgaImage image;
    bool decoded = true;
    std::size_t growth =
        heap_peak::growthDuring([&] { decoded = image.loadFile((dir + "huge8.tga").c_str()); });
    EXPECT_FALSE(decoded);
    EXPECT_EQ(image.refusal(), expectedSizeProblem(65535, 65535, 65535));
    EXPECT_LT(growth, kHeapGrowthLimit);
}

// A picture of exactly the pixel budget is taken, and the measure above is not blind to
// the reader: it sees the file's bytes and the decoded pixels.
TEST(HugePictureHeader, AtTheBudgetIsTakenAndItsCostSeen) {
    constexpr int kSide = 4096;
    static_assert(std::uint64_t{kSide} * kSide == Model::kMaxTexturePixels);
    const std::string path = freshDir() + "budget.tga";
    writeSparse(path, tgaHeader(3, kSide, kSide, 8), 18 + Model::kMaxTexturePixels);
    TgaImage image;
    bool decoded = false;
    std::size_t growth = heap_peak::growthDuring([&] { decoded = image.loadFile(path.c_str()); });
    EXPECT_TRUE(decoded);
    EXPECT_EQ(image.getWidth(), kSide);
    EXPECT_EQ(image.getHeight(), kSide);
    EXPECT_GE(growth, 2 * Model::kMaxTexturePixels);
}

}  // namespace
