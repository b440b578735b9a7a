/*
 * Turns each frame's corners into a steady camera estimate. update runs fixed steps in order: it
 * drops corners that disagree with the rest, feeds a focal sample from a tilted board into the
 * focal window, and glides the focal length in use toward the window's estimate. It then computes
 * and refines a pose at that focal length, rejects frames that jump or fit badly, and smooths the
 * rest with filterPose against the stored pose and covariance. Failures and rejections advance
 * framesSincePose_, which scales both the jump limits and the filter's prediction. setPicture
 * provides the focal length used before any sample; fixFocalLength stops sampling altogether.
 */
#include "SteadyPose.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// The focal length in use takes the estimate itself once this close to it.
constexpr double kArrivedFraction = 1e-4;

// The picture SteadyPose assumes until told (setPicture).
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// Angle between the board normal and the optical axis, radians.
double boardTilt(const Rotation& r) {
    // fabs gives a board seen from either face the same tilt; fmin keeps rounding above 1 out of
    // acos.
    return std::acos(std::fmin(1.0, std::fabs(r.r9)));
}

// Example: 640 x 480 has a half diagonal of 400, so a 60 degree diagonal gives f = 400 / tan 30° ≈
// 693 px.
double focalForFieldOfView(int width, int height, double diagonalDeg) {
    const double halfDiagonal = 0.5 * std::hypot(width, height);
    return halfDiagonal / std::tan(0.5 * diagonalDeg * kDegree);
}

}  // namespace

void SteadyPose::reset() {
    // Rebuilding from options_ clears the pose, the window and the streaks; the prior set by
    // setPicture is carried across so that it need not be set again.
    const double prior = priorFocal_;
    *this = SteadyPose(options_);
    priorFocal_ = prior;
}

void SteadyPose::jump() {
    // Only the pose goes: the next update neither tests for a jump nor filters, while the focal
    // window and the focal length in use stay.
    hasPose_ = false;
    rejectStreak_ = 0;
}

void SteadyPose::missed() {
    ++framesSincePose_;
    lastVerdict_ = SteadyVerdict::Failed;
}

void SteadyPose::setPicture(int width, int height) {
    if (width > 0 && height > 0) {
        priorFocal_ = focalForFieldOfView(width, height, options_.priorFieldOfViewDeg);
    }
}

void SteadyPose::fixFocalLength(double f) {
    if (!(f > 0.0) || !std::isfinite(f)) {
        return;
    }
    focalLength_ = f;
    focalSigma_ = 0.0;
    // No glide: the lens that brings it changes the picture at the same frame.
    focalInUse_ = f;
    // With focalFixed_ set, update takes no more samples, so watchForZoom never sees a valid one
    // and focalTarget keeps returning f.
    settled_ = true;
    focalFixed_ = true;
    zoomStreak_ = 0;
}

// Returning 0 lets update end with return fail(...).
int SteadyPose::fail(SteadyVerdict verdict) {
    ++framesSincePose_;
    lastVerdict_ = verdict;
    return 0;
}

bool SteadyPose::selectAgreeingCorners(const PlanarPoints& measured, PlanarPoints* agreeing) {
    bool outlier[kMaxSteadyPoints];
    // update has already checked that measured.n is at most kMaxSteadyPoints, so outlier has room.
    const int outliers = findCornerOutliers(measured, outlier, options_.outliers);
    // A failed search (-1) is recorded as zero outliers.
    lastOutliers_ = std::max(outliers, 0);
    if (outliers < 0) {
        fail(SteadyVerdict::Failed);
        return false;
    }
    // Example: with 48 corners and a fraction of 0.2 the limit is 9.6, so ten or more outliers
    // reject the frame.
    if (outliers > options_.maxOutlierFraction * measured.n) {
        fail(SteadyVerdict::Rejected);
        return false;
    }
    int n = 0;
    for (int i = 0; i < measured.n; ++i) {
        if (!outlier[i]) {
            agreeingXw_[n] = measured.xw[i];
            agreeingYw_[n] = measured.yw[i];
            agreeingXd_[n] = measured.xd[i];
            agreeingYd_[n] = measured.yd[i];
            ++n;
        }
    }
    *agreeing = PlanarPoints{n, agreeingXw_, agreeingYw_, agreeingXd_, agreeingYd_};
    return true;
}

SteadyPose::FocalSample SteadyPose::sampleFocal(const PlanarPoints& points,
                                                const CameraEstimate* perFrame) const {
    FocalSample sample;
    // Six corners give 2n - 7 = 5 degrees of freedom for the seven parameters; a board tilted less
    // than minFocalTiltDeg gives no sample.
    if (!perFrame || !validEstimate(*perFrame) || !validPoints(points, 6, kMaxSteadyPoints) ||
        boardTilt(perFrame->r) < options_.minFocalTiltDeg * kDegree) {
        return sample;
    }
    CameraEstimate cam = *perFrame;
    double rms, sigmaUnit;
    if (!refineCamera(points, true, &cam, &rms, &sigmaUnit)) {
        return sample;
    }
    const int dof = 2 * points.n - 7;
    // rms^2 n / dof rescales the residual to the 2n - 7 degrees of freedom left over (89 for 48
    // corners). The floor keeps a near-perfect fit from claiming a tiny sigma.
    const double noise =
        std::fmax(std::sqrt(rms * rms * points.n / dof), options_.minCornerNoisePx);
    sample.f = cam.f;
    sample.sigma = noise * sigmaUnit;
    sample.valid =
        rms <= options_.maxFocalResidualPx && sample.sigma <= options_.maxFocalSampleSpread * cam.f;
    return sample;
}

