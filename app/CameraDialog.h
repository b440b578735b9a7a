// File > Open Camera: the cameras present (index and name) and the picture size to ask of the
// chosen one: the driver's default, 640 x 480, 1280 x 720 or 1920 x 1080. It opens on the
// choice given (the one made last); a camera no longer present gives way to the first one
// listed. OK and Cancel close it.
#pragma once

#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>

#include <opencv2/core/types.hpp>

#include "CameraList.h"

class CameraDialog : public wxDialog {
  public:
    // The sizes offered, the driver's default (empty) first.
    static const std::vector<cv::Size>& sizes();
    // A size as the choice shows it: "640 x 480", or "Driver's default" for an empty one.
    static wxString sizeLabel(const cv::Size& size);
    // "0: Integrated Camera", or "Camera 0" for one without a name.
    static wxString cameraLabel(const CameraInfo& camera);

    // cameras must not be empty.
    CameraDialog(wxWindow* parent, std::vector<CameraInfo> cameras, int index, cv::Size size);

    // The camera chosen, by its index, and the size asked for (empty: the driver's default).
    int cameraIndex() const;
    cv::Size cameraSize() const;

    wxChoice* cameraChoice() const { return cameraChoice_; }
    wxChoice* sizeChoice() const { return sizeChoice_; }

  private:
    std::vector<CameraInfo> cameras_;
    wxChoice* cameraChoice_;
    wxChoice* sizeChoice_;
};
