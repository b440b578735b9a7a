// Character files beyond the fuzzers' reach: paths that lead to a device, a FIFO or a
// folder, and files above the size cap. Each is refused at once, in every role in which
// the character reads a file, with a message that names the file, without reading it.
#include <gtest/gtest.h>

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
#include "heap_peak.h"

using character_test::characterDir;
using character_test::freshDir;
using character_test::writeConfig;
using character_test::writeSparseFile;

namespace {

// Far more than refusing a file unread needs, far less than reading one above the cap.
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
        writeSparseFile(path, "", kMaxFileBytes + 1);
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
    writeSparseFile(path, "", kMaxFileBytes);
    std::vector<unsigned char> bytes;
    EXPECT_EQ(readFileBytes(path.c_str(), bytes), FileRead::Done);
    EXPECT_EQ(bytes.size(), kMaxFileBytes);
}

}  // namespace
