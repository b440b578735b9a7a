// Walks Cal3D's binary layouts with every count bounded by the bytes present; see the
// contract in CalFileCheck.h.
#include "CalFileCheck.h"

#include "FileBytes.h"

#include <cal3d/global.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Sequential little-endian reads that fail, instead of reading on, at the end of the
// bytes. Each failure records what was being read.
class Reader {
  public:
    Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_ - pos_; }
    const std::string& error() const { return error_; }
    bool fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what;
        }
        return false;
    }

    bool int32(std::int32_t& value, const char* what) {
        if (left() < 4) {
            return fail(std::string("the file ends inside ") + what);
        }
        std::uint32_t u = static_cast<std::uint32_t>(data_[pos_]) |
                          static_cast<std::uint32_t>(data_[pos_ + 1]) << 8 |
                          static_cast<std::uint32_t>(data_[pos_ + 2]) << 16 |
                          static_cast<std::uint32_t>(data_[pos_ + 3]) << 24;
        std::memcpy(&value, &u, sizeof value);
        pos_ += 4;
        return true;
    }
    bool float32(float& value, const char* what) {
        std::int32_t bits;
        if (!int32(bits, what)) {
            return false;
        }
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    bool skip(std::size_t bytes, const char* what) {
        if (left() < bytes) {
            return fail(std::string("the file ends inside ") + what);
        }
        pos_ += bytes;
        return true;
    }
    // A count that cannot exceed the records of at least minBytes each that remain.
    bool count(std::int32_t& value, std::int32_t minimum, std::size_t minBytes, const char* what) {
        if (!int32(value, what)) {
            return false;
        }
        if (value < minimum) {
            return fail(std::string(what) + " is " + std::to_string(value));
        }
        if (minBytes > 0 && static_cast<std::size_t>(value) > left() / minBytes) {
            return fail(std::string(what) + " " + std::to_string(value) + " does not fit in the " +
                        std::to_string(left()) + " bytes left");
        }
        return true;
    }
    // Cal3D copies a string up to its first NUL, so one must lie inside the length.
    bool string(const char* what) {
        std::int32_t length;
        if (!count(length, 1, 1, what)) {
            return false;
        }
        if (std::memchr(data_ + pos_, 0, static_cast<std::size_t>(length)) == nullptr) {
            return fail(std::string(what) + " is not terminated");
        }
        pos_ += static_cast<std::size_t>(length);
        return true;
    }
    // The magic ("CSF" and so on, with its NUL) and a version Cal3D reads.
    bool header(const char magic[4]) {
        std::int32_t version;
        if (left() < 4 || std::memcmp(data_, magic, 4) != 0) {
            return false;
        }
        pos_ = 4;
        return int32(version, "the version") && version >= Cal::EARLIEST_COMPATIBLE_FILE_VERSION &&
               version <= Cal::CURRENT_FILE_VERSION;
    }

  private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::string error_;
};

constexpr std::size_t kFloat = 4;
constexpr std::size_t kInt = 4;

