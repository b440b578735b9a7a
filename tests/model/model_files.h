// Model files the tests write themselves, with known geometry and colours.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace modeltest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder.
inline fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

inline void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An OBJ box of side `side` standing on y = 0 (the OBJ's up axis is y), centred on x = z = 0,
// with an MTL whose diffuse texture is a PNG of one colour (B, G, R) beside it. Returns the
// OBJ's path.
inline fs::path writeTexturedObjBox(const fs::path& folder, double side, cv::Vec3b colour) {
    cv::Mat texture(8, 8, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
    cv::imwrite((folder / "box_colour.png").string(), texture);
    writeText(folder / "box.mtl", "newmtl painted\nKd 1 1 1\nmap_Kd box_colour.png\n");
    const double h = side / 2;
    std::string obj = "mtllib box.mtl\n";
    for (int i = 0; i < 8; ++i) {
        obj += "v " + std::to_string(i & 1 ? h : -h) + " " + std::to_string(i & 2 ? side : 0.0) +
               " " + std::to_string(i & 4 ? h : -h) + "\n";
    }
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl painted\n";
    // Faces as quads (1-based), counter-clockwise seen from outside, as model files wind
    // them; each with the four texture corners.
    const int faces[6][4] = {{1, 2, 6, 5}, {3, 7, 8, 4}, {1, 3, 4, 2},
                             {5, 6, 8, 7}, {1, 5, 7, 3}, {2, 4, 8, 6}};
    for (const auto& face : faces) {
        obj += "f";
        for (int k = 0; k < 4; ++k)
            obj += " " + std::to_string(face[k]) + "/" + std::to_string(k + 1);
        obj += "\n";
    }
    const fs::path path = folder / "box.obj";
    writeText(path, obj);
    return path;
}

inline std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            v |= bytes[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// A glTF file with one triangle (0,0,0), (1,0,0), (0,1,0) and no normals, named by a child
// node scaled by 2 under a root node moved by (10, 0, 0): the triangle lands at (10,0,0),
// (12,0,0), (10,2,0). The base colour is (0.2, 0.4, 0.6, 1).
inline fs::path writeNestedGltf(const fs::path& folder) {
    std::vector<unsigned char> buffer;
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const auto* bytes = reinterpret_cast<const unsigned char*>(positions);
    buffer.assign(bytes, bytes + sizeof positions);
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"translation":[10,0,0],"children":[1]},{"scale":[2,2,2],"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
        R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.2,0.4,0.6,1]}}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
        R"("min":[0,0,0],"max":[1,1,0]}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
        R"("buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)" +
        base64(buffer) + R"("}]})";
    const fs::path path = folder / "nested.gltf";
    writeText(path, json);
    return path;
}

// A glTF file with the triangle (0,0,0), (1,0,0), (0,1,0) under a node whose translation runs
// linearly from (0, 0, 0) to (10, 0, 0) over one second, its only animation.
inline fs::path writeAnimatedGltf(const fs::path& folder) {
    const float data[9 + 2 + 6] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const std::vector<unsigned char> buffer(bytes, bytes + sizeof data);
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("animations":[{"channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}],)"
        R"("samplers":[{"input":1,"output":2,"interpolation":"LINEAR"}]}],)"
        R"("accessors":[)"
        R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
        R"({"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},)"
        R"({"bufferView":2,"componentType":5126,"count":2,"type":"VEC3"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":8},)"
        R"({"buffer":0,"byteOffset":44,"byteLength":24}],)"
        R"("buffers":[{"byteLength":68,"uri":"data:application/octet-stream;base64,)" +
        base64(buffer) + R"("}]})";
    const fs::path path = folder / "moving.gltf";
    writeText(path, json);
    return path;
}

}  // namespace modeltest
