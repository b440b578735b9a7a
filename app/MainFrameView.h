// The main window's widgets: the File, Playback, Scene, View and Help menus, the status bar
// and a vertical
// sizer for the playback panel. The window can be resized, maximised and shown full screen.
// The status bar has two fields: the first shows the help string of the highlighted menu item,
// the second the playback status (StatusLine.h). The menu commands are bound at run time to
// overridable operations whose base versions only let the event pass on; MainFrame overrides
// them.
#pragma once

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

class MainFrameView : public wxFrame {
  public:
    // The status bar's fields.
    static constexpr int kHelpField = 0;
    static constexpr int kPlaybackField = 1;

    explicit MainFrameView(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY,
                           const wxString& title = _("Computer Vision"),
                           const wxPoint& pos = wxDefaultPosition,
                           const wxSize& size = wxSize(-1, -1),
                           long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL,
                           const wxString& name = "frame");
    ~MainFrameView() override;

    wxMenu* getFileMenu() const { return fileMenu_; }
    wxMenu* getSceneMenu() const { return sceneMenu_; }
    wxMenu* getViewMenu() const { return viewMenu_; }
    wxMenu* getPlaybackMenu() const { return playbackMenu_; }
    wxMenu* getHelpMenu() const { return helpMenu_; }
    // File > Open Recent.
    wxMenu* getRecentMenu() const { return recentMenu_; }

    // The playback keys and what they do, as the menus and Help > Keyboard Shortcuts list them.
    static wxString keyboardShortcuts();

  protected:
    virtual void onOpenCamera(wxCommandEvent& event) { event.Skip(); }
    virtual void onOpenVideoFile(wxCommandEvent& event) { event.Skip(); }
    virtual void onSaveSnapshot(wxCommandEvent& event) { event.Skip(); }
    virtual void onRecord(wxCommandEvent& event) { event.Skip(); }
    virtual void onExportPoses(wxCommandEvent& event) { event.Skip(); }
    virtual void onExit(wxCommandEvent& event) { event.Skip(); }
    virtual void onDrawAxis(wxCommandEvent& event) { event.Skip(); }
    virtual void onOcclusionWireframe(wxCommandEvent& event) { event.Skip(); }
    virtual void onSteadyOverlay(wxCommandEvent& event) { event.Skip(); }
    virtual void onHideWhenBoardLost(wxCommandEvent& event) { event.Skip(); }
    virtual void onBoard(wxCommandEvent& event) { event.Skip(); }
    virtual void onCameraLens(wxCommandEvent& event) { event.Skip(); }
    virtual void onFullScreen(wxCommandEvent& event) { event.Skip(); }
    virtual void onOpenModel(wxCommandEvent& event) { event.Skip(); }
    virtual void onCloseModel(wxCommandEvent& event) { event.Skip(); }
    virtual void onModel(wxCommandEvent& event) { event.Skip(); }
    // Every Playback item (ID_PLAYBACK_PLAY_PAUSE ... ID_PLAYBACK_JUMP_FORWARD).
    virtual void onPlayback(wxCommandEvent& event) { event.Skip(); }
    virtual void onToggleFullScreen(wxCommandEvent& event) { event.Skip(); }
    virtual void onKeyboardShortcuts(wxCommandEvent& event) { event.Skip(); }
    virtual void onAbout(wxCommandEvent& event) { event.Skip(); }
    // Every Open Recent item (ID_RECENT_FIRST ... ID_RECENT_LAST).
    virtual void onRecentFile(wxCommandEvent& event) { event.Skip(); }

    // The playback field's width when the window is wide enough for it.
    int playbackWidth_ = 0;
    wxMenuBar* menuBar_;
    wxMenu* fileMenu_;
    wxMenu* sceneMenu_;
    wxMenu* viewMenu_;
    wxMenu* playbackMenu_;
    wxMenu* helpMenu_;
    wxMenu* recentMenu_;
    wxStatusBar* statusBar_;
};
