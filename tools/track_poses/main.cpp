// track_poses: the camera pose of every frame of a video or of a list of images, as CSV.
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    int status = runTrackPoses(args, std::cout, std::cerr);
    // The lines are only written once they reached their file: a full disk or a closed pipe
    // shows at the latest when the last of them is flushed.
    errno = 0;
    std::cout.flush();
    const bool written = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    // A failed write the run met itself has been told already.
    if (!written && status == 0) {
        std::cerr << "track_poses: the poses could not be written to standard output: "
                  << std::strerror(errno != 0 ? errno : EIO) << '\n';
        status = 1;
    }
    return status;
}
