// Writes the viewer's character (skeleton, animations, meshes, materials, textures and
// skeleton.cfg) into the folder given as the first argument.
#include <sys/stat.h>
#include <cstdio>
#include <string>

#include "CharacterBuilder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_character <output folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);  // an existing folder is fine
    std::string error;
    // The viewer runs in the folder above data/ and names files relative to it.
    if (!character_builder::writeCharacter(dir, "data/", &error)) {
        std::fprintf(stderr, "make_character: %s\n", error.c_str());
        return 1;
    }
    std::printf("make_character: character written to %s\n", dir.c_str());
    return 0;
}
