/*
 * Builds the status bar's second field from the Capture's frame position, frame rate,
 * skipped-frame count and picture-size change, plus the tracking state. statusLine puts the parts
 * together in a fixed order: frame, time, skipped frames, size change, then tracking last.
 * fittedStatusLine calls statusLine at each detail level, longest first, and keeps the first text
 * the caller's measure says fits.
 */
#include "StatusLine.h"

#include <algorithm>
#include <cmath>

#include <wx/intl.h>

#include "Capture.h"

namespace {

const char* const kSeparator = "  |  ";

// NoFrame gives an empty text, and statusLine reads that as "no tracking part".
wxString trackingText(TrackingState tracking) {
    switch (tracking) {
        case TrackingState::Found:
            return _("Board found");
        case TrackingState::Lost:
            return _("Board lost");
        case TrackingState::Settling:
            return _("Camera settling");
        case TrackingState::NoFrame:
            break;
    }
    return wxString();
}

}  // namespace

// Worked example: 3725.678 s rounds to 372568 hundredths, which is 1 hour, 62 % 60 = 2 minutes,
// 3725 % 60 = 5 seconds and 68 hundredths, giving "1:02:05.68". Negative input clamps to
// "0:00.00".
wxString formatPlaybackTime(double seconds) {
    const long long hundredths = std::llround(std::max(seconds, 0.0) * 100.0);
    const long long hours = hundredths / 360000;
    const long long minutes = hundredths / 6000 % 60;
    const long long wholeSeconds = hundredths / 100 % 60;
    const long long rest = hundredths % 100;
    if (hours > 0)
        return wxString::Format("%lld:%02lld:%02lld.%02lld", hours, minutes, wholeSeconds, rest);
    return wxString::Format("%lld:%02lld.%02lld", minutes, wholeSeconds, rest);
}

wxString statusLine(const Capture* capture, TrackingState tracking, StatusDetail detail,
                    const CornerResult* corners) {
    if (capture == nullptr || !capture->isOpened())
        return wxString();
    const bool wordy = detail == StatusDetail::Full || detail == StatusDetail::NoTime;
    wxString state = trackingText(tracking);
    // The corner count is added only in the wordy forms, only when some corners are hidden, and
    // never to "Board lost".
    if (wordy && !state.empty() && tracking != TrackingState::Lost && corners && corners->found &&
        corners->hiddenCount > 0)
        state += wxString::Format(_(" (%d of %d corners)"), cornersShown(*corners),
                                  corners->count);
    // When TrackingOnly has no tracking text, it falls through and gives the short "13 / 300"
    // frame form instead of an empty line.
    if (detail == StatusDetail::TrackingOnly && !state.empty())
        return state;
    wxString text;
    const int count = capture->frameCount();
    if (count > 0) {
        // A negative index is clamped to 0, so it shows as frame 1. Index 12 of 300 shows as
        // "Frame 13 / 300".
        const int index = capture->frameIndex();
        text = wxString::Format(detail == StatusDetail::Full || detail == StatusDetail::NoTime
                                    ? _("Frame %d / %d")
                                    : wxString("%d / %d"),
                                std::max(index, 0) + 1, count);
        const double fps = capture->fps();
        // Index 12 at 25 fps starts at 0.48 s, which shows as "0:00.48".
        if (detail == StatusDetail::Full && fps > 0 && std::isfinite(fps)) {
            text += kSeparator + formatPlaybackTime(std::max(index, 0) / fps) + " / " +
                    formatPlaybackTime(count / fps);
        }
    } else {
        text = _("Camera");
    }
    const int skipped = capture->skippedFrames();
    if (wordy && skipped > 0)
        text +=
            kSeparator +
            wxString::Format(wxPLURAL("%d frame skipped", "%d frames skipped", skipped), skipped);
    const PictureSizeChange& change = capture->sizeChange();
    if (wordy && change.found())
        text += kSeparator + wxString::Format(_("Ends where the picture size changes to %dx%d"),
                                              change.to.width, change.to.height);
    if (!state.empty())
        text += kSeparator + state;
    return text;
}

wxString fittedStatusLine(const Capture* capture, TrackingState tracking, int width,
                          const std::function<int(const wxString&)>& measure,
                          const CornerResult* corners) {
    wxString text;
    // If no form fits, the loop ends with the TrackingOnly text still in place.
    for (StatusDetail detail : {StatusDetail::Full, StatusDetail::NoTime, StatusDetail::Short,
                                StatusDetail::TrackingOnly}) {
        text = statusLine(capture, tracking, detail, corners);
        if (measure(text) <= width)
            break;
    }
    return text;
}
