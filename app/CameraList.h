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

// Why the camera with this index gives no pictures, as far as the system says: the system's
// text for the error opening its device node ("No such file or directory", "Permission
// denied", "Device or resource busy", ...), or, when the node opens, that it gives no picture.
std::string cameraProblem(int index, const std::string& devFolder = "/dev");
