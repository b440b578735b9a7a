/*
 * Implements the shared benchmark helpers with the standard library and POSIX calls. quantile
 * ranks a copy of the series with nth_element, and the folder listing keeps the readdir entries
 * that isImageName accepts, then sorts them.
 */
#include "BenchCommon.h"

#include <algorithm>
#include <cctype>

#include <dirent.h>
#include <sys/stat.h>

double msSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    // The rank is clamped to the last element, so q = 1.0 on 4 values gives k = min(3, 4) = 3, the
    // largest.
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

double median(const std::vector<double>& v) {
    return quantile(v, 0.5);
}

bool isImageName(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp";
}

bool isDirectory(const std::string& path) {
    struct stat st;
    // A failed stat, such as for a missing path, gives false rather than an error.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> imagesInFolder(const std::string& folder) {
    std::vector<std::string> images;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (isImageName(e->d_name)) {
                images.push_back(folder + "/" + e->d_name);
            }
        }
        closedir(dir);
    }
    // readdir returns entries in no set order, so sorting gives a listing that is the same from
    // run to run.
    std::sort(images.begin(), images.end());
    return images;
}
