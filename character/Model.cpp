// Construction, release, the configuration loader and the animation states of Model.
#include "Model.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include "CalFileCheck.h"
#include "CalFileLoad.h"
#include "FileBytes.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Takes the next line, without its line feed, from the file's bytes and moves at past it. A
// last line without a line feed counts as the end of the file, so it is never interpreted.
bool nextLine(const std::vector<unsigned char>& bytes, std::size_t& at, std::string& line) {
    if (at >= bytes.size()) {
        return false;
    }
    const unsigned char* begin = bytes.data() + at;
    const void* end = std::memchr(begin, '\n', bytes.size() - at);
    if (end == nullptr) {
        return false;
    }
    const unsigned char* lineEnd = static_cast<const unsigned char*>(end);
    line.assign(begin, lineEnd);
    at += static_cast<std::size_t>(lineEnd - begin) + 1;
    return true;
}

// The result of interpreting one configuration line.
struct ParsedLine {
    enum Kind { Skip, Entry, SyntaxError } kind = Skip;
    std::string key;
    std::string value;
};

ParsedLine parseLine(const std::string& raw) {
    // The line is text: a NUL byte ends it, as it would a C string.
    std::string line = raw.substr(0, raw.find('\0'));
    ParsedLine out;
    size_t i = 0;
    size_t n = line.size();
    while (i < n && isBlank(line[i])) {
        ++i;
    }
    if (i == n || line[i] == '\r' || line[i] == '\n') {
        return out;  // blank
    }
    if (line[i] == '#') {
        return out;  // comment
    }
    size_t keyStart = i;
    while (i < n && line[i] != ' ' && line[i] != '=' && line[i] != '\t' && line[i] != '\n' &&
           line[i] != '\r') {
        ++i;
    }
    out.key = line.substr(keyStart, i - keyStart);
    while (i < n && isBlank(line[i])) {
        ++i;
    }
    if (i == n || line[i] != '=') {
        out.kind = ParsedLine::SyntaxError;
        return out;
    }
    ++i;
    while (i < n && isBlank(line[i])) {
        ++i;
    }
    size_t valueStart = i;
    while (i < n && line[i] != '\n' && line[i] != '\r') {
        ++i;
    }
    out.value = line.substr(valueStart, i - valueStart);
    // Every key names something; an empty value can only be a mistake in the file.
    out.kind = out.value.empty() ? ParsedLine::SyntaxError : ParsedLine::Entry;
    return out;
}

// Cal3D trusts the counts in its files: each file is read once and checked, and Cal3D gets
// the checked bytes. Returns what loadCalBytes returns, -1 after a message on failure.
int loadCalFile(CalCoreModel& model, CalFileKind kind, const std::string& fileName) {
    std::vector<unsigned char> bytes;
    std::string reason;
    switch (readCheckedCalFile(fileName, kind, bytes, reason)) {
        case CalFileRead::Missing:
            // The message Cal3D gives for a file it cannot open.
            CalError::setLastError(CalError::FILE_NOT_FOUND, __FILE__, __LINE__, fileName);
            CalError::printLastError();
            return -1;
        case CalFileRead::Refused:
            std::cerr << "'" << fileName << "' is not loaded: " << reason << "." << std::endl;
            return -1;
        case CalFileRead::Checked:
            break;
    }
    int id = loadCalBytes(model, kind, bytes, fileName);
    if (id == -1) {
        CalError::printLastError();
    }
    return id;
}

void reportSyntax(const std::string& fileName, int lineNumber) {
    std::cerr << fileName << "(" << lineNumber << "): Invalid syntax." << std::endl;
}

}  // namespace

Model::Model() : loadingLog_(&std::cout), calCoreModel_(new CalCoreModel("dummy")) {
    for (int& id : animationIds_) {
        id = -1;
    }
}

Model::~Model() {
    // The instance refers to the core model: it goes first. Textures belong to the GL
    // context, which may already be gone here; releaseTextures() frees them while it is
    // current.
    delete calModel_;
    calModel_ = nullptr;
    for (int id = 0; id < calCoreModel_->getCoreAnimationCount(); ++id) {
        CalCoreAnimation* animation = calCoreModel_->getCoreAnimation(id);
        if (animation == nullptr) {
            continue;
        }
        // Cal3D frees neither an animation's tracks nor their keyframes.
        std::list<CalCoreTrack*>& tracks = animation->getListCoreTrack();
        for (CalCoreTrack* track : tracks) {
            track->destroy();
            delete track;
        }
        tracks.clear();
    }
    delete calCoreModel_;
}

bool Model::isLoaded() const {
    return calModel_ != nullptr;
}

int Model::animationId(int slot) const {
    return slot >= 0 && slot < animationCount_ ? animationIds_[slot] : -1;
}

