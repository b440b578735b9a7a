// A lens model in the file form OpenCV users keep a calibrated camera in (FileStorage YAML with
// image_width, image_height, camera_matrix and distortion_coefficients; CameraFileText.h has the
// form, the checks and why the file's bytes are read by a reader of our own). The viewer counts
// rows upward (LensModel.h); both functions convert.
//
// Reading opens the file once, takes it only when it is a regular file of at most
// kMaxCameraFileBytes (a FIFO or a device is refused without waiting on it), and checks and
// reads the very bytes it read. Writing goes through a ReplacingFile: the file is complete or
// the one before stays. Errors are phrases for the user without the file's name ("line 7 is
// unreadable: ...", "No space left on device").
#pragma once

#include <string>

#include <opencv2/core/types.hpp>

#include "LensModel.h"

bool readLensModel(const std::string& path, LensModel* lens, cv::Size* picture, std::string* error);

bool writeLensModel(const std::string& path, const LensModel& lens, cv::Size picture,
                    double reprojectionError, int views, std::string* error);

// Why a lens made for lensPicture cannot be used for frames of the given size ("the camera file
// is made for 1280x720, the video is 640x480"); empty when the sizes agree.
std::string lensPictureProblem(cv::Size lensPicture, cv::Size frame);
