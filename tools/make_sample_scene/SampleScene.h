// Synthetic videos with a known camera, for the viewer's demo, tests and benchmarks.
//
// World frame (the viewer's scene frame, right-handed, board units): the tabletop is the plane
// z = 0 and the camera is always on its side z > 0. The printed board lies on the table with
// inner corner k at (2.5 (k mod 8), 2.5 (k div 8), 0); its 9 x 7 squares cover x -2.5..20,
// y -2.5..15 (the four corner squares black) and a white paper margin of 2.25 surrounds them.
// Another board (Options: C x R inner corners) has corner k at (2.5 (k mod C), 2.5 (k div C), 0)
// and (C + 1) x (R + 1) squares from x, y = -2.5 on, the square at corner 0 black; the rest of the
// scene stays where it is, and the camera paths aim at the board's middle as they do at the
// 8 x 6 board's (shifted by half the board's growth).
// The box fills x -24..0, y 17.5..34.5, z 0..7.5: the place of the viewer's occluder, so it
// rises 7.5 toward the camera.
//
// Truth, in the pose solver's convention. A world point (X, Y, Z) is the solver's board point
// Xb = (X, Y, -Z) (the solver's board z axis points away from the camera side; on the board
// itself Z = 0). Its camera coordinates are Xc = R Xb + T with R stored in row order
// r1 r2 r3 / r4 r5 r6 / r7 r8 r9 and Zc > 0 in front of the camera, and its image point is
//     x = cx + f x',    y = cy + f y',    (x', y') = (1 + k1 r^2 + k2 r^4) (Xc / Zc, Yc / Zc),
//     r^2 = (Xc / Zc)^2 + (Yc / Zc)^2
// in bottom-up pixel coordinates, with the principal point (cx, cy) and the radial terms k1, k2
// of the lens (Lens: a pinhole at (W div 2, H div 2) unless a lens is chosen): x grows to the right
// along a row, y grows upward from the bottom row of the picture, and the centre of the pixel in
// column c and bottom-up row r (top-down row H - 1 - r) is exactly (c, r). This is the frame in
// which cv::findChessboardCorners and cv::cornerSubPix report corners on the frame flipped
// bottom-up (the tracker's view), so corner k of the truth is what the tracker should report as
// corner k. R is a proper rotation.
//
// Corner numbering of the 8 x 6 board: it looks the same after a half turn, so the search could
// number the corners from either end. OpenCV's search orders them so that corner 40 has a larger
// row coordinate than corner 0 in the image it is given; on the bottom-up frame a larger row is
// higher in the picture, so the board's +y axis points up the picture. Every camera path here keeps
// it so (the camera stands on the board's -y side and turns less than 60 degrees about the normal),
// the scene tests run the search on every visible frame to confirm it, and the box stands where the
// viewer puts its occluder for that numbering: behind the board as seen from the camera, on its
// left.
//
// A board with an odd number of inner corners one way and an even number the other does not look
// the same after a half turn: the library numbers it from the corner whose squares' colours fix
// it, which for these boards is the truth's corner 0 (the scene tests confirm it too).
//
// Truth file: CSV, header frame,f,r1,...,r9,tx,ty,tz,cx,cy,k1,k2,visible,x0,y0,...,x47,y47 (as many
// corners as the board has), one line per frame. Corner k's fields xk, yk hold its image point
// when corner k is visible in that frame and are both empty otherwise. Corner k is visible when
//   - it lies in front of the camera and its image point (x, y) is at least 10 px inside the
//     outermost pixel centres: 10 <= x <= W - 11 and 10 <= y <= H - 11 (the tracker cannot refine
//     a corner nearer the edge);
//   - the line from the camera to it passes through no box standing on the table;
//   - the hand (Variant::Hand) covers no pixel near it: no pixel whose centre lies within 0.45 s
//     of (x, y) has a hand coverage above 0.1 (the hand's opacity in that pixel averaged over the
//     exposure, before the optics blur), s being the corner's local square size, the mean
//     distance from (x, y) to the images of the four board points one square away from the
//     corner along the board's axes (corners or points on the outer squares' edges). The hand's
//     shadow hides nothing.
// visible is 1 when the whole printed board (squares and margin) lies inside the picture and
// every corner is visible, so that every corner field is filled; otherwise 0, and then the
// fields of the corners still visible are filled (a board partly out of the picture or partly
// under the hand) and the others empty.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "BoardGeometry.h"

