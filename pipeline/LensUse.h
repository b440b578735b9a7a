// Whether a frame is placed through the lens, and what taking it up or dropping it tells the
// steady camera and the board search: the viewer and the pose export decide it alike.
//
// A frame of a given size uses the lens when the steady camera is on and the estimator holds a
// settled (or given) model for pictures of that size. On taking a lens up, or a lens whose ideal
// camera has another focal length, the steady camera's focal length is fixed to the ideal
// camera's (idealFocalLength, LensModel.h); on dropping it, the
// steady camera starts over and finds its focal length again. The search is told the lens in
// use (with the model's own error) or none, every frame.
#pragma once

#include <opencv2/core/types.hpp>

#include "BoardSearch.h"
#include "LensEstimator.h"
#include "SteadyPose.h"

class LensUse {
  public:
    // Decides for the next frame; true when it uses lens.model().
    bool update(const LensEstimator& lens, bool steady, cv::Size picture, SteadyPose& camera,
                BoardSearch& search);
    bool inUse() const { return inUse_; }
    // The steady camera was started over elsewhere: a lens still settled is taken up anew.
    void forget() { inUse_ = false; }

  private:
    bool inUse_ = false;
    double focal_ = 0.0;
};
