#include "StatusLine.h"

#include <algorithm>
#include <cmath>

#include <wx/intl.h>

#include "Capture.h"

namespace {

const char* const kSeparator = "  |  ";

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

wxString statusLine(const Capture* capture, TrackingState tracking) {
    if (capture == nullptr || !capture->isOpened())
        return wxString();
    wxString text;
    const int count = capture->frameCount();
    if (count > 0) {
        const int index = capture->frameIndex();
        text = wxString::Format(_("Frame %d / %d"), std::max(index, 0) + 1, count);
        const double fps = capture->fps();
        if (fps > 0 && std::isfinite(fps)) {
            text += kSeparator + formatPlaybackTime(std::max(index, 0) / fps) + " / " +
                    formatPlaybackTime(count / fps);
        }
    } else {
        text = _("Camera");
    }
    const int skipped = capture->skippedFrames();
    if (skipped > 0)
        text +=
            kSeparator +
            wxString::Format(wxPLURAL("%d frame skipped", "%d frames skipped", skipped), skipped);
    const PictureSizeChange& change = capture->sizeChange();
    if (change.found())
        text += kSeparator + wxString::Format(_("Ends where the picture size changes to %dx%d"),
                                              change.to.width, change.to.height);
    const wxString state = trackingText(tracking);
    if (!state.empty())
        text += kSeparator + state;
    return text;
}
