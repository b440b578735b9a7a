// The generated character in this process's scratch folder, laid out as in the viewer's
// working directory (data/skeleton.cfg naming data/... files), with that folder as the
// working directory; and what the viewer does with a character once it is loaded.
// The targets that use it change the working directory before the corpus folders are
// read: give libFuzzer absolute paths (corpus folders, -artifact_prefix), as
// scripts/fuzz.sh does.
#pragma once

#include <string>
#include <vector>

class Model;

namespace character_workspace {

// The file names of the character folder, skeleton.cfg first; the folder is set up on
// the first call.
const std::vector<std::string>& fileNames();

// The folder relative to the working directory ("data/") and a file's original bytes.
const std::string& folder();
const std::string& original(const std::string& fileName);

// Loads "./data/skeleton.cfg" into a fresh Model the way the viewer's pipeline does and,
// when that succeeds, runs a few frames of animation, state changes and drawing, then
// releases the textures. Aborts when the result contradicts itself: a load that
// reports success without a model instance, or GL textures left behind.
void loadAndRun();

}  // namespace character_workspace
