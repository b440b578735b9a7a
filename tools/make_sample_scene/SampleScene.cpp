#include "SampleScene.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "SceneHand.h"
#include "SceneMath.h"
#include "ScenePaths.h"

namespace samplescene {
namespace {

// Rough footage: a short exposure (daylight) on a rolling shutter that reads the picture from
// top to bottom in this time, as most webcams and phones do.
constexpr double kRoughShutterFraction = 0.02;
constexpr double kReadoutSeconds = 0.008;

double halfExposure(const Options& options) {
    const double fraction = options.rough ? kRoughShutterFraction : kShutterFraction;
    return 0.5 * fraction / static_cast<double>(frameCount(options));
}

// ---------------------------------------------------------------------------------------------
// Scene content.

enum class Pattern { Plain, Stripes, Checks, Dots, Text };

struct Box {
    V3 lo, hi;
    V3 albedo;  // blue, green, red reflectance
    V3 ink;
    Pattern pattern;
    double period;
    std::uint32_t seed;
};

// A flat print lying on the table: a rotated rectangle with a pattern.
struct Print {
    double cx, cy, cosA, sinA, halfU, halfV;
    V3 paper, ink;
    Pattern pattern;
    double period;
    std::uint32_t seed;
};

struct Scene {
    bool board = false;
    int columns = kCornersPerRow, rows = kCornerRows;  // the board's inner corners
    std::vector<Box> boxes;
    std::vector<Print> prints;
};

std::uint32_t hash32(std::uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352dU;
    a ^= a >> 15;
    a *= 0x846ca68bU;
    a ^= a >> 16;
    return a;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
    return hash32(a * 0x9e3779b9U + b);
}

double unit(std::uint32_t h) {
    return static_cast<double>(h & 0xffffff) / 16777216.0;
}

// std::floor is a library call on baseline x86-64; this is on every sample's path.
int floorInt(double v) {
    const int i = static_cast<int>(v);
    return v < i ? i - 1 : i;
}

// Ink (true) or background at local coordinates (u, v); cell identifies the region of constant
// colour the point lies in, so that the renderer can tell where a pixel straddles an edge.
bool patternInk(Pattern pattern, double period, std::uint32_t seed, double u, double v,
                std::uint32_t* cell) {
    switch (pattern) {
        case Pattern::Plain:
            *cell = 0;
            return false;
        case Pattern::Stripes: {
            const int k = floorInt(2.0 * u / period);
            *cell = static_cast<std::uint32_t>(k);
            return (k & 1) != 0;
        }
        case Pattern::Checks: {
            const int i = floorInt(u / period), j = floorInt(v / period);
            *cell = mix(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
            return ((i + j) & 1) != 0;
        }
        case Pattern::Dots: {
            const int i = floorInt(u / period), j = floorInt(v / period);
            const double du = u / period - i - 0.5, dv = v / period - j - 0.5;
            const bool inside = du * du + dv * dv < 0.09;
            *cell = mix(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)) * 2U +
                    (inside ? 1U : 0U);
            return inside;
        }
        case Pattern::Text: {
            // Lines of letter-sized bars with random gaps: reads as print from a distance.
            const int row = floorInt(v / period);
            const double rv = v / period - row;
            const double letter = 0.55 * period;
            const int k = floorInt(u / letter);
            const double ru = u / letter - k;
            const std::uint32_t h = mix(seed + static_cast<std::uint32_t>(row), k);
            const bool ink = rv > 0.25 && rv < 0.75 && ru > 0.12 && ru < 0.88 && (h % 6U) != 0U;
            *cell = mix(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(k)) * 2U +
                    (ink ? 1U : 0U);
            return ink;
        }
    }
    *cell = 0;
    return false;
}

Scene boardScene(const Options& options) {
    Scene scene;
    scene.board = true;
    scene.columns = options.boardColumns;
    scene.rows = options.boardRows;
    Box box{};
    box.lo = {kBoxMinX, kBoxMinY, 0.0};
    box.hi = {kBoxMaxX, kBoxMaxY, kBoxHeight};
    box.albedo = {0.62, 0.40, 0.14};  // a blue-painted box, far from the wood's hue
    box.ink = box.albedo;
    box.pattern = Pattern::Plain;
    box.period = 1.0;
    box.seed = 1;
    scene.boxes.push_back(box);
    return scene;
}

// Boxes and prints scattered over the table on a jittered grid, seeded: the same every run.
Scene clutteredScene() {
    Scene scene;
    std::uint32_t state = 20240611U;
    auto next = [&state]() {
        state = hash32(state + 0x9e3779b9U);
        return unit(state);
    };
    const Pattern patterns[] = {Pattern::Stripes, Pattern::Checks, Pattern::Dots, Pattern::Text,
                                Pattern::Plain};
    for (int gy = 0; gy < 4; ++gy) {
        for (int gx = 0; gx < 4; ++gx) {
            const double cx = -26.0 + 15.0 * gx + 4.0 * (next() - 0.5);
            const double cy = -6.0 + 13.0 * gy + 4.0 * (next() - 0.5);
            const Pattern pattern = patterns[static_cast<int>(next() * 4.999)];
            const V3 colour{0.15 + 0.7 * next(), 0.15 + 0.7 * next(), 0.15 + 0.7 * next()};
            const V3 ink{0.05 + 0.2 * next(), 0.05 + 0.2 * next(), 0.05 + 0.2 * next()};
            if (next() < 0.4) {
                Box box{};
                const double hx = 2.0 + 4.0 * next(), hy = 2.0 + 3.5 * next();
                box.lo = {cx - hx, cy - hy, 0.0};
                box.hi = {cx + hx, cy + hy, 2.0 + 8.0 * next()};
                box.albedo = colour;
                box.ink = ink;
                box.pattern = pattern;
                box.period = 0.8 + 1.5 * next();
                if (pattern == Pattern::Checks) {
                    // Never a board: at most four squares along any edge of a face.
                    box.period = std::max({box.period, 0.5 * hx, 0.5 * hy, 0.25 * box.hi.z});
                }
                box.seed = state;
                scene.boxes.push_back(box);
            } else {
                Print print{};
                const double angle = kPi * (next() - 0.5);
                print.cx = cx;
                print.cy = cy;
                print.cosA = std::cos(angle);
                print.sinA = std::sin(angle);
                print.halfU = 3.0 + 4.0 * next();
                print.halfV = 2.5 + 3.0 * next();
                print.paper = {0.75 + 0.2 * next(), 0.75 + 0.2 * next(), 0.75 + 0.2 * next()};
                print.ink = ink;
                print.pattern = pattern == Pattern::Plain ? Pattern::Text : pattern;
                print.period = 0.6 + 1.6 * next();
                if (print.pattern == Pattern::Checks) {
                    // Never a board: at most five squares along either edge.
                    print.period = std::max({print.period, 0.4 * print.halfU, 0.4 * print.halfV});
                }
                print.seed = state;
                scene.prints.push_back(print);
            }
        }
    }
    return scene;
}

// ---------------------------------------------------------------------------------------------
// Wood: planks along x with seams, grain from a periodic profile along a warped y coordinate.
// The profile is pre-filtered at several widths so that far and grazing parts of the table do
// not alias (a one-dimensional mip chain).

constexpr double kPlankWidth = 11.0;
constexpr double kPlankOffset = 3.0;
constexpr double kSeamHalfWidth = 0.1;
constexpr double kGrainPeriod = 6.4;
constexpr int kGrainSamples = 1024;
constexpr int kGrainLevels = 10;
constexpr double kWarpPeriod = 400.0;
constexpr int kWarpSamples = 4096;
constexpr double kTableHalfX = 160.0;
constexpr double kTableMinY = -140.0;
constexpr double kTableMaxY = 180.0;
constexpr double kFloorZ = -75.0;
constexpr int kPlankKinds = 64;

struct WoodTables {
    // grain[level][i]: the profile box-filtered over 0.025 * 2^level units.
    std::array<std::array<float, kGrainSamples>, kGrainLevels> grain;
    std::array<float, kWarpSamples> warp;
    // Per plank (index mod kPlankKinds): brightness and where along the grain it was cut.
    std::array<double, kPlankKinds> tint, shift;

