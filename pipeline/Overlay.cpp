#include "Overlay.h"

#include <algorithm>
#include <cstdio>

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include "Model.h"
#include "OverlayCache.h"

namespace {

// The scene and the occluder are placed relative to this board point.
const GLfloat kSceneOriginY = 12.5f;

// The occluder's faces, in scene coordinates, each in drawing order.
const GLfloat kOccluderFaces[3][4][3] = {
    {{0, 5, 0}, {-24, 5, 0}, {-24, 5, 7.5f}, {0, 5, 7.5f}},          // front, y = 5
    {{0, 5, 0}, {0, 5, 7.5f}, {0, 22, 7.5f}, {0, 22, 0}},            // side, x = 0
    {{0, 5, 7.5f}, {-24, 5, 7.5f}, {-24, 22, 7.5f}, {0, 22, 7.5f}},  // top, z = 7.5
};

const GLfloat kAxisLineWidth = 2.0f;
const GLfloat kWireframeColour[3] = {0.0f, 0.5f, 0.5f};

const GLfloat kTeapotX = -15.0f;
const GLfloat kTeapotY = 30.0f;
const GLdouble kTeapotSize = OverlayCache::kTeapotSize;
const GLfloat kTeapotShininess = 64.0f;

const GLfloat kCharacterScale = 0.1f;
const float kIdleBlendSeconds = 0.3f;

const int kTextLeft = 20;
const int kTextFirstBaseline = 20;
const int kTextSecondBaseline = 40;

// freeglut ends the process when its teapot or fonts are used before glutInit; the viewer
// initialises GLUT at start-up, and without it those two parts are left out instead.
bool glutReady() {
    return glutGet(GLUT_INIT_STATE) != 0;
}

void drawBitmapString(int x, int y, const char* text) {
    glRasterPos2i(x, y);
    for (; *text != '\0'; ++text) {
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, static_cast<unsigned char>(*text));
    }
}

// White text with a black outline one pixel wide (the text drawn black at the eight
// neighbouring places first), so that it reads on a white object as on a dark one.
void drawOutlinedString(int x, int y, const char* text) {
    glColor3f(0.0f, 0.0f, 0.0f);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) {
                drawBitmapString(x + dx, y + dy, text);
            }
        }
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    drawBitmapString(x, y, text);
}

// Both lines, in a projection with (0, 0) at the top-left corner of the view, y growing
// downward.
void drawOutlinedLines(const char* first, const char* second) {
    drawOutlinedString(kTextLeft, kTextFirstBaseline, first);
    drawOutlinedString(kTextLeft, kTextSecondBaseline, second);
}

int bitmapLength(const char* text) {
    return glutBitmapLength(GLUT_BITMAP_HELVETICA_12, reinterpret_cast<const unsigned char*>(text));
}

void drawTextLines(int averageFrameTime, int framesPerSecond, OverlayCache* cache) {
    if (!glutReady()) {
        return;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Plain raster text whatever the scene left enabled.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);

    // Lines formatted on the stack: nothing is allocated per frame.
    char first[64], second[64];
    std::snprintf(first, sizeof first, "Tempo medio por frame: %d ms", averageFrameTime);
    std::snprintf(second, sizeof second, "%d FPS", framesPerSecond);
    if (cache != nullptr) {
        // Room for both lines with their outlines: a glyph's bitmap is as wide as its advance
        // and no taller than the font.
        const int width = kTextLeft + std::max(bitmapLength(first), bitmapLength(second)) + 2;
        const int height = kTextSecondBaseline + glutBitmapHeight(GLUT_BITMAP_HELVETICA_12) + 2;
        if (cache->drawTextPicture(first, second, width, height, drawOutlinedLines)) {
            glPopAttrib();
            return;
        }
    }

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, viewport[2], viewport[3], 0.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    drawOutlinedLines(first, second);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();  // also restores the matrix mode, the colour and the raster position
}

void drawTeapotWith(OverlayCache* cache) {
    if (!glutReady()) {
        return;
    }
    const unsigned int list = cache != nullptr ? cache->teapot() : 0;
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_NORMALIZE);
    // GLUT's teapot is wound clockwise. These three settings are not in the enable group and
    // stay in effect after the frame.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glMaterialf(GL_FRONT, GL_SHININESS, kTeapotShininess);

    glPushMatrix();
    glTranslatef(kTeapotX, kTeapotY, 0.0f);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);  // the teapot's up axis (y) becomes the board normal
    if (list != 0) {
        glCallList(list);
    } else {
        glutSolidTeapot(kTeapotSize);
    }
    glPopMatrix();
    glPopAttrib();
}

}  // namespace

void drawOccluder() {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    translateToSceneOrigin();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glBegin(GL_QUADS);
    for (const auto& face : kOccluderFaces) {
        for (const auto& vertex : face) {
            glVertex3fv(vertex);
        }
    }
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

void drawAxes(const SceneSwitches& switches) {
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    if (switches.drawAxis) {
        // Not in the saved group: lines stay this wide afterwards, the outline included.
        glLineWidth(kAxisLineWidth);
        glBegin(GL_LINES);
        // Each axis runs from the origin to its point at infinity, a ray that only the view
        // volume clips.
        glColor3f(1.0f, 0.0f, 0.0f);
        glVertex4f(0.0f, 0.0f, 0.0f, 1.0f);
        glVertex4f(1.0f, 0.0f, 0.0f, 0.0f);
        glColor3f(0.0f, 1.0f, 0.0f);
        glVertex4f(0.0f, 0.0f, 0.0f, 1.0f);
        glVertex4f(0.0f, 1.0f, 0.0f, 0.0f);
        glColor3f(0.0f, 0.0f, 1.0f);
        glVertex4f(0.0f, 0.0f, 0.0f, 1.0f);
        glVertex4f(0.0f, 0.0f, 1.0f, 0.0f);
        glEnd();
    }
    if (switches.occlusionWireframe) {
        glColor3fv(kWireframeColour);
        for (const auto& face : kOccluderFaces) {
            // Open strips: the last vertex is not joined back to the first.
            glBegin(GL_LINE_STRIP);
            for (const auto& vertex : face) {
                glVertex3fv(vertex);
            }
            glEnd();
        }
    }
    glPopAttrib();
}

void drawText(int averageFrameTime, int framesPerSecond) {
    drawTextLines(averageFrameTime, framesPerSecond, nullptr);
}

void drawText(int averageFrameTime, int framesPerSecond, OverlayCache& cache) {
    drawTextLines(averageFrameTime, framesPerSecond, &cache);
}

void drawTeapot() {
    drawTeapotWith(nullptr);
}

void drawTeapot(OverlayCache& cache) {
    drawTeapotWith(&cache);
}

void drawCharacter(Model& model) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    glScalef(kCharacterScale, kCharacterScale, kCharacterScale);
    glRotatef(model.heading(), 0.0f, 0.0f, 1.0f);
    glTranslatef(model.distance(), 0.0f, 0.0f);
    // Ends a motion that a key started on the previous frame; nothing while already idle.
    model.setState(Idle, kIdleBlendSeconds);
    model.draw();
    glPopMatrix();
    glPopAttrib();
}

void translateToSceneOrigin() {
    glTranslatef(0.0f, kSceneOriginY, 0.0f);
}
