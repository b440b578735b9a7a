// track_poses: the camera pose of every frame of a video or of a list of images, as CSV.
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "TrackPoses.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // The library's own warnings about unreadable files would repeat the program's message.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = runTrackPoses(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
