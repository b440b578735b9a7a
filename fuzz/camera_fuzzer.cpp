// Fuzz target: the camera-file reader. Any bytes either are refused with words, or give a lens
// that can be used for the picture size they name; and what the viewer writes for that lens reads
// back to the same numbers (to the rounding of turning the rows around, which moves the
// principal point's row by an ulp of the picture's height).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CameraFileText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader never sees more: the file is refused unread above the cap.
    if (size > kMaxCameraFileBytes) {
        return 0;
    }
    LensModel lens;
    int width = 0, height = 0;
    std::string problem;
    if (!parseCameraFile(reinterpret_cast<const char*>(data), size, &lens, &width, &height,
                         &problem)) {
        if (problem.empty()) {
            std::fprintf(stderr, "a refusal without words\n");
            std::abort();
        }
        return 0;
    }
    if (!lensProblem(lens, width, height).empty()) {
        std::fprintf(stderr, "accepted a lens that cannot be used: %s\n",
                     lensProblem(lens, width, height).c_str());
        std::abort();
    }
    const std::string text = cameraFileText(lens, width, height, 0.5, 3);
    LensModel back;
    int backWidth = 0, backHeight = 0;
    if (!parseCameraFile(text.data(), text.size(), &back, &backWidth, &backHeight, &problem)) {
        std::fprintf(stderr, "the file written for an accepted lens is refused: %s\n",
                     problem.c_str());
        std::abort();
    }
    const double* a = &lens.fx;
    const double* b = &back.fx;
    for (int i = 0; i < 9; ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-12 * (std::fabs(a[i]) + height)) {
            std::fprintf(stderr, "value %d reads back as %.17g, not %.17g\n", i, b[i], a[i]);
            std::abort();
        }
    }
    if (backWidth != width || backHeight != height) {
        std::abort();
    }
    return 0;
}
