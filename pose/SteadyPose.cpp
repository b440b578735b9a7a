#include "SteadyPose.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Angle between the board normal and the optical axis, radians.
double boardTilt(const Rotation& r) {
    return std::acos(std::fmin(1.0, std::fabs(r.r9)));
}

}  // namespace

void SteadyPose::reset() {
    *this = SteadyPose(options_);
}

void SteadyPose::jump() {
    hasPose_ = false;
    rejectStreak_ = 0;
}

void SteadyPose::missed() {
    ++framesSincePose_;
    lastVerdict_ = SteadyVerdict::Failed;
}

int SteadyPose::fail(SteadyVerdict verdict) {
    ++framesSincePose_;
    lastVerdict_ = verdict;
    return 0;
}

SteadyPose::FocalSample SteadyPose::sampleFocal(const PlanarPoints& measured,
                                                const CameraEstimate* perFrame) const {
    FocalSample sample;
    if (!perFrame || !validEstimate(*perFrame) || !validPoints(measured, 6, kMaxSteadyPoints) ||
        boardTilt(perFrame->r) < options_.minFocalTiltDeg * kDegree) {
        return sample;
    }
    CameraEstimate cam = *perFrame;
    double rms, sigmaUnit;
    if (!refineCamera(measured, true, &cam, &rms, &sigmaUnit)) {
        return sample;
    }
    const int dof = 2 * measured.n - 7;
    sample.noise = std::fmax(std::sqrt(rms * rms * measured.n / dof), options_.minCornerNoisePx);
    sample.f = cam.f;
    sample.ssr = rms * rms * measured.n;
    sample.sigma = sample.noise * sigmaUnit;
    sample.valid =
        rms <= options_.maxFocalResidualPx && sample.sigma <= options_.maxFocalSampleSpread * cam.f;
    return sample;
}

void SteadyPose::addSample(const FocalSample& sample) {
    addFocalSample(focal_, sample.f, sample.sigma);
    double combined, spread;
    if (combineFocal(focal_, options_.focal, &combined, &spread)) {
        focalLength_ = combined;
        focalSigma_ = spread;
        settled_ = true;
    }
}

int SteadyPose::update(const PlanarPoints& measured, const PlanarPoints& grid,
                       const CameraEstimate* perFrame, CameraEstimate* out) {
    const bool usablePerFrame = perFrame && validEstimate(*perFrame);
    const FocalSample sample = sampleFocal(measured, perFrame);

    if (!settled_) {
        if (sample.valid) {
            addSample(sample);
        }
        if (!settled_) {
            if (!usablePerFrame) {
                return fail(SteadyVerdict::Failed);
            }
            *out = *perFrame;
            lastVerdict_ = SteadyVerdict::PerFrame;
            return 1;
        }
        // The sample that settled F is in the window already and cannot disagree with it.
        return placeSettled(measured, grid, usablePerFrame ? perFrame : nullptr, FocalSample(),
                            false, out)
                   ? 1
                   : 0;
    }

    bool focalDisagrees = false;
    if (sample.valid) {
        const double deviation = std::fabs(sample.f - focalLength_);
        const double limit =
            std::fmax(options_.focalOutlierSigmas *
                          std::sqrt(sample.sigma * sample.sigma + focalSigma_ * focalSigma_),
                      options_.focalOutlierFraction * focalLength_);
        focalDisagrees = deviation > limit;
        addSample(sample);
    }
    return placeSettled(measured, grid, usablePerFrame ? perFrame : nullptr, sample, focalDisagrees,
                        out)
               ? 1
               : 0;
}

bool SteadyPose::placeSettled(const PlanarPoints& measured, const PlanarPoints& grid,
                              const CameraEstimate* perFrame, const FocalSample& sample,
                              bool focalDisagrees, CameraEstimate* out) {
    // 4. Pose for the combined focal length.
    if (!validPoints(measured, 6, kMaxSteadyPoints) ||
        !validPoints(grid, 6, kMaxCalibrationPoints)) {
        return fail(SteadyVerdict::Failed);
    }
    const double f = focalLength_;
    CameraEstimate start{f, {}, {}};
    if (!computePose(grid.n, grid.xw, grid.yw, grid.xd, grid.yd, f, &start.t, &start.r)) {
        if (perFrame) {
            start.r = perFrame->r;
            start.t = perFrame->t;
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
    if (!refinePose(measured, false, &measuredPose, &fixedF, jtj, &ssr)) {
        return fail(SteadyVerdict::Failed);
    }
    const double rms = std::sqrt(ssr / measured.n);

    // 5. Rejection. A sample far from F condemns the frame only when F also fits its corners
    // clearly worse than the frame's own f does: a sample from a false minimum of the
    // refinement (near the tilt limit) fits no better than F, and the frame is sound.
    const bool focalOutlier = focalDisagrees && ssr - sample.ssr > options_.focalOutlierChi2 *
                                                                       sample.noise * sample.noise;
    const int elapsed = framesSincePose_ + 1;
    bool jump = false;
    if (hasPose_ && framesSincePose_ <= options_.maxJumpGapFrames) {
        double boardCentre[2] = {0.0, 0.0};
        for (int k = 0; k < measured.n; ++k) {
            boardCentre[0] += measured.xw[k];
            boardCentre[1] += measured.yw[k];
        }
        boardCentre[0] /= measured.n;
        boardCentre[1] /= measured.n;
        const double turn = angleBetween(measuredPose.r, pose_.r);
        const double dx = measuredPose.c[0] - pose_.c[0], dy = measuredPose.c[1] - pose_.c[1],
                     dz = measuredPose.c[2] - pose_.c[2];
        const double move = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double bx = boardCentre[0] - pose_.c[0], by = boardCentre[1] - pose_.c[1],
                     bz = -pose_.c[2];
        const double distance = std::sqrt(bx * bx + by * by + bz * bz);
        jump = turn > options_.maxRotationStepDeg * kDegree * elapsed ||
               move > options_.maxCentreStepFraction * distance * elapsed;
    }
    // A lens with some distortion leaves every frame a residual of its own; only a frame well
    // above what this source usually leaves counts as wrong.
    const bool badFit =
        rms > options_.maxResidualPx &&
        (typicalResidual_ <= 0.0 || rms > options_.residualRatio * typicalResidual_);
    const bool dropJump = jump && rejectStreak_ < options_.maxRejectStreak;
    if (badFit || focalOutlier || dropJump) {
        if (dropJump) {
            ++rejectStreak_;
        }
        return fail(SteadyVerdict::Rejected);
    }
    const bool restart = jump;  // taken only because the streak ran out: start afresh

    // 6. Smoothing.
    const int dof = 2 * measured.n - 6;
    const double noise = std::fmax(std::sqrt(ssr / dof), options_.minCornerNoisePx);
    Matrix information;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            information[i][j] = jtj[i][j] / (noise * noise);
        }
    }
    CentredPose result = measuredPose;
    Matrix resultCovariance;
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
    fromCentred(result, &out->r, &out->t);
    out->f = f;
    framesSincePose_ = 0;
    rejectStreak_ = 0;
    typicalResidual_ = typicalResidual_ <= 0.0 ? rms
                                               : typicalResidual_ + options_.residualAveraging *
                                                                        (rms - typicalResidual_);
    lastVerdict_ = SteadyVerdict::Steady;
    return true;
}
