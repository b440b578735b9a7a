// Files for the character tests: the generated character in a private temporary folder,
// and small helpers to write configuration and texture files next to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arv::test {
class OffscreenGl;
}

namespace character_test {

// An offscreen GL context, made current. Opening the X display now and then fails while
// many test processes connect to the same Xvfb at once; a few retries ride that out.
// Check ok() on the result as usual.
std::unique_ptr<arv::test::OffscreenGl> openGl(int width, int height);

// A folder (with a trailing "/") holding the whole generated character, written once per
// test process; its skeleton.cfg uses the folder itself as path prefix.
const std::string& characterDir();

// A fresh empty folder (with a trailing "/") for one test.
std::string freshDir();

void writeFile(const std::string& path, const std::string& bytes);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void copyFile(const std::string& from, const std::string& to);
// A file of size bytes that starts with head and holds zeros after it, without taking the
// room on disk.
void writeSparseFile(const std::string& path, const std::string& head, std::uint64_t size);

// The configuration lines for the generated character without materials (so loading it
// needs no GL context): skeleton, the five animations and both meshes, with the
// character's folder as path prefix.
std::string configWithoutMaterials();

// Writes text as a configuration file in a fresh folder and returns its path.
std::string writeConfig(const std::string& text);

}  // namespace character_test
