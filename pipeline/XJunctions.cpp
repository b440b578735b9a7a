/*
 * Finds X-shaped junctions in an 8-bit gray level. ringResponse scores every interior pixel from
 * 16 samples on a ring around it. findXJunctions keeps the local maxima of that score above a
 * fixed floor that also pass a contrast test from ringContrast, then cuts the list to the
 * kMaxXJunctions strongest. The ring's offsets are computed once and shared by both passes.
 */
#include "XJunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

namespace {

// Ring of 16 samples at kXJunctionRadius pixels of the level.
const int kRingSamples = 16;
// Least contrast of a junction: mean absolute deviation of the ring, in grey levels.
const float kMinJunctionContrast = 5.0f;
// Least response relative to an ideal junction of the same contrast (whose response is
// 16 times its contrast).
const float kMinJunctionRatio = 0.25f;

// Integer offsets of sample k, at angle k times 22.5 degrees; sample k + 8 is opposite sample k.
struct RingOffsets {
    int dx[kRingSamples];
    int dy[kRingSamples];
};

const RingOffsets& ring() {
    static const RingOffsets offsets = [] {
        RingOffsets o{};
        for (int k = 0; k < kRingSamples; ++k) {
            const double a = k * CV_PI * 2.0 / kRingSamples;
            // Rounded to whole pixels, so the ring is only roughly circular.
            o.dx[k] = cvRound(kXJunctionRadius * std::cos(a));
            o.dy[k] = cvRound(kXJunctionRadius * std::sin(a));
        }
        return o;
    }();
    return offsets;
}

// Ring response of every pixel at least kXJunctionRadius from the border (0 elsewhere):
//   R = sum_{n<4} |(I_n + I_n+8) - (I_n+4 + I_n+12)|   opposite pairs against the pairs a
//                                                        quarter turn on: large at a junction
//     - sum_{n<8} |I_n - I_n+8|                         opposite samples differ on an edge
//     - |sum_n I_n - 4 (left + right + up + down)|      ring mean against the centre's
void ringResponse(const cv::Mat& src, cv::Mat& dst) {
    dst.create(src.size(), CV_16S);
    dst.setTo(cv::Scalar::all(0));
    const int r = kXJunctionRadius;
    // Too small for any ring to fit: the response stays all zero.
    if (src.rows <= 2 * r || src.cols <= 2 * r) {
        return;
    }
    const RingOffsets& o = ring();
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(src.step);
    std::ptrdiff_t off[kRingSamples];
    for (int k = 0; k < kRingSamples; ++k) {
        // Each sample becomes one byte offset from the centre pointer, using the row stride.
        off[k] = o.dy[k] * step + o.dx[k];
    }
    for (int y = r; y < src.rows - r; ++y) {
        const std::uint8_t* row = src.ptr<std::uint8_t>(y);
        std::int16_t* out = dst.ptr<std::int16_t>(y);
        int x = r;
#if CV_SIMD128
        // Eight pixels per step in 16-bit lanes. A pair is at most 510, and both the ring total
        // and four times the neighbour sum are at most 4080, so no lane overflows and the result
        // matches the scalar loop.
        for (; x + 8 <= src.cols - r; x += 8) {
            const std::uint8_t* c = row + x;
            cv::v_int16x8 s[kRingSamples];
            for (int k = 0; k < kRingSamples; ++k) {
                s[k] = cv::v_reinterpret_as_s16(cv::v_load_expand(c + off[k]));
            }
            cv::v_int16x8 pair[8];
            for (int n = 0; n < 8; ++n) {
                pair[n] = s[n] + s[n + 8];
            }
            cv::v_int16x8 sum = cv::v_reinterpret_as_s16(cv::v_absdiff(pair[0], pair[4]));
            for (int n = 1; n < 4; ++n) {
                sum += cv::v_reinterpret_as_s16(cv::v_absdiff(pair[n], pair[n + 4]));
            }
            cv::v_int16x8 diff = cv::v_reinterpret_as_s16(cv::v_absdiff(s[0], s[8]));
            for (int n = 1; n < 8; ++n) {
                diff += cv::v_reinterpret_as_s16(cv::v_absdiff(s[n], s[n + 8]));
            }
            cv::v_int16x8 total = pair[0];
            for (int n = 1; n < 8; ++n) {
                total += pair[n];
            }
            // The four direct neighbours; times 4 they weigh as much as the 16 ring samples.
            const cv::v_int16x8 centre = cv::v_reinterpret_as_s16(cv::v_load_expand(c - 1)) +
                                         cv::v_reinterpret_as_s16(cv::v_load_expand(c + 1)) +
                                         cv::v_reinterpret_as_s16(cv::v_load_expand(c - step)) +
                                         cv::v_reinterpret_as_s16(cv::v_load_expand(c + step));
            const cv::v_int16x8 mean = cv::v_reinterpret_as_s16(cv::v_absdiff(total, centre << 2));
            cv::v_store(out + x, sum - diff - mean);
        }
#endif
        // Remaining columns, and all of them when SIMD is absent.
        for (; x < src.cols - r; ++x) {
            const std::uint8_t* c = row + x;
            int s[kRingSamples];
            int total = 0;
            for (int k = 0; k < kRingSamples; ++k) {
                s[k] = c[off[k]];
                total += s[k];
            }
            int sum = 0;
            for (int n = 0; n < 4; ++n) {
                sum += std::abs(s[n] + s[n + 8] - s[n + 4] - s[n + 12]);
            }
            int diff = 0;
            for (int n = 0; n < 8; ++n) {
                diff += std::abs(s[n] - s[n + 8]);
            }
            const int centre = c[-1] + c[1] + c[-step] + c[step];
            out[x] = static_cast<std::int16_t>(sum - diff - std::abs(total - 4 * centre));
        }
    }
}

// Mean absolute deviation of the ring around (x, y) from its mean.
float ringContrast(const cv::Mat& src, int x, int y) {
    const RingOffsets& o = ring();
    int s[kRingSamples];
    int total = 0;
    for (int k = 0; k < kRingSamples; ++k) {
        s[k] = src.at<std::uint8_t>(y + o.dy[k], x + o.dx[k]);
        total += s[k];
    }
    int dev = 0;
    for (int k = 0; k < kRingSamples; ++k) {
        dev += std::abs(kRingSamples * s[k] - total);
    }
    // dev is 16 times the sum of absolute deviations, so dividing by 256 gives the mean. A ring
    // half 0 and half 255 has total 2040, each term 2040, and dev 32640, giving 127.5.
    return static_cast<float>(dev) / (kRingSamples * kRingSamples);
}

}  // namespace

