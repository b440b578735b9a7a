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

// Adds what Cal3D loaded to the model under the file's name; -1 when nothing was loaded.
template <typename Core>
int add(CalCoreModel& model, int (CalCoreModel::*addTo)(Core*), cal3d::RefPtr<Core> loaded,
        const std::string& fileName) {
    if (!loaded) {
        return -1;
    }
    loaded->setFilename(fileName);
    return (model.*addTo)(loaded.get());
}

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
        case CalFileKind::Animation:
            return add(model, &CalCoreModel::addCoreAnimation,
                       CalLoader::loadCoreAnimation(in, model.getCoreSkeleton()), fileName);
        case CalFileKind::Mesh:
            return add(model, &CalCoreModel::addCoreMesh, CalLoader::loadCoreMesh(in), fileName);
        case CalFileKind::Material:
            return add(model, &CalCoreModel::addCoreMaterial, CalLoader::loadCoreMaterial(in),
                       fileName);
    }
    return -1;
}
