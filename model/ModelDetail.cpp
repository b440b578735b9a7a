#include "ModelDetail.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Cell indices take 21 bits each in a key.
constexpr std::int64_t kCellIndexLimit = std::int64_t{1} << 21;

// A table from 64-bit keys (never all ones) to numbers, open addressing: far fewer allocations
// and cache misses than the standard map over the hundreds of thousands of cells and edges of
// a large mesh.
class FlatTable {
  public:
    explicit FlatTable(std::size_t expected) {
        std::size_t size = 16;
        while (size < 2 * expected)
            size *= 2;
        keys_.assign(size, kEmpty);
        values_.assign(size, 0);
    }
    // The number under key, and whether it was put there now (as `value`).
    std::pair<std::int32_t*, bool> insert(std::uint64_t key, std::int32_t value) {
        const std::size_t mask = keys_.size() - 1;
        for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask;; i = (i + 1) & mask) {
            if (keys_[i] == key)
                return {&values_[i], false};
            if (keys_[i] == kEmpty) {
                if (2 * ++count_ > keys_.size()) {
                    grow();
                    return insert(key, value);
                }
                keys_[i] = key;
                values_[i] = value;
                return {&values_[i], true};
            }
        }
    }
    template <typename Visit>
    void forEach(Visit visit) const {
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] != kEmpty)
                visit(keys_[i], values_[i]);
    }

  private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    void grow() {
        std::vector<std::uint64_t> keys;
        std::vector<std::int32_t> values;
        keys.swap(keys_);
        values.swap(values_);
        keys_.assign(keys.size() * 2, kEmpty);
        values_.assign(keys.size() * 2, 0);
        count_ = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != kEmpty)
                insert(keys[i], values[i]);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<std::int32_t> values_;
    std::size_t count_ = 0;
};

// The vertices merged into one, as sums until the mean is taken.
struct Cluster {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    std::uint32_t count = 0;
    std::uint32_t first = 0;  // the first member: the crease and seam tests compare with it
    std::int32_t next = -1;   // the next cluster of the same cell
    std::int32_t output = -1;
};

std::uint64_t cellKey(const float* p, const float origin[3], float cell) {
    std::uint64_t key = 0;
    for (int k = 0; k < 3; ++k) {
        const double at = std::floor((double(p[k]) - origin[k]) / cell);
        const std::int64_t index = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::clamp(at, -1.0, double(kCellIndexLimit))), 0,
            kCellIndexLimit - 1);
        key |= static_cast<std::uint64_t>(index) << (21 * k);
    }
    return key;
}

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float distance(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum);
}

// How far the texture coordinates go per unit of length over the mesh's edges, on average.
float textureDensity(const ModelMesh& mesh) {
    double uvLength = 0.0, length = 0.0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = mesh.indices[t + e], b = mesh.indices[t + (e + 1) % 3];
            uvLength += distance(&mesh.uvs[2 * std::size_t{a}], &mesh.uvs[2 * std::size_t{b}], 2);
            length += distance(&mesh.positions[3 * std::size_t{a}],
                               &mesh.positions[3 * std::size_t{b}], 3);
        }
    }
    return length > 0.0 ? static_cast<float>(uvLength / length) : 0.0f;
}

// Where each vertex lies: inside the surface, on its border (an edge that only one triangle
// has), or at a corner of the border (where it turns by more than the crease angle, or where
// more than two border edges meet). Corners are never merged, so that an outline keeps them.
enum VertexKind : std::uint8_t { kInner = 0, kBorder = 1, kCorner = 2 };

struct Border {
    std::vector<std::uint8_t> kind;
    std::vector<float> direction;  // per vertex: a border edge's unit direction (border ones)
};

