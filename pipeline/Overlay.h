// The overlay drawn over the video after the camera has been placed: an invisible box that
// hides what lies behind it, then the scene (axes and the box outline as switched, a teapot,
// the character) and two text lines with the timing figures.
//
// Contract
// - Board coordinates: the board lies in the plane z = 0 with inner corner k at
//   (2.5 * (k mod 8), 2.5 * (k div 8), 0); +z points from the board towards the camera. The
//   projection and model-view matrices that the camera placement loaded map them to the
//   window; when the board has not been found they still hold the last pose.
// - Every step expects the model-view matrix mode (what the camera placement leaves) and
//   brackets its own changes with attribute and matrix pushes, except the states named below,
//   which the viewer's drawing keeps from frame to frame:
//     drawAxes: line width 2 (once the axes have been drawn) and the current colour;
//     drawTeapot: front faces clockwise, back-face cull mode, front shininess 64.
// - The occluder is the part of a box from x = -24 to 0, y = 17.5 to 34.5, z = 0 to 7.5 that
//   faces the board: its front (y = 17.5), side (x = 0) and top (z = 7.5) faces. It is written
//   to the depth buffer only, so the video shows wherever the scene lies behind it.
// - The scene origin is the board point (0, 12.5, 0); the teapot (size 5) stands at
//   (-15, 30, 0) from it, the character at 0.1 * distance * (cos heading, sin heading, 0),
//   turned by heading about the board normal and scaled by 0.1.
// - drawText puts its baselines 20 and 40 pixels below the top of the viewport read at draw
//   time, 20 pixels from its left edge, white with a black outline one pixel wide (every pixel
//   next to the white glyphs, so that the text reads on any background), in GLUT's 12-point
//   Helvetica bitmap font.
//   GLUT's fonts and teapot need glutInit to have run (freeglut would end the process
//   otherwise): before it, the teapot and the text are left out.
#pragma once

class Model;
class OverlayCache;

// What the Scene menu switches on.
struct SceneSwitches {
    bool drawAxis = false;
    bool occlusionWireframe = false;
};

// The occluder box, depth only. Expects a cleared depth buffer.
void drawOccluder();

// Axes (red x, green y, blue z; rays from the scene origin, clipped only by the view volume)
// when drawAxis is set, and the open outlines of the occluder's three faces in (0, 0.5, 0.5)
// when occlusionWireframe is set. Draws relative to the current model-view matrix.
void drawAxes(const SceneSwitches& switches);

// "Tempo medio por frame: <averageFrameTime> ms" and "<framesPerSecond> FPS", drawn with GLUT
// character by character; with a cache, rendered so only when the figures change and shown
// from its picture otherwise (OverlayCache), the same pixels (for a viewport at least about
// 260 x 60 pixels; bitmaps also reach past a smaller one, the picture does not).
void drawText(int averageFrameTime, int framesPerSecond);
void drawText(int averageFrameTime, int framesPerSecond, OverlayCache& cache);

// The scene's parts, each relative to the current model-view matrix, which the pipeline's
// drawScene has moved to the scene origin: the teapot (not drawn before glutInit), and the
// character, asked for its idle state and drawn.
void drawTeapot();
// The same teapot from the cache's display list (compiled at the first call), the same pixels.
void drawTeapot(OverlayCache& cache);
void drawCharacter(Model& model);

// Moves the model-view matrix from the board origin to the scene origin; the caller pushes and
// pops around it.
void translateToSceneOrigin();
