// The camera paths of the scene's variants. s in [0, 1) runs over the whole path; the path's
// seconds are s * pathSeconds(variant). Conventions: SampleScene.h.
#pragma once

#include "SampleScene.h"
#include "SceneMath.h"

namespace samplescene {

// Exposure time over frame interval where the scene smears what moves (the hand-held camera,
// the hand).
constexpr double kShutterFraction = 0.5;

// Length of the variant's path at 25 frames/s.
double pathSeconds(Variant variant);

// Focal length of a 640 x 480 picture of the variant (pixels).
double baseFocal(Variant variant);

// The camera at path position s, with its focal length, principal point and lens.
Rig rigAt(const Options& options, double s);

// Path position of a frame.
double framePosition(const Options& options, int frame);

}  // namespace samplescene