void findXJunctions(const cv::Mat& level, cv::Mat& response, std::vector<XJunction>& junctions) {
    ringResponse(level, response);
    junctions.clear();
    const int r = kXJunctionRadius;
    // The floor for any contrast: 0.25 * 16 * 5 = 20.
    const int minResponse =
        static_cast<int>(kMinJunctionRatio * kRingSamples * kMinJunctionContrast);
    for (int y = r; y < level.rows - r; ++y) {
        const std::int16_t* row = response.ptr<std::int16_t>(y);
        for (int x = r; x < level.cols - r; ++x) {
            const int v = row[x];
            if (v < minResponse) {
                continue;
            }
            // Local maximum over the ring's square; of equal values the first in raster
            // order wins.
            bool isMax = true;
            // The square reaches r pixels each way and stays inside the response, because x and y
            // are at least r from the border.
            for (int dy = -r; dy <= r && isMax; ++dy) {
                const std::int16_t* q = response.ptr<std::int16_t>(y + dy);
                for (int dx = -r; dx <= r; ++dx) {
                    const int w = q[x + dx];
                    // An equal value earlier in raster order suppresses this pixel, so a flat
                    // plateau yields one junction rather than several.
                    if (w > v || (w == v && (dy < 0 || (dy == 0 && dx < 0)))) {
                        isMax = false;
                        break;
                    }
                }
            }
            if (!isMax) {
                continue;
            }
            const float contrast = ringContrast(level, x, y);
            if (contrast < kMinJunctionContrast ||
                v < kMinJunctionRatio * kRingSamples * contrast) {
                continue;
            }
            // Positions are whole pixels; nothing here refines them.
            junctions.push_back({static_cast<float>(x), static_cast<float>(y), v, contrast});
        }
    }
    if (static_cast<int>(junctions.size()) > kMaxXJunctions) {
        // Partial selection keeps the strongest kMaxXJunctions but leaves them unordered; which
        // equal responses survive at the cut is not defined.
        std::nth_element(
            junctions.begin(), junctions.begin() + kMaxXJunctions, junctions.end(),
            [](const XJunction& a, const XJunction& b) { return a.response > b.response; });
        junctions.resize(kMaxXJunctions);
    }
}
