/*
 * Imports a model file with the Open Asset Import Library and flattens it into ModelData.
 * importModel reads the file with strict post-processing, retries with lenient flags, and hands
 * the scene to Flattener. Flattener walks the node tree depth-first, turns each triangle mesh into
 * a ModelMesh and binds moving meshes to bones. Once the walk is done and every bone is known, it
 * samples the animation. Materials give each mesh a colour and, through a per-name cache, a
 * texture decoded by OpenCV or the TGA reader into bottom-row-first RGBA within the limits.
 * Running totals are shared across the walk: breaking a hard limit stops it with a problem
 * message, while an unreadable or excess texture only leaves its mesh untextured.
 */
#include "ModelImport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Model.h"
#include "ModelAnimation.h"
#include "ModelFile.h"

namespace {

// Deeper hierarchies are refused rather than walked: a damaged file may nest without end.
constexpr int kMaxNodeDepth = 256;
constexpr float kMaxSmoothingDegrees = 80.0f;
// Fallback for files the strict import refuses: no validation, invalid-data search or primitive
// sorting.
constexpr unsigned kLenientFlags =
    aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_JoinIdenticalVertices;

// A path without a slash has "." as its folder. "/model.obj" gives an empty folder, so folder_ +
// "/" + name resolves from the root.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// RGBA, bottom row first, at most maxSide a side; empty when the picture cannot be had.
bool toTexture(cv::Mat picture, const ModelLimits& limits, ModelTexture& texture) {
    if (picture.empty())
        return false;
    if (picture.depth() != CV_8U) {
        cv::Mat eight;
        // 16-bit samples scale by 1/257, so 65535 maps to 255; other depths convert at scale 1
        // with saturation.
        const double scale = picture.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
        picture.convertTo(eight, CV_8U, scale);
        picture = eight;
    }
    cv::Mat rgba;
    // Decoded pictures are in OpenCV's BGR(A) order; two-channel pictures are refused.
    switch (picture.channels()) {
        case 1:
            cv::cvtColor(picture, rgba, cv::COLOR_GRAY2RGBA);
            break;
        case 3:
            cv::cvtColor(picture, rgba, cv::COLOR_BGR2RGBA);
            break;
        case 4:
            cv::cvtColor(picture, rgba, cv::COLOR_BGRA2RGBA);
            break;
        default:
            return false;
    }
    // The scale is the least of 1, the side limit and the pixel limit. For example, 4096x2048 with
    // a 2048 side and 1 << 20 pixels gives min(0.5, sqrt(0.125) ≈ 0.354), which yields 1448x724.
    // Truncation stays under both limits, and max keeps at least one pixel a side.
    const int side = std::max(rgba.cols, rgba.rows);
    const double byPixels =
        std::sqrt(static_cast<double>(limits.maxTexturePixels) / (double(rgba.cols) * rgba.rows));
    const double scale = std::min({1.0, double(limits.maxTextureSide) / side, byPixels});
    if (scale < 1.0) {
        cv::Mat smaller;
        cv::resize(
            rgba, smaller,
            cv::Size(std::max(1, int(rgba.cols * scale)), std::max(1, int(rgba.rows * scale))), 0,
            0, cv::INTER_AREA);
        rgba = smaller;
    }
    cv::flip(rgba, rgba, 0);
    texture.width = static_cast<std::uint32_t>(rgba.cols);
    texture.height = static_cast<std::uint32_t>(rgba.rows);
    // rgba holds freshly allocated continuous 8-bit RGBA here, so total() * 4 bytes covers every
    // pixel.
    texture.rgba.assign(rgba.data, rgba.data + rgba.total() * 4);
    return true;
}

cv::Mat decodeBytes(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return cv::Mat();
    // Wraps the bytes without copying. imdecode recognises the format by content, not by
    // extension.
    const cv::Mat bytes(1, static_cast<int>(size), CV_8U, const_cast<std::uint8_t*>(data));
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

cv::Mat decodeFile(const std::string& path) {
    // The reading loop checks the size again and stops past the limit, whatever size this check
    // saw.
    if (!readableFileProblem(path, kMaxTextureFileBytes, "a texture").empty())
        return cv::Mat();
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    char buffer[65536];
    // read() fails on the last, partial chunk, yet gcount() still holds its bytes, so they are
    // taken before the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxTextureFileBytes)
            return cv::Mat();
    }
    cv::Mat picture = decodeBytes(bytes.data(), bytes.size());
    if (picture.empty()) {
        // OpenCV reads no TGA; the character's reader does (top row first, grey or RGBA).
        TgaImage tga;
        if (tga.loadFile(path.c_str()) && tga.getPixels() != nullptr) {
            // Depth 8 is grey and anything else is read as four channels. RGBA is swapped to BGRA
            // to match toTexture's conversion. Grey is cloned because the pixels belong to tga,
            // which is freed when this block ends.
            const int type = tga.getDepth() == 8 ? CV_8UC1 : CV_8UC4;
            cv::Mat pixels(tga.getHeight(), tga.getWidth(), type,
                           const_cast<unsigned char*>(tga.getPixels()));
            if (type == CV_8UC4)
                cv::cvtColor(pixels, picture, cv::COLOR_RGBA2BGRA);
            else
                picture = pixels.clone();
        }
    }
    return picture;
}

cv::Mat decodeEmbedded(const aiTexture& embedded) {
    if (embedded.pcData == nullptr || embedded.mWidth == 0)
        return cv::Mat();
    if (embedded.mHeight == 0)  // compressed: mWidth bytes of a picture file
        return decodeBytes(reinterpret_cast<const std::uint8_t*>(embedded.pcData), embedded.mWidth);
    // Plain texels are refused past 2^28, which also keeps each side within int. The clone makes
    // the Mat own its pixels, apart from the scene.
    if (std::uint64_t{embedded.mWidth} * embedded.mHeight > (std::uint64_t{1} << 28))
        return cv::Mat();
    // Plain texels, B, G, R, A each.
    const cv::Mat texels(static_cast<int>(embedded.mHeight), static_cast<int>(embedded.mWidth),
                         CV_8UC4, embedded.pcData);
    return texels.clone();
}

// Used once per import: run() fills model_ and reports through problem(). The counters and the
// texture cache serve that one run.
class Flattener {
  public:
    Flattener(const aiScene& scene, const std::string& path, const ModelLimits& limits,
              ModelData& model)
        : scene_(scene),
          folder_(folderOf(path)),
          limits_(limits),
          model_(model),
          animation_(scene) {}

