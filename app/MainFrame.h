// The main window (MainFrame.cpp: sources, board, scene switches, size and keys;
// MainFrameFiles.cpp: the files it writes and the camera files): opens video sources (file
// selector, camera, a path given at start or a file dropped on the window), hands them to the
// playback panel, passes the Scene menu's check marks to the canvas's pipeline and keeps the status
// line up to date.
//
// Size. The window opens centred on the screen, its view at the size of a video (or
// OpenCVGLCanvas::kNoSourceSize before one), scaled down as far as needed to fit the screen.
// Each newly opened source fits the window around it again in the same way, keeping the
// window's place unless it would stick out of the screen; a maximised or full-screen window
// keeps its size and the video scales into it. The user may resize the window freely down to
// the controls' width and a small view.
//
// Keys. F11 (View > Full Screen) switches full screen on and off; Esc leaves it. The walk keys
// w, a, s and d reach the character whichever control of the window has the keyboard focus, and
// so do the playback keys the Playback menu lists beside its items: Space plays or pauses (never
// presses the button that has the focus), Left and Right step one frame, Home and End go to the
// first and the last frame, Page Up and Page Down jump 5 seconds back and forward. A double
// click on the view switches full screen; a right click opens a menu of the most used commands,
// which is how the commands stay within reach in full screen, where the menu bar is hidden.
// Help > Keyboard Shortcuts lists the keys, Help > About the program's version and the
// libraries it uses with their versions and licences.
//
// Recent files. File > Open Recent lists the last videos opened (kRecentFiles, the most
// recent first, kept between runs); one that no longer opens gives the error box and leaves
// the list.
//
// Cameras. File > Open Camera lists the cameras present (CameraList.h) in a dialog
// (CameraDialog.h) with the picture size to ask for; the choice is kept between runs. With no
// camera present it gives the camera's "Error" box at once ("No camera is present." on its
// second line); a camera that gives no picture names itself and the system's cause there.
//
// Keeping what is shown (each needs a source; the items are disabled without one):
// - File > Save Snapshot: the picture shown when the command is given (taken before the file
//   selector opens; the video plays on meanwhile), at the video's size, without the scaling and
//   without the recording mark, as a PNG file, proposed under the name of the frame it shows;
// - File > Record: records every new picture shown (OpenCVGLCanvas.h) to an AVI (Motion-JPEG)
//   or MP4 file at the source's frame rate (30 frames/s when it reports none) and the video's
//   size, written off the GUI thread (VideoRecorder.h). Record again, a new source or closing
//   the window ends the file; a failed write ends it too, with an "Error" box that names the
//   file and the cause;
// - File > Export Poses: the pose CSV (PoseExport.h) of the open video file, with the board in
//   force and the Steady Overlay switch, read through a capture of its own so that playback is
//   not disturbed, with a progress dialog that can cancel it. The CSV is written to a hidden
//   file beside the chosen one and renamed to it when complete, so that a cancelled or failed
//   export leaves no partial file under the chosen name (and an existing file there as it
//   was).
// Each file selector starts in the folder its kind of file went to last (kept between runs;
// before that, the folder of the video); so do Open Video File (the folder of the last video
// opened) and the camera files' selectors.
//
// Board. Scene > Board... sets the printed board (BoardDialog.h); the pipeline searches for it
// from the next paint on, and it is kept between runs. A board given on the command line
// (setBoard without keeping it) holds for this run only.
//
// Lens. Scene > Camera Lens... shows the lens learnt from the source or loaded (LensDialog.h)
// and offers to save it to a camera file, to load one, or to learn the lens again; the dialog
// stays open while the video plays, its text following what is learnt. A camera
// file is the library's YAML form (LensModelFile.h); a loaded model is used from the next
// picture of its size on, with Steady Overlay on, and not learnt again until Learn Again; it
// holds for this run (a camera file belongs to one camera, the next run may use another).
//
// Models (MainFrameModel.cpp). File > Open Model... (a path given at start with --model) loads a
// 3D model file through the loader program (ModelLoading.h) off the GUI thread, so that the
// window keeps painting; a load that takes longer than kModelProgressDelayMs shows a progress
// dialog whose Cancel ends it. A model that loads replaces the one shown and stands on the
// board (ModelPlacement.h); one that is refused, crashes or times out gives an "Error" box that
// names the file and the cause, and the model shown stays. Opening another model while one
// loads cancels the first. File > Close Model removes the model (and cancels a load).
// Scene > Model... (ModelDialog.h) sizes, turns and places it and switches the teapot and the
// character. The model's file, its placement and the switches are kept between runs: the kept
// model is loaded again once the event loop runs, unless another has been asked for by then.
//
// Settings (Settings.h) are read when the window is made and written when one changes.
//
// A source that cannot be opened gives one modal "Error" box whose second line names the file
// and the cause (OpenProblem), and changes nothing: the source that was there plays on. The
// file selector starts in the folder of the last file opened in this run ("." before the
// first) and offers video files, AVI files and all files.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/aboutdlg.h>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <wx/timer.h>