void SteadyPose::addSample(const FocalSample& sample) {
    addFocalSample(focal_, sample.f, sample.sigma);
    double combined, spread;
    if (combineFocal(focal_, options_.focal, &combined, &spread)) {
        // Once true, settled_ stays true when later combinations fail; only watchForZoom clears
        // it.
        focalLength_ = combined;
        focalSigma_ = spread;
        settled_ = true;
    }
}

double SteadyPose::focalTarget() const {
    if (settled_) {
        return focalLength_;
    }
    double combined, spread;
    // The return value is ignored on purpose: combineFocal writes combined whenever the window
    // holds a sample, so an unsettled window still gives its current mean.
    combineFocal(focal_, options_.focal, &combined, &spread);
    if (focal_.count > 0) {
        return combined;
    }
    return priorFocal_ > 0.0
               ? priorFocal_
               : focalForFieldOfView(kDefaultWidth, kDefaultHeight, options_.priorFieldOfViewDeg);
}

void SteadyPose::watchForZoom(const FocalSample& sample) {
    if (!settled_ || !sample.valid) {
        return;
    }
    const double deviation = sample.f - focalLength_;
    // Example: focalLength_ 1000 with sigma 2, a sample sigma of 5, three sigmas and a fraction of
    // 0.02. Then 3 sqrt(29) ≈ 16 loses to 20, so only samples outside 980 .. 1020 are evidence.
    const double limit =
        std::fmax(options_.focalOutlierSigmas *
                      std::sqrt(sample.sigma * sample.sigma + focalSigma_ * focalSigma_),
                  options_.focalOutlierFraction * focalLength_);
    const bool evidence = std::fabs(deviation) > limit;
    const double sign = deviation > 0.0 ? 1.0 : -1.0;
    if (!evidence) {
        zoomStreak_ = 0;
        return;
    }
    // Evidence in the other direction starts a new streak with this sample.
    if (zoomStreak_ > 0 && sign != zoomSign_) {
        zoomStreak_ = 0;
    }
    zoomSign_ = sign;
    const int capacity = std::min(options_.resettleSamples, kFocalWindow);
    // zoomStreak_ never exceeds resettleSamples before being reset, so when resettleSamples is at
    // most kFocalWindow every sample of the streak is kept.
    zoomSamples_[zoomStreak_ % capacity] = sample;
    ++zoomStreak_;
    if (zoomStreak_ < options_.resettleSamples) {
        return;
    }
    // The lens has changed: the window starts again from the samples that said so.
    focal_ = FocalWindow();
    settled_ = false;
    // Replaying the streak can settle the new window at once, if these samples meet combineFocal's
    // conditions.
    for (int i = 0; i < std::min(zoomStreak_, capacity); ++i) {
        addSample(zoomSamples_[i]);
    }
    zoomStreak_ = 0;
}