    // false with problem_ set when the model is refused.
    bool run() {
        if (scene_.mRootNode == nullptr) {
            problem_ = "has no scene in it";
            return false;
        }
        // Meshes are added and bones registered during the walk, so sampling has to come after it.
        if (!visit(*scene_.mRootNode, aiMatrix4x4(), 0))
            return false;
        if (model_.triangleCount() == 0) {
            problem_ = "has no triangles to draw";
            return false;
        }
        // A static model, or one with no mesh bound to bones, keeps an empty animation.
        if (animation_.boneCount() > 0) {
            model_.animation = animation_.sample(limits_.maxBoneMatrices);
            if (model_.animation.empty()) {
                problem_ = "has an animation too large to keep";
                return false;
            }
        }
        return true;
    }
    const std::string& problem() const { return problem_; }

  private:
    bool visit(const aiNode& node, const aiMatrix4x4& parent, int depth) {
        if (depth > kMaxNodeDepth) {
            problem_ = "nests its nodes more than " + std::to_string(kMaxNodeDepth) + " deep";
            return false;
        }
        // Parent first. A mesh named by several nodes is emitted once per node, each time with
        // that node's transform.
        const aiMatrix4x4 transform = parent * node.mTransformation;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            // Bad mesh indices and null meshes are skipped rather than refusing the file.
            if (node.mMeshes[i] >= scene_.mNumMeshes || scene_.mMeshes[node.mMeshes[i]] == nullptr)
                continue;
            if (!addMesh(*scene_.mMeshes[node.mMeshes[i]], node, transform))
                return false;
        }
        for (unsigned i = 0; i < node.mNumChildren; ++i) {
            if (node.mChildren[i] != nullptr && !visit(*node.mChildren[i], transform, depth + 1))
                return false;
        }
        return true;
    }

