// Fuzz target: the character configuration file. The input becomes data/skeleton.cfg
// beside the generated character, which Model::load then reads as the viewer does.
#include <cstddef>
#include <cstdint>

#include "character_workspace.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = character_workspace::folder() + "skeleton.cfg";
    character_workspace::fileNames();  // sets up the folder on the first input
    fuzz_support::writeFile(path, data, size);
    character_workspace::loadAndRun();
    return 0;
}
