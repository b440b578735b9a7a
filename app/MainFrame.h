// The main window: opens video sources (file selector, camera, a path given at start or a
// file dropped on the window), hands them to the playback panel and fits itself around it,
// and passes the Scene menu's check marks to the canvas's pipeline.
//
// A source that cannot be opened gives one modal "Error" box and changes nothing: the source
// that was there plays on. The file selector starts in the folder of the last file opened in
// this run ("." before the first). A window fitted around a large video is moved back onto
// the screen. Once the pipeline has run its one-time set-up (which switches everything off),
// the switches are set again from the check marks, so what the menu shows is what is drawn.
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

  protected:
    void onOpenCamera(wxCommandEvent& event) override;
    void onOpenVideoFile(wxCommandEvent& event) override;
    void onExit(wxCommandEvent& event) override;
    void onDrawAxis(wxCommandEvent& event) override;
    void onOcclusionWireframe(wxCommandEvent& event) override;
    void onSteadyOverlay(wxCommandEvent& event) override;

  private:
    bool useCapture(const CapturePtr& capture, const wxString& failureMessage);
    // Moves the window back onto its display when a fit made it stick out, as far as it can.
    void keepOnScreen();
    void applySceneSwitches();
    void onPipelineInitialized(wxCommandEvent& event);

    Player* player_ = nullptr;
    wxString lastDirectory_ = ".";
};
