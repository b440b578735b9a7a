// The main window: opens video sources (file selector, camera, a path given at start or a
// file dropped on the window), hands them to the playback panel, passes the Scene menu's check
// marks to the canvas's pipeline and keeps the status line up to date.
//
// Size. The window opens centred on the screen, its view at the size of a video (or
// OpenCVGLCanvas::kNoSourceSize before one), scaled down as far as needed to fit the screen.
// Each newly opened source fits the window around it again in the same way, keeping the
// window's place unless it would stick out of the screen; a maximised or full-screen window
// keeps its size and the video scales into it. The user may resize the window freely down to
// the controls' width and a small view.
//
// Keys. F11 (View > Full Screen) switches full screen on and off; Esc leaves it. The walk keys
// w, a, s and d reach the character whichever control of the window has the keyboard focus.
//
// A source that cannot be opened gives one modal "Error" box whose second line names the file
// and the cause (OpenProblem), and changes nothing: the source that was there plays on. The
// file selector starts in the folder of the last file opened in this run ("." before the
// first) and offers video files, AVI files and all files.
#pragma once

#include "Capture.h"
#include "MainFrameView.h"

class Player;

class MainFrame : public MainFrameView {
  public:
    MainFrame();
    ~MainFrame() override;

    // Opens the file exactly as if it had been chosen in the file selector; true when opened.
    bool openVideoFile(const wxString& path);
    Player* getPlayer() const { return player_; }

    bool Show(bool show = true) override;

    // The file selector's filters.
    static wxString fileSelectorWildcard();
    // The error box's text for a file that gave no picture.
    static wxString fileErrorMessage(const wxString& path, OpenProblem problem);

  protected:
    void onOpenCamera(wxCommandEvent& event) override;
    void onOpenVideoFile(wxCommandEvent& event) override;
    void onExit(wxCommandEvent& event) override;
    void onDrawAxis(wxCommandEvent& event) override;
    void onOcclusionWireframe(wxCommandEvent& event) override;
    void onSteadyOverlay(wxCommandEvent& event) override;
    void onHideWhenBoardLost(wxCommandEvent& event) override;
    void onFullScreen(wxCommandEvent& event) override;

  private:
    bool useCapture(const CapturePtr& capture, const wxString& failureMessage);
    // Sizes the window so that the view shows the picture at its own size, or scaled down to
    // fit the screen; does nothing while maximised or full screen.
    void fitAroundPicture();
    // Moves the window back onto its display when a fit made it stick out, as far as it can.
    void keepOnScreen();
    void applySceneSwitches();
    void showFullScreen(bool on);
    void onCharHook(wxKeyEvent& event);
    void onIdle(wxIdleEvent& event);

    Player* player_ = nullptr;
    wxString lastDirectory_ = ".";
    bool shownOnce_ = false;
};