bool Model::load(const std::string& fileName) {
    if (calModel_ != nullptr || loadAttempted_) {
        // One load per Model: a second one would mix two characters in one core model.
        std::cerr << "The model configuration '" << fileName
                  << "' was not read: this character was already loaded." << std::endl;
        return false;
    }
    loadAttempted_ = true;
    const auto logLoading = [this](const char* what, const std::string& value) {
        if (loadingLog_ != nullptr)
            *loadingLog_ << "Loading " << what << " '" << value << "'..." << std::endl;
    };

    // The whole file at once, through the same checks as every character file: a device or
    // a FIFO named as the configuration is refused instead of read without end.
    std::vector<unsigned char> bytes;
    FileRead read = readFileBytes(fileName.c_str(), bytes);
    if (read == FileRead::CannotOpen) {
        std::cerr << "Failed to open model configuration file '" << fileName << "'." << std::endl;
        return false;
    }
    if (read == FileRead::ReadError) {
        std::cerr << "Error while reading from the model configuration file '" << fileName << "'."
                  << std::endl;
        return false;
    }
    if (read != FileRead::Done) {
        std::cerr << "The model configuration file '" << fileName << "' " << fileReadProblem(read)
                  << "." << std::endl;
        return false;
    }

    std::string path;
    std::string line;
    std::size_t at = 0;
    for (int lineNumber = 1; nextLine(bytes, at, line); ++lineNumber) {
        ParsedLine parsed = parseLine(line);
        if (parsed.kind == ParsedLine::Skip) {
            continue;
        }
        if (parsed.kind == ParsedLine::SyntaxError) {
            reportSyntax(fileName, lineNumber);
            return false;
        }
        const std::string& key = parsed.key;
        const std::string& value = parsed.value;
        if (key == "scale") {
            renderScale_ = static_cast<float>(std::atof(value.c_str()));
        } else if (key == "path") {
            path = value;
        } else if (key == "skeleton") {
            logLoading("skeleton", value);
            if (loadCalFile(*calCoreModel_, CalFileKind::Skeleton, path + value) == -1) {
                return false;
            }
        } else if (key == "animation") {
            if (animationCount_ == kAnimationSlots) {
                std::cerr << fileName << "(" << lineNumber << "): More than " << kAnimationSlots
                          << " animations; '" << value << "' is not loaded." << std::endl;
                continue;
            }
            logLoading("animation", value);
            int id = loadCalFile(*calCoreModel_, CalFileKind::Animation, path + value);
            if (id == -1) {
                return false;
            }
            animationIds_[animationCount_++] = id;
        } else if (key == "mesh") {
            logLoading("mesh", value);
            if (loadCalFile(*calCoreModel_, CalFileKind::Mesh, path + value) == -1) {
                return false;
            }
        } else if (key == "material") {
            logLoading("material", value);
            if (loadCalFile(*calCoreModel_, CalFileKind::Material, path + value) == -1) {
                return false;
            }
        } else {
            reportSyntax(fileName, lineNumber);
            return false;
        }
    }

    if (calCoreModel_->getCoreSkeleton() == nullptr) {
        std::cerr << "The model configuration file '" << fileName
                  << "' names no skeleton; a character needs one." << std::endl;
        return false;
    }
    if (!checkBoneIds(fileName)) {
        return false;
    }

    // Textures: the last path line applies to every map.
    for (int m = 0; m < calCoreModel_->getCoreMaterialCount(); ++m) {
        CalCoreMaterial* material = calCoreModel_->getCoreMaterial(m);
        for (int map = 0; map < material->getMapCount(); ++map) {
            unsigned int texture = loadTexture(path + material->getMapFilename(map));
            if (texture != 0) {
                textures_.push_back(texture);
            }
            material->setMapUserData(
                map, reinterpret_cast<Cal::UserData>(static_cast<std::uintptr_t>(texture)));
        }
    }

    // Material m gets thread m, whose set 0 is the material itself.
    for (int m = 0; m < calCoreModel_->getCoreMaterialCount(); ++m) {
        calCoreModel_->createCoreMaterialThread(m);
        calCoreModel_->setCoreMaterialId(m, 0, m);
    }

    calModel_ = new CalModel(calCoreModel_);
    for (int mesh = 0; mesh < calCoreModel_->getCoreMeshCount(); ++mesh) {
        calModel_->attachMesh(mesh);
    }
    calModel_->setMaterialSet(0);

    state_ = Motion;
    blendSlot(2, motionBlend_[0], 0.0f);
    blendSlot(3, motionBlend_[1], 0.0f);
    blendSlot(4, motionBlend_[2], 0.0f);
    return true;
}

