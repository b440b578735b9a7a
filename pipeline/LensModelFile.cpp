#include "LensModelFile.h"

#include <opencv2/core.hpp>

bool readLensModel(const std::string& path, LensModel* lens, cv::Size* picture,
                   std::string* error) {
    try {
        cv::FileStorage file(path, cv::FileStorage::READ | cv::FileStorage::FORMAT_AUTO);
        if (!file.isOpened()) {
            *error = "cannot read the camera model '" + path + "'";
            return false;
        }
        int width = 0, height = 0;
        file["image_width"] >> width;
        file["image_height"] >> height;
        cv::Mat k, d;
        file["camera_matrix"] >> k;
        file["distortion_coefficients"] >> d;
        if (width <= 0 || height <= 0) {
            *error = "'" + path + "' gives no image_width and image_height";
            return false;
        }
        if (k.rows != 3 || k.cols != 3 || k.channels() != 1) {
            *error = "'" + path + "' has no 3 x 3 camera_matrix";
            return false;
        }
        k.convertTo(k, CV_64F);
        const int terms = static_cast<int>(d.total());
        if (!d.empty() && (d.channels() != 1 || (terms != 4 && terms != 5))) {
            *error = "'" + path +
                     "' has distortion_coefficients the viewer does not model "
                     "(4 or 5 are taken: k1, k2, p1, p2, k3)";
            return false;
        }
        double c[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
        if (!d.empty()) {
            d.convertTo(d, CV_64F);
            for (int i = 0; i < terms; ++i) {
                c[i] = d.at<double>(i);
            }
        }
        LensModel topDown;
        topDown.fx = k.at<double>(0, 0);
        topDown.fy = k.at<double>(1, 1);
        topDown.cx = k.at<double>(0, 2);
        topDown.cy = k.at<double>(1, 2);
        topDown.k1 = c[0];
        topDown.k2 = c[1];
        topDown.p1 = c[2];
        topDown.p2 = c[3];
        topDown.k3 = c[4];
        if (!validLens(topDown) || k.at<double>(0, 1) != 0.0 || k.at<double>(1, 0) != 0.0 ||
            k.at<double>(2, 0) != 0.0 || k.at<double>(2, 1) != 0.0 || k.at<double>(2, 2) != 1.0) {
            *error = "'" + path + "' has a camera_matrix that is not a camera's";
            return false;
        }
        *lens = flippedRows(topDown, height);
        *picture = cv::Size(width, height);
        return true;
    } catch (const cv::Exception& e) {
        *error = "cannot read the camera model '" + path + "': " + e.what();
        return false;
    }
}

bool writeLensModel(const std::string& path, const LensModel& lens, cv::Size picture,
                    double reprojectionError, int views, std::string* error) {
    if (!validLens(lens) || picture.width <= 0 || picture.height <= 0) {
        *error = "no camera model to write";
        return false;
    }
    const LensModel topDown = flippedRows(lens, picture.height);
    const cv::Matx33d k(topDown.fx, 0.0, topDown.cx, 0.0, topDown.fy, topDown.cy, 0.0, 0.0, 1.0);
    const cv::Matx<double, 5, 1> d(topDown.k1, topDown.k2, topDown.p1, topDown.p2, topDown.k3);
    try {
        cv::FileStorage file(path, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
        if (!file.isOpened()) {
            *error = "cannot write the camera model '" + path + "'";
            return false;
        }
        file << "image_width" << picture.width;
        file << "image_height" << picture.height;
        file << "camera_matrix" << cv::Mat(k);
        file << "distortion_coefficients" << cv::Mat(d);
        if (views > 0) {
            file << "nframes" << views;
            file << "avg_reprojection_error" << reprojectionError;
        }
        file.release();
        return true;
    } catch (const cv::Exception& e) {
        *error = "cannot write the camera model '" + path + "': " + e.what();
        return false;
    }
}
