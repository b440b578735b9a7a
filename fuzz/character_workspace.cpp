/*
 * Sets up, once per process, a copy of the generated character in the scratch folder, makes that
 * folder the working directory, and records the file names and original bytes. A fresh Model is
 * then driven through loading, frames and texture release. The setup happens on the first call to
 * fileNames or original, through one function-local Workspace; loadAndRun opens the relative path
 * ./data/skeleton.cfg, so it needs that setup done first.
 */
#include "character_workspace.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Model.h"
#include "checking_gl.h"
#include "fuzz_support.h"

#ifndef ARV_FUZZ_CHARACTER_DIR
#error "ARV_FUZZ_CHARACTER_DIR must name the generated character folder"
#endif

namespace character_workspace {

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Workspace {
    std::vector<std::string> names;
    std::map<std::string, std::string> originals;

    Workspace() {
        const std::string& scratch = fuzz_support::scratchDir();
        std::filesystem::create_directory(scratch + "data");
        fuzz_support::copyFolder(ARV_FUZZ_CHARACTER_DIR, scratch + "data/");
        // From here on, relative paths resolve inside the scratch folder, so the listing below
        // reads the copied data folder and not the source.
        if (chdir(scratch.c_str()) != 0) {
            std::perror("chdir");
            std::abort();
        }
        for (const auto& entry : std::filesystem::directory_iterator("data")) {
            names.push_back(entry.path().filename().string());
        }
        // Sorting, then rotating, gives a fixed order with the configuration first: {a.csf,
        // skeleton.cfg, z.crf} stays as sorted, and the rotate yields {skeleton.cfg, a.csf,
        // z.crf}, so index 0 names the configuration.
        std::sort(names.begin(), names.end());
        auto cfg = std::find(names.begin(), names.end(), "skeleton.cfg");
        check(cfg != names.end());
        std::rotate(names.begin(), cfg, cfg + 1);
        // Captured before any input overwrites a file, so original can restore it; an unknown name
        // makes at() throw.
        for (const std::string& name : names) {
            originals[name] = fuzz_support::readFile("data/" + name);
        }
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

}  // namespace

const std::vector<std::string>& fileNames() {
    return workspace().names;
}

const std::string& folder() {
    static const std::string data = "data/";
    return data;
}

const std::string& original(const std::string& fileName) {
    return workspace().originals.at(fileName);
}

void loadAndRun() {
    checking_gl::reset();
    Model model;
    bool loaded = model.load("./data/skeleton.cfg");
    // Whatever the input, isLoaded must agree with what load returned.
    check(loaded == model.isLoaded());
    if (!loaded) {
        // A failed load uploads nothing.
        check(checking_gl::liveTextures() == 0);
    }
    // The pipeline's set-up, then frames with the walk keys and a change to the motion
    // state and back; all of it must stay harmless without a character.
    model.setState(Idle, 0.3f);
    for (int frame = 0; frame < 4; ++frame) {
        model.update(0.04f);
        model.draw();
    }
    model.increaseDistance();
    model.increaseHeading();
    const float blend[3] = {0.2f, 0.5f, 0.3f};
    model.setMotionBlend(blend, 0.1f);
    model.update(0.5f);
    model.draw();
    model.setState(Idle, 0.0f);
    model.update(3.0f);
    model.draw();
    // The model's texture count must equal the live GL names, and after the release none may
    // remain.
    check(static_cast<long>(model.textures().size()) == checking_gl::liveTextures());
    model.releaseTextures();
    check(checking_gl::liveTextures() == 0);
}

}  // namespace character_workspace