// Cal3D takes the bone ids and vertex indices of its files on trust; a wrong one loads
// fine and crashes later in update() or the renderer. Check them all once, here.
bool Model::checkBoneIds(const std::string& fileName) const {
    CalCoreSkeleton* skeleton = calCoreModel_->getCoreSkeleton();
    int boneCount = static_cast<int>(skeleton->getVectorCoreBone().size());
    auto fail = [&fileName](const std::string& what) {
        std::cerr << "The character of '" << fileName << "' is inconsistent: " << what << "."
                  << std::endl;
        return false;
    };
    for (int slot = 0; slot < animationCount_; ++slot) {
        CalCoreAnimation* animation = calCoreModel_->getCoreAnimation(animationIds_[slot]);
        for (CalCoreTrack* track : animation->getListCoreTrack()) {
            int bone = track->getCoreBoneId();
            if (bone < 0 || bone >= boneCount) {
                return fail("animation " + std::to_string(slot + 1) + " has a track for bone " +
                            std::to_string(bone) + ", but the skeleton has " +
                            std::to_string(boneCount) + " bones");
            }
            if (track->getCoreKeyframeCount() < 1) {
                return fail("animation " + std::to_string(slot + 1) +
                            " has a track without keyframes");
            }
        }
    }
    for (int meshId = 0; meshId < calCoreModel_->getCoreMeshCount(); ++meshId) {
        CalCoreMesh* mesh = calCoreModel_->getCoreMesh(meshId);
        std::string meshName = "mesh " + std::to_string(meshId + 1);
        for (int s = 0; s < mesh->getCoreSubmeshCount(); ++s) {
            CalCoreSubmesh* submesh = mesh->getCoreSubmesh(s);
            std::string where = meshName + ", submesh " + std::to_string(s + 1);
            int vertexCount = submesh->getVertexCount();
            for (const CalCoreSubmesh::Vertex& vertex : submesh->getVectorVertex()) {
                for (const CalCoreSubmesh::Influence& influence : vertex.vectorInfluence) {
                    if (influence.boneId < 0 || influence.boneId >= boneCount) {
                        return fail(where + " has a vertex influenced by bone " +
                                    std::to_string(influence.boneId) + ", but the skeleton has " +
                                    std::to_string(boneCount) + " bones");
                    }
                }
            }
            for (const CalCoreSubmesh::Face& face : submesh->getVectorFace()) {
                for (int k = 0; k < 3; ++k) {
                    int v = static_cast<int>(face.vertexId[k]);
                    if (v < 0 || v >= vertexCount) {
                        return fail(where + " has a face with vertex " + std::to_string(v) +
                                    " of " + std::to_string(vertexCount));
                    }
                }
            }
            for (const CalCoreSubmesh::Spring& spring : submesh->getVectorSpring()) {
                for (int v : spring.vertexId) {
                    if (v < 0 || v >= vertexCount) {
                        return fail(where + " has a spring on vertex " + std::to_string(v) +
                                    " of " + std::to_string(vertexCount));
                    }
                }
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Animation states and walk controls.

void Model::blendSlot(int slot, float weight, float delay) {
    if (slot < animationCount_) {
        calModel_->getMixer()->blendCycle(animationIds_[slot], weight, delay);
    }
}

void Model::clearSlot(int slot, float delay) {
    if (slot < animationCount_) {
        calModel_->getMixer()->clearCycle(animationIds_[slot], delay);
    }
}

void Model::update(float elapsedSeconds) {
    if (calModel_ == nullptr) {
        return;
    }
    calModel_->update(elapsedSeconds);
}

void Model::setState(int newState, float delay) {
    if (calModel_ == nullptr || newState == state_) {
        return;
    }
    if (newState == Idle) {
        blendSlot(0, 1.0f, delay);
        for (int slot = 1; slot <= 4; ++slot) {
            clearSlot(slot, delay);
        }
        state_ = Idle;
    } else if (newState == Motion) {
        clearSlot(0, delay);
        clearSlot(1, delay);
        blendSlot(2, motionBlend_[0], delay);
        blendSlot(3, motionBlend_[1], delay);
        blendSlot(4, motionBlend_[2], delay);
        state_ = Motion;
    }
    // Any other value names no state: nothing changes.
}

void Model::setMotionBlend(const float weights[3], float delay) {
    if (calModel_ == nullptr) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        motionBlend_[k] = weights[k];
    }
    clearSlot(0, delay);
    clearSlot(1, delay);
    blendSlot(2, motionBlend_[0], delay);
    blendSlot(3, motionBlend_[1], delay);
    blendSlot(4, motionBlend_[2], delay);
    state_ = Motion;
}

int Model::state() const {
    return state_;
}

void Model::increaseHeading() {
    heading_ += kWalkStep;
}
void Model::decreaseHeading() {
    heading_ -= kWalkStep;
}
void Model::increaseDistance() {
    distance_ += kWalkStep;
}
void Model::decreaseDistance() {
    distance_ -= kWalkStep;
}
float Model::heading() const {
    return heading_;
}
float Model::distance() const {
    return distance_;
}