    WoodTables() {
        for (int k = 0; k < kPlankKinds; ++k) {
            const std::uint32_t h = hash32(static_cast<std::uint32_t>(k) + 977U);
            tint[k] = 0.88 + 0.24 * unit(h);
            shift[k] = 150.0 * unit(hash32(h));
        }
        std::array<double, kGrainSamples> base;
        for (int i = 0; i < kGrainSamples; ++i) {
            const double u = 2.0 * kPi * i / kGrainSamples;
            const double ring = 0.5 + 0.5 * std::sin(4.0 * u);
            base[i] = ring * ring * ring + 0.35 * (0.5 + 0.5 * std::sin(17.0 * u + 1.0)) +
                      0.2 * (0.5 + 0.5 * std::sin(7.0 * u + 2.0));
        }
        const double step = kGrainPeriod / kGrainSamples;
        for (int level = 0; level < kGrainLevels; ++level) {
            const double width = 0.025 * std::pow(2.0, level);
            const int half = std::max(0, static_cast<int>(0.5 * width / step));
            for (int i = 0; i < kGrainSamples; ++i) {
                double sum = 0.0;
                for (int k = -half; k <= half; ++k) {
                    sum += base[(i + k + kGrainSamples * 4) % kGrainSamples];
                }
                grain[level][i] = static_cast<float>(sum / (2 * half + 1));
            }
        }
        for (int i = 0; i < kWarpSamples; ++i) {
            const double x = 2.0 * kPi * i / kWarpSamples;
            warp[i] = static_cast<float>(1.3 * std::sin(3.0 * x) + 0.6 * std::sin(11.0 * x + 1.0) +
                                         0.25 * std::sin(29.0 * x + 2.0));
        }
    }
};

const WoodTables& woodTables() {
    static const WoodTables tables;
    return tables;
}

// Linear interpolation in a periodic table; size is a power of two.
double periodicLookup(const float* table, int size, double period, double u) {
    const double pos = u * (size / period);
    const int i = floorInt(pos);
    const double frac = pos - i;
    const int i0 = i & (size - 1);
    const int i1 = (i + 1) & (size - 1);
    return table[i0] + (table[i1] - table[i0]) * frac;
}

double grainAt(double u, double footprint) {
    const WoodTables& tables = woodTables();
    // Blend the two pre-filtered levels whose widths bracket the footprint.
    double width = 0.025;
    int level = 0;
    while (level < kGrainLevels - 2 && footprint > 2.0 * width) {
        width *= 2.0;
        ++level;
    }
    const double frac = std::clamp((footprint - width) / width, 0.0, 1.0);
    const double g0 = periodicLookup(tables.grain[level].data(), kGrainSamples, kGrainPeriod, u);
    const double g1 =
        periodicLookup(tables.grain[level + 1].data(), kGrainSamples, kGrainPeriod, u);
    return g0 + (g1 - g0) * frac;
}

// ---------------------------------------------------------------------------------------------
// Ray casting.

enum class Surface : std::uint32_t { Wall, Floor, Table, Seam, Paper, Square, BoxFace, Print };

struct Hit {
    Surface surface = Surface::Wall;
    std::uint32_t region = 0;  // equal regions have the same colour function
    int object = 0;            // square index, box, print or plank
    int face = 0;              // box face: 0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z
    bool ink = false;
    double t = 0.0;
    V3 p{0.0, 0.0, 0.0};
};

std::uint32_t regionId(Surface surface, std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint32_t>(surface) << 28) ^ (a * 0x9e3779b1U) ^ (b * 0x85ebca6bU);
}

bool intersectBox(const Box& box, V3 o, V3 d, double* tHit, int* face) {
    double t0 = 0.0, t1 = std::numeric_limits<double>::infinity();
    int f0 = -1;
    for (int axis = 0; axis < 3; ++axis) {
        const double oa = component(o, axis), da = component(d, axis);
        const double lo = component(box.lo, axis), hi = component(box.hi, axis);
        if (std::fabs(da) < 1e-15) {
            if (oa < lo || oa > hi) {
                return false;
            }
            continue;
        }
        double ta = (lo - oa) / da, tb = (hi - oa) / da;
        int fa = 2 * axis, fb = 2 * axis + 1;
        if (ta > tb) {
            std::swap(ta, tb);
            std::swap(fa, fb);
        }
        if (ta > t0) {
            t0 = ta;
            f0 = fa;
        }
        t1 = std::min(t1, tb);
        if (t0 > t1) {
            return false;
        }
    }
    if (f0 < 0) {
        return false;
    }
    *tHit = t0;
    *face = f0;
    return true;
}

// Local (u, v) coordinates of a box face point, in world units.
void faceCoordinates(const Box& box, int face, V3 p, double* u, double* v) {
    switch (face / 2) {
        case 0:
            *u = p.y - box.lo.y;
            *v = p.z;
            break;
        case 1:
            *u = p.x - box.lo.x;
            *v = p.z;
            break;
        default:
            *u = p.x - box.lo.x;
            *v = p.y - box.lo.y;
            break;
    }
}

// The printed sheet: the squares and the paper margin around them.
constexpr double kSheetMinX = -kSquareSize - kPaperMargin;
constexpr double kSheetMinY = -kSquareSize - kPaperMargin;
double sheetMaxX(const Scene& scene) {
    return kSquareSize * scene.columns + kPaperMargin;
}
double sheetMaxY(const Scene& scene) {
    return kSquareSize * scene.rows + kPaperMargin;
}

void tracePlane(const Scene& scene, V3 p, Hit* hit) {
    hit->p = p;
    if (scene.board && p.x >= kSheetMinX && p.x < sheetMaxX(scene) && p.y >= kSheetMinY &&
        p.y < sheetMaxY(scene)) {
        const int i = floorInt((p.x + kSquareSize) / kSquareSize);
        const int j = floorInt((p.y + kSquareSize) / kSquareSize);
        if (i >= 0 && i <= scene.columns && j >= 0 && j <= scene.rows) {
            hit->surface = Surface::Square;
            hit->object = j * (scene.columns + 1) + i;
            hit->ink = ((i + j) & 1) == 0;  // the four corner squares are black
            hit->region = regionId(Surface::Square, static_cast<std::uint32_t>(hit->object), 0);
        } else {
            hit->surface = Surface::Paper;
            hit->region = regionId(Surface::Paper, 0, 0);
        }
        return;
    }
    for (int k = static_cast<int>(scene.prints.size()) - 1; k >= 0; --k) {
        const Print& print = scene.prints[k];
        const double dx = p.x - print.cx, dy = p.y - print.cy;
        const double u = print.cosA * dx + print.sinA * dy;
        const double v = -print.sinA * dx + print.cosA * dy;
        if (std::fabs(u) < print.halfU && std::fabs(v) < print.halfV) {
            std::uint32_t cell = 0;
            hit->surface = Surface::Print;
            hit->object = k;
            hit->ink = patternInk(print.pattern, print.period, print.seed, u + print.halfU,
                                  v + print.halfV, &cell);
            hit->region = regionId(Surface::Print, static_cast<std::uint32_t>(k), cell);
            return;
        }
    }
    const double q = (p.y - kPlankOffset) / kPlankWidth;
    const int plank = floorInt(q);
    const double fromSeam = (q - plank) * kPlankWidth;
    if (fromSeam < kSeamHalfWidth || fromSeam > kPlankWidth - kSeamHalfWidth) {
        hit->surface = Surface::Seam;
        hit->object = fromSeam < kSeamHalfWidth ? plank : plank + 1;
        hit->region = regionId(Surface::Seam, static_cast<std::uint32_t>(hit->object), 0);
    } else {
        hit->surface = Surface::Table;
        hit->object = plank;
        hit->region = regionId(Surface::Table, static_cast<std::uint32_t>(plank), 0);
    }
}

// A scene seen by one camera, with the picture rectangle each box can cover (the projection of
// a box in front of the camera is the convex hull of its projected vertices), so that most
// rays skip the box tests.
struct View {
    const Scene* scene;
    Rig rig;
    std::vector<std::array<double, 4>> boxBounds;  // min x, min y, max x, max y (pixels)