    bool addMesh(const aiMesh& source, const aiNode& node, const aiMatrix4x4& nodeTransform) {
        // Meshes without triangles or positions are skipped, not refused. The lenient import does
        // not sort by primitive type, so such meshes can reach here.
        if (!(source.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || source.mVertices == nullptr)
            return true;
        // The totals count source vertices and faces before any are dropped, so a mesh later left
        // empty still counts against the limits.
        totalVertices_ += source.mNumVertices;
        totalTriangles_ += source.mNumFaces;
        if (totalVertices_ > limits_.maxVertices) {
            problem_ = "has more than " + std::to_string(limits_.maxVertices) +
                       " vertices, the most this viewer draws";
            return false;
        }
        if (totalTriangles_ > limits_.maxTriangles) {
            problem_ = "has more than " + std::to_string(limits_.maxTriangles) +
                       " triangles, the most this viewer draws";
            return false;
        }
        // Only kept meshes are counted, so this refuses the next mesh once maxMeshes are kept.
        if (model_.meshes.size() >= limits_.maxMeshes) {
            problem_ = "has more than " + std::to_string(limits_.maxMeshes) + " meshes";
            return false;
        }
        // A mesh that moves stays in its own space, its bones place it; others are placed here.
        const bool skinned = animation_.animated() && source.HasBones();
        const bool moving = skinned || animation_.moves(node);
        const aiMatrix4x4 transform = moving ? aiMatrix4x4() : nodeTransform;
        // The inverse transpose keeps normals perpendicular under non-uniform scale; under
        // identity it changes nothing.
        aiMatrix3x3 normalMatrix(transform);
        normalMatrix.Inverse().Transpose();

        ModelMesh mesh;
        const unsigned n = source.mNumVertices;
        const bool uvs = source.mTextureCoords[0] != nullptr;
        mesh.positions.reserve(std::size_t{n} * 3);
        mesh.normals.reserve(std::size_t{n} * 3);
        std::vector<bool> usable(n, true);
        for (unsigned v = 0; v < n; ++v) {
            const aiVector3D p = transform * source.mVertices[v];
            aiVector3D normal(0, 0, 0);
            if (source.mNormals != nullptr) {
                normal = normalMatrix * source.mNormals[v];
                // A zero or non-finite length leaves the normal at (0, 0, 0) instead of dividing
                // by it.
                const float length = normal.Length();
                normal =
                    std::isfinite(length) && length > 0 ? normal / length : aiVector3D(0, 0, 0);
            }
            // A non-finite position is stored as zeros to keep the indices aligned, and marked so
            // that every face using it is dropped below.
            usable[v] = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            mesh.positions.insert(
                mesh.positions.end(),
                {usable[v] ? p.x : 0.0f, usable[v] ? p.y : 0.0f, usable[v] ? p.z : 0.0f});
            mesh.normals.insert(mesh.normals.end(), {normal.x, normal.y, normal.z});
            if (uvs) {
                const aiVector3D& uv = source.mTextureCoords[0][v];
                // Bad texture coordinates become 0, but their faces are kept.
                const bool fine = std::isfinite(uv.x) && std::isfinite(uv.y);
                mesh.uvs.insert(mesh.uvs.end(), {fine ? uv.x : 0.0f, fine ? uv.y : 0.0f});
            }
        }
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            // Faces that are not triangles, or that index past the vertices or an unusable one,
            // are dropped one by one.
            if (face.mNumIndices != 3 || face.mIndices == nullptr)
                continue;
            bool fine = true;
            for (int k = 0; k < 3; ++k)
                fine = fine && face.mIndices[k] < n && usable[face.mIndices[k]];
            if (fine)
                mesh.indices.insert(mesh.indices.end(),
                                    {face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
        // A mesh with no usable face is skipped silently: it takes no bones, material or texture.
        if (mesh.indices.empty())
            return true;
        // Binding follows the face filter, so a mesh dropped as empty registers no bones.
        if (moving && !bind(source, node, skinned, mesh))
            return false;
        // A missing or out-of-range material leaves diffuse and texture as ModelMesh sets them.
        if (source.mMaterialIndex < scene_.mNumMaterials &&
            scene_.mMaterials[source.mMaterialIndex] != nullptr)
            applyMaterial(*scene_.mMaterials[source.mMaterialIndex], uvs, mesh);
        model_.meshes.push_back(std::move(mesh));
        return true;
    }

    // Up to four bones a vertex, the heaviest, their weights summing to 1; a vertex without a
    // bone (and every vertex of a mesh without bones) follows the mesh's node.
    bool bind(const aiMesh& source, const aiNode& node, bool skinned, ModelMesh& mesh) {
        const std::size_t n = mesh.vertexCount();
        // Every slot starts as bone 0 with weight 0, and a zero weight counts as an empty slot.
        mesh.bones.assign(n * kBonesPerVertex, 0);
        mesh.weights.assign(n * kBonesPerVertex, 0.0f);
        const auto tooMany = [&] {
            problem_ = "has more than " + std::to_string(limits_.maxBones) + " bones";
            return false;
        };
        // Without skinning this loop is skipped, and every vertex falls to the node's own bone
        // below.
        for (unsigned b = 0; skinned && b < source.mNumBones; ++b) {
            const aiBone* bone = source.mBones[b];
            // Bones match nodes by name, the first found from the root. A bone with no such node
            // or no weights is skipped.
            const aiNode* boneNode =
                bone != nullptr ? scene_.mRootNode->FindNode(bone->mName) : nullptr;
            if (boneNode == nullptr || bone->mWeights == nullptr)
                continue;
            // The same node and offset met in another mesh returns the same index.
            const int index = animation_.bone(boneNode, bone->mOffsetMatrix, limits_.maxBones);
            if (index < 0)
                return tooMany();
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& weight = bone->mWeights[w];
                // !(w > 0) also drops NaN weights.
                if (weight.mVertexId >= n || !(weight.mWeight > 0.0f) ||
                    !std::isfinite(weight.mWeight))
                    continue;
                float* weights = &mesh.weights[weight.mVertexId * kBonesPerVertex];
                std::uint16_t* bones = &mesh.bones[weight.mVertexId * kBonesPerVertex];
                // Keeps the four heaviest: a new weight replaces the lightest slot only when
                // heavier. With slots 0.4, 0.3, 0.2 and 0.1, a new 0.15 replaces the 0.1.
                const int lightest = static_cast<int>(
                    std::min_element(weights, weights + kBonesPerVertex) - weights);
                if (weight.mWeight > weights[lightest]) {
                    weights[lightest] = weight.mWeight;
                    bones[lightest] = static_cast<std::uint16_t>(index);
                }
            }
        }
        int own = -1;
        for (std::size_t v = 0; v < n; ++v) {
            float* weights = &mesh.weights[v * kBonesPerVertex];
            float sum = 0.0f;
            for (int k = 0; k < kBonesPerVertex; ++k)
                sum += weights[k];
            // Kept weights are rescaled to sum to 1, so 0.3 and 0.1 become 0.75 and 0.25.
            if (sum > 0.0f) {
                for (int k = 0; k < kBonesPerVertex; ++k)
                    weights[k] /= sum;
                continue;
            }
            // The node's own bone, with an identity offset, is registered at most once per mesh
            // and only when some vertex needs it.
            if (own < 0 && (own = animation_.bone(&node, aiMatrix4x4(), limits_.maxBones)) < 0)
                return tooMany();
            mesh.bones[v * kBonesPerVertex] = static_cast<std::uint16_t>(own);
            weights[0] = 1.0f;
        }
        return true;
    }

    void applyMaterial(const aiMaterial& material, bool uvs, ModelMesh& mesh) {
        aiColor4D colour(1, 1, 1, 1);
        // Base colour first, then diffuse; with neither, the colour stays opaque white.
        if (material.Get(AI_MATKEY_BASE_COLOR, colour) != AI_SUCCESS)
            material.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
        float opacity = 1.0f;
        // Opacity can only lower alpha, never raise it.
        if (material.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity))
            colour.a = std::min(colour.a, opacity);
        const float values[4] = {colour.r, colour.g, colour.b, colour.a};
        for (int k = 0; k < 4; ++k)
            mesh.diffuse[k] = std::isfinite(values[k]) ? std::clamp(values[k], 0.0f, 1.0f) : 1.0f;
        // Without texture coordinates a texture cannot be mapped, so none is looked up.
        if (!uvs)
            return;
        aiString name;
        if (material.GetTexture(aiTextureType_BASE_COLOR, 0, &name) != AI_SUCCESS &&
            material.GetTexture(aiTextureType_DIFFUSE, 0, &name) != AI_SUCCESS)
            return;
        mesh.texture = textureIndex(name.C_Str());
    }

    // The index of the texture named, decoded once per name; -1 when it cannot be had.
    int textureIndex(const std::string& name) {
        // Failures are cached as -1 as well, so each name is tried and reported once.
        const auto known = textures_.find(name);
        if (known != textures_.end())
            return known->second;
        int& index = textures_[name];
        index = -1;
        // Past maxTextures, further names get -1, which is cached too.
        if (model_.textures.size() >= limits_.maxTextures)
            return index;
        cv::Mat picture;
        if (const aiTexture* embedded = scene_.GetEmbeddedTexture(name.c_str())) {
            picture = decodeEmbedded(*embedded);
        } else {
            // Backslashes become slashes. The name is then tried relative to the model's folder,
            // as an absolute path, and as a bare name in the folder, stopping at the first that
            // decodes. "C:\tex\wood.png" becomes "C:/tex/wood.png", fails beside the model, and
            // "wood.png" in the folder is tried next.
            std::string relative = name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            if (!relative.empty() && relative[0] != '/')
                picture = decodeFile(folder_ + "/" + relative);
            if (picture.empty() && !relative.empty() && relative[0] == '/')
                picture = decodeFile(relative);
            if (picture.empty())
                picture = decodeFile(folder_ + "/" + baseName(relative));
        }
        ModelTexture texture;
        if (!toTexture(picture, limits_, texture)) {
            std::cerr << "texture '" << name << "' cannot be read; the mesh keeps its colour\n";
            return index;
        }
        // All textures share one pixel budget. A texture that would exceed it is left out, but
        // smaller later ones may still fit.
        if (texturePixels_ + std::uint64_t{texture.width} * texture.height >
            limits_.maxTotalTexturePixels) {
            std::cerr << "texture '" << name << "' left out: too many texture pixels\n";
            return index;
        }
        texturePixels_ += std::uint64_t{texture.width} * texture.height;
        model_.textures.push_back(std::move(texture));
        // Written through the reference, so the cache holds the new index.
        index = static_cast<int>(model_.textures.size() - 1);
        return index;
    }

    const aiScene& scene_;
    const std::string folder_;
    const ModelLimits& limits_;
    ModelData& model_;
    SceneAnimation animation_;
    std::map<std::string, int> textures_;
    std::uint64_t totalVertices_ = 0;
    std::uint64_t totalTriangles_ = 0;
    std::uint64_t texturePixels_ = 0;
    std::string problem_;
};

}  // namespace