Border borderOf(const ModelMesh& mesh) {
    FlatTable edges(mesh.indices.size());
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = mesh.indices[t + e], b = mesh.indices[t + (e + 1) % 3];
            ++*edges.insert(std::uint64_t{std::min(a, b)} << 32 | std::max(a, b), 0).first;
        }
    }
    const std::size_t n = mesh.vertexCount();
    Border border;
    border.kind.assign(n, kInner);
    border.direction.assign(3 * n, 0.0f);
    std::vector<std::uint8_t> edgesAt(n, 0);
    const float creaseCos = static_cast<float>(std::cos(kDetailCreaseDegrees * M_PI / 180.0));
    edges.forEach([&](std::uint64_t edge, std::int32_t count) {
        if (count != 1)
            return;
        const std::uint32_t ends[2] = {static_cast<std::uint32_t>(edge >> 32),
                                       static_cast<std::uint32_t>(edge & 0xffffffffu)};
        float d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = mesh.positions[3 * std::size_t{ends[1]} + k] -
                   mesh.positions[3 * std::size_t{ends[0]} + k];
        const float length = std::sqrt(dot3(d, d));
        if (length > 0.0f) {
            for (float& x : d)
                x /= length;
        }
        for (const std::uint32_t v : ends) {
            float* kept = &border.direction[3 * std::size_t{v}];
            if (edgesAt[v] == 0)
                std::copy(d, d + 3, kept);
            else if (edgesAt[v] >= 2 || std::abs(dot3(d, kept)) < creaseCos)
                border.kind[v] = kCorner;
            edgesAt[v] = static_cast<std::uint8_t>(std::min(3, edgesAt[v] + 1));
            if (border.kind[v] == kInner)
                border.kind[v] = kBorder;
        }
    });
    return border;
}

// How far the full mesh's vertices lie from the level's surface where they went: across the
// merged vertex's plane for those inside, across the border's line for those on it.
float levelError(const ModelMesh& full, const Border& border, const ModelMesh& level,
                 const std::vector<std::int32_t>& fromFull) {
    float error = 0.0f;
    for (std::size_t v = 0; v < full.vertexCount(); ++v) {
        if (fromFull[v] < 0)
            continue;
        const std::size_t to = static_cast<std::size_t>(fromFull[v]);
        float d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = full.positions[3 * v + k] - level.positions[3 * to + k];
        float across = 0.0f;
        if (border.kind[v] == kInner) {
            const float* n = &level.normals[3 * to];
            across = dot3(n, n) > 0.0f ? std::abs(dot3(d, n)) : std::sqrt(dot3(d, d));
        } else {
            const float* e = &border.direction[3 * v];
            const float along = dot3(d, e);
            across = std::sqrt(std::max(0.0f, dot3(d, d) - along * along));
        }
        error = std::max(error, across);
    }
    return error;
}

std::uint8_t mean4(int a, int b, int c, int d) {
    return static_cast<std::uint8_t>((a + b + c + d + 2) / 4);
}

