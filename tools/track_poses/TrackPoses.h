// The pose export: runs the viewer's own tracker and camera placement (no GL) over a video or
// over a list of image files taken as frames, and writes one CSV line per frame.
//
// Output, on out: the pose CSV of PoseExport.h (the viewer's File > Export Poses writes the same
// through the same code), one line per frame; a video's frames are named by their index, images
// by their file name. Frames pass through the viewer's own steps, so the CSV holds the corners
// and poses the viewer shows.
//
// Options, before the input, in any order:
//   --steady   the placement runs with the viewer's Steady Overlay on (one focal length for the
//              whole input, frames that contradict the others without a pose, the pose
//              smoothed; see SteadyPose.h), the input counting as one source;
//   --board COLUMNSxROWS, --square SIZE   the board (BoardGeometry.h; default 8x6 and 2.5):
//              inner corners per row and rows, each 3 to 16, and the side of a square in world
//              units (the unit of the translation);
//   --camera-model FILE   the lens of this camera file (LensModelFile.h) from the first frame,
//              never estimated (implies --steady); --steady alone learns the lens from the
//              frames as the viewer does (LensEstimator.h); with a lens in use the poses are
//              those of its ideal camera (LensModel.h: the focal length its undistorted
//              picture fills the view with, principal point at the centre);
//   --save-camera-model FILE   after the run, the lens --steady settled on, in the same form
//              (exit 1 when none settled).
//
// Input: one argument that is not an image file is opened as a video; otherwise every
// argument is an image file. A file that cannot be read ends the run with a message on err
// and a non-zero result (2 for a usage error, 1 for unreadable input); lines already written
// stay.
#pragma once

#include <ostream>
#include <string>
#include <vector>

int runTrackPoses(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
