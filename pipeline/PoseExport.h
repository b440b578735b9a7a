// The pose export: the viewer's own corner search and camera placement (no GL), frame by frame,
// written as CSV. The command-line tool track_poses and the viewer's File > Export Poses both
// write through it, so the two give the same file for the same video, board and switch.
//
// CSV: the header
//     frame,width,height,found,f,r1,...,r9,tx,ty,tz,x0,y0,...,xN,yN,shown   (N = corners - 1)
// then one line per frame: its name (the frame index for a video, the file name for an image;
// quoted when it holds a comma, a quote or a line break), the frame size, found (1 when the
// board was found, whole or in part), the focal length in pixels, the rotation (row order) and translation
// in the solver's convention (camera = R * world + T, world on the board plane, see
// CoplanarCalibration.h), and the board's corners in bottom-up pixel coordinates (row 0 at the
// bottom of the picture), as the search delivers them (a corner hidden from a board found in
// part has empty fields), and the number of corners shown. Without the board, found is 0 and the
// pose and corner fields are empty; with the board found but no pose (a failed calibration, or
// a frame the steady camera leaves out) only the pose fields are.
//
// Frames pass through the same steps as in the viewer: bottom-up frames (a video through the
// viewer's Capture), preProcessImage, the viewer's corner search (BoardSearch) and the camera
// placement's GL-free part, both carried from frame to frame. With steady set, the placement
// runs as with the viewer's Steady Overlay (SteadyPose.h), the frames counting as one source,
// and the lens is learnt and used as the viewer does (LensEstimator.h): once it has settled, or
// from the first frame when given, the poses are those of its ideal camera (LensModel.h: the
// focal length its undistorted picture fills the view with, principal point at the centre) and
// the corners written stay those of the picture.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "BoardGeometry.h"
#include "BoardSearch.h"
#include "CameraPlacement.h"
#include "Image.h"
#include "LensEstimator.h"
#include "LensUse.h"

// One run of frames through the search and the placement, line by line.
class PoseCsvWriter {
  public:
    PoseCsvWriter(const BoardGeometry& board, bool steady);

    // The header line, without its line break.
    std::string header() const;
    // Tracks one 8-bit BGR bottom-up frame and returns its line, without its line break.
    std::string line(const std::string& name, const cv::Mat& frame);

    // A lens to use from the first frame, never estimated (steady only); false for an invalid
    // one. Without it, the steady camera learns the lens from the frames as the viewer does.
    bool useLensModel(const LensModel& lens, cv::Size picture) {
        return lens_.useModel(lens, picture);
    }
    // The lens learnt or given; finish() it before reading a model at the end of a run.
    LensEstimator& lens() { return lens_; }
    // Why the lens given cannot be used for frames of this size ("the camera file is made for
    // 1280x720, the video is 640x480"); empty when it can, or when none was given.
    std::string lensProblem(cv::Size frame) const;

  private:
    BoardSearch search_;
    CameraPlacementState placement_;
    LensEstimator lens_;
    LensUse lensUse_;
    ImagePtr gray_;
    bool steady_;
};

// A CSV field: the text itself, or quoted with inner quotes doubled when it holds a comma, a
// quote or a line break.
std::string csvField(const std::string& text);

enum class PoseExportResult {
    Done,         // every frame written (frames that do not decode left out, see below)
    Unreadable,   // the video gave no first frame; nothing written
    Cancelled,    // progress asked to stop; the lines so far are written
    WrongLens,    // the lens given is for another picture size; nothing written
    WriteFailed,  // out failed (a full disk): stopped at once
};

// What an export met on the way: the frames that did not decode (they have no line, and the
// next frame keeps its own index, so the CSV stays a table and the gap names the frame), a change
// of picture size that ended it, and for WrongLens and WriteFailed the reason, as a phrase.
struct PoseExportReport {
    std::vector<int> skippedFrames;
    std::string problem;
    // For a video whose picture size changes part-way, where it changes (the export ends
    // there), as a phrase; empty otherwise.
    std::string sizeChange;
};

// "1 frame skipped: 10 does not decode", "2 frames skipped: 10, 11 do not decode" (at most a
// few indices named); empty when none was.
std::string skippedFramesNote(const std::vector<int>& skipped);

// Called after each frame with the frames written and the video's frame count (0 when the
// count is not known); returning false stops the export.
using PoseExportProgress = std::function<bool(int written, int total)>;

// Writes the header and one line per frame of the video file to out, the frames named by their
// index from 0.
PoseExportResult exportVideoPoses(const std::string& path, const BoardGeometry& board, bool steady,
                                  std::ostream& out, const PoseExportProgress& progress = nullptr);
// The same through a writer set up by the caller (a lens given to it).
PoseExportResult exportVideoPoses(const std::string& path, PoseCsvWriter& writer, std::ostream& out,
                                  const PoseExportProgress& progress = nullptr,
                                  PoseExportReport* report = nullptr);
