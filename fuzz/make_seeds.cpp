// Writes the generated character and the seed corpora of the fuzz targets:
//   <out>/character/          the viewer's character, configuration naming data/...
//   <out>/seeds/config/       configuration files: the character's own and its variants
//   <out>/seeds/tga/          the character's TGA and small pictures of every accepted kind
//   <out>/seeds/raw/          the character's raw texture and small ones
//   <out>/seeds/character/    each character file behind its selector byte
//   <out>/seeds/calfile/      each Cal3D file behind its kind byte, and a mesh with springs
//   <out>/seeds/camera/       camera files: one the viewer writes, the same in the library's
//                             own layout, and OpenCV's calibration sample when the test data
//                             folder (second argument) holds it
// Every target also gets one large seed (large.*, 256 to 400 KiB, pictures of more than
// 65536 pixels; for camera files the 64 KiB they may have): libFuzzer never grows an input past its
// largest seed, and without one the handling of sizes would lie out of its reach. Larger seeds
// would slow every target several times over, since its inputs grow towards the largest one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CameraFileText.h"
#include "CharacterBuilder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool write(const fs::path& path, const std::string& text) {
    return write(path, Bytes(text.begin(), text.end()));
}

Bytes read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put16(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(Bytes& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        b.push_back(static_cast<std::uint8_t>((v >> (8 * k)) & 0xff));
    }
}

// A small TGA: width x height pixels of a gradient, stored as the type, depth and row
// order ask, with an image ID of idLength bytes and, when mapEntries > 0, a colour map.
Bytes tga(int type, int depth, bool topFirst, int idLength, int mapEntries) {
    const int width = 5, height = 3;
    const int pixelBytes = depth / 8;
    Bytes b;
    b.push_back(static_cast<std::uint8_t>(idLength));
    b.push_back(mapEntries > 0 ? 1 : 0);
    b.push_back(static_cast<std::uint8_t>(type));
    put16(b, 0);
    put16(b, mapEntries);
    b.push_back(mapEntries > 0 ? 24 : 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, width);
    put16(b, height);
    b.push_back(static_cast<std::uint8_t>(depth));
    b.push_back(static_cast<std::uint8_t>((topFirst ? 0x20 : 0) | (depth == 32 ? 8 : 0)));
    for (int k = 0; k < idLength; ++k) {
        b.push_back(static_cast<std::uint8_t>('a' + k));
    }
    for (int k = 0; k < mapEntries * 3; ++k) {
        b.push_back(static_cast<std::uint8_t>(k));
    }
    auto pixel = [&](int i, Bytes& out) {
        for (int c = 0; c < pixelBytes; ++c) {
            out.push_back(static_cast<std::uint8_t>(40 * i + 17 * c));
        }
    };
    const int count = width * height;
    if (type != 10) {
        for (int i = 0; i < count; ++i) {
            pixel(i, b);
        }
        return b;
    }
    // Run-length: a run of 4 equal pixels, a raw packet of 6, a run of the remaining 5.
    b.push_back(0x80 | 3);
    pixel(0, b);
    b.push_back(5);
    for (int i = 4; i < 10; ++i) {
        pixel(i, b);
    }
    b.push_back(0x80 | 4);
    pixel(10, b);
    return b;
}

Bytes raw(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    Bytes b;
    put32(b, width);
    put32(b, height);
    put32(b, depth);
    for (std::uint32_t k = 0; k < width * height * depth; ++k) {
        b.push_back(static_cast<std::uint8_t>(k * 7));
    }
    return b;
}

// A small mesh with springs and per-vertex physique weights, parts of the layout the
// character itself does not use.
CalCoreMeshPtr springMesh() {
    CalCoreMeshPtr mesh = new CalCoreMesh();
    CalCoreSubmesh* submesh = new CalCoreSubmesh();
    const int vertexCount = 4;
    submesh->reserve(vertexCount, 1, 2, 3);
    submesh->setCoreMaterialThreadId(0);
    for (int i = 0; i < vertexCount; ++i) {
        CalCoreSubmesh::Vertex vertex;
        vertex.position.set(static_cast<float>(i % 2), static_cast<float>(i / 2), 0.0f);
        vertex.normal.set(0.0f, 0.0f, 1.0f);
        vertex.collapseId = -1;
        vertex.faceCollapseCount = 0;
        CalCoreSubmesh::Influence influence;
        influence.boneId = i;
        influence.weight = 1.0f;
        vertex.vectorInfluence.push_back(influence);
        submesh->setVertex(i, vertex);
        CalCoreSubmesh::TextureCoordinate uv;
        uv.u = static_cast<float>(i % 2);
        uv.v = static_cast<float>(i / 2);
        submesh->setTextureCoordinate(i, 0, uv);
        CalCoreSubmesh::PhysicalProperty physique;
        physique.weight = i == 0 ? 0.0f : 1.0f;
        submesh->setPhysicalProperty(i, physique);
    }
    for (int k = 0; k < 3; ++k) {
        CalCoreSubmesh::Spring spring;
        spring.vertexId[0] = k;
        spring.vertexId[1] = k + 1;
        spring.springCoefficient = 2.0f;
        spring.idleLength = 1.0f;
        submesh->setSpring(k, spring);
    }
    for (int f = 0; f < 2; ++f) {
        CalCoreSubmesh::Face face;
        face.vertexId[0] = f;
        face.vertexId[1] = f + 1;
        face.vertexId[2] = f + 2;
        submesh->setFace(f, face);
    }
    mesh->addCoreSubmesh(submesh);
    return mesh;
}

