/*
 * Reads and writes a lens model as a camera file, and compares the picture size a lens was made
 * for with a frame's. readLensModel reads the bytes once under the kMaxCameraFileBytes cap, turns
 * each failed read into a phrase for the user, and hands the bytes to parseCameraFile, which fills
 * in the lens and the size. writeLensModel refuses any lens that lensProblem rejects for its own
 * picture size before the text goes through writeFileReplacing.
 */
#include "LensModelFile.h"

#include <vector>

#include "CameraFileText.h"
#include "FileBytes.h"
#include "ReplacingFile.h"

bool readLensModel(const std::string& path, LensModel* lens, cv::Size* picture,
                   std::string* error) {
    std::vector<unsigned char> bytes;
    // On each failed read only *error is set; lens and picture are left as they were.
    switch (readFileBytes(path.c_str(), bytes, kMaxCameraFileBytes)) {
        case FileRead::Done:
            break;
        case FileRead::CannotOpen:
            *error = "it cannot be opened";
            return false;
        case FileRead::NotRegular:
            *error = "it is not a regular file";
            return false;
        case FileRead::TooLarge:
            *error = "it is larger than the " + std::to_string(kMaxCameraFileBytes / 1024) +
                     " KiB a camera file may have";
            return false;
        case FileRead::ReadError:
            *error = "it cannot be read";
            return false;
    }
    int width = 0, height = 0;
    // The size comes back through locals, so *picture is set only when the parse succeeds.
    if (!parseCameraFile(reinterpret_cast<const char*>(bytes.data()), bytes.size(), lens, &width,
                         &height, error))
        return false;
    *picture = cv::Size(width, height);
    return true;
}

bool writeLensModel(const std::string& path, const LensModel& lens, cv::Size picture,
                    double reprojectionError, int views, std::string* error) {
    const std::string problem = lensProblem(lens, picture.width, picture.height);
    if (!problem.empty()) {
        *error = "no usable camera model to write: " + problem;
        return false;
    }
    return writeFileReplacing(
        path, cameraFileText(lens, picture.width, picture.height, reprojectionError, views), error);
}

std::string lensPictureProblem(cv::Size lensPicture, cv::Size frame) {
    // A frame of zero area counts as agreeing: a lens for 1280x720 and a 0x0 frame give an empty
    // string.
    if (lensPicture == frame || frame.empty())
        return std::string();
    return "the camera file is made for " + std::to_string(lensPicture.width) + "x" +
           std::to_string(lensPicture.height) + ", the video is " + std::to_string(frame.width) +
           "x" + std::to_string(frame.height);
}
