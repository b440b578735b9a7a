// make_sample_scene: writes a synthetic video (Motion-JPEG AVI, 25 frames/s) and its ground
// truth (the same path with "-truth.csv" for ".avi"). Conventions of the truth: SampleScene.h.
//
//   make_sample_scene [--small | --handheld | --flat-noise | --cluttered | --hand | --closeup]
//                     [--lens | --lens-model] [--size WxH] [--frames N] [--board CxR]
//                     [--out PATH]
//
// Without a variant it writes the sample scene (12 s tabletop). --small is the same camera path
// in 40 frames. --hand: a hand sweeps across the board, rests on parts of it and leaves (12 s).
// --closeup: the camera moves in until most of the board has left the picture at each side in
// turn (14 s). --frames N spreads the chosen variant's whole path over N frames. --size scales
// the picture (focal length with it). --board draws a board of C x R inner corners (3 to 16
// each; default 8x6) instead of the sample scene's; the default output name then ends in
// "-CxR". --lens films it as people do with a webcam or a phone: a mild barrel distortion
// (k1 = -0.05), a rolling shutter, a start almost facing the board and a few jolts that tear a
// few corners (the jolts and the start on the hand-held path only, which then has no fast pans);
// the default name ends in "-lens". --lens-model films it through an action camera's lens:
// k1 = -0.25, k2 = 0.06, the principal point 12 px right of and 9 px above the centre of a
// 640 x 480 picture; the default name ends in "-wide-lens". The default output is named after
// the variant, in the current folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SampleScene.h"

namespace {

constexpr int kSmallFrames = 40;
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;
constexpr int kMaxFrames = 100000;

void printUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--small | --handheld | --flat-noise | --cluttered | --hand |\n"
                 "          --closeup]\n"
                 "          [--lens | --lens-model] [--size WxH] [--frames N] [--board CxR]\n"
                 "          [--out PATH]\n",
                 program);
}

bool parseInt(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

bool parseSize(const char* text, int* width, int* height) {
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) {
        return false;
    }
    const std::string w(text, x);
    return parseInt(w.c_str(), kMinSide, kMaxSide, width) &&
           parseInt(x + 1, kMinSide, kMaxSide, height);
}

}  // namespace

int main(int argc, char** argv) {
    samplescene::Options options;
    bool small = false;
    int variants = 0;
    int lenses = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--small") {
            small = true;
            ++variants;
        } else if (arg == "--handheld") {
            options.variant = samplescene::Variant::Handheld;
            ++variants;
        } else if (arg == "--flat-noise") {
            options.variant = samplescene::Variant::FlatNoise;
            ++variants;
        } else if (arg == "--cluttered") {
            options.variant = samplescene::Variant::Cluttered;
            ++variants;
        } else if (arg == "--hand") {
            options.variant = samplescene::Variant::Hand;
            ++variants;
        } else if (arg == "--closeup") {
            options.variant = samplescene::Variant::Closeup;
            ++variants;
        } else if (arg == "--lens") {
            options.lens = samplescene::mildLens();
            options.rough = true;
            ++lenses;
        } else if (arg == "--lens-model") {
            options.lens = samplescene::wideLens();
            ++lenses;
        } else if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], &options.width, &options.height)) {
                std::fprintf(stderr, "bad --size '%s' (want WxH, sides %d..%d)\n", argv[i],
                             kMinSide, kMaxSide);
                return 2;
            }
        } else if (arg == "--frames" && hasValue) {
            if (!parseInt(argv[++i], 1, kMaxFrames, &options.frames)) {
                std::fprintf(stderr, "bad --frames '%s' (want 1..%d)\n", argv[i], kMaxFrames);
                return 2;
            }
        } else if (arg == "--board" && hasValue) {
            BoardGeometry board;
            if (!parseBoardSize(argv[++i], &board.columns, &board.rows) || !validBoard(board)) {
                std::fprintf(stderr, "bad --board '%s' (want CxR, sides %d..%d)\n", argv[i],
                             kMinBoardSide, kMaxBoardSide);
                return 2;
            }
            options.boardColumns = board.columns;
            options.boardRows = board.rows;
        } else if (arg == "--out" && hasValue) {
            options.outPath = argv[++i];
        } else {
            printUsage(argv[0]);
            return 2;
        }
    }
    if (variants > 1) {
        std::fprintf(stderr,
                     "choose at most one of --small, --handheld, --flat-noise, "
                     "--cluttered, --hand, --closeup\n");
        return 2;
    }
    if (lenses > 1) {
        std::fprintf(stderr, "choose at most one of --lens, --lens-model\n");
        return 2;
    }
    if (small && options.frames == 0) {
        options.frames = kSmallFrames;
    }
    if (options.outPath.empty()) {
        switch (options.variant) {
            case samplescene::Variant::Tabletop:
                options.outPath = small ? "sample-scene-small" : "sample-scene";
                break;
            case samplescene::Variant::Handheld:
                options.outPath = "sample-scene-handheld";
                break;
            case samplescene::Variant::FlatNoise:
                options.outPath = "flat-noise";
                break;
            case samplescene::Variant::Cluttered:
                options.outPath = "cluttered-scene";
                break;
            case samplescene::Variant::Hand:
                options.outPath = "sample-scene-hand";
                break;
            case samplescene::Variant::Closeup:
                options.outPath = "sample-scene-closeup";
                break;
        }
        if (options.boardColumns != samplescene::kCornersPerRow ||
            options.boardRows != samplescene::kCornerRows) {
            options.outPath += "-" + std::to_string(options.boardColumns) + "x" +
                               std::to_string(options.boardRows);
        }
        if (lenses > 0) {
            // Beside the pinhole scene of the same variant, not over it.
            options.outPath += options.rough ? "-lens" : "-wide-lens";
        }
        options.outPath += ".avi";
    }

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!samplescene::generate(options, &error)) {
        std::fprintf(stderr, "make_sample_scene: %s\n", error.c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("make_sample_scene: %d frames of %dx%d in %s (truth %s), %.2f s\n",
                samplescene::frameCount(options), options.width, options.height,
                options.outPath.c_str(), samplescene::truthPathFor(options.outPath).c_str(),
                seconds);
    return 0;
}
