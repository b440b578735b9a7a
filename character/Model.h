// The animated character: one Cal3D core model and one model instance.
//
// Contract
// - Axes of the character's own data: up +z, facing +x, feet at z = 0, about 100 units
//   tall. The caller places it with the model-view matrix; draw() applies no transform.
// - load() reads a line-oriented "key = value" configuration (skeleton, animation, mesh,
//   material, path, scale), loads every named file through Cal3D, uploads every texture
//   the materials name and builds the model instance. Loading lines go to the loading log
//   (standard output unless set otherwise, none when set to null), failures to standard
//   error. It needs a current GL context. It fails, with a
//   message, on an empty value, on a file without a skeleton line, and on loaded files
//   whose bone ids or vertex indices do not fit the skeleton or the submesh (Cal3D
//   would crash on them later); it uploads nothing before all of that has passed. Each
//   Cal3D file is checked before Cal3D reads it (CalFileCheck.h): a damaged one, or
//   one in Cal3D's XML form, fails the load with a message instead of reaching Cal3D.
//   Every file of the character (the configuration, Cal3D's files, the textures) is opened
//   once, taken only when it is a regular file no larger than kMaxFileBytes (FileBytes.h),
//   and read only then; Cal3D gets the bytes that were checked, not the path.
//   One load per Model: a second call is refused.
// - Animation slots, in the order of the configuration's animation lines: 0 idle cycle,
//   1 a second animation that no state blends, 2..4 the three motion cycles, 5..15
//   loaded but unused. Lines past the 16th are reported and not loaded.
// - States: Idle blends slot 0 at weight 1; Motion blends slots 2..4 with motionBlend.
//   A slot without a loaded animation is never handed to the mixer.
// - A Model without a model instance (load failed or never called) makes no Cal3D and
//   no GL call from update, setState, setMotionBlend or draw; the walk controls still work.
// - draw() skins the vertices and their normals in one pass each frame; a submesh's faces and
//   texture coordinates, which the animation does not move, are read from Cal3D once.
// - draw() leaves (its outlasting states): depth test off, GL_SMOOTH shading, texturing, colour
// material and the
//   vertex / normal / texture-coordinate arrays off, the last submesh's material in the
//   front material and its colour (or white when textured) current, the last texture
//   bound. Lighting and the matrices are untouched. While a textured submesh is drawn
//   colour material is on, so its white colour also becomes the front ambient and
//   diffuse material.
// - Release: the destructor frees the model instance, the core model and the animation
//   tracks and keyframes that Cal3D does not free itself; it makes no GL call.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CalCoreModel;
class CalModel;

enum AnimationState : int { Idle = 0, Motion = 2 };

class Model {
  public:
    static constexpr int kAnimationSlots = 16;
    // Capacities of the static drawing buffers; larger submeshes are skipped.
    static constexpr int kMaxVertices = 30000;
    static constexpr int kMaxFaces = 50000;
    static constexpr float kWalkStep = 5.0f;  // degrees of heading, units of distance

    Model();  // makes no OpenGL call
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    bool load(const std::string& configPath);  // needs a current GL context (texture uploads)
    // Where load() tells which file it loads (null: nowhere); standard output by default.
    void setLoadingLog(std::ostream* log) { loadingLog_ = log; }
    bool isLoaded() const;                     // true when a model instance exists

    void update(float elapsedSeconds);
    void setState(int newState, float delay);
    void setMotionBlend(const float weights[3], float delay);
    int state() const;

    void increaseHeading();
    void decreaseHeading();
    void increaseDistance();
    void decreaseDistance();
    float heading() const;
    float distance() const;

    void draw();  // needs a current GL context; does nothing when not loaded

    // Largest texture taken, in pixels (4096 x 4096, 64 MiB as RGBA), whatever side GL
    // allows: a character's pictures are far smaller, and a header that announces more is
    // refused before anything is allocated.
    static constexpr std::uint64_t kMaxTexturePixels = std::uint64_t{4096} * 4096;

    // Reads a ".raw" or ".tga" file (extension compared without regard to case) and
    // uploads it as a new GL_TEXTURE_2D. Returns the texture name, 0 when nothing was
    // uploaded (and then no GL object exists). Uses no field of the Model. A picture
    // larger than GL's side limit or kMaxTexturePixels is refused, with a message, from
    // its header.
    unsigned int loadTexture(const std::string& fileName);

