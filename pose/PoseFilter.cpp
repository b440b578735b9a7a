/*
 * One Kalman step that blends the previous pose into the measured one. The difference d between
 * the two poses is written as an increment from the measured pose. Process noise is doubled until
 * d is plausible under the predicted covariance plus the measurement covariance. The
 * information-weighted mean of the measurement (at increment zero) and the prediction (at d) is
 * then applied to the measured pose by stepPose. Every covariance goes through invertSymmetric, so
 * one that is not positive definite ends the update with false.
 */
#include "PoseFilter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

}  // namespace

bool filterPose(const CentredPose& previous, const Matrix previousCovariance, int elapsed,
                const CentredPose& measured, const Matrix information, const FilterOptions& options,
                CentredPose* result, Matrix resultCovariance) {
    // The previous pose as an increment from the measured one.
    double relative[9], measuredT[9];
    // The transpose of the measured rotation is its inverse, so relative is R_previous
    // R_measured^T.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            measuredT[3 * i + j] = measured.r[3 * j + i];
        }
    }
    multiply3(previous.r, measuredT, relative);
    double d[6];
    vectorFromRotation(relative, d);
    for (int j = 0; j < 3; ++j) {
        d[3 + j] = previous.c[j] - measured.c[j];
    }
    Matrix measurementCovariance;
    if (!invertSymmetric(6, information, measurementCovariance)) {
        return false;
    }
    const double qr = options.rotationNoiseDeg * kDegree, qc = options.centreNoise;
    const double q[6] = {qr * qr, qr * qr, qr * qr, qc * qc, qc * qc, qc * qc};
    Matrix predicted;
    bool plausible = false;
    double scale = 1.0;
    // The scales tried are 1, 2, 4, ... up to 2^maxNoiseDoublings, which is maxNoiseDoublings + 1
    // tries; for example, elapsed 3 at scale 4 adds 12 q[i] to each diagonal entry.
    for (int doubling = 0; doubling <= options.maxNoiseDoublings; ++doubling, scale *= 2.0) {
        Matrix innovation, innovationInverse;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                predicted[i][j] = previousCovariance[i][j];
            }
            predicted[i][i] += scale * elapsed * q[i];
            for (int j = 0; j < 6; ++j) {
                innovation[i][j] = predicted[i][j] + measurementCovariance[i][j];
            }
        }
        if (!invertSymmetric(6, innovation, innovationInverse)) {
            // Breaking here leaves plausible false, so the function returns false below.
            break;
        }
        double nis = 0.0;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                nis += d[i] * innovationInverse[i][j] * d[j];
            }
        }
        if (nis <= options.innovationLimit) {
            plausible = true;
            break;
        }
    }
    Matrix priorInformation;
    // predicted still holds the covariance of the scale that passed the test, so the prior is the
    // widened one.
    if (!plausible || !invertSymmetric(6, predicted, priorInformation)) {
        return false;
    }
    Matrix combined;
    double rhs[6];
    for (int i = 0; i < 6; ++i) {
        rhs[i] = 0.0;
        for (int j = 0; j < 6; ++j) {
            // This minimises the sum of the measurement's quadratic form about zero and the
            // prior's about d, giving delta = combined^-1 priorInformation d. Example: equal
            // information matrices give delta = d / 2, halfway to the previous pose.
            combined[i][j] = information[i][j] + priorInformation[i][j];
            rhs[i] += priorInformation[i][j] * d[j];
        }
    }
    if (!invertSymmetric(6, combined, resultCovariance)) {
        return false;
    }
    double delta[6];
    for (int i = 0; i < 6; ++i) {
        delta[i] = 0.0;
        for (int j = 0; j < 6; ++j) {
            delta[i] += resultCovariance[i][j] * rhs[j];
        }
    }
    *result = stepPose(measured, delta, 1.0);
    return true;
}
