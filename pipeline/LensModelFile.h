// A lens model in the file form OpenCV users keep a calibrated camera in: cv::FileStorage YAML
// with image_width, image_height, camera_matrix (3 x 3) and distortion_coefficients (k1, k2,
// p1, p2[, k3[, k4, k5, k6]]), rows counted downward as in image files. The viewer counts rows
// upward (LensModel.h); both functions convert.
//
// Reading takes the first five coefficients (more are refused: the rational terms k4..k6 have no
// place in the model) and needs the picture size, which tells how to turn the rows around.
// Writing adds avg_reprojection_error and nframes when given.
#pragma once

#include <string>

#include <opencv2/core/types.hpp>

#include "LensModel.h"

bool readLensModel(const std::string& path, LensModel* lens, cv::Size* picture, std::string* error);

bool writeLensModel(const std::string& path, const LensModel& lens, cv::Size picture,
                    double reprojectionError, int views, std::string* error);
