/*
 * Draws the transport icons in code. Each glyph is a union of convex polygons in the 22 x 22 pixel
 * space. Every pixel is sampled on a 4 x 4 grid. Samples inside any polygon set the pixel's
 * opacity, and those at least kOutlineWidth inside an edge pull its grey from the outline grey
 * toward a fill that darkens row by row from top to bottom.
 */
#include "Icons.h"

#include <cmath>
#include <vector>

namespace {

struct Point {
    double x, y;
};
using Polygon = std::vector<Point>;  // convex, either winding
using Glyph = std::vector<Polygon>;  // union of convex parts

constexpr double kOutlineWidth = 1.25;  // pixels of dark outline inside the glyph's edge
constexpr int kSamplesPerAxis = 4;      // supersampling for smooth edges
constexpr unsigned char kOutlineGrey = 64;
constexpr unsigned char kFillTop = 255;
constexpr unsigned char kFillBottom = 176;

Polygon rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Polygon leftTriangle(double apexX, double baseX, double top, double bottom) {
    return {{baseX, top}, {baseX, bottom}, {apexX, (top + bottom) / 2}};
}

// The x coordinate is reflected as 22 - x. This reverses each polygon's winding, which
// insideWithMargin accepts either way.
Glyph mirrored(const Glyph& glyph) {
    Glyph result = glyph;
    for (Polygon& polygon : result)
        for (Point& p : polygon)
            p.x = kIconSize - p.x;
    return result;
}

// Coordinates are in pixels of the 22 x 22 icon. The forward icons are the back icons mirrored.
Glyph glyphOf(Icon icon) {
    switch (icon) {
        case Icon::Play:
            return {{{6, 4}, {18, 11}, {6, 18}}};
        case Icon::Pause:
            return {rect(6, 4, 10, 18), rect(12, 4, 16, 18)};
        case Icon::Stop:
            return {rect(5, 5, 17, 17)};
        case Icon::StepBack:
            return {leftTriangle(3, 11, 5, 17), leftTriangle(11, 19, 5, 17)};
        case Icon::StepForward:
            return mirrored(glyphOf(Icon::StepBack));
        case Icon::GoToStart:
            return {rect(2, 5, 5, 17), leftTriangle(6, 12.5, 5, 17), leftTriangle(12.5, 19, 5, 17)};
        case Icon::GoToEnd:
            return mirrored(glyphOf(Icon::GoToStart));
    }
    return {};
}

// True when p lies inside the polygon at least `margin` pixels from each of its edges.
bool insideWithMargin(const Polygon& polygon, Point p, double margin) {
    double area = 0;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    const double orientation = area >= 0 ? 1.0 : -1.0;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % n];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double length = std::hypot(ex, ey);
        if (length == 0)
            continue;
        const double distance = orientation * (ex * (p.y - a.y) - ey * (p.x - a.x)) / length;
        if (distance < margin)
            return false;
    }
    return true;
}

// The glyph is a union, so a point counts as inside when any one part contains it with the margin.
bool insideGlyph(const Glyph& glyph, Point p, double margin) {
    for (const Polygon& polygon : glyph)
        if (insideWithMargin(polygon, p, margin))
            return true;
    return false;
}

}  // namespace

wxImage makeIconImage(Icon icon) {
    const Glyph glyph = glyphOf(icon);
    wxImage image(kIconSize, kIconSize);
    // InitAlpha creates the alpha channel, so GetAlpha returns a buffer to fill.
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    constexpr int samples = kSamplesPerAxis * kSamplesPerAxis;
    for (int y = 0; y < kIconSize; ++y) {
        // Row 0 gets fill 255 and row 21 gets 176, with rows in between spread linearly.
        const double shade = static_cast<double>(y) / (kIconSize - 1);
        const double fill = kFillTop + (kFillBottom - kFillTop) * shade;
        for (int x = 0; x < kIconSize; ++x) {
            int outer = 0, inner = 0;
            for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
                for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
                    const Point p{x + (sx + 0.5) / kSamplesPerAxis,
                                  y + (sy + 0.5) / kSamplesPerAxis};
                    if (!insideGlyph(glyph, p, 0.0))
                        continue;
                    ++outer;
                    if (insideGlyph(glyph, p, kOutlineWidth))
                        ++inner;
                }
            }
            const int index = y * kIconSize + x;
            // If all 16 samples are deep inside, the pixel takes the row's fill at alpha 255. If 8
            // samples are inside but none deep, the grey is 64 at alpha 128 (127.5 rounded). If no
            // sample is inside, the grey stays 64 but the alpha is 0.
            double grey = kOutlineGrey;
            if (outer > 0)
                grey += (fill - kOutlineGrey) * inner / outer;
            const auto level = static_cast<unsigned char>(std::lround(grey));
            rgb[3 * index] = rgb[3 * index + 1] = rgb[3 * index + 2] = level;
            alpha[index] = static_cast<unsigned char>(std::lround(255.0 * outer / samples));
        }
    }
    return image;
}

// The bitmap is made from the image with its alpha channel, so the background stays transparent.
wxBitmap makeIcon(Icon icon) {
    return wxBitmap(makeIconImage(icon));
}
