// Structural check of a Cal3D file before Cal3D reads it.
//
// Contract
// - Cal3D 0.11 takes the counts and indices of its binary files on trust: a damaged file
//   can make it allocate gigabytes, loop for billions of keyframes, read past a string,
//   leak what it had read so far, or crash later while computing the skeleton. This
//   check walks the same layout with every count bounded by the bytes actually present,
//   so Cal3D is only handed files it reads completely and safely.
// - Binary layouts (all integers int32 and floats float32, little-endian; strings are an
//   int32 length followed by that many bytes, the last of them NUL; version between
//   Cal::EARLIEST_COMPATIBLE_FILE_VERSION and Cal::CURRENT_FILE_VERSION):
//     skeleton  "CSF\0" version boneCount(>0), per bone: name, translation[3],
//               rotation[4], boneSpaceTranslation[3], boneSpaceRotation[4], parent,
//               childCount, childIds[childCount]
//     animation "CAF\0" version duration(>0) trackCount(>0), per track: boneId(>=0),
//               keyframeCount(>0), per keyframe: time translation[3] rotation[4]
//     mesh      "CMF\0" version submeshCount, per submesh: materialThread vertexCount
//               faceCount lodCount springCount mapCount, per vertex: position[3]
//               normal[3] collapseId faceCollapseCount uv[2 * mapCount] influenceCount
//               (boneId weight)[influenceCount] (physique weight when springCount > 0),
//               then springs (vertex0 vertex1 coefficient idleLength), then faces
//               (three vertex ids)
//     material  "CRF\0" version ambient[4 bytes] diffuse[4] specular[4] shininess
//               mapCount, per map: file name
// - Beyond the layout: the bone hierarchy is a forest whose child lists agree with the
//   parent ids and which is at most kMaxBoneDepth deep (Cal3D walks it recursively);
//   keyframe times and animation durations are finite and times never decrease within a
//   track (Cal3D sorts keyframes by insertion, quadratic in reverse order); face and
//   spring vertex ids lie inside their submesh (Cal3D reads the vertices that faces name
//   while loading). Bone ids of tracks and influences are checked against the skeleton
//   after loading (Model::load), when it is known.
// - Cal3D's XML forms (names ending in xsf, xaf, xmf, xrf, as Cal3D decides) are refused:
//   its XML reader dereferences missing elements and attributes.
// - A file whose magic or version Cal3D does not take passes: Cal3D refuses it cleanly
//   itself, with its own message, before reading anything else.
// - Nothing is allocated beyond the file's own bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class CalFileKind { Skeleton, Animation, Mesh, Material };

constexpr int kMaxBoneDepth = 1000;

// Checks the file's bytes. On failure returns false with a short reason in reason.
bool checkCalBytes(const unsigned char* data, std::size_t size, CalFileKind kind,
                   std::string& reason);

enum class CalFileRead {
    Checked,  // bytes holds the whole file, and it passed the check
    Missing,  // the file cannot be opened
    Refused   // the file is not read (reason says why) or fails the check
};

// Reads the file once, through BoundedFile (FileBytes.h): Cal3D's XML forms are refused by
// name, anything but a regular file within kMaxFileBytes is refused unread. Then checks the
// bytes. Cal3D is to be handed these bytes, never the path, so that what it reads is what
// was checked.
CalFileRead readCheckedCalFile(const std::string& fileName, CalFileKind kind,
                               std::vector<unsigned char>& bytes, std::string& reason);
