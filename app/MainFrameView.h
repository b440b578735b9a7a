// The main window's widgets: the File and Scene menus, the status bar (it shows the help
// string of the highlighted menu item) and a vertical sizer for the playback panel. The menu
// commands are bound at run time to overridable operations whose base versions only let the
// event pass on; MainFrame overrides them.
#pragma once

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

class MainFrameView : public wxFrame {
  public:
    explicit MainFrameView(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY,
                           const wxString& title = _("Computer Vision"),
                           const wxPoint& pos = wxDefaultPosition,
                           const wxSize& size = wxSize(-1, -1),
                           long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL,
                           const wxString& name = "frame");
    ~MainFrameView() override;

    wxMenu* getSceneMenu() const { return sceneMenu_; }

  protected:
    virtual void onOpenCamera(wxCommandEvent& event) { event.Skip(); }
    virtual void onOpenVideoFile(wxCommandEvent& event) { event.Skip(); }
    virtual void onExit(wxCommandEvent& event) { event.Skip(); }
    virtual void onDrawAxis(wxCommandEvent& event) { event.Skip(); }
    virtual void onOcclusionWireframe(wxCommandEvent& event) { event.Skip(); }
    virtual void onSteadyOverlay(wxCommandEvent& event) { event.Skip(); }

    wxMenuBar* menuBar_;
    wxMenu* fileMenu_;
    wxMenu* sceneMenu_;
    wxStatusBar* statusBar_;
};