    View(const Scene& s, const Rig& r) : scene(&s), rig(r) {
        const double inf = std::numeric_limits<double>::infinity();
        for (const Box& box : s.boxes) {
            std::array<double, 4> bounds{inf, inf, -inf, -inf};
            bool inFront = true;
            for (int corner = 0; corner < 8; ++corner) {
                const V3 p{(corner & 1) ? box.hi.x : box.lo.x, (corner & 2) ? box.hi.y : box.lo.y,
                           (corner & 4) ? box.hi.z : box.lo.z};
                double x = 0.0, y = 0.0;
                if (!projectRig(r, p, &x, &y)) {
                    inFront = false;
                    break;
                }
                bounds = {std::min(bounds[0], x), std::min(bounds[1], y), std::max(bounds[2], x),
                          std::max(bounds[3], y)};
            }
            if (!inFront) {
                bounds = {-inf, -inf, inf, inf};
            }
            boxBounds.push_back(
                {bounds[0] - 1.0, bounds[1] - 1.0, bounds[2] + 1.0, bounds[3] + 1.0});
        }
    }
};

// Casts the ray from the camera through the bottom-up image point (x, y); d is its direction.
void trace(const View& view, double x, double y, V3 d, Hit* hit) {
    const Scene& scene = *view.scene;
    const V3 o = view.rig.c;
    double tBox = std::numeric_limits<double>::infinity();
    int boxIndex = -1, boxFace = 0;
    for (std::size_t k = 0; k < scene.boxes.size(); ++k) {
        const std::array<double, 4>& b = view.boxBounds[k];
        if (x < b[0] || y < b[1] || x > b[2] || y > b[3]) {
            continue;
        }
        double t = 0.0;
        int face = 0;
        if (intersectBox(scene.boxes[k], o, d, &t, &face) && t < tBox) {
            tBox = t;
            boxIndex = static_cast<int>(k);
            boxFace = face;
        }
    }
    double tTable = std::numeric_limits<double>::infinity();
    V3 onTable{0.0, 0.0, 0.0};
    if (d.z < 0.0) {
        tTable = -o.z / d.z;
        onTable = o + d * tTable;
        if (std::fabs(onTable.x) > kTableHalfX || onTable.y < kTableMinY ||
            onTable.y > kTableMaxY) {
            tTable = std::numeric_limits<double>::infinity();
        }
    }
    if (boxIndex >= 0 && tBox < tTable) {
        const Box& box = scene.boxes[boxIndex];
        hit->surface = Surface::BoxFace;
        hit->object = boxIndex;
        hit->face = boxFace;
        hit->t = tBox;
        hit->p = o + d * tBox;
        double u = 0.0, v = 0.0;
        faceCoordinates(box, boxFace, hit->p, &u, &v);
        std::uint32_t cell = 0;
        hit->ink = patternInk(box.pattern, box.period, box.seed + boxFace, u, v, &cell);
        hit->region =
            regionId(Surface::BoxFace, static_cast<std::uint32_t>(boxIndex * 8 + boxFace), cell);
        return;
    }
    if (tTable < std::numeric_limits<double>::infinity()) {
        hit->t = tTable;
        tracePlane(scene, onTable, hit);
        return;
    }
    if (d.z < 0.0) {
        hit->surface = Surface::Floor;
        hit->t = (kFloorZ - o.z) / d.z;
        hit->p = o + d * hit->t;
        hit->region = regionId(Surface::Floor, 0, 0);
        return;
    }
    hit->surface = Surface::Wall;
    hit->t = 1e6;
    hit->p = o + d * 1e6;
    hit->region = regionId(Surface::Wall, 0, 0);
}

// Light: a broad lamp over the table toward the camera's side (kLightDirection) plus ambient
// light; boxes darken the table where they stand (contact shadow).

double tableLight(const Scene& scene, V3 p) {
    const double dx = p.x + 5.0, dy = p.y - 5.0;
    double light = 0.8 + 0.2 / (1.0 + (dx * dx + dy * dy) * (1.0 / 3600.0));
    for (const Box& box : scene.boxes) {
        constexpr double kReach = 4.0;
        const double ox = std::max(box.lo.x - p.x, p.x - box.hi.x);
        const double oy = std::max(box.lo.y - p.y, p.y - box.hi.y);
        if (ox > kReach || oy > kReach) {
            continue;
        }
        const double cx = std::max(ox, 0.0), cy = std::max(oy, 0.0);
        const double dist = std::sqrt(cx * cx + cy * cy);
        if (dist < kReach) {
            light *= 1.0 - 0.35 * std::exp(dist * (-1.0 / 0.7));
        }
    }
    return light;
}

double footprintAt(const Rig& rig, V3 d, const Hit& hit);

V3 shade(const View& view, V3 d, const Hit& hit) {
    const Scene& scene = *view.scene;
    switch (hit.surface) {
        case Surface::Wall:
            return {0.42, 0.45, 0.47};
        case Surface::Floor:
            return V3{0.2, 0.21, 0.23} * (0.9 + 0.1 * std::sin(0.02 * hit.p.x));
        case Surface::Paper:
            return V3{0.86, 0.87, 0.87} * tableLight(scene, hit.p);
        case Surface::Square: {
            const V3 colour = hit.ink ? V3{0.07, 0.07, 0.08} : V3{0.86, 0.87, 0.87};
            return colour * tableLight(scene, hit.p);
        }
        case Surface::Print: {
            const Print& print = scene.prints[hit.object];
            return (hit.ink ? print.ink : print.paper) * tableLight(scene, hit.p);
        }
        case Surface::Seam:
            return V3{0.10, 0.17, 0.25} * tableLight(scene, hit.p);
        case Surface::Table: {
            const WoodTables& tables = woodTables();
            const int kind = static_cast<int>(static_cast<unsigned>(hit.object) % kPlankKinds);
            const double tint = tables.tint[kind];
            const double shift = tables.shift[kind];
            const double warp =
                periodicLookup(tables.warp.data(), kWarpSamples, kWarpPeriod, hit.p.x + shift);
            const double grain = grainAt(hit.p.y + warp + shift, footprintAt(view.rig, d, hit));
            const V3 wood{0.30, 0.47, 0.66};
            return wood * (tint * (1.03 - 0.18 * grain) * tableLight(scene, hit.p));
        }
        case Surface::BoxFace: {
            const Box& box = scene.boxes[hit.object];
            static const V3 kNormals[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                           {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
            const double lambert = std::max(0.0, dot(kNormals[hit.face], kLightDirection));
            double light = 0.42 + 0.58 * lambert;
            if (hit.face < 4) {
                // Less light reaches the foot of a side face.
                light *= 0.8 + 0.2 * std::min(1.0, hit.p.z / 2.0);
            }
            return (hit.ink ? box.ink : box.albedo) * light;
        }
    }
    return {0.0, 0.0, 0.0};
}

// World size of one pixel's footprint where the ray meets the surface.
double footprintAt(const Rig& rig, V3 d, const Hit& hit) {
    const double len2 = dot(d, d);
    if (hit.surface == Surface::BoxFace) {
        return hit.t * std::sqrt(len2) / rig.f;
    }
    // distance / (f cos(incidence)) with distance = t |d| and cos(incidence) = |d.z| / |d|,
    // the cosine held above 0.05.
    const double dz = std::max(std::fabs(d.z), 0.05 * std::sqrt(len2));
    return hit.t * len2 / (rig.f * dz);
}

// ---------------------------------------------------------------------------------------------
// Exact anti-aliasing on the table plane. Every region boundary lying on the plane of a scene
// without prints is a line x = const or y = const in world coordinates (board grid, paper and
// table edges, plank seams). A pixel whose four corners all land on the plane covers there the
// quadrilateral of its corners' hit points (the homography is affine to about 1e-3 over one
// pixel); cutting that quadrilateral along the boundary lines inside it gives each region's
// share of the pixel, and each piece is shaded once at its centroid.

struct P2 {
    double x, y;
};

constexpr int kMaxPolygon = 16;
constexpr int kMaxCuts = 8;
constexpr int kMaxPieces = 32;

struct Polygon {
    int n = 0;
    P2 v[kMaxPolygon];
};

// Splits a convex polygon by the line (axis 0: x, 1: y) = value.
void splitPolygon(const Polygon& in, int axis, double value, Polygon* lo, Polygon* hi) {
    lo->n = hi->n = 0;
    for (int i = 0; i < in.n; ++i) {
        const P2 a = in.v[i], b = in.v[(i + 1) % in.n];
        const double da = (axis == 0 ? a.x : a.y) - value;
        const double db = (axis == 0 ? b.x : b.y) - value;
        if (da <= 0.0) {
            lo->v[lo->n++] = a;
        }
        if (da >= 0.0) {
            hi->v[hi->n++] = a;
        }
        if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
            const double t = da / (da - db);
            const P2 m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            lo->v[lo->n++] = m;
            hi->v[hi->n++] = m;
        }
    }
}

double polygonArea(const Polygon& poly) {
    double twice = 0.0;
    for (int i = 0; i < poly.n; ++i) {
        const P2 a = poly.v[i], b = poly.v[(i + 1) % poly.n];
        twice += a.x * b.y - b.x * a.y;
    }
    return 0.5 * std::fabs(twice);
}

// Boundary lines strictly inside (lo, hi) along one axis; false when there are too many.
bool planeCuts(const Scene& scene, int axis, double lo, double hi, double* cuts, int* count) {
    *count = 0;
    auto add = [&](double v) {
        if (v > lo && v < hi) {
            if (*count == kMaxCuts) {
                return false;
            }
            cuts[(*count)++] = v;
        }
        return true;
    };
    bool ok = true;
    if (scene.board) {
        const int last = axis == 0 ? scene.columns + 1 : scene.rows + 1;
        const int first = std::max(0, floorInt((lo + kSquareSize) / kSquareSize));
        const int end = std::min(last, floorInt((hi + kSquareSize) / kSquareSize) + 1);
        for (int i = first; i <= end && ok; ++i) {
            ok = add(-kSquareSize + kSquareSize * i);
        }
        ok = ok && add(axis == 0 ? kSheetMinX : kSheetMinY);
        ok = ok && add(axis == 0 ? sheetMaxX(scene) : sheetMaxY(scene));
    }
    if (axis == 0) {
        ok = ok && add(-kTableHalfX) && add(kTableHalfX);
    } else {
        ok = ok && add(kTableMinY) && add(kTableMaxY);
        const int first = floorInt((lo - kPlankOffset) / kPlankWidth);
        const int end = floorInt((hi - kPlankOffset) / kPlankWidth) + 1;
        for (int k = first; k <= end && ok; ++k) {
            const double seam = kPlankOffset + kPlankWidth * k;
            ok = add(seam - kSeamHalfWidth) && add(seam + kSeamHalfWidth);
        }
    }
    return ok;
}

bool isPlaneSurface(Surface surface) {
    return surface == Surface::Table || surface == Surface::Seam || surface == Surface::Paper ||
           surface == Surface::Square;
}

// Mean radiance over the pixel whose corners hit the plane at q[0..3] (in order around the
// pixel); d and t are the ray and its parameter at the pixel centre. False when the pixel is
// too busy for this and must be supersampled.
bool planePixel(const View& view, const V3 (&q)[4], V3 d, double t, V3* colour) {
    Polygon pieces[kMaxPieces];
    int count = 1;
    pieces[0].n = 4;
    double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (int i = 0; i < 4; ++i) {
        pieces[0].v[i] = {q[i].x, q[i].y};
        minX = std::min(minX, q[i].x);
        maxX = std::max(maxX, q[i].x);
        minY = std::min(minY, q[i].y);
        maxY = std::max(maxY, q[i].y);
    }
    double cuts[2][kMaxCuts];
    int cutCount[2];
    if (!planeCuts(*view.scene, 0, minX, maxX, cuts[0], &cutCount[0]) ||
        !planeCuts(*view.scene, 1, minY, maxY, cuts[1], &cutCount[1])) {
        return false;
    }
    for (int axis = 0; axis < 2; ++axis) {
        for (int k = 0; k < cutCount[axis]; ++k) {
            const int before = count;
            for (int i = 0; i < before; ++i) {
                Polygon lo, hi;
                splitPolygon(pieces[i], axis, cuts[axis][k], &lo, &hi);
                if (lo.n >= 3 && hi.n >= 3) {
                    if (count == kMaxPieces || lo.n + 1 > kMaxPolygon || hi.n + 1 > kMaxPolygon) {
                        return false;
                    }
                    pieces[i] = lo;
                    pieces[count++] = hi;
                }
            }
        }
    }
    V3 sum{0.0, 0.0, 0.0};
    double total = 0.0;
    Hit hit;
    for (int i = 0; i < count; ++i) {
        const double area = polygonArea(pieces[i]);
        if (area <= 0.0) {
            continue;
        }
        P2 centre{0.0, 0.0};
        for (int k = 0; k < pieces[i].n; ++k) {
            centre.x += pieces[i].v[k].x / pieces[i].n;
            centre.y += pieces[i].v[k].y / pieces[i].n;
        }
        tracePlane(*view.scene, V3{centre.x, centre.y, 0.0}, &hit);
        hit.t = t;
        sum = sum + shade(view, d, hit) * area;
        total += area;
    }
    if (total <= 0.0) {
        return false;
    }
    *colour = sum * (1.0 / total);
    return true;
}

// Sub-pixel sample offsets: a rank-1 lattice (every sample has its own row and its own column),
// so that an edge along either image axis is resolved to 1 / count of a pixel.
struct Lattice {
    std::vector<double> dx, dy;
    Lattice(int count, int generator) {
        for (int k = 0; k < count; ++k) {
            dx.push_back((k + 0.5) / count - 0.5);
            dy.push_back(((k * generator) % count + 0.5) / count - 0.5);
        }
    }
};

constexpr int kBoardSamples = 32;  // pixels on the board's square edges
constexpr int kOtherSamples = 8;   // pixels on any other edge

const Lattice& fineLattice() {
    static const Lattice lattice(kBoardSamples, 13);
    return lattice;
}

const Lattice& coarseLattice() {
    static const Lattice lattice(kOtherSamples, 3);
    return lattice;
}

// Adds weight * radiance into acc (CV_32FC3, top-down, BGR in 0..1). The scene is shaded at
// every pixel corner; a pixel whose four corners see the same region takes their mean. The
// others are split exactly where only edges on the table plane cross them (planePixel), and
// supersampled otherwise. Region edges are straight lines (squares, faces, seams, prints), so a
// pixel that an edge crosses has corners in two regions; what can slip through is a region's
// vertex poking into a pixel, or a printed dot smaller than a pixel in the cluttered scene.
// rigs holds the camera for every row of the corner grid (bottom-up, height + 1 of them): one
// camera for a global shutter, the camera at each row's moment for a rolling one.
void renderRadiance(const Scene& scene, const std::vector<Rig>& rigs, double weight, cv::Mat* acc) {
    const int width = acc->cols, height = acc->rows;
    std::vector<View> views;
    views.reserve(height + 1);
    for (int r = 0; r <= height; ++r) {
        views.emplace_back(scene, rigs[r]);
    }
    struct Corner {
        std::uint32_t region;
        Surface surface;
        V3 p;
        V3 colour;
    };
    const bool exactPlane = scene.prints.empty();
    // Two rows of the corner grid: row r holds the bottom-up points (c - 0.5, r - 0.5).
    std::vector<Corner> below(width + 1), above(width + 1);
    Hit hit;
    auto shadeGridRow = [&](int r, std::vector<Corner>* row) {
        const View& view = views[r];
        const Rig& rig = rigs[r];
        for (int c = 0; c <= width; ++c) {
            const double x = c - 0.5, y = r - 0.5;
            const V3 d = rayThrough(rig, x, y);
            trace(view, x, y, d, &hit);
            (*row)[c] = {hit.region, hit.surface, hit.p, shade(view, d, hit)};
        }
    };
    const Lattice& fine = fineLattice();
    const Lattice& coarse = coarseLattice();
    shadeGridRow(0, &below);
    for (int r = 0; r < height; ++r) {
        shadeGridRow(r + 1, &above);
        const View& view = views[r];
        const Rig& rig = rigs[r];
        float* out = acc->ptr<float>(height - 1 - r);
        for (int c = 0; c < width; ++c) {
            const Corner& c00 = below[c];
            const Corner& c10 = below[c + 1];
            const Corner& c01 = above[c];
            const Corner& c11 = above[c + 1];
            V3 sum{0.0, 0.0, 0.0};
            if (c10.region == c00.region && c01.region == c00.region && c11.region == c00.region) {
                sum = (c00.colour + c10.colour + c01.colour + c11.colour) * 0.25;
            } else if (exactPlane && isPlaneSurface(c00.surface) && isPlaneSurface(c10.surface) &&
                       isPlaneSurface(c01.surface) && isPlaneSurface(c11.surface) &&
                       planePixel(view, {c00.p, c10.p, c11.p, c01.p}, rayThrough(rig, c, r),
                                  -rig.c.z / rayThrough(rig, c, r).z, &sum)) {
                // sum holds the exact pixel mean
            } else {
                const bool board = c00.surface == Surface::Square ||
                                   c10.surface == Surface::Square ||
                                   c01.surface == Surface::Square || c11.surface == Surface::Square;
                const Lattice& lattice = board ? fine : coarse;
                const std::size_t count = lattice.dx.size();
                for (std::size_t k = 0; k < count; ++k) {
                    const double x = c + lattice.dx[k], y = r + lattice.dy[k];
                    const V3 d = rayThrough(rig, x, y);
                    trace(view, x, y, d, &hit);
                    sum = sum + shade(view, d, hit);
                }
                sum = sum * (1.0 / static_cast<double>(count));
            }
            out[3 * c + 0] += static_cast<float>(weight * sum.x);
            out[3 * c + 1] += static_cast<float>(weight * sum.y);
            out[3 * c + 2] += static_cast<float>(weight * sum.z);
        }
        below.swap(above);
    }
}

// ---------------------------------------------------------------------------------------------
// Sensor: optics blur, vignetting, noise, 8-bit quantisation.

// Pixels of uniform region are the mean of their corners, itself a slight blur (about 0.4 px);
// with this the picture looks about as sharp as a 0.7 px blur.
constexpr double kOpticsBlurSigma = 0.55;  // pixels
constexpr double kNoiseSigma = 2.2;        // gray levels
constexpr double kVignetting = 0.1;        // relative loss in the picture's corners
constexpr int kJpegQuality = 92;
constexpr double kMaxBlurStep = 1.0;  // pixels of motion between hand-held sub-frames
constexpr int kMaxSubFrames = 16;

// Sensor noise: a fixed table of Gaussian samples, read from a different place for every frame
// (the frame's seed picks the offset), so that a frame is the same whatever thread renders it.
constexpr int kNoiseTableBits = 20;
constexpr std::uint32_t kNoiseTableMask = (1U << kNoiseTableBits) - 1U;

const std::vector<float>& noiseTable() {
    static const std::vector<float> table = [] {
        cv::Mat values(1, 1 << kNoiseTableBits, CV_32F);
        cv::RNG rng(0x5eed1234U);
        rng.fill(values, cv::RNG::NORMAL, 0.0, kNoiseSigma);
        return std::vector<float>(values.begin<float>(), values.end<float>());
    }();
    return table;
}

void exposeSensor(const cv::Mat& radiance, int frame, Variant variant, cv::Mat* bgr) {
    cv::Mat image;
    cv::GaussianBlur(radiance, image, cv::Size(0, 0), kOpticsBlurSigma, kOpticsBlurSigma,
                     cv::BORDER_REFLECT);
    bgr->create(image.size(), CV_8UC3);
    // Vignetting gain 255 (1 - k r^2) = rowGain(y) - columnLoss(x), r relative to the corner.
    const double cx = 0.5 * (image.cols - 1), cy = 0.5 * (image.rows - 1);
    const double scale = 255.0 * kVignetting / (cx * cx + cy * cy);
    std::vector<float> columnLoss(image.cols);
    for (int x = 0; x < image.cols; ++x) {
        columnLoss[x] = static_cast<float>(scale * (x - cx) * (x - cx));
    }
    const std::uint32_t frameSeed =
        mix(static_cast<std::uint32_t>(frame), 0x5eed0000U + static_cast<std::uint32_t>(variant));
    const float* noise = noiseTable().data();
    std::uint32_t at = frameSeed;
    for (int y = 0; y < image.rows; ++y) {
        const float* in = image.ptr<float>(y);
        std::uint8_t* out = bgr->ptr<std::uint8_t>(y);
        const float rowGain = static_cast<float>(255.0 - scale * (y - cy) * (y - cy));
        for (int x = 0; x < image.cols; ++x) {
            const float gain = rowGain - columnLoss[x];
            for (int ch = 0; ch < 3; ++ch, ++at) {
                out[3 * x + ch] = cv::saturate_cast<std::uint8_t>(in[3 * x + ch] * gain +
                                                                  noise[at & kNoiseTableMask]);
            }
        }
    }
}

// Number of sub-frames that keeps the image motion between two of them under kMaxBlurStep.
int subFrameCount(const Options& options, double s0, double s1) {
    const Rig a = rigAt(options, s0), b = rigAt(options, s1);
    double motion = 0.0;
    const double xs[3] = {0.0, 0.5 * options.width, static_cast<double>(options.width)};
    const double ys[3] = {0.0, 0.5 * options.height, static_cast<double>(options.height)};
    for (double x : xs) {
        for (double y : ys) {
            const V3 d = rayThrough(a, x, y);
            // A point on the table, or far away where the ray misses it.
            const double t = d.z < -1e-3 ? std::min(-a.c.z / d.z, 400.0) : 400.0;
            double bx = 0.0, by = 0.0;
            if (projectRig(b, a.c + d * t, &bx, &by)) {
                motion = std::max(motion, std::hypot(bx - x, by - y));
            }
        }
    }
    return std::clamp(static_cast<int>(std::ceil(motion / kMaxBlurStep)), 1, kMaxSubFrames);
}

// A corner nearer the picture's edge than this cannot be refined (pixels, from the outermost
// pixel centres), and the hand hides it within this share of the local square size.
constexpr double kEdgeMargin = 10.0;
constexpr double kHandReach = 0.45;

// Does the hand cover a pixel near the corner at world point corner, image point (x, y)? Near:
// the pixel centre within kHandReach times the corner's local square size, the mean distance
// from (x, y) to the images of the four board points one square away along the board's axes.
bool handHides(const HandLayer& hand, const Rig& rig, V3 corner, double x, double y, int width,
               int height) {
    const V3 steps[4] = {{kSquareSize, 0.0, 0.0},
                         {-kSquareSize, 0.0, 0.0},
                         {0.0, kSquareSize, 0.0},
                         {0.0, -kSquareSize, 0.0}};
    double sum = 0.0;
    int count = 0;
    for (const V3& step : steps) {
        double nx = 0.0, ny = 0.0;
        if (projectRig(rig, corner + step, &nx, &ny)) {
            sum += std::hypot(nx - x, ny - y);
            ++count;
        }
    }
    const double reach = count > 0 ? kHandReach * sum / count : 0.0;
    const int top = std::min(height - 1, static_cast<int>(std::floor(y + reach)));
    const int right = std::min(width - 1, static_cast<int>(std::floor(x + reach)));
    for (int r = std::max(0, static_cast<int>(std::ceil(y - reach))); r <= top; ++r) {
        for (int c = std::max(0, static_cast<int>(std::ceil(x - reach))); c <= right; ++c) {
            if ((c - x) * (c - x) + (r - y) * (r - y) <= reach * reach &&
                hand.coverage(c, r) > kHandHidesCoverage) {
                return true;
            }
        }
    }
    return false;
}

FrameTruth truthFromRig(const Rig& rig, int frame, const Options& options, bool board,
                        const Scene& scene, const HandLayer* hand) {
    FrameTruth truth;
    truth.frame = frame;
    truth.f = rig.f;
    truth.cx = rig.cx;
    truth.cy = rig.cy;
    truth.k1 = rig.k1;
    truth.k2 = rig.k2;
    // The solver's board z axis is the world's reversed: R = [right; up; fwd] diag(1, 1, -1).
    const V3 rows[3] = {rig.right, rig.up, rig.fwd};
    for (int i = 0; i < 3; ++i) {
        truth.r[3 * i + 0] = rows[i].x;
        truth.r[3 * i + 1] = rows[i].y;
        truth.r[3 * i + 2] = -rows[i].z;
        truth.t[i] = -dot(rows[i], rig.c);
    }
    if (!board) {
        return truth;
    }
    // The whole printed sheet inside the picture ...
    const double sheetX[2] = {kSheetMinX, sheetMaxX(scene)};
    const double sheetY[2] = {kSheetMinY, sheetMaxY(scene)};
    bool visible = true;
    for (double x : sheetX) {
        for (double y : sheetY) {
            double px = 0.0, py = 0.0;
            if (!projectRig(rig, V3{x, y, 0.0}, &px, &py) || px < 0.0 || py < 0.0 ||
                px > options.width - 1.0 || py > options.height - 1.0) {
                visible = false;
            }
        }
    }
    // ... and every corner visible: in the picture clear of its edge, hidden neither behind
    // anything standing on the table nor under the hand.
    const int columns = scene.columns;
    truth.cornerCount = columns * scene.rows;
    for (int k = 0; k < truth.cornerCount; ++k) {
        const V3 corner{kSquareSize * (k % columns), kSquareSize * (k / columns), 0.0};
        double x = 0.0, y = 0.0;
        bool seen = projectRig(rig, corner, &x, &y) && x >= kEdgeMargin && y >= kEdgeMargin &&
                    x <= options.width - 1.0 - kEdgeMargin &&
                    y <= options.height - 1.0 - kEdgeMargin;
        for (std::size_t b = 0; b < scene.boxes.size() && seen; ++b) {
            double t = 0.0;
            int face = 0;
            seen = !(intersectBox(scene.boxes[b], rig.c, corner - rig.c, &t, &face) && t < 1.0);
        }
        if (seen && hand != nullptr) {
            seen = !handHides(*hand, rig, corner, x, y, options.width, options.height);
        }
        if (seen) {
            truth.cornerVisible[k] = true;
            truth.corners[2 * k] = x;
            truth.corners[2 * k + 1] = y;
            ++truth.visibleCorners;
        }
        visible = visible && seen;
    }
    truth.visible = visible;
    return truth;
}

Scene sceneFor(const Options& options) {
    return options.variant == Variant::Cluttered ? clutteredScene() : boardScene(options);
}

bool hasBoard(Variant variant) {
    return variant != Variant::FlatNoise && variant != Variant::Cluttered;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Lens mildLens() {
    Lens lens;
    lens.k1 = -0.05;
    return lens;
}

Lens wideLens() {
    Lens lens;
    lens.k1 = -0.25;
    lens.k2 = 0.06;
    lens.principalDx = 12.0;
    lens.principalDy = -9.0;
    return lens;
}

int naturalFrameCount(Variant variant) {
    return static_cast<int>(std::lround(pathSeconds(variant) * kFramesPerSecond));
}

int frameCount(const Options& options) {
    return options.frames > 0 ? options.frames : naturalFrameCount(options.variant);
}

double focalLength(Variant variant, int width, int height) {
    const double scale = std::min(static_cast<double>(width) / kBaseWidth,
                                  static_cast<double>(height) / kBaseHeight);
    return baseFocal(variant) * scale;
}

std::string truthPathFor(const std::string& videoPath) {
    const std::string suffix = ".avi";
    std::string stem = videoPath;
    if (stem.size() >= suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
        stem.resize(stem.size() - suffix.size());
    }
    return stem + "-truth.csv";
}

FrameTruth frameTruth(const Options& options, int frame) {
    const Scene scene = sceneFor(options);
    const Rig rig = rigAt(options, framePosition(options, frame));
    if (options.variant == Variant::Hand) {
        const HandLayer hand(options, frame, rig);
        return truthFromRig(rig, frame, options, true, scene, &hand);
    }
    return truthFromRig(rig, frame, options, hasBoard(options.variant), scene, nullptr);
}

bool projectWorldPoint(const FrameTruth& truth, int width, int height, double x, double y, double z,
                       double* px, double* py) {
    const double b[3] = {x, y, -z};
    double c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = truth.r[3 * i] * b[0] + truth.r[3 * i + 1] * b[1] + truth.r[3 * i + 2] * b[2] +
               truth.t[i];
    }
    if (c[2] <= 1e-9) {
        return false;
    }
    // A truth without a lens (all zero) is a pinhole at the picture's centre.
    const bool lens = truth.cx != 0.0 || truth.cy != 0.0;
    const double u = c[0] / c[2], v = c[1] / c[2];
    const double r2 = u * u + v * v;
    const double gain = 1.0 + truth.k1 * r2 + truth.k2 * r2 * r2;
    *px = (lens ? truth.cx : width / 2) + truth.f * gain * u;
    *py = (lens ? truth.cy : height / 2) + truth.f * gain * v;
    return true;
}

void renderFrame(const Options& options, int frame, cv::Mat* bgr) {
    cv::Mat radiance(options.height, options.width, CV_32FC3, cv::Scalar::all(0.0));
    if (options.variant == Variant::FlatNoise) {
        radiance.setTo(cv::Scalar::all(0.5));
        exposeSensor(radiance, frame, options.variant, bgr);
        return;
    }
    const Scene scene = sceneFor(options);
    const double s = framePosition(options, frame);
    int subFrames = 1;
    double half = 0.0;
    if (options.variant == Variant::Handheld) {
        half = halfExposure(options);
        subFrames = subFrameCount(options, s - half, s + half);
    }
    // A rolling shutter reads the rows one after the other, from the top of the picture: each
    // grid row sees the camera of its own moment.
    const double readout =
        options.rough ? kReadoutSeconds * kFramesPerSecond / frameCount(options) : 0.0;
    std::vector<Rig> rigs(options.height + 1);
    for (int k = 0; k < subFrames; ++k) {
        const double at = subFrames == 1 ? s : s - half + 2.0 * half * (k + 0.5) / subFrames;
        for (int r = 0; r <= options.height; ++r) {
            const double late = readout * (0.5 - static_cast<double>(r) / options.height);
            rigs[r] = readout > 0.0 || r == 0 ? rigAt(options, at + late) : rigs[0];
        }
        renderRadiance(scene, rigs, 1.0 / subFrames, &radiance);
    }
    if (options.variant == Variant::Hand) {
        HandLayer(options, frame, rigs[0]).apply(&radiance);
    }
    exposeSensor(radiance, frame, options.variant, bgr);
}

bool generate(const Options& options, std::string* error) {
    const int frames = frameCount(options);
    const std::string truthPath = truthPathFor(options.outPath);
    std::ofstream truthFile(truthPath);
    if (!truthFile) {
        *error = "cannot write " + truthPath;
        return false;
    }
    cv::VideoWriter writer;
    // OpenCV's own Motion-JPEG writer: plain AVI, and it honours the quality setting.
    if (!writer.open(options.outPath, cv::CAP_OPENCV_MJPEG,
                     cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFramesPerSecond,
                     cv::Size(options.width, options.height))) {
        *error = "cannot write " + options.outPath;
        return false;
    }
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, kJpegQuality);
    truthFile << truthHeader(options.boardColumns * options.boardRows) << '\n';

    // Whole frames are rendered on worker threads (each frame on one thread) while this thread
    // encodes them in order; workers stay at most kAhead frames ahead of the encoder.
    constexpr int kAhead = 8;
    std::vector<cv::Mat> slots(kAhead);
    std::vector<int> slotFrame(kAhead, -1);
    std::mutex mutex;
    std::condition_variable changed;
    int nextToRender = 0, nextToWrite = 0;
    auto worker = [&]() {
        cv::Mat image;
        for (;;) {
            int frame = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] {
                    return nextToRender >= frames || nextToRender < nextToWrite + kAhead;
                });
                if (nextToRender >= frames) {
                    return;
                }
                frame = nextToRender++;
            }
            renderFrame(options, frame, &image);
            {
                std::lock_guard<std::mutex> lock(mutex);
                slots[frame % kAhead] = image.clone();
                slotFrame[frame % kAhead] = frame;
            }
            changed.notify_all();
        }
    };
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < cores; ++i) {
        workers.emplace_back(worker);
    }
    cv::Mat image;
    for (int i = 0; i < frames; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return slotFrame[i % kAhead] == i; });
            image = slots[i % kAhead];
            slotFrame[i % kAhead] = -1;
            ++nextToWrite;
        }
        changed.notify_all();
        writer.write(image);
        truthFile << truthLine(frameTruth(options, i)) << '\n';
    }
    for (std::thread& thread : workers) {
        thread.join();
    }
    writer.release();
    truthFile.close();
    if (!truthFile) {
        *error = "error while writing " + truthPath;
        return false;
    }
    return true;
}

}  // namespace samplescene