// An uncompressed 24-bit TGA of width x height, top row first, in a colour ramp.
Bytes plainPicture(int width, int height) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, width);
    put16(b, height);
    b.push_back(24);
    b.push_back(0x20);
    for (long k = 0; k < static_cast<long>(width) * height; ++k) {
        b.push_back(static_cast<std::uint8_t>(k));
        b.push_back(static_cast<std::uint8_t>(k / width));
        b.push_back(static_cast<std::uint8_t>(k % 251));
    }
    return b;
}

// One mesh holding the submeshes of copies body meshes, saved to path.
bool writeLargeMesh(const fs::path& path, int copies) {
    CalCoreMeshPtr large = new CalCoreMesh();
    std::vector<CalCoreMeshPtr> sources;
    for (int k = 0; k < copies; ++k) {
        sources.push_back(character_builder::buildBodyMesh());
        for (CalCoreSubmesh* submesh : sources.back()->getVectorCoreSubmesh()) {
            large->addCoreSubmesh(submesh);
        }
        // The large mesh owns them now.
        sources.back()->getVectorCoreSubmesh().clear();
    }
    return CalSaver::saveCoreMesh(path.string(), large.get());
}

// Comment lines in front of the configuration text, up to about bytes in all.
std::string padded(const std::string& config, std::size_t bytes) {
    std::string text;
    const std::string comment = "# " + std::string(76, '-') + "\n";
    while (text.size() + comment.size() + config.size() <= bytes) {
        text += comment;
    }
    return text + config;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
    return s;
}

}  // namespace