// Only reached after checkCalBytes has accepted the same magic and version, so the header call
// here always succeeds and leaves the reader just past the version. Every index below is checked
// against boneCount before it is used as a subscript.
bool checkSkeleton(Reader& in) {
    if (!in.header("CSF")) {
        return false;
    }
    // A bone holds at least a one-byte name, 14 floats, a parent and a child count.
    const std::size_t minBone = kInt + 1 + 14 * kFloat + 2 * kInt;
    std::int32_t boneCount;
    if (!in.count(boneCount, 1, minBone, "the bone count")) {
        return false;
    }
    std::vector<std::int32_t> parents(static_cast<std::size_t>(boneCount));
    std::vector<std::vector<std::int32_t>> children(static_cast<std::size_t>(boneCount));
    // Children are read into children[b] before their own parent ids are known, so agreement
    // between the two is checked only after the whole loop.
    for (std::int32_t b = 0; b < boneCount; ++b) {
        std::int32_t childCount;
        if (!in.string("a bone name") || !in.skip(14 * kFloat, "a bone's transforms") ||
            !in.int32(parents[b], "a bone's parent") ||
            !in.count(childCount, 0, kInt, "a bone's child count")) {
            return false;
        }
        // Only -1 (a root) or an existing bone is accepted, which makes parents[child] below a
        // valid subscript.
        if (parents[b] < -1 || parents[b] >= boneCount) {
            return in.fail("bone " + std::to_string(b) + " names parent " +
                           std::to_string(parents[b]) + " of " + std::to_string(boneCount));
        }
        // Each child id takes 4 bytes, so this resize is bounded by the bytes left.
        children[b].resize(static_cast<std::size_t>(childCount));
        for (std::int32_t& child : children[b]) {
            if (!in.int32(child, "a bone's children")) {
                return false;
            }
            if (child < 0 || child >= boneCount) {
                return in.fail("bone " + std::to_string(b) + " names child " +
                               std::to_string(child) + " of " + std::to_string(boneCount));
            }
        }
    }
    // Every child list must name exactly the bones whose parent it is, once each; with the
    // walk from the roots below that makes the hierarchy a forest.
    std::vector<std::int32_t> timesNamed(static_cast<std::size_t>(boneCount), 0);
    for (std::int32_t b = 0; b < boneCount; ++b) {
        for (std::int32_t child : children[b]) {
            // timesNamed counts how often each bone appears in any child list. A second listing
            // fails here, and a listing by a bone other than its parent fails at once.
            if (parents[child] != b || ++timesNamed[child] > 1) {
                return in.fail("bone " + std::to_string(b) + " lists child " +
                               std::to_string(child) + ", whose parent is " +
                               std::to_string(parents[child]));
            }
        }
    }
    for (std::int32_t b = 0; b < boneCount; ++b) {
        // Roots have parent -1 and are never listed. Every other bone must now have been listed
        // exactly once, by its own parent.
        if (parents[b] != -1 && timesNamed[b] != 1) {
            return in.fail("bone " + std::to_string(b) + " is missing from the children of " +
                           std::to_string(parents[b]));
        }
    }
    // Depth of every bone from the roots, without recursion.
    std::vector<std::int32_t> depth(static_cast<std::size_t>(boneCount), -1);
    std::vector<std::int32_t> stack;
    for (std::int32_t b = 0; b < boneCount; ++b) {
        if (parents[b] == -1) {
            depth[b] = 0;
            stack.push_back(b);
        }
    }
    std::int32_t reached = 0;
    while (!stack.empty()) {
        std::int32_t b = stack.back();
        stack.pop_back();
        ++reached;
        for (std::int32_t child : children[b]) {
            depth[child] = depth[b] + 1;
            // A root has depth 0, so a chain of 1002 bones fails when its last bone gets depth
            // 1001.
            if (depth[child] > kMaxBoneDepth) {
                return in.fail("the bone hierarchy is deeper than " +
                               std::to_string(kMaxBoneDepth));
            }
            stack.push_back(child);
        }
    }
    if (reached != boneCount) {
        return in.fail("the bone hierarchy has a cycle");
    }
    return true;
}

// The header call repeats the one checkCalBytes already passed. Messages number tracks from 1.
bool checkAnimation(Reader& in) {
    if (!in.header("CAF")) {
        return false;
    }
    float duration;
    if (!in.float32(duration, "the duration")) {
        return false;
    }
    // A NaN fails std::isfinite, and zero or negative durations fail the comparison.
    if (!std::isfinite(duration) || duration <= 0.0f) {
        return in.fail("the duration is not a positive number");
    }
    const std::size_t keyframeBytes = 8 * kFloat;
    std::int32_t trackCount;
    // A track holds at least a bone id, a keyframe count and one 32-byte keyframe, which is 40
    // bytes.
    if (!in.count(trackCount, 1, 2 * kInt + keyframeBytes, "the track count")) {
        return false;
    }
    for (std::int32_t t = 0; t < trackCount; ++t) {
        std::int32_t bone, keyframeCount;
        // minBytes 0 turns off the size bound, so a bone id only has to be non-negative.
        if (!in.count(bone, 0, 0, "a track's bone id") ||
            !in.count(keyframeCount, 1, keyframeBytes, "a track's keyframe count")) {
            return false;
        }
        // Starting at minus infinity lets any finite first time pass. Equal times in a row are
        // accepted and only a decrease fails: 0, 1, 1 passes, while 0, 2, 1 fails at the third
        // keyframe.
        float previous = -INFINITY;
        for (std::int32_t k = 0; k < keyframeCount; ++k) {
            float time;
            // Only the time is looked at; the translation and rotation are skipped as 7 floats.
            if (!in.float32(time, "a keyframe") || !in.skip(7 * kFloat, "a keyframe")) {
                return false;
            }
            if (!std::isfinite(time) || time < previous) {
                return in.fail("track " + std::to_string(t + 1) +
                               " has keyframe times out of order or not finite");
            }
            previous = time;
        }
    }
    return true;
}

