/*
 * Provides shared fixtures for the character tests, built on temporary folders from mkdtemp. Each
 * folder is recorded in a function-local static list, and that list's destructor removes them all
 * when the process exits. characterDir writes the generated character once, into the first folder
 * it asks for, and every later call returns the same path. openGl retries making the offscreen
 * context when it fails. The write helpers throw std::runtime_error when a stream or resize fails,
 * and copyFile, writeConfig and configWithoutMaterials are built on writeFile and freshDir.
 */
#include "fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <chrono>
#include <thread>

#include "CharacterBuilder.h"
#include "gl_context.h"

namespace character_test {

namespace {

// Removes every folder the process made when it ends.
struct Folders {
    // Paths as mkdtemp filled them in, without the trailing "/" that freshDir adds to what it
    // returns.
    std::vector<std::string> made;
    ~Folders() {
        for (const std::string& d : made) {
            // Errors are swallowed so that a folder already gone, or one that cannot be removed,
            // does not throw from a destructor during exit.
            std::error_code ignored;
            std::filesystem::remove_all(d, ignored);
        }
    }
};
Folders& folders() {
    // Built on the first freshDir call and destroyed at exit, which is when the recorded folders
    // are deleted.
    static Folders f;
    return f;
}

}  // namespace

std::unique_ptr<arv::test::OffscreenGl> openGl(int width, int height) {
    auto gl = std::make_unique<arv::test::OffscreenGl>(width, height);
    // At most five contexts are made: the first, plus retries after sleeps of 100, 200, 300 and
    // 400 ms. The last one is returned whether or not ok() holds.
    for (int attempt = 1; attempt < 5 && !gl->ok(); ++attempt) {
        gl.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        gl = std::make_unique<arv::test::OffscreenGl>(width, height);
    }
    return gl;
}

std::string freshDir() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/character-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    folders().made.push_back(pattern);
    return std::string(pattern) + "/";
}

const std::string& characterDir() {
    // The lambda runs on the first call only. If it throws, the static stays uninitialised and the
    // next call tries again in a new folder.
    static const std::string dir = [] {
        std::string d = freshDir();
        std::string error;
        if (!character_builder::writeCharacter(d, d, &error)) {
            throw std::runtime_error("cannot write the test character: " + error);
        }
        return d;
    }();
    return dir;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this one check covers both opening and
    // writing.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    writeFile(to, all.str());
}

void writeSparseFile(const std::string& path, const std::string& head, std::uint64_t size) {
    writeFile(path, head);
    std::error_code error;
    // Growing the file fills the bytes after head with zeros.
    std::filesystem::resize_file(path, size, error);
    if (error) {
        throw std::runtime_error("cannot make " + path + " " + std::to_string(size) +
                                 " bytes long");
    }
}

std::string configWithoutMaterials() {
    // characterDir ends in "/", so the file names below join onto it directly.
    return "path = " + characterDir() +
           "\n"
           "skeleton = skeleton.csf\n"
           "animation = idle.caf\n"
           "animation = wave.caf\n"
           "animation = walk.caf\n"
           "animation = jog.caf\n"
           "animation = strut.caf\n"
           "mesh = body.cmf\n"
           "mesh = skin.cmf\n";
}

std::string writeConfig(const std::string& text) {
    std::string path = freshDir() + "test.cfg";
    writeFile(path, text);
    return path;
}

}  // namespace character_test
