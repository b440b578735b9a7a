#include "SteadyPose.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Gauss-Newton: at most this many steps, each halved at most kMaxStepHalvings times when it
// does not lower the squared residual; converged when a step lowers it by less than this
// fraction.
constexpr int kMaxIterations = 20;
constexpr int kMaxStepHalvings = 12;
constexpr double kConvergedFraction = 1e-12;

// Most parameters of a refinement: rotation (3), centre (3), focal length (1).
constexpr int kMaxParams = 7;

// The process-noise scale doubles at most this many times (2^40) while the innovation is
// improbable; beyond that the prior has no say anyway.
constexpr int kMaxNoiseDoublings = 40;

using Matrix = double[kMaxParams][kMaxParams];

// A pose as rotation (row order, world to camera) and camera centre C (world), T = -R C.
struct CentredPose {
    double r[9];
    double c[3];
};

bool isFinite(const double* v, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(v[i])) {
            return false;
        }
    }
    return true;
}

CentredPose toCentred(const Rotation& rotation, const Translation& t) {
    CentredPose p;
    const double* r = &rotation.r1;
    for (int i = 0; i < 9; ++i) {
        p.r[i] = r[i];
    }
    // C = -R^T T.
    for (int j = 0; j < 3; ++j) {
        p.c[j] = -(r[j] * t.tx + r[3 + j] * t.ty + r[6 + j] * t.tz);
    }
    return p;
}

void fromCentred(const CentredPose& p, Rotation* rotation, Translation* t) {
    *rotation = {p.r[0], p.r[1], p.r[2], p.r[3], p.r[4], p.r[5], p.r[6], p.r[7], p.r[8]};
    t->tx = -(p.r[0] * p.c[0] + p.r[1] * p.c[1] + p.r[2] * p.c[2]);
    t->ty = -(p.r[3] * p.c[0] + p.r[4] * p.c[1] + p.r[5] * p.c[2]);
    t->tz = -(p.r[6] * p.c[0] + p.r[7] * p.c[1] + p.r[8] * p.c[2]);
}

void multiply3(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
}

// exp([w]x) by Rodrigues' formula, row order.
void rotationFromVector(const double* w, double* out) {
    const double theta2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double theta = std::sqrt(theta2);
    double a, b;
    if (theta < 1e-6) {
        a = 1.0 - theta2 / 6.0;
        b = 0.5 - theta2 / 24.0;
    } else {
        a = std::sin(theta) / theta;
        b = (1.0 - std::cos(theta)) / theta2;
    }
    const double k[9] = {0.0, -w[2], w[1], w[2], 0.0, -w[0], -w[1], w[0], 0.0};
    double k2[9];
    multiply3(k, k, k2);
    for (int i = 0; i < 9; ++i) {
        out[i] = (i % 4 == 0 ? 1.0 : 0.0) + a * k[i] + b * k2[i];
    }
}

// Rotation angle of a proper rotation, radians.
double rotationAngle(const double* r) {
    const double c = 0.5 * (r[0] + r[4] + r[8] - 1.0);
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

// w with exp([w]x) = r, for rotations of less than a half turn (the caller never passes more:
// larger steps are rejected before).
void vectorFromRotation(const double* r, double* w) {
    const double theta = rotationAngle(r);
    const double s = std::sin(theta);
    const double scale = theta < 1e-6 ? 0.5 : 0.5 * theta / s;
    w[0] = scale * (r[7] - r[5]);
    w[1] = scale * (r[2] - r[6]);
    w[2] = scale * (r[3] - r[1]);
}

// Angle between the rotations a and b, radians.
double angleBetween(const double* a, const double* b) {
    double trace = 0.0;
    for (int i = 0; i < 9; ++i) {
        trace += a[i] * b[i];
    }
    return std::acos(std::fmax(-1.0, std::fmin(1.0, 0.5 * (trace - 1.0))));
}

// Cholesky factor L (lower, in place) of the symmetric positive definite leading n x n block.
bool choleskyFactor(int n, Matrix a) {
    for (int j = 0; j < n; ++j) {
        double d = a[j][j];
        for (int k = 0; k < j; ++k) {
            d -= a[j][k] * a[j][k];
        }
        if (!(d > 0.0)) {
            return false;
        }
        a[j][j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k) {
                s -= a[i][k] * a[j][k];
            }
            a[i][j] = s / a[j][j];
        }
    }
    return true;
}

