// The cameras present: their index (as the capture library counts them, /dev/videoN) and the
// name the system gives them, where it gives one.
//
// On Linux every video device has a folder /sys/class/video4linux/videoN with a file "name".
// A device that can be opened and says (VIDIOC_QUERYCAP) that it cannot capture pictures, such
// as the metadata node a USB camera adds beside its picture node, is left out; one that cannot
// be opened (no permission) is listed, since it may well be a camera. The list is in index
// order.
#pragma once

#include <string>
#include <vector>

struct CameraInfo {
    int index = 0;
    std::string name;  // empty when the system gives none
};

// The cameras under the given device-class folder, their device nodes under devFolder.
std::vector<CameraInfo> listCameras(const std::string& classFolder = "/sys/class/video4linux",
                                    const std::string& devFolder = "/dev");
