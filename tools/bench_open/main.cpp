// bench_open FILE...: for each video file, the time of the library's open and first frame, of
// the probe for a change of picture size, and of a whole Capture::fromFile (both, and the cut
// where the size changes), each the best of a few runs, in milliseconds.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "Capture.h"
#include "SizeChange.h"

namespace {

constexpr int kRuns = 3;

double bestMs(const std::function<void()>& work) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_open VIDEO...\n");
        return 2;
    }
    std::printf("%-40s %10s %12s %10s %12s  %s\n", "file", "MB", "library ms", "probe ms",
                "fromFile ms", "size change");
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        struct stat info {};
        const double mb = ::stat(path, &info) == 0 ? info.st_size / 1e6 : 0.0;
        const double library = bestMs([&] {
            cv::VideoCapture capture(path, cv::CAP_FFMPEG);
            cv::Mat frame;
            capture.read(frame);
        });
        PictureSizeChange change;
        const double probe = bestMs([&] { change = findPictureSizeChange(path); });
        const double whole = bestMs([&] { Capture::fromFile(path); });
        std::printf("%-40s %10.1f %12.1f %10.1f %12.1f  %s\n", path, mb, library, probe, whole,
                    change.found() ? sizeChangeNote(change).c_str() : "none");
    }
    return 0;
}