#include "BoardGeometry.h"
#include "CameraList.h"
#include "Capture.h"
#include "LensDialog.h"
#include "LensModel.h"
#include "MainFrameView.h"
#include "ModelDialog.h"
#include "ModelLoading.h"
#include "Settings.h"

class ModelProgressDialog;
class Player;
class VideoRecorder;
class wxProgressDialog;

// How the window reaches the cameras: the list of those present and the opening of one at a
// size (empty: the driver's default). The defaults are listCameras and Capture::fromCamera.
struct CameraAccess {
    std::function<std::vector<CameraInfo>()> list;
    std::function<CapturePtr(int index, cv::Size size)> open;
};

// What a save-file selector is asked: its message, the folder and the file name it starts with,
// the default extension and the filters.
struct SaveFileRequest {
    wxString message;
    wxString folder;
    wxString name;
    wxString extension;
    wxString wildcard;
};

class MainFrame : public MainFrameView {
  public:
    MainFrame();
    ~MainFrame() override;

    // Opens the file exactly as if it had been chosen in the file selector; true when opened.
    bool openVideoFile(const wxString& path);
    // Opens the camera as if chosen in the camera dialog (the choice is not kept); true when
    // opened.
    bool openCamera(int index, cv::Size size);
    Player* getPlayer() const { return player_; }

    // The board searched for from the next paint on; false (and nothing changes) for a board
    // that is not valid. keep: also kept between runs.
    bool setBoard(const BoardGeometry& board, bool keep);
    const BoardGeometry& board() const { return board_; }
    const ViewerSettings& settings() const { return settings_; }

    // What the File menu's items do once a file has been chosen; each shows its own "Error"
    // box on failure and returns false.
    bool saveSnapshot(const wxString& path);
    bool startRecording(const wxString& path);
    // Ends the recording (Record chosen again); false when it failed on the way (the "Error"
    // box has then been shown).
    bool stopRecording();
    bool isRecording() const { return recorder_ != nullptr; }
    // false also when cancelled (no box then).
    bool exportPoses(const wxString& path);

    // Scene > Camera Lens...'s actions once a file has been chosen; each shows its own "Error"
    // box on failure and returns false. Saving needs a settled or loaded lens.
    bool loadCameraModel(const wxString& path);
    // The same for a lens already read from the file at path (read once, at start).
    bool useCameraModel(const wxString& path, const LensModel& lens, cv::Size picture);
    bool saveCameraModel(const wxString& path);
    // Drops a loaded lens and what was learnt; the lens is learnt again.
    void learnLensAgain();
    // The Camera Lens dialog once it has been opened (null before); it stays while hidden.
    LensDialog* lensDialog() const { return lensDialog_; }
    // For tests: another open-file selector for camera files (the chosen path, or empty).
    void setOpenFileSelector(std::function<wxString(const wxString& folder)> selector) {
        openFileSelector_ = std::move(selector);
    }

