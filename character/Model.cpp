// Work in progress: the interface is final, the implementation follows.
#include "Model.h"

#include <cal3d/cal3d.h>

Model::Model() : calCoreModel_(new CalCoreModel("dummy")) {
    for (int& id : animationIds_)
        id = -1;
}
Model::~Model() {
    delete calModel_;
    delete calCoreModel_;
}
bool Model::load(const std::string&) {
    return false;
}
bool Model::isLoaded() const {
    return calModel_ != nullptr;
}
void Model::update(float) {}
void Model::setState(int, float) {}
void Model::setMotionBlend(const float[3], float) {}
int Model::state() const {
    return state_;
}
void Model::increaseHeading() {
    heading_ += 5.0f;
}
void Model::decreaseHeading() {
    heading_ -= 5.0f;
}
void Model::increaseDistance() {
    distance_ += 5.0f;
}
void Model::decreaseDistance() {
    distance_ -= 5.0f;
}
float Model::heading() const {
    return heading_;
}
float Model::distance() const {
    return distance_;
}
void Model::draw() {}
unsigned int Model::loadTexture(const std::string&) {
    return 0;
}
int Model::animationId(int slot) const {
    return slot >= 0 && slot < animationCount_ ? animationIds_[slot] : -1;
}
std::uint32_t readInt32(std::istream& in, bool& ok) {
    (void)in;
    ok = false;
    return 0;
}
std::uint32_t readInt32(std::istream& in) {
    bool ok = true;
    return readInt32(in, ok);
}
TgaImage::~TgaImage() {
    release();
}
bool TgaImage::loadFile(const char*) {
    return false;
}
bool TgaImage::release() {
    bool had = pixels_ != nullptr;
    delete[] pixels_;
    pixels_ = nullptr;
    return had;
}
