// Camera files as text: a strict reader of the bytes of a camera file and the writer of the
// files the viewer saves. No general parser is involved: camera files come from anywhere (a
// download, a colleague, another program), and a general YAML parser handed hostile bytes can
// throw, loop or recurse without end; this reader walks the text once, line by line, with
// fixed-size storage, no recursion and a bounded amount of work per byte.
//
// The form read is the subset of OpenCV's FileStorage YAML that camera files use:
//     %YAML:1.0                            (first line; "%YAML 1.x" too)
//     ---                                  (optional, once, before the first key)
//     image_width: 640                     (whole numbers, 1 .. kMaxCameraPictureSide)
//     image_height: 480
//     camera_matrix: !!opencv-matrix       (3 x 3: fx 0 cx / 0 fy cy / 0 0 1, rows downward)
//        rows: 3
//        cols: 3
//        dt: d                             (d or f)
//        data: [ 500., 0., 320., 0., 500., 240.,
//            0., 0., 1. ]                  (may span lines)
//     distortion_coefficients: !!opencv-matrix   (optional: 4 or 5 numbers, k1 k2 p1 p2 [k3])
//        ...
// Blank lines and # comments are allowed anywhere, lines may end in CR LF, and a UTF-8
// byte-order mark may come first. Any other top-level key (nframes, flags,
// avg_reprojection_error, per-view matrices, sequences in [ ] or blocks indented below the key)
// is passed over unread, within the same limits: flow brackets nest at most kMaxNesting deep,
// and every [ and { must be closed.
//
// Beyond the form, the lens must be one that can be used for its picture (LensFitness.h).
//
// Every refusal is a phrase for the user ("line 7 is unreadable: ..."), without the file's name.
#pragma once

#include <cstddef>
#include <string>

#include "LensFitness.h"
#include "LensModel.h"

// The largest camera file read: OpenCV's own calibration output with per-view figures for a few
// dozen views takes a few kilobytes.
constexpr std::size_t kMaxCameraFileBytes = 64 * 1024;
// The deepest nesting of [ ] and { } in a value passed over.
constexpr int kMaxNesting = 16;

// The lens and picture size of a camera file's bytes, the lens with rows counted upward (as the
// viewer does, LensModel.h). False, with *problem set and the outputs untouched, when the bytes
// are no usable camera file.
bool parseCameraFile(const char* bytes, std::size_t size, LensModel* lens, int* width, int* height,
                     std::string* problem);

// The text of a camera file for the lens (rows counted upward) of a width x height picture, with
// nframes and avg_reprojection_error when views > 0. parseCameraFile reads it back to the same
// numbers; so does OpenCV's FileStorage.
std::string cameraFileText(const LensModel& lens, int width, int height, double reprojectionError,
                           int views);