    // For tests: another way to the cameras; another save-file selector (the chosen path, or
    // empty for a cancel); a function called after each step of the export's progress dialog.
    void setCameraAccess(CameraAccess access) { cameras_ = std::move(access); }
    void setSaveFileSelector(std::function<wxString(const SaveFileRequest&)> selector) {
        saveFileSelector_ = std::move(selector);
    }
    void setExportWatcher(std::function<void(wxProgressDialog&, int written)> watcher) {
        exportWatcher_ = std::move(watcher);
    }
    // For tests: the view's right-click menu goes to this function instead of popping up.
    void setPopupWatcher(std::function<void(wxMenu&)> watcher) {
        popupWatcher_ = std::move(watcher);
    }

    // Starts loading the model file as if chosen in the file selector; the outcome (the model
    // shown, or the error box) comes once the load has ended, while the event loop runs.
    void openModelFile(const wxString& path);
    // Removes the model shown and cancels a load.
    void closeModel();
    // Whether a model is being loaded, and the file of the model shown (empty: none).
    bool modelLoading() const { return modelJob_ != nullptr; }
    const wxString& modelFile() const { return modelFile_; }
    // The model's placement and the teapot and character switches, as Scene > Model... sets
    // them: in force from the next paint, and kept.
    void setModelScene(const ModelScene& scene);
    ModelScene modelScene() const;
    // For tests: another loader program, time limit or caps; a function called on each tick of
    // the load's progress dialog while it is shown.
    void setModelLoaderOptions(const ModelLoaderOptions& options) { modelLoader_ = options; }
    void setModelProgressWatcher(std::function<void(ModelProgressDialog&)> watcher) {
        modelProgressWatcher_ = std::move(watcher);
    }
    // The model file selector's filters, and whether a file name has one of its extensions
    // (in any case).
    static wxString modelSelectorWildcard();
    static bool isModelFileName(const wxString& path);
    // How long a load runs before its progress dialog shows.
    static constexpr int kModelProgressDelayMs = 500;

    bool Show(bool show = true) override;

    // The file selector's filters.
    static wxString fileSelectorWildcard();
    // What Help > About shows: the name, the version, and the libraries with their versions and
    // licences (the GL implementation's version once the view has drawn).
    wxAboutDialogInfo aboutInfo() const;
    // The error box's text for a file that gave no picture.
    static wxString fileErrorMessage(const wxString& path, OpenProblem problem);

  protected:
    void onOpenCamera(wxCommandEvent& event) override;
    void onOpenVideoFile(wxCommandEvent& event) override;
    void onSaveSnapshot(wxCommandEvent& event) override;
    void onRecord(wxCommandEvent& event) override;
    void onExportPoses(wxCommandEvent& event) override;
    void onExit(wxCommandEvent& event) override;
    void onDrawAxis(wxCommandEvent& event) override;
    void onOcclusionWireframe(wxCommandEvent& event) override;
    void onSteadyOverlay(wxCommandEvent& event) override;
    void onHideWhenBoardLost(wxCommandEvent& event) override;
    void onBoard(wxCommandEvent& event) override;
    void onCameraLens(wxCommandEvent& event) override;
    void onFullScreen(wxCommandEvent& event) override;
    void onOpenModel(wxCommandEvent& event) override;
    void onCloseModel(wxCommandEvent& event) override;
    void onModel(wxCommandEvent& event) override;
    void onPlayback(wxCommandEvent& event) override;
    void onToggleFullScreen(wxCommandEvent& event) override;
    void onKeyboardShortcuts(wxCommandEvent& event) override;
    void onAbout(wxCommandEvent& event) override;
    void onRecentFile(wxCommandEvent& event) override;