// Solves L L^T x = b in place.
void choleskySolve(int n, const Matrix l, double* b) {
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k) {
            b[i] -= l[i][k] * b[k];
        }
        b[i] /= l[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k) {
            b[i] -= l[k][i] * b[k];
        }
        b[i] /= l[i][i];
    }
}

// inverse = a^-1 for a symmetric positive definite a (leading n x n).
bool invertSymmetric(int n, const Matrix a, Matrix inverse) {
    Matrix l;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            l[i][j] = a[i][j];
        }
    }
    if (!choleskyFactor(n, l)) {
        return false;
    }
    for (int j = 0; j < n; ++j) {
        double column[kMaxParams] = {};
        column[j] = 1.0;
        choleskySolve(n, l, column);
        for (int i = 0; i < n; ++i) {
            inverse[i][j] = column[i];
        }
    }
    // Symmetric by construction up to rounding; keep it exactly so.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            const double m = 0.5 * (inverse[i][j] + inverse[j][i]);
            inverse[i][j] = m;
            inverse[j][i] = m;
        }
    }
    return true;
}

// Normal equations of the reprojection error at (pose, f) over (w, dC[, df]): jtj = J^T J,
// jtr = J^T r with r = measured - projected, *ssr the squared residual. False when a point
// is not in front of the camera.
bool normalEquations(const PlanarPoints& p, const CentredPose& pose, double f, int params,
                     Matrix jtj, double* jtr, double* ssr) {
    for (int i = 0; i < params; ++i) {
        jtr[i] = 0.0;
        for (int j = 0; j < params; ++j) {
            jtj[i][j] = 0.0;
        }
    }
    *ssr = 0.0;
    const double* r = pose.r;
    for (int k = 0; k < p.n; ++k) {
        const double dx = p.xw[k] - pose.c[0], dy = p.yw[k] - pose.c[1], dz = -pose.c[2];
        const double x = r[0] * dx + r[1] * dy + r[2] * dz;
        const double y = r[3] * dx + r[4] * dy + r[5] * dz;
        const double z = r[6] * dx + r[7] * dy + r[8] * dz;
        if (!(z > 0.0)) {
            return false;
        }
        const double iz = 1.0 / z;
        const double u = f * x * iz, v = f * y * iz;
        const double ru = p.xd[k] - u, rv = p.yd[k] - v;
        *ssr += ru * ru + rv * rv;
        // d(u, v)/d(x, y, z), then through d(x, y, z)/dw = -[x]x and d(x, y, z)/dC = -R.
        const double du[3] = {f * iz, 0.0, -u * iz};
        const double dv[3] = {0.0, f * iz, -v * iz};
        const double dw[3][3] = {{0.0, z, -y}, {-z, 0.0, x}, {y, -x, 0.0}};
        double ju[kMaxParams], jv[kMaxParams];
        for (int j = 0; j < 3; ++j) {
            ju[j] = du[0] * dw[0][j] + du[1] * dw[1][j] + du[2] * dw[2][j];
            jv[j] = dv[0] * dw[0][j] + dv[1] * dw[1][j] + dv[2] * dw[2][j];
            ju[3 + j] = -(du[0] * r[j] + du[1] * r[3 + j] + du[2] * r[6 + j]);
            jv[3 + j] = -(dv[0] * r[j] + dv[1] * r[3 + j] + dv[2] * r[6 + j]);
        }
        ju[6] = x * iz;
        jv[6] = y * iz;
        for (int i = 0; i < params; ++i) {
            jtr[i] += ju[i] * ru + jv[i] * rv;
            for (int j = 0; j <= i; ++j) {
                jtj[i][j] += ju[i] * ju[j] + jv[i] * jv[j];
            }
        }
    }
    for (int i = 0; i < params; ++i) {
        for (int j = i + 1; j < params; ++j) {
            jtj[i][j] = jtj[j][i];
        }
    }
    return true;
}