// mergedMesh with the border of mesh given; returns the result's in mergedBorder, and where
// each of mesh's vertices went in outputOf (-1: left out).
ModelMesh merge(const ModelMesh& mesh, const float origin[3], float cell, const Border& border,
                Border& mergedBorder, std::vector<std::int32_t>& outputOf) {
    const std::vector<std::uint8_t>& kind = border.kind;
    ModelMesh out;
    out.texture = mesh.texture;
    std::copy(mesh.diffuse, mesh.diffuse + 4, out.diffuse);
    const std::size_t n = mesh.vertexCount();
    const bool hasUvs = !mesh.uvs.empty();
    const float creaseCos = static_cast<float>(std::cos(kDetailCreaseDegrees * M_PI / 180.0));
    // Two vertices of one cell on one stretch of texture lie at most a cell's diagonal apart;
    // twice what that makes of the texture at the mesh's mean density allows for a denser part.
    const float seam = hasUvs ? 2.0f * std::sqrt(3.0f) * cell * textureDensity(mesh) : 0.0f;

    std::vector<Cluster> clusters;
    std::vector<std::int32_t> clusterOf(n, -1);
    FlatTable cells(n);
    for (std::size_t v = 0; v < n; ++v) {
        const float* p = &mesh.positions[3 * v];
        const float* q = &mesh.normals[3 * v];
        const float* uv = hasUvs ? &mesh.uvs[2 * v] : nullptr;
        auto [slot, isNew] = cells.insert(cellKey(p, origin, cell), -1);
        std::int32_t found = -1, last = -1;
        for (std::int32_t c = isNew ? -1 : *slot; c >= 0; c = clusters[c].next) {
            last = c;
            if (kind[v] == kCorner)
                continue;
            const std::uint32_t f = clusters[c].first;
            const float* fq = &mesh.normals[3 * std::size_t{f}];
            // A zero normal has no direction to part from.
            const bool crease = dot3(q, q) > 0.0f && dot3(fq, fq) > 0.0f &&
                                dot3(q, fq) < creaseCos * std::sqrt(dot3(q, q) * dot3(fq, fq));
            // A border vertex is merged only with border vertices, so that a border (an open
            // edge of the surface, its outline) stays where it is rather than pulled inwards.
            // Border vertices of two border lines that meet at an angle stay apart as well.
            const bool turn = kind[v] == kBorder && kind[f] == kBorder &&
                              std::abs(dot3(&border.direction[3 * v],
                                            &border.direction[3 * std::size_t{f}])) < creaseCos;
            if (crease || turn || kind[v] != kind[f] ||
                (uv && distance(uv, &mesh.uvs[2 * std::size_t{f}], 2) > seam))
                continue;
            found = c;
            break;
        }
        if (found < 0) {
            found = static_cast<std::int32_t>(clusters.size());
            clusters.emplace_back();
            clusters.back().first = static_cast<std::uint32_t>(v);
            if (last >= 0)
                clusters[last].next = found;
            else
                *slot = found;
        }
        Cluster& cluster = clusters[found];
        for (int k = 0; k < 3; ++k) {
            cluster.position[k] += p[k];
            cluster.normal[k] += q[k];
        }
        if (uv) {
            cluster.uv[0] += uv[0];
            cluster.uv[1] += uv[1];
        }
        ++cluster.count;
        clusterOf[v] = found;
    }

    // The triangles that keep three distinct corners, each once.
    const bool keyed = clusters.size() < static_cast<std::size_t>(kCellIndexLimit);
    FlatTable seen(keyed ? mesh.indices.size() / 3 : 0);
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        std::int32_t corner[3];
        for (int k = 0; k < 3; ++k)
            corner[k] = clusterOf[mesh.indices[t + k]];
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2])
            continue;
        if (keyed) {
            std::int32_t sorted[3] = {corner[0], corner[1], corner[2]};
            std::sort(sorted, sorted + 3);
            const std::uint64_t key = static_cast<std::uint64_t>(sorted[0]) |
                                      static_cast<std::uint64_t>(sorted[1]) << 21 |
                                      static_cast<std::uint64_t>(sorted[2]) << 42;
            if (!seen.insert(key, 0).second)
                continue;
        }
        for (int k = 0; k < 3; ++k) {
            Cluster& cluster = clusters[corner[k]];
            if (cluster.output < 0) {
                cluster.output = static_cast<std::int32_t>(out.vertexCount());
                mergedBorder.kind.push_back(kind[cluster.first]);
                const float* direction = &border.direction[3 * std::size_t{cluster.first}];
                mergedBorder.direction.insert(mergedBorder.direction.end(), direction,
                                              direction + 3);
                const float count = static_cast<float>(cluster.count);
                for (int j = 0; j < 3; ++j)
                    out.positions.push_back(cluster.position[j] / count);
                float normal[3] = {cluster.normal[0], cluster.normal[1], cluster.normal[2]};
                const float length = std::sqrt(dot3(normal, normal));
                if (length > 0.0f) {
                    for (float& x : normal)
                        x /= length;
                }
                out.normals.insert(out.normals.end(), normal, normal + 3);
                if (hasUvs) {
                    out.uvs.push_back(cluster.uv[0] / count);
                    out.uvs.push_back(cluster.uv[1] / count);
                }
            }
            out.indices.push_back(static_cast<std::uint32_t>(cluster.output));
        }
    }
    outputOf.assign(n, -1);
    for (std::size_t v = 0; v < n; ++v)
        outputOf[v] = clusters[clusterOf[v]].output;
    return out;
}

}  // namespace

ModelMesh mergedMesh(const ModelMesh& mesh, const float origin[3], float cell) {
    Border mergedBorder;
    std::vector<std::int32_t> outputOf;
    return merge(mesh, origin, cell, borderOf(mesh), mergedBorder, outputOf);
}