// Messages number submeshes from 1. The counts are bounded against the bytes left when each
// submesh header is read.
bool checkMesh(Reader& in) {
    if (!in.header("CMF")) {
        return false;
    }
    std::int32_t submeshCount;
    // The six header ints make 24 bytes per submesh. Zero submeshes are accepted.
    if (!in.count(submeshCount, 0, 6 * kInt, "the submesh count")) {
        return false;
    }
    for (std::int32_t s = 0; s < submeshCount; ++s) {
        std::int32_t thread, vertexCount, faceCount, lodCount, springCount, mapCount;
        if (!in.int32(thread, "a submesh header") || !in.int32(vertexCount, "a submesh header") ||
            !in.int32(faceCount, "a submesh header") || !in.int32(lodCount, "a submesh header") ||
            !in.int32(springCount, "a submesh header") || !in.int32(mapCount, "a submesh header")) {
            return false;
        }
        // Rejecting negatives first makes the size_t casts below keep their values.
        if (vertexCount < 0 || faceCount < 0 || lodCount < 0 || springCount < 0 || mapCount < 0) {
            return in.fail("submesh " + std::to_string(s + 1) + " has a negative count");
        }
        // Bound each count by the bytes left before Cal3D reserves room for it.
        std::size_t minVertex = 6 * kFloat + 3 * kInt;
        // mapCount is bounded before it is multiplied, so the product cannot overflow. With
        // mapCount 2, minVertex is 52, and 520 bytes left allow at most 10 vertices.
        if (static_cast<std::size_t>(mapCount) > in.left() / (2 * kFloat)) {
            return in.fail("submesh " + std::to_string(s + 1) + " has too many texture maps");
        }
        minVertex += static_cast<std::size_t>(mapCount) * 2 * kFloat;
        // Each count is compared with all the bytes left, not with what the others leave, so
        // together they may still exceed the file. The reads that follow then fail at the end of
        // the bytes.
        if (static_cast<std::size_t>(vertexCount) > in.left() / minVertex ||
            static_cast<std::size_t>(faceCount) > in.left() / (3 * kInt) ||
            static_cast<std::size_t>(springCount) > in.left() / (2 * kInt + 2 * kFloat)) {
            return in.fail("submesh " + std::to_string(s + 1) +
                           " announces more data than the file holds");
        }
        for (std::int32_t v = 0; v < vertexCount; ++v) {
            std::int32_t influences;
            // Influences are bounded by the bytes left after the fixed part of the vertex. A
            // vertex carries the extra physique float only when the submesh has springs.
            if (!in.skip(6 * kFloat + 2 * kInt + static_cast<std::size_t>(mapCount) * 2 * kFloat,
                         "a vertex") ||
                !in.count(influences, 0, kInt + kFloat, "a vertex's influence count") ||
                !in.skip(static_cast<std::size_t>(influences) * (kInt + kFloat), "a vertex") ||
                (springCount > 0 && !in.skip(kFloat, "a vertex"))) {
                return false;
            }
        }
        // Cal3D reads the vertices that faces name while it loads them.
        for (std::int32_t k = 0; k < springCount; ++k) {
            std::int32_t ends[2];
            // A spring is two vertex ids, then a coefficient and an idle length as 2 floats.
            if (!in.int32(ends[0], "a spring") || !in.int32(ends[1], "a spring") ||
                !in.skip(2 * kFloat, "a spring")) {
                return false;
            }
            for (std::int32_t v : ends) {
                if (v < 0 || v >= vertexCount) {
                    return in.fail("a spring of submesh " + std::to_string(s + 1) +
                                   " names vertex " + std::to_string(v) + " of " +
                                   std::to_string(vertexCount));
                }
            }
        }
        for (std::int32_t f = 0; f < faceCount; ++f) {
            // Every face has three vertex ids, each needing to lie in 0..vertexCount-1. With
            // vertexCount 0, any face fails.
            for (int k = 0; k < 3; ++k) {
                std::int32_t v;
                if (!in.int32(v, "a face")) {
                    return false;
                }
                if (v < 0 || v >= vertexCount) {
                    return in.fail("a face of submesh " + std::to_string(s + 1) + " names vertex " +
                                   std::to_string(v) + " of " + std::to_string(vertexCount));
                }
            }
        }
    }
    return true;
}