CentredPose stepped(const CentredPose& pose, const double* delta, double scale) {
    const double w[3] = {scale * delta[0], scale * delta[1], scale * delta[2]};
    double turn[9];
    rotationFromVector(w, turn);
    CentredPose next;
    multiply3(turn, pose.r, next.r);
    for (int j = 0; j < 3; ++j) {
        next.c[j] = pose.c[j] + scale * delta[3 + j];
    }
    return next;
}

// Gauss-Newton with step halving. On success *pose, *f hold the minimum, jtj its normal
// matrix and *ssr its squared residual.
bool refine(const PlanarPoints& p, bool refineFocal, CentredPose* pose, double* f, Matrix jtj,
            double* ssr) {
    const int params = refineFocal ? 7 : 6;
    double jtr[kMaxParams];
    CentredPose current = *pose;
    double currentF = *f;
    if (!normalEquations(p, current, currentF, params, jtj, jtr, ssr)) {
        return false;
    }
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        Matrix l;
        for (int i = 0; i < params; ++i) {
            for (int j = 0; j < params; ++j) {
                l[i][j] = jtj[i][j];
            }
        }
        if (!choleskyFactor(params, l)) {
            return false;
        }
        double delta[kMaxParams];
        for (int i = 0; i < params; ++i) {
            delta[i] = jtr[i];
        }
        choleskySolve(params, l, delta);
        bool improved = false;
        double previous = *ssr;
        double scale = 1.0;
        for (int halving = 0; halving <= kMaxStepHalvings; ++halving, scale *= 0.5) {
            const CentredPose trial = stepped(current, delta, scale);
            const double trialF = refineFocal ? currentF + scale * delta[6] : currentF;
            Matrix trialJtj;
            double trialJtr[kMaxParams];
            double trialSsr;
            if (trialF > 0.0 &&
                normalEquations(p, trial, trialF, params, trialJtj, trialJtr, &trialSsr) &&
                trialSsr <= previous) {
                current = trial;
                currentF = trialF;
                for (int i = 0; i < params; ++i) {
                    jtr[i] = trialJtr[i];
                    for (int j = 0; j < params; ++j) {
                        jtj[i][j] = trialJtj[i][j];
                    }
                }
                *ssr = trialSsr;
                improved = true;
                break;
            }
        }
        if (!improved || previous - *ssr <= kConvergedFraction * previous) {
            break;
        }
    }
    if (!isFinite(current.r, 9) || !isFinite(current.c, 3) || !std::isfinite(currentF) ||
        !std::isfinite(*ssr)) {
        return false;
    }
    *pose = current;
    *f = currentF;
    return true;
}

bool validPoints(const PlanarPoints& p, int minimum, int maximum) {
    return p.n >= minimum && p.n <= maximum && p.xw && p.yw && p.xd && p.yd;
}

bool validEstimate(const CameraEstimate& c) {
    return std::isfinite(c.f) && c.f > 0.0 && isFinite(&c.r.r1, 9) && isFinite(&c.t.tx, 3);
}

// Angle between the board normal and the optical axis, radians.
double boardTilt(const Rotation& r) {
    return std::acos(std::fmin(1.0, std::fabs(r.r9)));
}

}  // namespace

int refineCamera(const PlanarPoints& points, bool refineFocal, CameraEstimate* cam, double* rms,
                 double* focalSigmaUnit) {
    if (!validPoints(points, 4, kMaxSteadyPoints) || !validEstimate(*cam)) {
        return 0;
    }
    CentredPose pose = toCentred(cam->r, cam->t);
    double f = cam->f;
    Matrix jtj;
    double ssr;
    if (!refine(points, refineFocal, &pose, &f, jtj, &ssr)) {
        return 0;
    }
    double sigmaUnit = 0.0;
    if (focalSigmaUnit) {
        if (refineFocal) {
            Matrix covariance;
            if (!invertSymmetric(7, jtj, covariance)) {
                return 0;
            }
            sigmaUnit = std::sqrt(covariance[6][6]);
        }
        *focalSigmaUnit = sigmaUnit;
    }
    cam->f = f;
    fromCentred(pose, &cam->r, &cam->t);
    *rms = std::sqrt(ssr / points.n);
    return 1;
}

