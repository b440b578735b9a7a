// Model files through the loader program and the viewer's side of it: real files of every
// format the viewer promises, files the tests write with known content, files that must be
// refused before anything starts, and loaders that crash, hang, talk nonsense or burn time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ModelLoading.h"
#include "model_files.h"

namespace {

const std::string kModels = "/usr/share/assimp/models/";

ModelLoaderOptions realLoader() {
    ModelLoaderOptions options;
    options.loaderPath = ARV_MODEL_LOADER;
    return options;
}

ModelLoaderOptions fakeLoader(const std::string& mode, double timeoutSeconds = 20.0) {
    ModelLoaderOptions options;
    options.loaderPath = std::string(ARV_FAKE_LOADER_DIR) + "/fake_loader_" + mode;
    options.timeoutSeconds = timeoutSeconds;
    return options;
}

bool hasAll(const std::string& cause, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (cause.find(word) == std::string::npos)
            return false;
    }
    return true;
}

}  // namespace

// One file of each promised format, from Debian's assimp-testmodels: each loads, with the
// textures it has (external beside the file, or embedded in .glb / .fbx) decoded.
TEST(ModelLoading, RealFilesOfEveryFormatLoad) {
    struct Case {
        const char* file;
        int textures;  // textures expected (external or embedded)
    };
    const Case cases[] = {
        {"glTF2/BoxTextured-glTF/BoxTextured.gltf", 1},
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 1},
        {"OBJ/spider.obj", 4},
        {"FBX/embedded_ascii/box.FBX", 1},
        {"FBX/spider.fbx", 0},
        {"Collada/duck.dae", 1},  // a TGA texture beside it
        {"STL/Spider_binary.stl", 0},
        {"PLY/cube_binary.ply", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ModelLoadResult result = loadModelFile(kModels + c.file, realLoader());
        ASSERT_EQ(result.outcome, ModelLoadOutcome::Loaded) << result.cause;
        ASSERT_TRUE(result.model);
        EXPECT_GT(result.model->triangleCount(), 0u);
        EXPECT_EQ(static_cast<int>(result.model->textures.size()), c.textures);
        int textured = 0;
        for (const ModelMesh& mesh : result.model->meshes) {
            textured += mesh.texture >= 0;
            if (mesh.texture >= 0) {
                EXPECT_EQ(mesh.uvs.size(), mesh.vertexCount() * 2);
            }
            // Normals are there for every vertex, generated where the file has none.
            ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
            double length = 0;
            for (std::size_t i = 0; i < 3; ++i)
                length += mesh.normals[i] * mesh.normals[i];
            EXPECT_NEAR(std::sqrt(length), 1.0, 1e-3);
        }
        EXPECT_EQ(textured > 0, c.textures > 0);
    }
}

// A file the test writes: the node transforms are applied, normals generated, the base colour
// taken; an OBJ's texture beside it arrives with its colour, bottom row first.
TEST(ModelLoading, WrittenFilesArriveAsWritten) {
    const auto folder = modeltest::freshFolder("arv_model_loading");
    {
        const ModelLoadResult result =
            loadModelFile(modeltest::writeNestedGltf(folder).string(), realLoader());
        ASSERT_EQ(result.outcome, ModelLoadOutcome::Loaded) << result.cause;
        ASSERT_EQ(result.model->meshes.size(), 1u);
        const ModelMesh& mesh = result.model->meshes[0];
        ASSERT_EQ(mesh.triangleCount(), 1u);
        const ModelBounds bounds = modelBounds(*result.model);
        EXPECT_NEAR(bounds.min[0], 10.0, 1e-5);
        EXPECT_NEAR(bounds.max[0], 12.0, 1e-5);
        EXPECT_NEAR(bounds.max[1], 2.0, 1e-5);
        EXPECT_NEAR(std::fabs(mesh.normals[2]), 1.0, 1e-5);
        EXPECT_NEAR(mesh.diffuse[0], 0.2, 1e-5);
        EXPECT_NEAR(mesh.diffuse[1], 0.4, 1e-5);
        EXPECT_NEAR(mesh.diffuse[2], 0.6, 1e-5);
    }
    {
        const ModelLoadResult result = loadModelFile(
            modeltest::writeTexturedObjBox(folder, 3.0, cv::Vec3b(40, 200, 90)).string(),
            realLoader());
        ASSERT_EQ(result.outcome, ModelLoadOutcome::Loaded) << result.cause;
        EXPECT_EQ(result.model->triangleCount(), 12u);
        ASSERT_EQ(result.model->textures.size(), 1u);
        const ModelTexture& texture = result.model->textures[0];
        ASSERT_EQ(texture.rgba.size(), 8u * 8u * 4u);
        EXPECT_EQ(texture.rgba[0], 90);  // R
        EXPECT_EQ(texture.rgba[1], 200);
        EXPECT_EQ(texture.rgba[2], 40);
        EXPECT_EQ(texture.rgba[3], 255);
        const ModelBounds bounds = modelBounds(*result.model);
        EXPECT_NEAR(bounds.max[1] - bounds.min[1], 3.0, 1e-5);
    }
    modeltest::fs::remove_all(folder);
}