bool importModel(const std::string& path, const ModelLimits& limits, ModelData& model,
                 std::string* problem) {
    // Reset here and again on refusal, so a caller never sees a partial import.
    model = ModelData();
    *problem = readableFileProblem(path, limits.maxFileBytes, "a model file");
    if (!problem->empty())
        return false;
    Assimp::Importer importer;
    // With SortByPType, points and lines are removed from the meshes; the validation and
    // invalid-data steps refuse or clean broken data.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const unsigned flags = aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                           aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                           aiProcess_ValidateDataStructure | aiProcess_FindInvalidData;
    // The Importer owns the scene, and Flattener copies everything it needs into model before the
    // Importer goes out of scope.
    const aiScene* scene = importer.ReadFile(path, flags);
    if (scene == nullptr) {
        // The refusal reports the strict import's error, not the lenient one's.
        const std::string error = importer.GetErrorString();
        // The checks refuse scenes that hold no triangles (points, lines, empty meshes) or
        // that hold numbers which are not finite; read without them, such a file is either
        // refused below for what it lacks or drawn without its broken parts, which the
        // flattening leaves out.
        scene = importer.ReadFile(path, kLenientFlags);
        if (scene == nullptr) {
            *problem =
                "cannot be imported: " + (error.empty() ? std::string("unknown format") : error);
            return false;
        }
    }
    Flattener flattener(*scene, path, limits, model);
    if (!flattener.run()) {
        *problem = flattener.problem();
        model = ModelData();
        return false;
    }
    return true;
}