void addDetailLevels(ModelData& model, const ModelDetailOptions& options) {
    model.levels.clear();
    // The grid covers every position, skinned meshes' included (they are not reduced, but the
    // cell's size follows the whole model).
    bool any = false;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (const ModelMesh& mesh : model.meshes) {
        for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = any ? std::min(lo[k], mesh.positions[i + k]) : mesh.positions[i + k];
                hi[k] = any ? std::max(hi[k], mesh.positions[i + k]) : mesh.positions[i + k];
            }
            any = true;
        }
    }
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (!any || !(extent > 0.0f) || options.finestCells < 1)
        return;
    const bool animated = !model.animation.empty();
    // Two ladders of cells, each halving the cells across from step to step, the second a
    // square root of two coarser than the first, so that some level comes within that factor of
    // any cell size. Within a ladder each level is merged from the one before: its cells hold
    // whole cells of that one, and a merged vertex lies in its own cell, so the result is as if
    // merged from the model itself.
    // The borders are the full meshes': a merged border vertex stays one at the next level.
    std::vector<Border> borders;
    for (const ModelMesh& mesh : model.meshes)
        borders.push_back(animated && mesh.skinned() ? Border() : borderOf(mesh));
    std::vector<ModelDetailLevel> candidates;
    for (const double finest :
         {double(options.finestCells), options.finestCells / std::sqrt(2.0)}) {
        const ModelDetailLevel* previous = nullptr;
        std::vector<Border> levelBorders = borders;
        std::vector<std::vector<std::int32_t>> fromFull;  // each full vertex's in the level
        for (const Border& border : borders) {
            fromFull.emplace_back(border.kind.size());
            for (std::size_t v = 0; v < border.kind.size(); ++v)
                fromFull.back()[v] = static_cast<std::int32_t>(v);
        }
        for (double cells = finest; cells >= std::max(1, options.coarsestCells); cells /= 2) {
            ModelDetailLevel level;
            level.cell = extent / static_cast<float>(cells);
            for (std::size_t m = 0; m < model.meshes.size(); ++m) {
                const ModelMesh& full = model.meshes[m];
                if (animated && full.skinned()) {
                    level.meshes.emplace_back();
                    continue;
                }
                Border mergedBorder;
                std::vector<std::int32_t> outputOf;
                ModelMesh merged = merge(previous ? previous->meshes[m] : full, lo, level.cell,
                                         levelBorders[m], mergedBorder, outputOf);
                std::vector<std::int32_t>& to = fromFull[m];
                if (merged.indices.empty() && !full.indices.empty()) {
                    merged = full;
                    mergedBorder = borders[m];
                    for (std::size_t v = 0; v < to.size(); ++v)
                        to[v] = static_cast<std::int32_t>(v);
                } else {
                    for (std::int32_t& t : to)
                        t = t >= 0 ? outputOf[static_cast<std::size_t>(t)] : -1;
                }
                level.error = std::max(level.error, levelError(full, borders[m], merged, to));
                level.meshes.push_back(std::move(merged));
                levelBorders[m] = std::move(mergedBorder);
            }
            candidates.push_back(std::move(level));
            previous = &candidates.back();
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const ModelDetailLevel& a, const ModelDetailLevel& b) { return a.cell < b.cell; });
    std::size_t before = model.triangleCount();
    for (ModelDetailLevel& level : candidates) {
        // What drawing the level draws: the skinned meshes from the model's own.
        std::size_t triangles = level.triangleCount();
        for (std::size_t m = 0; m < model.meshes.size(); ++m)
            if (animated && model.meshes[m].skinned())
                triangles += model.meshes[m].triangleCount();
        if (static_cast<double>(triangles) <= kDetailKeptShare * static_cast<double>(before)) {
            before = triangles;
            model.levels.push_back(std::move(level));
        }
    }
}

void addMipmaps(ModelData& model) {
    for (ModelTexture& texture : model.textures) {
        texture.mipmaps.clear();
        std::uint32_t w = texture.width, h = texture.height;
        if (texture.rgba.size() != std::size_t{w} * h * 4)
            continue;
        while (w > 1 || h > 1) {
            const std::vector<std::uint8_t>& above =
                texture.mipmaps.empty() ? texture.rgba : texture.mipmaps.back();
            const std::uint32_t sw = std::max(1u, w / 2), sh = std::max(1u, h / 2);
            std::vector<std::uint8_t> level(std::size_t{sw} * sh * 4);
            for (std::uint32_t y = 0; y < sh; ++y) {
                const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                for (std::uint32_t x = 0; x < sw; ++x) {
                    const std::uint32_t x0 = std::min(2 * x, w - 1),
                                        x1 = std::min(2 * x + 1, w - 1);
                    const std::uint8_t* a = &above[(std::size_t{y0} * w + x0) * 4];
                    const std::uint8_t* b = &above[(std::size_t{y0} * w + x1) * 4];
                    const std::uint8_t* c = &above[(std::size_t{y1} * w + x0) * 4];
                    const std::uint8_t* d = &above[(std::size_t{y1} * w + x1) * 4];
                    std::uint8_t* out = &level[(std::size_t{y} * sw + x) * 4];
                    for (int k = 0; k < 4; ++k)
                        out[k] = mean4(a[k], b[k], c[k], d[k]);
                }
            }
            texture.mipmaps.push_back(std::move(level));
            w = sw;
            h = sh;
        }
    }
}
