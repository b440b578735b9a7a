// The pose export: runs the viewer's own tracker and camera placement (no GL) over a video or
// over a list of image files taken as frames, and writes one CSV line per frame.
//
// Output, on out: the header
//     frame,width,height,found,f,r1,...,r9,tx,ty,tz,x0,y0,...,xN,yN   (N = corners - 1)
// then per frame: the frame index (video) or the file name (images, quoted when it holds a
// comma, a quote or a line break), the frame size, found (1 when the whole board was found),
// the focal length in pixels, the rotation (row order) and translation in the solver's
// convention (camera = R * world + T, world on the board plane, see CoplanarCalibration.h),
// and the board's corners (x0 .. x47 for the default 8 x 6 board) in bottom-up pixel
// coordinates (row 0 at the bottom of the picture), as the tracker delivers them. Without the board
// found is 0 and the pose and corner fields are empty; with the board found but no pose (a failed
// calibration) only the pose fields are.
//
// Frames pass through the same steps as in the viewer: frames turned bottom-up (a video
// through the viewer's Capture), preProcessImage, the viewer's corner search (BoardSearch),
// and the camera placement's GL-free part, both carried from frame to frame, so the CSV holds
// the corners and poses the viewer shows.
//
// Options, before the input, in any order:
//   --steady   the placement runs with the viewer's Steady Overlay on (one focal length for the
//              whole input, frames that contradict the others without a pose, the pose
//              smoothed; see SteadyPose.h), the input counting as one source;
//   --board COLUMNSxROWS, --square SIZE   the board (BoardGeometry.h; default 8x6 and 2.5):
//              inner corners per row and rows, each 3 to 16, and the side of a square in world
//              units (the unit of the translation).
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
