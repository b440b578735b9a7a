#include "CalFileLoad.h"

#include <cal3d/cal3d.h>
#include <cal3d/loader.h>

#include <istream>
#include <streambuf>

namespace {

// A read-only stream over bytes that stay where they are.
class ByteBuffer : public std::streambuf {
  public:
    explicit ByteBuffer(const std::vector<unsigned char>& bytes) {
        // std::streambuf wants a char* even for reading; nothing writes through it.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
    }
};

}  // namespace

int loadCalBytes(CalCoreModel& model, CalFileKind kind, const std::vector<unsigned char>& bytes,
                 const std::string& fileName) {
    if (kind != CalFileKind::Skeleton && model.getCoreSkeleton() == nullptr) {
        // As CalCoreModel refuses these before its skeleton.
        CalError::setLastError(CalError::INVALID_HANDLE, __FILE__, __LINE__);
        return -1;
    }
    ByteBuffer buffer(bytes);
    std::istream in(&buffer);
    switch (kind) {
        case CalFileKind::Skeleton: {
            CalCoreSkeletonPtr skeleton = CalLoader::loadCoreSkeleton(in);
            if (!skeleton) {
                return -1;
            }
            model.setCoreSkeleton(skeleton.get());
            return 0;
        }
        case CalFileKind::Animation: {
            CalCoreAnimationPtr animation =
                CalLoader::loadCoreAnimation(in, model.getCoreSkeleton());
            if (!animation) {
                return -1;
            }
            animation->setFilename(fileName);
            return model.addCoreAnimation(animation.get());
        }
        case CalFileKind::Mesh: {
            CalCoreMeshPtr mesh = CalLoader::loadCoreMesh(in);
            if (!mesh) {
                return -1;
            }
            mesh->setFilename(fileName);
            return model.addCoreMesh(mesh.get());
        }
        case CalFileKind::Material: {
            CalCoreMaterialPtr material = CalLoader::loadCoreMaterial(in);
            if (!material) {
                return -1;
            }
            material->setFilename(fileName);
            return model.addCoreMaterial(material.get());
        }
    }
    return -1;
}