    // Deletes the textures that load() uploaded. Needs the GL context of load() current;
    // the destructor makes no GL call, since at program end that context may be gone.
    void releaseTextures();
    const std::vector<unsigned int>& textures() const { return textures_; }

    // Read-only views for the scene step and for tests.
    float renderScale() const { return renderScale_; }
    const float* motionBlend() const { return motionBlend_; }
    int animationCount() const { return animationCount_; }
    int animationId(int slot) const;  // -1 for an empty slot
    CalCoreModel* coreModel() const { return calCoreModel_; }
    CalModel* calModel() const { return calModel_; }

  private:
    // What a submesh's drawing reads that the animation does not move, fetched from Cal3D at
    // its first draw and again only when its face count changes (a level of detail set).
    struct SubmeshArrays {
        int faceCount = -1;
        int triangles = 0;
        std::vector<std::uint32_t> faces;       // three vertex indices per triangle
        std::vector<float> textureCoordinates;  // two per vertex; empty when it has none
    };

    void drawMesh();
    const SubmeshArrays& submeshArrays(int mesh, int submesh, int vertexCount, int faceCount);
    bool checkBoneIds(const std::string& fileName) const;
    void blendSlot(int slot, float weight, float delay);
    void clearSlot(int slot, float delay);

    bool loadAttempted_ = false;
    std::ostream* loadingLog_;
    int state_ = Idle;
    CalCoreModel* calCoreModel_ = nullptr;
    CalModel* calModel_ = nullptr;
    int animationIds_[kAnimationSlots];
    int animationCount_ = 0;
    float motionBlend_[3] = {0.6f, 0.1f, 0.3f};
    float renderScale_ = 1.0f;
    float heading_ = 0.0f;
    float distance_ = 0.0f;
    std::vector<unsigned int> textures_;              // every texture name this Model uploaded
    std::set<std::pair<int, int>> oversizeReported_;  // (mesh, submesh) skipped as too large
    std::map<std::pair<int, int>, SubmeshArrays> submeshArrays_;  // by (mesh, submesh)
};

// Reads four bytes, the first least significant. Sets ok to false (and returns 0) when
// the stream ends before four bytes were read.
std::uint32_t readInt32(std::istream& in, bool& ok);

// A TGA picture decoded to top-row-first pixels: depth 8 (one grey byte per pixel) or
// depth 32 (R, G, B, A; 24-bit files get alpha 255). Accepted: image types 2, 3 and 10,
// pixel depths 8, 24 and 32; a colour map in the file is skipped. The header's size is
// checked against the limits before the pixels are read or allocated.
class TgaImage {
  public:
    TgaImage() = default;
    ~TgaImage();
    TgaImage(const TgaImage&) = delete;
    TgaImage& operator=(const TgaImage&) = delete;

    // Decodes the file; false when it cannot be opened, is not a picture of the accepted
    // kinds, is damaged, or is refused (then refusal() says why). Pictures above
    // Model::kMaxTexturePixels are refused.
    bool loadFile(const char* fileName);
    // As loadFile, refusing also a picture with a side above what maxSide() returns. It is
    // asked only once a header of an accepted kind has been read, so that a file that is
    // not decoded costs no call to it (for a texture: no GL call).
    bool loadFile(const char* fileName, std::uint32_t (*maxSide)());
    // Why the last loadFile refused the file, as words that follow its name ("is not a
    // regular file"); empty when it was not refused.
    const std::string& refusal() const { return refusal_; }
    bool release();
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getDepth() const { return depth_; }
    const unsigned char* getPixels() const { return pixels_; }

  private:
    std::uint8_t idLength_ = 0;
    std::uint8_t colourMapType_ = 0;
    std::uint8_t imageType_ = 0;
    std::uint16_t colourMapFirst_ = 0;
    std::uint16_t colourMapLength_ = 0;
    std::uint8_t colourMapEntrySize_ = 0;
    std::uint16_t xOrigin_ = 0;
    std::uint16_t yOrigin_ = 0;
    std::uint16_t headerWidth_ = 0;
    std::uint16_t headerHeight_ = 0;
    std::uint8_t pixelDepth_ = 0;
    std::uint8_t descriptor_ = 0;
    int width_ = 0;
    int height_ = 0;
    int depth_ = 0;
    unsigned char* pixels_ = nullptr;
    std::string refusal_;
};
