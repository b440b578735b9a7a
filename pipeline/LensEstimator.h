// The lens learnt from the video itself: views of the board collected while the video plays,
// a varied subset of them calibrated together (Zhang's multi-view method, through the library's
// calibrateCamera), and the model taken as settled once it fits its views and stops moving.
//
// Views. A found board is offered with its corners (bottom-up pixels of the picture). It is kept
// when it differs enough from every view kept so far: its description (board centre and size
// relative to the picture, and the perspective ratios of its first and last rows and columns,
// which tell the tilt) lies at least minViewDistance from theirs. At most maxViews are kept; once
// full, a new view takes the place of the view with the closest neighbour when it stands farther
// from the others than that view did, so the views spread over the whole path of the camera.
//
// Estimates. Every newViewsPerEstimate views added or replaced, once minViews are kept, the views
// are calibrated on a worker thread: one focal length for both axes, a free principal point, radial
// terms k1 and k2, no tangential terms; k3 as well when it lowers the reprojection error by at
// least k3Improvement of it (a strong lens pins it; a mild one does not). The result is taken up
// by a later offer(): the paint never waits for it, and one estimate runs at a time.
//
// Settled: an estimate with a reprojection error (RMS per corner) of at most settledRmsPx, from
// views whose corners reach at least minRegions of the picture's 4 x 4 regions (distortion grows
// towards the edges: a lens seen only in the middle is not known), whose focal length and
// principal point moved less than stableFocal and stablePrincipalPx from the estimate before. A
// settled model stays until reset(). A model given with useModel() is settled from the start and
// never estimated again.
#pragma once

#include <future>
#include <vector>

#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"
#include "CornerResult.h"
#include "LensModel.h"

// The corners as the lens's ideal camera would see them (LensModel.h); found is 0 when one of
// the shown corners cannot be undistorted (a hidden corner that cannot keeps its place).
CornerResult idealCorners(const LensModel& lens, cv::Size picture, const CornerResult& corners);

struct LensEstimatorOptions {
    int maxViews = 12;
    int minViews = 8;
    int minRegions = 6;  // of the picture's 4 x 4 regions with a corner of a view
    double minViewDistance = 0.05;
    int newViewsPerEstimate = 2;
    double settledRmsPx = 1.0;
    double stableFocal = 0.01;
    double stablePrincipalPx = 3.0;
    double k3Improvement = 0.2;
};

struct LensEstimate {
    LensModel lens;
    double rms = 0.0;  // reprojection error over the views, pixels
    int views = 0;
    bool withK3 = false;
};

class LensEstimator {
  public:
    explicit LensEstimator(const LensEstimatorOptions& options = LensEstimatorOptions());
    ~LensEstimator();
    LensEstimator(const LensEstimator&) = delete;
    LensEstimator& operator=(const LensEstimator&) = delete;

    // Forgets the views and the model (a new source). A model given with useModel() stays.
    void reset();
    // A board found in a picture of the given size; takes up a finished estimate.
    void offer(const CornerResult& corners, const BoardGeometry& board, cv::Size picture);
    // Uses this model from now on, for good; invalid models are refused (false).
    bool useModel(const LensModel& lens, cv::Size picture);
    // Drops a model given with useModel() and the views: the lens is learnt again.
    void forgetModel();
    // Waits for the estimate that is running, if any, and takes it up.
    void finish();

    bool settled() const { return settled_; }
    bool given() const { return given_; }
    // The settled model (meaningful when settled()), and the latest estimate.
    const LensModel& model() const { return model_; }
    const LensEstimate& latest() const { return latest_; }
    bool hasEstimate() const { return estimates_ > 0; }
    int views() const { return static_cast<int>(views_.size()); }
    cv::Size picture() const { return picture_; }
    // How many of the picture's 4 x 4 regions the views' corners reach.
    int regionsCovered() const;

    // The calibration itself, as the worker runs it: views of the board (corners in bottom-up
    // pixels) in a picture of the given size. False when the library fails.
    static bool calibrate(const std::vector<std::vector<cv::Point2f>>& views,
                          const BoardGeometry& board, cv::Size picture,
                          const LensEstimatorOptions& options, LensEstimate* estimate);

  private:
    struct View {
        std::vector<cv::Point2f> corners;
        double description[5];
    };
    // Keeps the view when it adds variety; false when it does not.
    bool admit(View view);
    void takeUp(const LensEstimate& estimate, bool ok);

    LensEstimatorOptions options_;
    BoardGeometry board_;
    cv::Size picture_;
    std::vector<View> views_;
    // Views added or replaced, in all and when the last estimate started.
    int changes_ = 0;
    int changesAtLastEstimate_ = 0;
    std::future<std::pair<bool, LensEstimate>> running_;
    LensEstimate latest_;
    int estimates_ = 0;
    LensModel model_;
    bool settled_ = false;
    bool given_ = false;
};