int SteadyPose::update(const PlanarPoints& measured, const PlanarPoints& grid,
                       const CameraEstimate* perFrame, CameraEstimate* out) {
    if (!validPoints(measured, 6, kMaxSteadyPoints) ||
        !validPoints(grid, 6, kMaxCalibrationPoints)) {
        return fail(SteadyVerdict::Failed);
    }
    // An invalid per-frame estimate is treated like none, both for the focal sample and for the
    // pose start.
    const CameraEstimate* own = perFrame && validEstimate(*perFrame) ? perFrame : nullptr;

    // 1-3. The corners that agree, the frame's focal sample, the focal length to use.
    PlanarPoints points{};
    if (!selectAgreeingCorners(measured, &points)) {
        // selectAgreeingCorners has already recorded the verdict.
        return 0;
    }
    const FocalSample sample = focalFixed_ ? FocalSample() : sampleFocal(points, own);
    if (sample.valid) {
        addSample(sample);
    }
    const double target = focalTarget();
    double f = target;
    // While no focal length is in use, the target is taken at once.
    if (focalInUse_ > 0.0) {
        // Example: in use 1000, target 1100, approach 0.1, rate 0.005: the step of 10 is clamped
        // to 5, giving f = 1005.
        const double most = options_.focalRate * focalInUse_;
        f = focalInUse_ + std::clamp(options_.focalApproach * (target - focalInUse_), -most, most);
        // Close enough to count as arrived: the estimate itself, so that it is not approached
        // for ever.
        if (std::fabs(target - f) <= kArrivedFraction * f) {
            f = target;
        }
    }

    // 4. Pose for that focal length.
    CameraEstimate start{f, {}, {}};
    // The starting pose comes from all grid corners at focal length f; if that fails, this frame's
    // own estimate is used, then the stored pose.
    if (!computePose(grid.n, grid.xw, grid.yw, grid.xd, grid.yd, f, &start.t, &start.r)) {
        if (own) {
            start.r = own->r;
            start.t = own->t;
        } else if (hasPose_) {
            fromCentred(pose_, &start.r, &start.t);
        } else {
            return fail(SteadyVerdict::Failed);
        }
    }
    CentredPose measuredPose = toCentred(start.r, start.t);
    Matrix jtj;
    double ssr;
    double fixedF = f;
    // The dof of 2n - 6 below counts six refined parameters at the given f; jtj becomes the
    // measurement's information.
    if (!refinePose(points, false, &measuredPose, &fixedF, jtj, &ssr)) {
        return fail(SteadyVerdict::Failed);
    }
    const double rms = std::sqrt(ssr / points.n);
    // Only frames that got this far feed the zoom watch; their sample is already in the window
    // through addSample.
    watchForZoom(sample);

    // 5. Rejection.
    const int elapsed = framesSincePose_ + 1;
    bool jump = false;
    if (hasPose_ && framesSincePose_ <= options_.maxJumpGapFrames) {
        double boardCentre[2] = {0.0, 0.0};
        for (int k = 0; k < points.n; ++k) {
            boardCentre[0] += points.xw[k];
            boardCentre[1] += points.yw[k];
        }
        boardCentre[0] /= points.n;
        boardCentre[1] /= points.n;
        const double turn = angleBetween(measuredPose.r, pose_.r);
        const double dx = measuredPose.c[0] - pose_.c[0], dy = measuredPose.c[1] - pose_.c[1],
                     dz = measuredPose.c[2] - pose_.c[2];
        const double move = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The board's centre is taken at z = 0, so bz is minus the previous camera centre's
        // height.
        const double bx = boardCentre[0] - pose_.c[0], by = boardCentre[1] - pose_.c[1],
                     bz = -pose_.c[2];
        const double distance = std::sqrt(bx * bx + by * by + bz * bz);
        // Example: distance 50, maxCentreStepFraction 0.1 and elapsed 2 give a limit of 10 world
        // units for the move.
        jump = turn > options_.maxRotationStepDeg * kDegree * elapsed ||
               move > options_.maxCentreStepFraction * distance * elapsed;
    }
    // A lens with some distortion leaves every frame a residual of its own; only a frame well
    // above what this source usually leaves, and which its own camera does not explain either,
    // has wrong corners.
    // The first frame placed sets that level: a strong lens leaves every frame tens of pixels.
    const bool badFit = rms > options_.maxResidualPx && typicalResidual_ > 0.0 &&
                        rms > options_.residualRatio * typicalResidual_ && !sample.valid;
    // Jumps are rejected up to maxRejectStreak times in a row, and the next one is accepted as a
    // restart; residual rejections leave the streak unchanged.
    const bool dropJump = jump && rejectStreak_ < options_.maxRejectStreak;
    if (badFit || dropJump) {
        if (dropJump) {
            ++rejectStreak_;
        }
        return fail(SteadyVerdict::Rejected);
    }
    const bool restart = jump;  // taken only because the streak ran out: start afresh

    // 7. Smoothing.
    const int dof = 2 * points.n - 6;
    // Six pose parameters leave 2n - 6 degrees of freedom; the floor keeps the information from
    // growing without bound on a near-perfect fit.
    const double noise = std::fmax(std::sqrt(ssr / dof), options_.minCornerNoisePx);
    Matrix information;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            information[i][j] = jtj[i][j] / (noise * noise);
        }
    }
    CentredPose result = measuredPose;
    Matrix resultCovariance;
    // Short-circuit: filterPose runs only with a stored pose, no restart and a short enough gap.
    // Otherwise the measurement stands, with covariance information^-1.
    const bool filtered = options_.smoothing && hasPose_ && !restart &&
                          framesSincePose_ <= options_.maxFilterGapFrames &&
                          filterPose(pose_, covariance_, elapsed, measuredPose, information,
                                     options_.filter, &result, resultCovariance);
    if (!filtered) {
        result = measuredPose;
        if (!invertSymmetric(6, information, resultCovariance)) {
            return fail(SteadyVerdict::Failed);
        }
    }

    hasPose_ = true;
    pose_ = result;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            covariance_[i][j] = resultCovariance[i][j];
        }
    }
    // The focal length in use advances only on accepted frames, so a rejected frame does not move
    // the glide.
    focalInUse_ = f;
    fromCentred(result, &out->r, &out->t);
    out->f = f;
    framesSincePose_ = 0;
    rejectStreak_ = 0;
    // The first accepted frame sets the level; after that it is a running average. Example:
    // typical 2, rms 4 and averaging 0.05 give 2.1.
    typicalResidual_ = typicalResidual_ <= 0.0 ? rms
                                               : typicalResidual_ + options_.residualAveraging *
                                                                        (rms - typicalResidual_);
    lastVerdict_ = SteadyVerdict::Steady;
    // Only an accepted frame returns 1; every other path returns 0.
    return 1;
}
