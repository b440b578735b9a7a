/*
 * Finds video capture devices by reading the videoN entries of a device-class folder and probing
 * the matching device nodes. Entries whose names are not videoN, and devices that answer without
 * capture ability, are skipped. The rest are listed with the first line of their "name" file and
 * sorted by index. cameraProblem separately tries to open one node and explains the result.
 */
#include "CameraList.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// N of "videoN", or -1 for any other name.
int videoIndex(const std::string& name) {
    // Names are accepted only as "video" followed by one to four digits. "video12" gives 12, while
    // "video" alone, "video-1" and "video12345" give -1.
    const std::string prefix = "video";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() > prefix.size() + 4)
        return -1;
    int index = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        index = 10 * index + (name[i] - '0');
    }
    return index;
}

// False only for a device that answers and has no picture capture.
bool mayCapture(const std::string& node) {
    // The node is opened read-only and non-blocking, so a busy device does not hold up the
    // listing. A node that cannot be opened is assumed to be able to capture.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    v4l2_capability caps{};
    const bool answered = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!answered)
        return true;
    // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this particular node. Otherwise the
    // whole device's capabilities are used.
    const __u32 device =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
    return (device & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing carriage returns and spaces are dropped. A missing or unreadable file gives an
    // empty name.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

}  // namespace

std::string cameraProblem(int index, const std::string& devFolder) {
    const std::string node = devFolder + "/video" + std::to_string(index);
    // Read-write opening is tried here. On failure the errno text is returned, and on success the
    // fixed "no picture" text is returned.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return "the camera gives no picture (another program may be using it)";
}

std::vector<CameraInfo> listCameras(const std::string& classFolder, const std::string& devFolder) {
    std::vector<CameraInfo> cameras;
    std::error_code error;
    // A folder that cannot be read gives an empty list and no error.
    std::filesystem::directory_iterator entries(classFolder, error);
    if (error)
        return cameras;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const int index = videoIndex(name);
        if (index < 0 || !mayCapture(devFolder + "/" + name))
            continue;
        cameras.push_back({index, firstLine(entry.path() / "name")});
    }
    // Directory order is not defined, so the cameras are sorted by index.
    std::sort(cameras.begin(), cameras.end(),
              [](const CameraInfo& a, const CameraInfo& b) { return a.index < b.index; });
    return cameras;
}