// The first animation comes along: a node animation written here moves its triangle by the
// sampled frames, and the skinned mesh of a real file is posed by its bones.
TEST(ModelLoading, AnimationsArriveSampled) {
    const auto folder = modeltest::freshFolder("arv_model_animation");
    const ModelLoadResult moving =
        loadModelFile(modeltest::writeAnimatedGltf(folder).string(), realLoader());
    ASSERT_EQ(moving.outcome, ModelLoadOutcome::Loaded) << moving.cause;
    const ModelData& model = *moving.model;
    ASSERT_FALSE(model.animation.empty());
    ASSERT_EQ(model.meshes.size(), 1u);
    ASSERT_TRUE(model.meshes[0].skinned());
    // One second at 30 frames a second: 31 frames, the last at the end.
    EXPECT_EQ(model.animation.frameCount, 31u);
    EXPECT_NEAR(model.animation.framesPerSecond, 30.0f, 1e-3);
    std::vector<float> p, n;
    for (std::uint32_t frame : {0u, 15u, 30u}) {
        SCOPED_TRACE(frame);
        poseMesh(model.meshes[0], model.animation, frame, p, n);
        float minX = p[0];
        for (std::size_t v = 0; v < 3; ++v)
            minX = std::min(minX, p[3 * v]);
        EXPECT_NEAR(minX, 10.0 * frame / 30.0, 1e-3);
    }
    modeltest::fs::remove_all(folder);

    const ModelLoadResult skin =
        loadModelFile(kModels + "glTF2/simple_skin/simple_skin.gltf", realLoader());
    ASSERT_EQ(skin.outcome, ModelLoadOutcome::Loaded) << skin.cause;
    ASSERT_FALSE(skin.model->animation.empty());
    EXPECT_EQ(skin.model->animation.boneCount, 2u);
    const ModelMesh& mesh = skin.model->meshes.at(0);
    ASSERT_TRUE(mesh.skinned());
    std::vector<float> first, later;
    poseMesh(mesh, skin.model->animation, 0, first, n);
    // A quarter of the way the bone has turned furthest (the animation swings there and back).
    poseMesh(mesh, skin.model->animation, skin.model->animation.frameCount / 4, later, n);
    double moved = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        moved = std::max(moved, double(std::fabs(first[i] - later[i])));
    EXPECT_GT(moved, 0.1);
}

