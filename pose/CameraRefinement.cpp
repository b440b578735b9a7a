/*
 * Refines a camera pose, and optionally its focal length, by Gauss-Newton with step halving.
 * refineCamera converts the solver's (R, T) to the centred form, runs refinePose, and converts
 * back only on success. refinePose repeatedly solves the normal equations from
 * reprojectionNormalEquations by Cholesky. It tries each step at scales 1, 1/2, 1/4 and so on, and
 * keeps the first trial that does not raise the squared residual. The matrix it leaves in jtj
 * belongs to the accepted pose, so refineCamera can invert it to get the spread of f.
 */
#include "CameraRefinement.h"

#include <cmath>

CentredPose toCentred(const Rotation& rotation, const Translation& t) {
    CentredPose p;
    // Reads the nine Rotation fields as one array starting at r1, relying on their being
    // consecutive doubles.
    const double* r = &rotation.r1;
    for (int i = 0; i < 9; ++i) {
        p.r[i] = r[i];
    }
    // C = -R^T T.
    for (int j = 0; j < 3; ++j) {
        // Column j of R is r[j], r[3 + j], r[6 + j], so this sums (R^T T)_j.
        p.c[j] = -(r[j] * t.tx + r[3 + j] * t.ty + r[6 + j] * t.tz);
    }
    return p;
}

void fromCentred(const CentredPose& p, Rotation* rotation, Translation* t) {
    *rotation = {p.r[0], p.r[1], p.r[2], p.r[3], p.r[4], p.r[5], p.r[6], p.r[7], p.r[8]};
    // T = -R C, the inverse of toCentred.
    t->tx = -(p.r[0] * p.c[0] + p.r[1] * p.c[1] + p.r[2] * p.c[2]);
    t->ty = -(p.r[3] * p.c[0] + p.r[4] * p.c[1] + p.r[5] * p.c[2]);
    t->tz = -(p.r[6] * p.c[0] + p.r[7] * p.c[1] + p.r[8] * p.c[2]);
}

CentredPose stepPose(const CentredPose& pose, const double* delta, double scale) {
    const double w[3] = {scale * delta[0], scale * delta[1], scale * delta[2]};
    double turn[9];
    // The turn multiplies R from the left, so w is about the camera's axes; the centre moves
    // linearly.
    rotationFromVector(w, turn);
    CentredPose next;
    multiply3(turn, pose.r, next.r);
    for (int j = 0; j < 3; ++j) {
        next.c[j] = pose.c[j] + scale * delta[3 + j];
    }
    return next;
}

namespace {

// The sums of reprojectionNormalEquations for a number of parameters known to the compiler, in
// local storage and with the loops over the parameters unrolled: about 30 % fewer instructions
// per point than loops over a run-time count writing through the caller's pointers. Each sum adds
// the same terms in the same order either way.
template <int params>
bool accumulateNormalEquations(const PlanarPoints& p, const CentredPose& pose, double f, Matrix jtj,
                               double* jtr, double* ssr) {
    double lower[params][params] = {};
    double gradient[params] = {};
    double squares = 0.0;
    const double* r = pose.r;
    for (int k = 0; k < p.n; ++k) {
        // The world points lie on z = 0, so their z offset from the centre is just -C.z.
        const double dx = p.xw[k] - pose.c[0], dy = p.yw[k] - pose.c[1], dz = -pose.c[2];
        const double x = r[0] * dx + r[1] * dy + r[2] * dz;
        const double y = r[3] * dx + r[4] * dy + r[5] * dz;
        const double z = r[6] * dx + r[7] * dy + r[8] * dz;
        // Written as a negation so that a NaN depth fails too.
        if (!(z > 0.0)) {
            return false;
        }
        const double iz = 1.0 / z;
        const double u = f * x * iz, v = f * y * iz;
        const double ru = p.xd[k] - u, rv = p.yd[k] - v;
        squares += ru * ru + rv * rv;
        // d(u, v)/d(x, y, z), then through d(x, y, z)/dw = -[x]x and d(x, y, z)/dC = -R.
        const double du[3] = {f * iz, 0.0, -u * iz};
        const double dv[3] = {0.0, f * iz, -v * iz};
        // The rows are -[x]x for the camera point (x, y, z): the change of R (X - C) when R is
        // turned by a small w.
        const double dw[3][3] = {{0.0, z, -y}, {-z, 0.0, x}, {y, -x, 0.0}};
        double ju[kMaxParams], jv[kMaxParams];
        for (int j = 0; j < 3; ++j) {
            ju[j] = du[0] * dw[0][j] + du[1] * dw[1][j] + du[2] * dw[2][j];
            jv[j] = dv[0] * dw[0][j] + dv[1] * dw[1][j] + dv[2] * dw[2][j];
            ju[3 + j] = -(du[0] * r[j] + du[1] * r[3 + j] + du[2] * r[6 + j]);
            jv[3 + j] = -(dv[0] * r[j] + dv[1] * r[3 + j] + dv[2] * r[6 + j]);
        }
        // Derivative of the projection with respect to f, used only when params is 7.
        ju[6] = x * iz;
        jv[6] = y * iz;
#pragma GCC unroll 7
        for (int i = 0; i < params; ++i) {
            gradient[i] += ju[i] * ru + jv[i] * rv;
#pragma GCC unroll 7
            for (int j = 0; j <= i; ++j) {
                lower[i][j] += ju[i] * ju[j] + jv[i] * jv[j];
            }
        }
    }
    // Only the lower triangle was summed; it is mirrored so that jtj is full for the Cholesky
    // factorisation and the inverse.
    for (int i = 0; i < params; ++i) {
        jtr[i] = gradient[i];
        for (int j = 0; j <= i; ++j) {
            jtj[i][j] = lower[i][j];
            jtj[j][i] = lower[i][j];
        }
    }
    *ssr = squares;
    return true;
}

}  // namespace

