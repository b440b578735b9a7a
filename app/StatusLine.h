// The text of the status bar's second field: where the video stands and what the corner search
// makes of the frame shown, e.g. "Frame 13 / 300  |  0:00.48 / 0:12.00  |  Board found".
//
// - Frame: the frame shown, counted from 1, and the frame count; a source without a known
//   count (a camera) shows "Camera" instead, and neither frame nor time.
// - Time: the frame's start and the video's length at the source's frame rate, as m:ss.cc
//   (h:mm:ss.cc from an hour on); left out when the frame rate is not known.
// - Skipped: "1 frame skipped", "3 frames skipped" once frames that do not decode were passed
//   over (Capture.h); left out while there are none.
// - Tracking: "Board found", "Board lost", or "Camera settling" while the steady overlay is
//   still collecting views for its focal length; left out before the first frame is processed.
//   A board found in part says how much of it is seen: "Board found (30 of 48 corners)".
// No source: an empty text.
//
// Shorter forms for a narrow status bar (StatusDetail): without the time; then the frame as
// "13 / 300" and the tracking (neither skipped frames nor corners said); then the tracking alone.
// fittedStatusLine picks the longest that fits a width.
#pragma once

#include <functional>

#include <wx/string.h>

#include "SimpleFramePipeline.h"

class Capture;

// m:ss.cc, or h:mm:ss.cc from an hour on; seconds rounded to hundredths.
wxString formatPlaybackTime(double seconds);

enum class StatusDetail { Full, NoTime, Short, TrackingOnly };

// corners: the last search's result, for how much of a board found in part is seen (null: not
// said).
wxString statusLine(const Capture* capture, TrackingState tracking,
                    StatusDetail detail = StatusDetail::Full,
                    const CornerResult* corners = nullptr);

// The longest form whose width (as measured) is at most the given width; the shortest form
// when none is.
wxString fittedStatusLine(const Capture* capture, TrackingState tracking, int width,
                          const std::function<int(const wxString&)>& measure,
                          const CornerResult* corners = nullptr);
