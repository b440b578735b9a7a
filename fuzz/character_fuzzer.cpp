// Fuzz target: the whole character folder through Model::load. The first input byte
// picks one file of the generated character (the configuration, the skeleton, an
// animation, a mesh, a material or a texture); the rest of the input replaces that
// file's contents for one load, after which the original is put back.
#include <cstddef>
#include <cstdint>

#include "character_workspace.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::vector<std::string>& names = character_workspace::fileNames();
    const std::string& name = names[data[0] % names.size()];
    const std::string path = character_workspace::folder() + name;
    fuzz_support::writeFile(path, data + 1, size - 1);
    character_workspace::loadAndRun();
    const std::string& bytes = character_workspace::original(name);
    fuzz_support::writeFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            bytes.size());
    return 0;
}
