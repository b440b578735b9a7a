// What a model needs besides its meshes to be drawn cheaply: coarser copies of its meshes for
// when it covers few pixels, and its textures' smaller versions (mipmaps). Both are worked out
// once, off the drawing thread (the load's thread), and both are optional: a model without them
// is drawn in full, its mipmaps made by GL.
//
// Contract
// - The coarser copies are made by merging the vertices of a mesh that fall in one cell of a
//   grid laid over the model's bounds (the cells of one level are cubes of side `cell`): a
//   merged vertex is the mean of its members' positions, normals (made unit length again) and
//   texture coordinates, so it lies inside its cell and its texture coordinate follows its
//   position. Vertices of one cell whose normals part by more than kDetailCreaseDegrees (a crease)
//   or whose texture coordinates part by more than the mesh's texture density allows over a
//   cell (a seam) stay apart, and so do a vertex on the mesh's border (an edge of one triangle
//   only) and one inside it. Triangles whose corners merge are left out, as is a second copy of
//   a triangle over the same three vertices.
// - Levels come finest first, their cells growing by about a square root of two from level to
//   level; a level is kept only when it has at most kDetailKeptShare of the triangles of the one
//   kept before it (or of the full model).
//   Skinned meshes of an animated model are not reduced (their level meshes are empty and the
//   full mesh stands in). A mesh that would vanish at a level (a part smaller than a cell) keeps
//   its full triangles there, so that small parts never disappear.
// - A corner of a border (where it turns by more than the crease angle) is never merged, nor
//   are border vertices of two border lines that meet at an angle.
// - Each level carries its error: the farthest any vertex of the full meshes lies from the
//   merged vertex it went to, measured across that vertex's plane (its merged normal) for a
//   vertex inside the surface and across the border's line for one on a border: how far the
//   level moves the surface and its outline, which the drawing holds below a share of a pixel
//   (ModelDrawing.h). Movement along the surface is not counted: the texture moves with it.
//   Parts thinner than a cell (a wire, a thin sheet seen edge on) may lose triangles at a
//   level, and the vertices of triangles that vanish are not counted.
// - Mipmaps: each texture's smaller versions down to 1 x 1, each side halved (rounded down, at
//   least 1), every texel the mean of the 2 x 2 texels above it (a side of one texel counts
//   twice; the last texel of an odd side is left out).
#pragma once

#include "ModelData.h"

constexpr double kDetailCreaseDegrees = 45.0;
constexpr double kDetailKeptShare = 0.7;

struct ModelDetailOptions {
    // The finest level's cell: the model's largest side over this many cells.
    int finestCells = 512;
    // No level is made with fewer cells across than this.
    int coarsestCells = 16;
};

// A copy of mesh with the vertices that fall in one cell of side `cell` (cells counted from
// `origin`) merged as the contract says.
ModelMesh mergedMesh(const ModelMesh& mesh, const float origin[3], float cell);

// Adds the coarser levels to model.levels (replacing any there).
void addDetailLevels(ModelData& model, const ModelDetailOptions& options = {});

// Adds the mipmaps to every texture of the model (replacing any there).
void addMipmaps(ModelData& model);
