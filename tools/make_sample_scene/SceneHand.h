// The hand of the hand scene (Variant::Hand): a right hand lying palm down over the board, with
// its forearm running off the picture, that sweeps across the board, rests on it and leaves.
//
// The hand is a flat silhouette in the plane z = height above the table (world units): palm,
// four fingers, thumb, wrist and forearm, each a rounded shape, blended into one outline. It is
// drawn over the rendered scene, since it is nearer the camera than anything it overlaps: skin
// coloured, shaded as a rounded body lit by the scene's lamp (the side away from the lamp
// darker), its outline soft over kHandEdgePixels, and smeared along its motion over the
// exposure (half the frame interval) while it moves fast. It casts a soft shadow on the table and
// the board, displaced from the hand away from the lamp by its height.
//
// coverage() is the hand's opacity at a pixel centre, averaged over the exposure: exactly the
// share of the hand in the rendered pixel before the optics blur. The truth calls a corner hidden
// where the coverage exceeds kHandHidesCoverage near it (SampleScene.h).
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "SampleScene.h"
#include "SceneMath.h"

namespace samplescene {

constexpr double kHandEdgePixels = 2.5;     // width of the outline's soft ramp
constexpr double kHandHidesCoverage = 0.1;  // a pixel with more of the hand counts as hand

// The hand's place at one moment: its knuckles' middle (x, y) on the table, the direction its
// fingers point (radians from the world x axis), the height of its plane above the table and the
// spread of the fingers (radians between neighbours).
struct HandPose {
    double x = 0.0, y = 0.0;
    double angle = 0.0;
    double height = 0.0;
    double spread = 0.0;
};

// The hand scene's hand at the given second of its path.
HandPose handPoseAt(double seconds);

// A pose's outline, ready for many queries: its turn and where its fingertips are.
struct HandOutline {
    struct Point {
        double u, v;  // along the fingers, toward the thumb (board units from the knuckles)
    };
    HandPose pose;
    double cosA = 1.0, sinA = 0.0;
    Point tips[4] = {};
    Point thumbTip = {};
};

// The hand during one frame's exposure, seen by the frame's camera.
class HandLayer {
  public:
    HandLayer(const Options& options, int frame, const Rig& rig);

    // The hand's opacity at the bottom-up pixel centre (x, y), 0..1, averaged over the exposure.
    double coverage(double x, double y) const;

    // Darkens the table under the hand's shadow and lays the hand over the radiance image
    // (CV_32FC3, top-down, BGR in 0..1, as the renderer accumulates it).
    void apply(cv::Mat* radiance) const;

  private:
    struct Sample {
        double coverage, shadowGain;
        V3 skin;  // radiance of the hand times its opacity
    };
    // With look false only the coverage.
    Sample sample(double x, double y, bool look) const;

    Rig rig_;
    std::vector<HandOutline> outlines_;  // one per moment of the exposure
    double pixelsPerUnit_ = 1.0;         // at the hand, for its soft outline
};

}  // namespace samplescene