  private:
    bool useCapture(const CapturePtr& capture, const wxString& failureMessage);
    // The "Error" box's text for a camera that gives no picture: which camera (index and name)
    // and the cause the system gives.
    wxString cameraErrorMessage(int index) const;
    // Sizes the window so that the view shows the picture at its own size, or scaled down to
    // fit the screen; does nothing while maximised or full screen.
    void fitAroundPicture();
    // Moves the window back onto its display when a fit made it stick out, as far as it can.
    void keepOnScreen();
    void applySceneSwitches();
    void showFullScreen(bool on);
    void onCharHook(wxKeyEvent& event);
    // The playback keys; false for any other key.
    bool playbackKey(int key);
    // What the Playback item with this id does.
    void playback(int id);
    void onViewDoubleClick(wxMouseEvent& event);
    void onViewRightClick(wxMouseEvent& event);
    // Puts the path first in the recent files, keeps them and lists them in the menu.
    void rememberRecent(const wxString& path);
    void showRecentFiles();
    void onIdle(wxIdleEvent& event);
    // What the Camera Lens dialog shows, and what its buttons do.
    LensState lensState() const;
    void onLensAction(int id);

    // The save-file selector (wxFileSelector unless another is set), asking before it
    // overwrites a file; the path chosen, empty when cancelled.
    wxString chooseSaveFile(const SaveFileRequest& request);
    // Enables the File menu's items that need a source or a file.
    void enableSourceItems();
    // An "Error" box when a loaded camera file is for another picture size than the source's.
    void checkCameraModelFits();
    // Writes settings_ to the settings file.
    void keepSettings();
    // The folder a file selector starts in: the one kept, when it still exists, else the
    // video's.
    wxString startFolder(const wxString& kept) const;
    // The source's name for default file names: the video's name without its extension, or
    // "camera".
    wxString sourceName() const;
    // Writes a picture read from the view (bottom-up) as a PNG file.
    bool writeSnapshot(const cv::Mat& picture, const wxString& path);
    // Ends the recording; tells a failure in an "Error" box when asked to.
    bool endRecording(bool tellFailure);
    void onRecordingFailed();

    Player* player_ = nullptr;
    wxString lastDirectory_ = ".";
    bool shownOnce_ = false;
    std::unique_ptr<wxFileConfig> config_;
    ViewerSettings settings_;
    BoardGeometry board_;
    // The open video file; empty for a camera or without a source.
    wxString sourcePath_;
    CameraAccess cameras_;
    std::unique_ptr<VideoRecorder> recorder_;
    wxString recordingPath_;
    std::function<void(wxProgressDialog&, int)> exportWatcher_;
    std::function<wxString(const SaveFileRequest&)> saveFileSelector_;
    std::function<wxString(const wxString&)> openFileSelector_;
    std::function<void(wxMenu&)> popupWatcher_;
    LensDialog* lensDialog_ = nullptr;
    // The file the lens in use was loaded from; empty when none was.
    wxString cameraModelFile_;

    // Models: the load under way, its watch, its progress dialog once shown, and the file of
    // the model shown.
    // Made and taken down with the window.
    void setUpModels();
    void tearDownModels();
    void onModelLoadTimer(wxTimerEvent& event);
    void finishModelLoad();
    void openKeptModel();
    void enableModelItems();
    ModelLoaderOptions modelLoader_;
    std::unique_ptr<ModelLoadJob> modelJob_;
    wxString modelJobPath_;
    wxTimer modelTimer_;
    int modelSendLooks_ = 0;
    wxLongLong modelLoadStart_;
    // Destroyed through the toolkit (a window may still have events on their way to it).
    ModelProgressDialog* modelProgress_ = nullptr;
    void closeModelProgress();
    std::function<void(ModelProgressDialog&)> modelProgressWatcher_;
    wxString modelFile_;
};
