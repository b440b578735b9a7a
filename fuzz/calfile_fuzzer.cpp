// Fuzz target: the check of Cal3D's binary files against Cal3D itself. The first input
// byte picks the kind (skeleton, animation, mesh, material), the rest is the file. Every
// file the check passes must then load in Cal3D (beside the character's skeleton, which
// animations and meshes need) without failing, crashing or leaking, unless its magic or
// version is one Cal3D refuses by itself; a looser check, or one that misreads the layout,
// shows up here as a failed load.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include "CalFileCheck.h"
#include "CalFileLoad.h"

#ifndef ARV_FUZZ_CHARACTER_DIR
#error "ARV_FUZZ_CHARACTER_DIR must name the generated character folder"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    CalFileKind kind = static_cast<CalFileKind>(data[0] % 4);
    std::string reason;
    if (!checkCalBytes(data + 1, size - 1, kind, reason)) {
        return 0;
    }
    // Loaded as the viewer loads it: Cal3D reads the very bytes that were checked.
    const std::vector<unsigned char> bytes(data + 1, data + size);
    CalCoreModel model("fuzz");
    if (!model.loadCoreSkeleton(std::string(ARV_FUZZ_CHARACTER_DIR) + "skeleton.csf")) {
        std::abort();
    }
    const int id = loadCalBytes(model, kind, bytes, "input");
    const bool loaded = id != -1;
    if (loaded && kind == CalFileKind::Animation) {
        // Cal3D frees neither an animation's tracks nor their keyframes.
        for (CalCoreTrack* track : model.getCoreAnimation(id)->getListCoreTrack()) {
            track->destroy();
            delete track;
        }
        model.getCoreAnimation(id)->getListCoreTrack().clear();
    }
    // The check leaves files with a foreign magic or version to Cal3D, which refuses them
    // cleanly; every other file it passes must load.
    std::int32_t version = 0;
    if (size - 1 >= 8) {
        std::memcpy(&version, data + 5, sizeof version);
    }
    static const char* const magics[] = {"CSF", "CAF", "CMF", "CRF"};
    const bool readableHeader =
        size - 1 >= 8 && std::memcmp(data + 1, magics[static_cast<int>(kind)], 4) == 0 &&
        version >= Cal::EARLIEST_COMPATIBLE_FILE_VERSION && version <= Cal::CURRENT_FILE_VERSION;
    if (loaded != readableHeader) {
        std::fprintf(stderr, "the check passed a file that Cal3D %s: %s\n",
                     loaded ? "loads with a foreign header" : "refuses",
                     CalError::getLastErrorText().c_str());
        std::abort();
    }
    return 0;
}
