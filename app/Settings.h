// What the viewer keeps between runs: the board, the camera chosen last with the picture size
// asked of it, the folders the video, camera-file, snapshot, recording, pose-export and model
// file selectors start in, the videos opened last (File > Open Recent, kRecentFiles at most, the
// most recent first), and the user's model (its file and placement) with the teapot and
// character switches.
//
// They live in one text file (the toolkit's wxFileConfig format), settingsFilePath():
// $XDG_CONFIG_HOME/arviewer/arviewer.conf, or ~/.config/arviewer/arviewer.conf when
// XDG_CONFIG_HOME is not set to an absolute path. The path is looked up each time a file is
// opened, so that a test can point XDG_CONFIG_HOME at a folder of its own. A value missing
// from the file or one the viewer cannot use (a board out of range, a negative size) reads as
// its default; a value is checked before it is narrowed (no wrap-around). A settings file over
// 1 MiB is not read at all (the defaults, and a note on standard error).
#pragma once

#include <memory>
#include <vector>

#include <wx/fileconf.h>
#include <wx/string.h>

#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"
#include "ModelPlacement.h"

struct ViewerSettings {
    BoardGeometry board;  // default: the viewer's own 8 x 6 board
    int cameraIndex = 0;
    cv::Size cameraSize;  // empty: the driver's default
    wxString snapshotFolder;
    wxString recordingFolder;
    wxString exportFolder;
    wxString videoFolder;
    wxString cameraFileFolder;
    std::vector<wxString> recentFiles;
    wxString modelFolder;
    // The model shown on the board (empty: none), where it stands, and the two switches.
    wxString modelFile;
    ModelPlacement modelPlacement;
    bool teapotShown = true;
    bool characterShown = true;
};

// The most videos File > Open Recent lists.
constexpr int kRecentFiles = 8;

// The ranges the model's placement takes (scene units and degrees); readSettings gives the
// default for a value outside them.
constexpr double kMaxModelSize = 1000.0;
constexpr double kMaxModelTurn = 360.0;
constexpr double kMaxModelOffset = 1000.0;
// Whether each value of the placement lies in its range (size 0 is the fit rule).
bool validModelPlacement(const ModelPlacement& placement);

wxString settingsFilePath();
// The settings file, opened for reading and writing (it need not exist yet; writing creates
// it and its folder).
std::unique_ptr<wxFileConfig> openSettingsFile();

ViewerSettings readSettings(wxConfigBase& config);
// Writes every value and flushes the file; false when the file cannot be written.
bool writeSettings(wxConfigBase& config, const ViewerSettings& settings);