// Camera files: what the viewer writes, the same numbers laid out as the library writes them
// (comments, blank lines, data over several lines), and the library's calibration sample.
bool writeCameraSeeds(const fs::path& folder, const fs::path& testdata) {
    LensModel lens;
    lens.fx = 612.5;
    lens.fy = 611.75;
    lens.cx = 321.25;
    lens.cy = 236.5;
    lens.k1 = -0.21;
    lens.k2 = 0.043;
    lens.p1 = 0.0012;
    lens.p2 = -0.0007;
    lens.k3 = 0.011;
    const std::string viewer = cameraFileText(lens, 640, 480, 0.31, 24);
    bool ok = write(folder / "viewer.yml", viewer);
    ok &= write(folder / "library.yml",
                "%YAML:1.0\n---\n# written by a calibration tool\nimage_width: 640\n"
                "image_height: 480\n\nflags: 0\ncalibration_time: \"Thu 17 Dec\"\n"
                "camera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n"
                "   data: [ 6.1250000000000000e+02, 0., 3.2125000000000000e+02, 0.,\n"
                "       6.1175000000000000e+02, 2.4250000000000000e+02, 0., 0., 1. ]\n"
                "distortion_coefficients: !!opencv-matrix\n   rows: 1\n   cols: 4\n   dt: f\n"
                "   data: [ -2.1e-01, 4.3e-02, -1.2e-03, -7.0e-04 ]\n"
                "per_view: !!opencv-nd-matrix\n   sizes: [ 2, 3 ]\n   dt: f\n"
                "   data: [ 1., 2., 3., 4., 5., 6. ]\nboard: { cols: 9, rows: [ 6 ] }\n");
    const fs::path sample = testdata / "board_9x6_opencv" / "left_intrinsics.yml";
    if (fs::exists(sample)) {
        ok &= write(folder / "left_intrinsics.yml", read(sample));
    }
    // The large seed: the viewer's file with comment lines up to the 64 KiB cap.
    std::string large = "%YAML:1.0\n";
    const std::string comment = "# " + std::string(76, '-') + "\n";
    while (large.size() + comment.size() + viewer.size() <= kMaxCameraFileBytes) {
        large += comment;
    }
    ok &= write(folder / "large.yml", large + viewer.substr(viewer.find('\n') + 1));
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_seeds <output folder> [<test data folder>]\n");
        return 2;
    }
    fs::path out = argv[1];
    fs::path character = out / "character";
    fs::path seeds = out / "seeds";
    for (const char* sub : {"config", "tga", "raw", "character", "calfile", "camera"}) {
        fs::create_directories(seeds / sub);
    }
    fs::create_directories(character);
    std::string error;
    if (!character_builder::writeCharacter(character.string() + "/", "data/", &error)) {
        std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
        return 1;
    }
    bool ok = true;

    // Configuration: the character's own file and the same lines written differently.
    std::string cfgText;
    {
        Bytes b = read(character / "skeleton.cfg");
        cfgText.assign(b.begin(), b.end());
    }
    ok &= write(seeds / "config" / "character.cfg", cfgText);
    ok &= write(seeds / "config" / "crlf.cfg", replaceAll(cfgText, "\n", "\r\n"));
    ok &= write(seeds / "config" / "blanks.cfg",
                replaceAll(replaceAll(cfgText, " = ", "\t=  "), "\nmesh", "\n\n  \t\n# m\nmesh"));
    ok &= write(seeds / "config" / "no-materials.cfg",
                "path = data/\nskeleton=skeleton.csf\nanimation=idle.caf\nmesh=skin.cmf\n");
    ok &= write(seeds / "config" / "two-paths.cfg",
                "path = nowhere/\npath = data/\nskeleton = skeleton.csf\nmaterial = "
                "skin.crf\nmesh = body.cmf\nscale = 2.5\n");

    // TGA: the character's picture and every accepted type, depth and row order.
    ok &= write(seeds / "tga" / "clothes.tga", read(character / "clothes.tga"));
    for (int type : {2, 3, 10}) {
        for (int depth : {8, 24, 32}) {
            for (bool top : {false, true}) {
                std::string name = "t" + std::to_string(type) + "-d" + std::to_string(depth) +
                                   (top ? "-top" : "-bottom") + ".tga";
                ok &= write(seeds / "tga" / name, tga(type, depth, top, 0, 0));
            }
        }
    }
    ok &= write(seeds / "tga" / "id-and-map.tga", tga(2, 24, false, 7, 4));
    ok &= write(seeds / "tga" / "rle-id.tga", tga(10, 32, true, 3, 0));

    // Raw: the character's texture and small ones of both depths.
    ok &= write(seeds / "raw" / "skin.raw", read(character / "skin.raw"));
    ok &= write(seeds / "raw" / "rgb.raw", raw(4, 3, 3));
    ok &= write(seeds / "raw" / "rgba.raw", raw(2, 5, 4));
    ok &= write(seeds / "raw" / "one.raw", raw(1, 1, 3));

    // The whole folder: the first byte picks the file in the order the target uses
    // (skeleton.cfg first, then the others by name).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(character)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    auto cfg = std::find(names.begin(), names.end(), "skeleton.cfg");
    std::rotate(names.begin(), cfg, cfg + 1);
    for (std::size_t k = 0; k < names.size(); ++k) {
        Bytes b = read(character / names[k]);
        b.insert(b.begin(), static_cast<std::uint8_t>(k));
        ok &= write(seeds / "character" / names[k], b);
    }

    // Cal3D's files by kind: 0 skeleton, 1 animation, 2 mesh, 3 material.
    for (std::size_t k = 0; k < names.size(); ++k) {
        static const char* const extensions[] = {".csf", ".caf", ".cmf", ".crf"};
        for (int kind = 0; kind < 4; ++kind) {
            if (fs::path(names[k]).extension() == extensions[kind]) {
                Bytes b = read(character / names[k]);
                b.insert(b.begin(), static_cast<std::uint8_t>(kind));
                ok &= write(seeds / "calfile" / names[k], b);
            }
        }
    }
    {
        fs::path springs = out / "springs.cmf";
        ok &= CalSaver::saveCoreMesh(springs.string(), springMesh().get());
        Bytes b = read(springs);
        b.insert(b.begin(), 2);
        ok &= write(seeds / "calfile" / "springs.cmf", b);
        fs::remove(springs);
    }

    // The large seeds.
    ok &= write(seeds / "config" / "large.cfg", padded(cfgText, 256 * 1024));
    ok &= write(seeds / "tga" / "large.tga", plainPicture(300, 300));
    ok &= write(seeds / "raw" / "large.raw", raw(260, 260, 4));
    {
        fs::path large = out / "large.cmf";
        ok &= writeLargeMesh(large, 2);
        Bytes mesh = read(large);
        fs::remove(large);
        auto body = std::find(names.begin(), names.end(), "body.cmf");
        Bytes selected = mesh;
        selected.insert(selected.begin(), static_cast<std::uint8_t>(body - names.begin()));
        ok &= body != names.end() && write(seeds / "character" / "large.cmf", selected);
        mesh.insert(mesh.begin(), 2);
        ok &= write(seeds / "calfile" / "large.cmf", mesh);
    }
    ok &= writeCameraSeeds(seeds / "camera", argc == 3 ? fs::path(argv[2]) : fs::path());

    if (!ok) {
        std::fprintf(stderr, "make_seeds: cannot write into %s\n", out.c_str());
        return 1;
    }
    std::printf("make_seeds: character and seeds written to %s\n", out.c_str());
    return 0;
}