namespace {

// Combined focal length of the window (see the header). Returns true when the window meets the
// settling test; *f and *sigma are written either way when there is at least one sample.
bool combineFocal(const SteadyPose& s, double* f, double* sigma) {
    const int count = s.focalCount;
    if (count == 0) {
        return false;
    }
    // Weighted median: samples sorted by value, the first whose cumulative weight reaches half.
    int order[kFocalWindow];
    for (int i = 0; i < count; ++i) {
        order[i] = i;
    }
    for (int i = 1; i < count; ++i) {
        const int key = order[i];
        int j = i - 1;
        while (j >= 0 && s.focalSamples[order[j]] > s.focalSamples[key]) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = key;
    }
    // The weights use relative deviations: an absolute one grows with the sample's own f, which
    // would favour the samples that came out short.
    double total = 0.0;
    for (int i = 0; i < count; ++i) {
        total += 1.0 / (s.focalSigmas[i] * s.focalSigmas[i]);
    }
    double median = s.focalSamples[order[count - 1]];
    double running = 0.0;
    for (int i = 0; i < count; ++i) {
        const int k = order[i];
        running += 1.0 / (s.focalSigmas[k] * s.focalSigmas[k]);
        if (running >= 0.5 * total) {
            median = s.focalSamples[k];
            break;
        }
    }
    double sumW = 0.0, sumWf = 0.0;
    int inliers = 0;
    bool isInlier[kFocalWindow];
    double deviation[kFocalWindow];
    for (int i = 0; i < count; ++i) {
        deviation[i] = s.focalSigmas[i] * median;
        const double limit =
            std::fmax(kFocalInlierSigmas * deviation[i], kFocalInlierFloor * median);
        isInlier[i] = std::fabs(s.focalSamples[i] - median) <= limit;
        if (isInlier[i]) {
            const double w = 1.0 / (deviation[i] * deviation[i]);
            sumW += w;
            sumWf += w * s.focalSamples[i];
            ++inliers;
        }
    }
    const double mean = sumWf / sumW;
    double chi2 = 0.0;
    for (int i = 0; i < count; ++i) {
        if (isInlier[i]) {
            const double e = (s.focalSamples[i] - mean) / deviation[i];
            chi2 += e * e;
        }
    }
    double spread = 1.0 / std::sqrt(sumW);
    if (inliers > 1) {
        spread *= std::fmax(1.0, std::sqrt(chi2 / (inliers - 1)));
    }
    *f = mean;
    *sigma = spread;
    return inliers >= kMinFocalSamples && inliers >= kMinFocalInlierShare * count &&
           spread <= kSettledFocalSpread * mean;
}

void addFocalSample(SteadyPose& s, double f, double sigma) {
    s.focalSamples[s.focalNext] = f;
    s.focalSigmas[s.focalNext] = sigma / f;
    s.focalNext = (s.focalNext + 1) % kFocalWindow;
    if (s.focalCount < kFocalWindow) {
        ++s.focalCount;
    }
    double combined, spread;
    if (combineFocal(s, &combined, &spread)) {
        s.focalLength = combined;
        s.focalSigma = spread;
        s.settled = true;
    }
}

}  // namespace

