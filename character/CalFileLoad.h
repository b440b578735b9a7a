// Cal3D's loaders fed from bytes in memory rather than from a path.
//
// Contract
// - Does what CalCoreModel's loadCoreSkeleton, loadCoreAnimation, loadCoreMesh and
//   loadCoreMaterial do with a file name, reading the given bytes instead of the file:
//   animations, meshes and materials need the skeleton first, and the file name is kept as
//   the name of what was loaded. Cal3D reads nothing past the end of the bytes.
// - Returns the id of the new animation, mesh or material, 0 for a skeleton, or -1 when
//   Cal3D fails; Cal3D's last error then says why (CalError::printLastError).
// - Meant for bytes that passed checkCalBytes (CalFileCheck.h): handing Cal3D the very bytes
//   that were checked leaves no second read of the file that could find other contents.
#pragma once

#include <string>
#include <vector>

#include "CalFileCheck.h"

class CalCoreModel;

int loadCalBytes(CalCoreModel& model, CalFileKind kind, const std::vector<unsigned char>& bytes,
                 const std::string& fileName);
