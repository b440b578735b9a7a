#include "scene_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace scenetest {
namespace {

constexpr int kFieldCount = 1 + 1 + 9 + 3 + 1 + 2 * samplescene::kCornerCount;

bool parseDouble(const std::string& text, double* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(*value);
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

}  // namespace

bool readTruthFile(const std::string& path, std::vector<samplescene::FrameTruth>* rows,
                   std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    if (!std::getline(in, line) || line != samplescene::truthHeader()) {
        *error = "unexpected header in " + path;
        return false;
    }
    rows->clear();
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::vector<std::string> fields = splitFields(line);
        const std::string where = path + ":" + std::to_string(lineNumber);
        if (static_cast<int>(fields.size()) != kFieldCount) {
            *error = where + ": " + std::to_string(fields.size()) + " fields";
            return false;
        }
        samplescene::FrameTruth row;
        double value = 0.0;
        bool ok = parseDouble(fields[0], &value);
        row.frame = static_cast<int>(value);
        ok = ok && parseDouble(fields[1], &row.f);
        for (int i = 0; i < 9; ++i) {
            ok = ok && parseDouble(fields[2 + i], &row.r[i]);
        }
        for (int i = 0; i < 3; ++i) {
            ok = ok && parseDouble(fields[11 + i], &row.t[i]);
        }
        ok = ok && (fields[14] == "0" || fields[14] == "1");
        row.visible = fields[14] == "1";
        for (int i = 0; i < 2 * samplescene::kCornerCount && ok; ++i) {
            const std::string& field = fields[15 + i];
            if (row.visible) {
                ok = parseDouble(field, &row.corners[i]);
            } else {
                ok = field.empty();
            }
        }
        if (!ok) {
            *error = where + ": malformed line";
            return false;
        }
        rows->push_back(row);
    }
    return true;
}

bool readVideo(const std::string& path, std::vector<cv::Mat>* frames, double* fps, int* fourcc) {
    cv::VideoCapture capture(path);
    if (!capture.isOpened()) {
        return false;
    }
    *fps = capture.get(cv::CAP_PROP_FPS);
    *fourcc = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC));
    frames->clear();
    cv::Mat frame;
    while (capture.read(frame)) {
        frames->push_back(frame.clone());
    }
    return true;
}

cv::Mat trackerGray(const cv::Mat& topDownBgr) {
    cv::Mat bottomUp, gray;
    cv::flip(topDownBgr, bottomUp, 0);
    cv::transform(bottomUp, gray, cv::Matx13f(1.0f / 3, 1.0f / 3, 1.0f / 3));
    return gray;
}

bool findBoardCorners(const cv::Mat& gray, std::vector<cv::Point2f>* corners) {
    corners->clear();
    const bool found = cv::findChessboardCorners(
        gray, cv::Size(samplescene::kCornersPerRow, samplescene::kCornerRows), *corners,
        cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE);
    if (!corners->empty()) {
        cv::cornerSubPix(gray, *corners, cv::Size(4, 4), cv::Size(1, 1),
                         cv::TermCriteria(cv::TermCriteria::EPS, 5, 0.1));
    }
    return found;
}

double maxCornerError(const std::vector<cv::Point2f>& found, const samplescene::FrameTruth& truth,
                      std::vector<double>* errors) {
    double worst = 0.0;
    for (int k = 0; k < samplescene::kCornerCount && k < static_cast<int>(found.size()); ++k) {
        const double e =
            std::hypot(found[k].x - truth.corners[2 * k], found[k].y - truth.corners[2 * k + 1]);
        if (errors != nullptr) {
            errors->push_back(e);
        }
        worst = std::max(worst, e);
    }
    return worst;
}

}  // namespace scenetest