int SteadyPose::update(const PlanarPoints& measured, const PlanarPoints& grid,
                       const CameraEstimate* perFrame, CameraEstimate* out) {
    const bool usablePerFrame = perFrame && validEstimate(*perFrame);

    // 1-2. A focal sample from a well-conditioned frame.
    bool haveSample = false;
    double sampleF = 0.0, sampleSigma = 0.0, sampleSsr = 0.0, sampleNoise = 0.0;
    if (usablePerFrame && validPoints(measured, 6, kMaxSteadyPoints) &&
        boardTilt(perFrame->r) >= kMinFocalTiltDeg * kDegree) {
        CameraEstimate cam = *perFrame;
        double rms, sigmaUnit;
        if (refineCamera(measured, true, &cam, &rms, &sigmaUnit)) {
            const int dof = 2 * measured.n - 7;
            const double noise =
                std::fmax(std::sqrt(rms * rms * measured.n / dof), kMinCornerNoisePx);
            sampleF = cam.f;
            sampleSsr = rms * rms * measured.n;
            sampleNoise = noise;
            sampleSigma = noise * sigmaUnit;
            haveSample = rms <= kMaxFocalResidualPx && sampleSigma <= kMaxFocalSampleSpread * cam.f;
        }
    }

    // 3. Not settled: the frame's own calibration stands.
    if (!settled) {
        if (haveSample) {
            addFocalSample(*this, sampleF, sampleSigma);
        }
        if (!settled) {
            if (usablePerFrame) {
                *out = *perFrame;
                lastVerdict = SteadyVerdict::PerFrame;
                return 1;
            }
            lastVerdict = SteadyVerdict::Failed;
            return 0;
        }
        haveSample = false;  // already in the window; it helped settle F
    }

    bool focalDisagrees = false;
    if (haveSample) {
        const double deviation = std::fabs(sampleF - focalLength);
        const double limit = std::fmax(
            kFocalOutlierSigmas * std::sqrt(sampleSigma * sampleSigma + focalSigma * focalSigma),
            kFocalOutlierFraction * focalLength);
        focalDisagrees = deviation > limit;
        addFocalSample(*this, sampleF, sampleSigma);
    }

    // 4. Pose for the combined focal length.
    if (!validPoints(measured, 6, kMaxSteadyPoints) ||
        !validPoints(grid, 6, kMaxCalibrationPoints)) {
        ++framesSincePose;
        lastVerdict = SteadyVerdict::Failed;
        return 0;
    }
    const double f = focalLength;
    CameraEstimate start{f, {}, {}};
    if (!computePose(grid.n, grid.xw, grid.yw, grid.xd, grid.yd, f, &start.t, &start.r)) {
        if (usablePerFrame) {
            start.r = perFrame->r;
            start.t = perFrame->t;
        } else if (hasPose) {
            CentredPose previous;
            for (int i = 0; i < 9; ++i) {
                previous.r[i] = (&rotation.r1)[i];
            }
            for (int j = 0; j < 3; ++j) {
                previous.c[j] = centre[j];
            }
            fromCentred(previous, &start.r, &start.t);
        } else {
            ++framesSincePose;
            lastVerdict = SteadyVerdict::Failed;
            return 0;
        }
    }

    // The board centre of the measured points, for the jump test.
    double boardCentre[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < measured.n; ++k) {
        boardCentre[0] += measured.xw[k];
        boardCentre[1] += measured.yw[k];
    }
    boardCentre[0] /= measured.n;
    boardCentre[1] /= measured.n;

    CentredPose measuredPose = toCentred(start.r, start.t);
    Matrix jtj;
    double ssr;
    double fixedF = f;
    if (!refine(measured, false, &measuredPose, &fixedF, jtj, &ssr)) {
        ++framesSincePose;
        lastVerdict = SteadyVerdict::Failed;
        return 0;
    }
    // A sample far from F condemns the frame only when F also fits its corners clearly worse
    // than the frame's own f does: a sample from a false minimum of the refinement (near the
    // tilt limit) fits no better than F, and the frame is sound.
    const bool focalOutlier =
        focalDisagrees && ssr - sampleSsr > kFocalOutlierChi2 * sampleNoise * sampleNoise;
    const double rms = std::sqrt(ssr / measured.n);

    // 5. Rejection.
    bool jump = false;
    const bool recent = hasPose && framesSincePose <= kMaxJumpGapFrames;
    const int elapsed = framesSincePose + 1;
    if (recent) {
        const double turn = angleBetween(measuredPose.r, &rotation.r1);
        const double dx = measuredPose.c[0] - centre[0], dy = measuredPose.c[1] - centre[1],
                     dz = measuredPose.c[2] - centre[2];
        const double move = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double bx = boardCentre[0] - centre[0], by = boardCentre[1] - centre[1],
                     bz = -centre[2];
        const double distance = std::sqrt(bx * bx + by * by + bz * bz);
        jump = turn > kMaxRotationStepDeg * kDegree * elapsed ||
               move > kMaxCentreStepFraction * distance * elapsed;
    }
    // A lens with some distortion leaves every frame a residual of its own; only a frame well
    // above what this source usually leaves counts as wrong.
    const bool badFit =
        rms > kMaxResidualPx && (typicalResidual <= 0.0 || rms > kResidualRatio * typicalResidual);
    const bool dropJump = jump && rejectStreak < kMaxRejectStreak;
    if (badFit || focalOutlier || dropJump) {
        if (dropJump) {
            ++rejectStreak;
        }
        ++framesSincePose;
        lastVerdict = SteadyVerdict::Rejected;
        return 0;
    }
    const bool restart = jump;  // accepted only because the streak ran out: start afresh

    // 6. Smoothing.
    const int dof = 2 * measured.n - 6;
    const double noise = std::fmax(std::sqrt(ssr / dof), kMinCornerNoisePx);
    Matrix information;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            information[i][j] = jtj[i][j] / (noise * noise);
        }
    }
    CentredPose result = measuredPose;
    Matrix resultCovariance;
    bool filtered = false;
    if (smoothing && hasPose && !restart && framesSincePose <= kMaxFilterGapFrames) {
        // The previous pose as a prior, expressed as an increment from this frame's pose.
        double relative[9], measuredT[9];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                measuredT[3 * i + j] = measuredPose.r[3 * j + i];
            }
        }
        multiply3(&rotation.r1, measuredT, relative);
        double d[6];
        vectorFromRotation(relative, d);
        for (int j = 0; j < 3; ++j) {
            d[3 + j] = centre[j] - measuredPose.c[j];
        }
        Matrix measurementCovariance;
        if (invertSymmetric(6, information, measurementCovariance)) {
            const double qr = kRotationNoiseDeg * kDegree, qc = kCentreNoise;
            const double q[6] = {qr * qr, qr * qr, qr * qr, qc * qc, qc * qc, qc * qc};
            Matrix predicted;
            bool ok = false;
            double scale = 1.0;
            for (int doubling = 0; doubling <= kMaxNoiseDoublings; ++doubling, scale *= 2.0) {
                Matrix innovation, innovationInverse;
                for (int i = 0; i < 6; ++i) {
                    for (int j = 0; j < 6; ++j) {
                        predicted[i][j] = covariance[i][j];
                    }
                    predicted[i][i] += scale * elapsed * q[i];
                    for (int j = 0; j < 6; ++j) {
                        innovation[i][j] = predicted[i][j] + measurementCovariance[i][j];
                    }
                }
                if (!invertSymmetric(6, innovation, innovationInverse)) {
                    break;
                }
                double nis = 0.0;
                for (int i = 0; i < 6; ++i) {
                    for (int j = 0; j < 6; ++j) {
                        nis += d[i] * innovationInverse[i][j] * d[j];
                    }
                }
                if (nis <= kInnovationLimit) {
                    ok = true;
                    break;
                }
            }
            Matrix priorInformation;
            if (ok && invertSymmetric(6, predicted, priorInformation)) {
                Matrix combined;
                double rhs[6];
                for (int i = 0; i < 6; ++i) {
                    rhs[i] = 0.0;
                    for (int j = 0; j < 6; ++j) {
                        combined[i][j] = information[i][j] + priorInformation[i][j];
                        rhs[i] += priorInformation[i][j] * d[j];
                    }
                }
                if (invertSymmetric(6, combined, resultCovariance)) {
                    double delta[6];
                    for (int i = 0; i < 6; ++i) {
                        delta[i] = 0.0;
                        for (int j = 0; j < 6; ++j) {
                            delta[i] += resultCovariance[i][j] * rhs[j];
                        }
                    }
                    result = stepped(measuredPose, delta, 1.0);
                    filtered = true;
                }
            }
        }
    }
    if (!filtered && !invertSymmetric(6, information, resultCovariance)) {
        ++framesSincePose;
        lastVerdict = SteadyVerdict::Failed;
        return 0;
    }

    hasPose = true;
    fromCentred(result, &rotation, &out->t);
    out->r = rotation;
    out->f = f;
    for (int j = 0; j < 3; ++j) {
        centre[j] = result.c[j];
    }
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            covariance[i][j] = resultCovariance[i][j];
        }
    }
    framesSincePose = 0;
    rejectStreak = 0;
    typicalResidual = typicalResidual <= 0.0
                          ? rms
                          : typicalResidual + kResidualAveraging * (rms - typicalResidual);
    lastVerdict = SteadyVerdict::Steady;
    return 1;
}