bool checkMaterial(Reader& in) {
    if (!in.header("CRF")) {
        return false;
    }
    std::int32_t mapCount;
    // The three colours take 4 bytes each, and shininess one float. A map name needs at least its
    // length and one NUL, so 5 bytes.
    if (!in.skip(12, "the colours") || !in.skip(kFloat, "the shininess") ||
        !in.count(mapCount, 0, kInt + 1, "the map count")) {
        return false;
    }
    for (std::int32_t m = 0; m < mapCount; ++m) {
        if (!in.string("a map file name")) {
            return false;
        }
    }
    return true;
}

// Cal3D reads a file as XML when the last three characters of its name, in any case,
// are the XML extension of its kind.
bool namesXmlForm(const std::string& fileName, CalFileKind kind) {
    static const char* const xml[] = {"xsf", "xaf", "xmf", "xrf"};
    if (fileName.size() < 3) {
        return false;
    }
    std::string tail = fileName.substr(fileName.size() - 3);
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == xml[static_cast<int>(kind)];
}

}  // namespace

// The first reader only probes the header. A file it rejects returns true with reason untouched,
// and its own error stays empty because header() never calls fail. The second reader starts again
// at byte 0. Bytes after the last record are not examined.
bool checkCalBytes(const unsigned char* data, std::size_t size, CalFileKind kind,
                   std::string& reason) {
    // Cal3D checks the magic and the version itself before anything else and fails
    // cleanly, with its own message; such a file is left to it.
    static const char* const magics[] = {"CSF", "CAF", "CMF", "CRF"};
    Reader header(data, size);
    if (!header.header(magics[static_cast<int>(kind)])) {
        return true;
    }
    // The check functions report through this reader's first recorded failure.
    Reader in(data, size);
    bool ok = false;
    switch (kind) {
        case CalFileKind::Skeleton:
            ok = checkSkeleton(in);
            break;
        case CalFileKind::Animation:
            ok = checkAnimation(in);
            break;
        case CalFileKind::Mesh:
            ok = checkMesh(in);
            break;
        case CalFileKind::Material:
            ok = checkMaterial(in);
            break;
    }
    if (!ok) {
        reason = in.error();
    }
    return ok;
}

// bytes is cleared first and again on every failed path, either here or inside readFileBytes. It
// is therefore empty whenever the result is not Checked.
CalFileRead readCheckedCalFile(const std::string& fileName, CalFileKind kind,
                               std::vector<unsigned char>& bytes, std::string& reason) {
    bytes.clear();
    if (namesXmlForm(fileName, kind)) {
        reason = "the XML form of Cal3D files is not read; use the binary form";
        return CalFileRead::Refused;
    }
    FileRead read = readFileBytes(fileName.c_str(), bytes);
    // An unopenable file gets Missing with no reason. The other read problems become Refused with
    // the wording of fileReadProblem.
    if (read == FileRead::CannotOpen) {
        return CalFileRead::Missing;
    }
    if (read != FileRead::Done) {
        reason = "the file " + fileReadProblem(read);
        return CalFileRead::Refused;
    }
    if (!checkCalBytes(bytes.data(), bytes.size(), kind, reason)) {
        bytes.clear();
        return CalFileRead::Refused;
    }
    return CalFileRead::Checked;
}
