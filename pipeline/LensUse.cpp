/*
 * Decides frame by frame whether the lens is used. The steady camera's focal length is fixed again
 * when use begins or the ideal focal length changes, and the camera is reset when use ends.
 */
#include "LensUse.h"

bool LensUse::update(const LensEstimator& lens, bool steady, cv::Size picture, SteadyPose& camera,
                     BoardSearch& search) {
    const bool use = steady && lens.settled() && lens.picture() == picture;
    const double focal = use ? idealFocalLength(lens.model(), picture.width, picture.height) : 0.0;
    if (use && (!inUse_ || focal_ != focal)) {
        focal_ = focal;
        camera.fixFocalLength(focal_);
    } else if (!use && inUse_) {
        camera.reset();
    }
    inUse_ = use;
    search.setLens(use ? &lens.model() : nullptr, use ? lens.latest().rms : 0.0);
    return use;
}