// What is not a model file is refused, most of it before the loader starts; each cause
// names the problem.
TEST(ModelLoading, FilesThatAreNotModelsAreRefusedWithTheirCause) {
    const auto folder = modeltest::freshFolder("arv_model_refusals");
    modeltest::writeText(folder / "empty.obj", "");
    modeltest::writeText(folder / "words.obj", "these are words, not a model\n");
    modeltest::writeText(folder / "lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
    ::mkfifo((folder / "fifo.obj").c_str(), 0600);
    const auto big = modeltest::writeTexturedObjBox(folder, 1.0, cv::Vec3b(1, 2, 3));
    struct Case {
        std::string path;
        ModelLimits limits;
        std::vector<std::string> words;
    };
    ModelLimits tiny;
    tiny.maxFileBytes = 100;
    ModelLimits fewTriangles;
    fewTriangles.maxTriangles = 11;
    const std::vector<Case> cases = {
        {(folder / "missing.obj").string(), {}, {"not found"}},
        {folder.string(), {}, {"not a regular file"}},
        {(folder / "fifo.obj").string(), {}, {"not a regular file"}},
        {"/dev/zero", {}, {"not a regular file"}},
        {(folder / "empty.obj").string(), {}, {"empty"}},
        {big.string(), tiny, {"MiB a model file may have"}},
        // Read as an OBJ, words are lines of nothing.
        {(folder / "words.obj").string(), {}, {"no triangles to draw"}},
        {(folder / "lines.obj").string(), {}, {"no triangles to draw"}},
        {big.string(), fewTriangles, {"more than 11 triangles"}},
        // Every triangle names a vertex that is not there.
        {kModels + "glTF2/IndexOutOfRange/AllIndicesOutOfRange.gltf", {}, {"cannot be imported"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ModelLoaderOptions options = realLoader();
        options.limits = c.limits;
        const ModelLoadResult result = loadModelFile(c.path, options);
        EXPECT_EQ(result.outcome, ModelLoadOutcome::Refused);
        EXPECT_FALSE(result.model);
        EXPECT_TRUE(hasAll(result.cause, c.words)) << result.cause;
    }
    modeltest::fs::remove_all(folder);
}

// A loader that crashes, hangs, writes nonsense, burns processor time or is not there gives a
// cause, never a model, and the wait is bounded.
TEST(ModelLoading, MisbehavingLoadersGiveACause) {
    const std::string model = kModels + "PLY/cube.ply";
    struct Case {
        ModelLoaderOptions options;
        std::vector<std::string> words;
    };
    ModelLoaderOptions spin = fakeLoader("spin");
    spin.cpuSeconds = 1;
    ModelLoaderOptions missing = realLoader();
    missing.loaderPath = "/nonexistent/arviewer-model-loader";
    const std::vector<Case> cases = {
        {fakeLoader("crash"), {"crashed", "Segmentation fault"}},
        {fakeLoader("hang", 1.0), {"longer than 1 s"}},
        {fakeLoader("garbage"), {"damaged", "not a model"}},
        {spin, {"processor time"}},
        {missing, {"cannot be started"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.loaderPath);
        const auto start = std::chrono::steady_clock::now();
        const ModelLoadResult result = loadModelFile(model, c.options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.outcome, ModelLoadOutcome::Refused);
        EXPECT_FALSE(result.model);
        EXPECT_TRUE(hasAll(result.cause, c.words)) << result.cause;
        EXPECT_LT(seconds, 15.0);
    }
}

// The loader gets none of the viewer's descriptors beyond its three standard ones, not even
// those the viewer opened without close-on-exec.
TEST(ModelLoading, TheLoaderInheritsNoDescriptors) {
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    const ModelLoadResult result = loadModelFile(kModels + "PLY/cube.ply", fakeLoader("fds"));
    ::close(leaky);
    EXPECT_EQ(result.outcome, ModelLoadOutcome::Refused);
    EXPECT_EQ(result.cause, "open:");
}

// A job runs off the calling thread and ends soon after a cancel, the loader killed.
TEST(ModelLoading, AJobEndsOnCancel) {
    ModelLoadJob job(kModels + "PLY/cube.ply", fakeLoader("hang", 600.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(job.finished());
    job.cancel();
    const auto start = std::chrono::steady_clock::now();
    while (!job.finished() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(job.finished());
    EXPECT_EQ(job.result().outcome, ModelLoadOutcome::Cancelled);

    ModelLoadJob good(kModels + "PLY/cube.ply", realLoader());
    while (!good.finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(good.result().outcome, ModelLoadOutcome::Loaded) << good.result().cause;
}