namespace samplescene {

// The sample scene's board (the viewer's default); Options may choose another.
constexpr int kCornersPerRow = 8;
constexpr int kCornerRows = 6;
constexpr int kCornerCount = kCornersPerRow * kCornerRows;
// Boards of kMinBoardSide .. kMaxBoardSide inner corners each way, as the viewer follows
// (BoardGeometry.h).
constexpr int kMaxCornerCount = kMaxBoardCorners;
constexpr double kSquareSize = 2.5;
constexpr double kPaperMargin = 2.25;

// The occluder's place in world coordinates.
constexpr double kBoxMinX = -24.0;
constexpr double kBoxMaxX = 0.0;
constexpr double kBoxMinY = 17.5;
constexpr double kBoxMaxY = 34.5;
constexpr double kBoxHeight = 7.5;

constexpr double kFramesPerSecond = 25.0;
constexpr int kBaseWidth = 640;
constexpr int kBaseHeight = 480;

enum class Variant {
    Tabletop,   // the sample scene: 12 s, tilts 16..64 degrees, the board leaves the view once
                // for 2 s
    Handheld,   // ~15 s, board 2..20 degrees from facing the camera (outside the pans), hand
                // shake, motion blur over half the frame time, two fast pans out and back
    FlatNoise,  // ~4 s of flat gray with sensor noise, no board; the truth holds the camera
                // of the tabletop path (without its hide stretch), visible always 0
    Cluttered,  // ~4 s of a busy tabletop (boxes and prints) without the board, seen by the
                // tabletop path (without its hide stretch); visible always 0
    Hand,       // 12 s, the board whole in the picture throughout, seen by a gently drifting
                // camera; after 1.6 s a hand (SceneHand.h) sweeps over the far rows, rests
                // along the first row of corners, then over corner 0, then on the far right
                // part, never covering more than half of the corners, and leaves
    Closeup     // 14 s, the whole board for 1.5 s, then the camera moves in and slides until
                // three quarters of the board have left the picture at its left, right, top and
                // bottom edge in turn, coming back to the whole board between them and at the end
};

// The camera's lens: radial distortion in the model above and the principal point's offset from
// the picture's centre, in pixels of a 640 x 480 picture (scaled with the picture), x to the
// right and y down the picture as image files count rows.
struct Lens {
    double k1 = 0.0;
    double k2 = 0.0;
    double principalDx = 0.0;
    double principalDy = 0.0;
};

// A mild barrel distortion, as many webcams and phones have.
Lens mildLens();
// A strong one with an off-centre principal point, as an action camera has.
Lens wideLens();

struct Options {
    Variant variant = Variant::Tabletop;
    Lens lens;
    // Hand-held footage as people take it (the hand-held variant only): the camera starts
    // almost facing the board, a rolling shutter reads the picture from top to bottom, and now
    // and then the camera jolts within a few milliseconds, so that the band of rows read
    // meanwhile tears a few corners off their place; no fast pans.
    bool rough = false;
    int width = kBaseWidth;
    int height = kBaseHeight;
    int frames = 0;  // 0: the variant's own length; otherwise its whole path in this many frames
    int boardColumns = kCornersPerRow;  // inner corners per row, kMinBoardSide .. kMaxBoardSide
    int boardRows = kCornerRows;        // rows of inner corners
    std::string outPath;
};

// One line of the truth file.
struct FrameTruth {
    int frame = 0;
    double f = 0.0;
    double r[9] = {};
    double t[3] = {};
    double cx = 0.0, cy = 0.0;  // principal point, bottom-up pixels
    double k1 = 0.0, k2 = 0.0;
    bool visible = false;                      // the whole board, every corner visible
    int cornerCount = kCornerCount;            // the board's corners
    double corners[2 * kMaxCornerCount] = {};  // x0, y0, x1, y1, ... (bottom-up pixels); 0 for
                                               // a corner not visible
    bool cornerVisible[kMaxCornerCount] = {};  // per corner, the rule above
    int visibleCorners = 0;                    // how many of cornerVisible are set
};

// The variant's natural frame count and the count Options selects.
int naturalFrameCount(Variant variant);
int frameCount(const Options& options);

// The focal length in pixels used for a picture of the given size: a base focal length of the
// variant, scaled with the picture so that the whole 640 x 480 view stays in the picture.
double focalLength(Variant variant, int width, int height);

// "dir/name.avi" -> "dir/name-truth.csv".
std::string truthPathFor(const std::string& videoPath);

// Truth of one frame (for motion blur: the camera at the middle of the exposure).
FrameTruth frameTruth(const Options& options, int frame);

// Projects a world point with a truth camera, lens included; false when it lies behind the
// camera.
bool projectWorldPoint(const FrameTruth& truth, int width, int height, double x, double y, double z,
                       double* px, double* py);

// Renders one frame, 8-bit BGR, top-down (as the video stores it).
void renderFrame(const Options& options, int frame, cv::Mat* bgr);

// Writes the video (Motion-JPEG AVI, 25 frames/s) and the truth file next to it.
// Returns false with a message when a file cannot be written.
bool generate(const Options& options, std::string* error);

// The CSV header line (without newline) for a board of cornerCount corners, and one formatted
// line (truth.cornerCount corners).
std::string truthHeader(int cornerCount = kCornerCount);
std::string truthLine(const FrameTruth& truth);

// Reads a truth file back, one FrameTruth per line in file order. The header must be exactly
// truthHeader(n) for a corner count n of a board of kMinBoardSide .. kMaxBoardSide corners each
// way (rows->cornerCount n), and every line must have all its fields: numbers that parse completely
// and are finite, visible 0 or 1, and each corner's two fields both filled or both empty, all of
// them filled when visible is 1. A corner with its fields filled is visible (cornerVisible,
// visibleCorners); the others keep 0 in corners. Returns false with a message naming the file and
// line on the first fault, and leaves rows empty then. A file with the header and no lines gives
// true and no rows.
bool readTruthFile(const std::string& path, std::vector<FrameTruth>* rows, std::string* error);

}  // namespace samplescene