bool reprojectionNormalEquations(const PlanarPoints& p, const CentredPose& pose, double f,
                                 int params, Matrix jtj, double* jtr, double* ssr) {
    // Any params other than 7 is treated as 6.
    return params == 7 ? accumulateNormalEquations<7>(p, pose, f, jtj, jtr, ssr)
                       : accumulateNormalEquations<6>(p, pose, f, jtj, jtr, ssr);
}

bool refinePose(const PlanarPoints& p, bool refineFocal, CentredPose* pose, double* f, Matrix jtj,
                double* ssr, const RefinementOptions& options) {
    const int params = refineFocal ? 7 : 6;
    double jtr[kMaxParams];
    CentredPose current = *pose;
    double currentF = *f;
    if (!reprojectionNormalEquations(p, current, currentF, params, jtj, jtr, ssr)) {
        return false;
    }
    for (int iteration = 0; iteration < options.maxIterations; ++iteration) {
        // Cholesky works on a copy, so jtj stays the normal matrix of the current pose, which the
        // caller reads on success.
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
        // With the default 12 halvings the trials run at scales 1, 1/2 ... 1/4096, thirteen in
        // all.
        for (int halving = 0; halving <= options.maxStepHalvings; ++halving, scale *= 0.5) {
            const CentredPose trial = stepPose(current, delta, scale);
            const double trialF = refineFocal ? currentF + scale * delta[6] : currentF;
            Matrix trialJtj;
            double trialJtr[kMaxParams];
            double trialSsr;
            // A trial that is not worse is taken, and an equal sum counts; a non-positive focal
            // length or a point behind the camera just moves on to the next halving.
            if (trialF > 0.0 &&
                reprojectionNormalEquations(p, trial, trialF, params, trialJtj, trialJtr,
                                            &trialSsr) &&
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
        // Stops when no scale helped, or when the drop is at most convergedFraction of the old
        // sum: from 4.0 with the default 1e-12, a drop of 3e-12 ends the loop. Neither case is a
        // failure.
        if (!improved || previous - *ssr <= options.convergedFraction * previous) {
            break;
        }
    }
    // Checked once at the end; on false, *pose and *f keep their start values.
    if (!allFinite(current.r, 9) || !allFinite(current.c, 3) || !std::isfinite(currentF) ||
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
    return std::isfinite(c.f) && c.f > 0.0 && allFinite(&c.r.r1, 9) && allFinite(&c.t.tx, 3);
}

int refineCamera(const PlanarPoints& points, bool refineFocal, CameraEstimate* cam, double* rms,
                 double* focalSigmaUnit) {
    if (!validPoints(points, 4, kMaxRefinementPoints) || !validEstimate(*cam)) {
        return 0;
    }
    CentredPose pose = toCentred(cam->r, cam->t);
    double f = cam->f;
    Matrix jtj;
    double ssr;
    if (!refinePose(points, refineFocal, &pose, &f, jtj, &ssr)) {
        return 0;
    }
    double sigmaUnit = 0.0;
    if (focalSigmaUnit) {
        if (refineFocal) {
            Matrix covariance;
            // With unit noise per coordinate the covariance is (J^T J)^-1, and element [6][6] is
            // the variance of f.
            if (!invertSymmetric(7, jtj, covariance)) {
                return 0;
            }
            sigmaUnit = std::sqrt(covariance[6][6]);
        }
        *focalSigmaUnit = sigmaUnit;
    }
    // Written only now, so every 0 return leaves *cam as it was.
    cam->f = f;
    fromCentred(pose, &cam->r, &cam->t);
    *rms = std::sqrt(ssr / points.n);
    return 1;
}
