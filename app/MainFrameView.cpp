/*
 * Builds the main window's menu bar, its two-field status bar and an empty vertical sizer in the
 * constructor, and routes each menu command to one of the class's virtual handlers. Each Bind
 * passes a pointer to a virtual member, so a subclass that overrides a handler receives the event,
 * while the base versions skip it so it travels on. The destructor removes every binding with the
 * same arguments it was made with. keyboardShortcuts builds a tab-separated key list from a fixed
 * table, translating only the descriptions.
 */
#include "MainFrameView.h"

#include <wx/sizer.h>

#include "Ids.h"

namespace {

// A menu label: the translated text, a tab and the accelerator, which is not translated.
wxString withAccelerator(const wxString& text, const char* accelerator) {
    // For example _("Open Ca&mera") and "Ctrl+M" give "Open Ca&mera\tCtrl+M"; wxWidgets reads the
    // text after the tab as the item's accelerator, and only the part before it went through
    // translation.
    return text + "\t" + accelerator;
}

}  // namespace

MainFrameView::MainFrameView(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name)
    : wxFrame(parent, id, title, pos, size, style, name) {
    // Each menu appended to this bar belongs to the bar, and the bar belongs to the frame after
    // SetMenuBar, so none of these pointers is deleted here.
    menuBar_ = new wxMenuBar(0);

    fileMenu_ = new wxMenu();
    // The & before a letter makes it the item's mnemonic while the menu is open; the third
    // argument is the help string that the status bar's help field shows while the item is
    // highlighted.
    fileMenu_->Append(ID_OPEN_CAMERA, withAccelerator(_("Open Ca&mera"), "Ctrl+M"),
                      _("Open a video from a webcam"), wxITEM_NORMAL);
    fileMenu_->Append(ID_OPEN_VIDEO_FILE, withAccelerator(_("Open V&ideo File"), "Ctrl+I"),
                      _("Open a video from a file"), wxITEM_NORMAL);
    // Starts empty; items added to it later must carry ids within ID_RECENT_FIRST..ID_RECENT_LAST
    // to reach onRecentFile, which is bound to that range at the end of the constructor.
    recentMenu_ = new wxMenu();
    fileMenu_->AppendSubMenu(recentMenu_, _("Open Rece&nt"), _("Open one of the last videos"));
    fileMenu_->Append(ID_OPEN_MODEL, withAccelerator(_("Open &Model..."), "Ctrl+O"),
                      _("Open a 3D model file and stand it on the board"), wxITEM_NORMAL);
    fileMenu_->Append(ID_CLOSE_MODEL, _("&Close Model"), _("Remove the 3D model from the board"),
                      wxITEM_NORMAL);
    fileMenu_->AppendSeparator();
    fileMenu_->Append(ID_SAVE_SNAPSHOT, withAccelerator(_("Save &Snapshot"), "Ctrl+S"),
                      _("Save the picture shown, at the video's size, as a PNG file"),
                      wxITEM_NORMAL);
    // A check item: wxWidgets flips its mark on each choice, so the mark alternates with each
    // press of Record or Ctrl+R, and the handler can read the new state from the event.
    fileMenu_->Append(ID_RECORD, withAccelerator(_("&Record"), "Ctrl+R"),
                      _("Record the picture shown to a video file; again to stop"), wxITEM_CHECK);
    fileMenu_->Append(ID_EXPORT_POSES, _("E&xport Poses..."),
                      _("Write the camera pose of every frame of the video to a CSV file"),
                      wxITEM_NORMAL);
    fileMenu_->AppendSeparator();
    fileMenu_->Append(ID_EXIT, withAccelerator(_("&Exit"), "Alt+F4"), _("Close program"),
                      wxITEM_NORMAL);
    menuBar_->Append(fileMenu_, _("&File"));

    playbackMenu_ = new wxMenu();
    // Without a kind argument Append makes a normal item, the same as the explicit wxITEM_NORMAL
    // elsewhere.
    playbackMenu_->Append(ID_PLAYBACK_PLAY_PAUSE, withAccelerator(_("&Play/Pause"), "Space"),
                          _("Play the video, or pause it"));
    playbackMenu_->Append(ID_PLAYBACK_STOP, _("S&top"), _("Stop and show the first frame"));
    playbackMenu_->AppendSeparator();
    // GTK takes no arrow key without a modifier as a menu shortcut: the key is named in the
    // label instead (the window handles it, MainFrame).
    playbackMenu_->Append(ID_PLAYBACK_STEP_BACK, _("Step &Back (Left)"),
                          _("Show the frame before"));
    playbackMenu_->Append(ID_PLAYBACK_STEP_FORWARD, _("Step &Forward (Right)"),
                          _("Show the next frame"));
    playbackMenu_->Append(ID_PLAYBACK_JUMP_BACK, withAccelerator(_("5 Seconds B&ack"), "PgUp"),
                          _("Go back 5 seconds"));
    playbackMenu_->Append(ID_PLAYBACK_JUMP_FORWARD,
                          withAccelerator(_("5 Seconds F&orward"), "PgDn"),
                          _("Go forward 5 seconds"));
    playbackMenu_->Append(ID_PLAYBACK_GO_TO_START, withAccelerator(_("Go to &Start"), "Home"),
                          _("Show the first frame"));
    playbackMenu_->Append(ID_PLAYBACK_GO_TO_END, withAccelerator(_("Go to &End"), "End"),
                          _("Show the last frame"));
    menuBar_->Append(playbackMenu_, _("&Playback"));

    sceneMenu_ = new wxMenu();
    sceneMenu_->Append(ID_DRAW_AXIS, _("Draw &Axis"), _("Draw the board's x, y and z axes"),
                       wxITEM_CHECK);
    sceneMenu_->Append(ID_OCCLUSION_WIREFRAME, _("Occlusion &Wireframe"),
                       _("Outline the box that hides what stands behind it"), wxITEM_CHECK);
    // These two are checked at start.
    sceneMenu_->Append(ID_STEADY_OVERLAY, _("Steady Overlay"),
                       _("Keep the focal length stable and smooth the camera pose"), wxITEM_CHECK);
    // Check items start unchecked, so the mark is set right after Append; it has to come after,
    // because Check finds the item by its id.
    sceneMenu_->Check(ID_STEADY_OVERLAY, true);
    sceneMenu_->Append(ID_HIDE_WHEN_BOARD_LOST, _("Hide When Board Is Lost"),
                       _("Hide the teapot, the character and the axes while the board is out of "
                         "view"),
                       wxITEM_CHECK);
    sceneMenu_->Check(ID_HIDE_WHEN_BOARD_LOST, true);
    sceneMenu_->AppendSeparator();
    sceneMenu_->Append(ID_BOARD, _("&Board..."),
                       _("Set the printed board's inner corners and square size"), wxITEM_NORMAL);
    sceneMenu_->Append(ID_CAMERA_LENS, _("Camera &Lens..."),
                       _("Show the lens learnt from the video; save it, or load a camera file"),
                       wxITEM_NORMAL);
    sceneMenu_->Append(ID_MODEL, _("&Model..."),
                       _("Size, turn and place the 3D model; show or hide the teapot and the "
                         "character"),
                       wxITEM_NORMAL);
    menuBar_->Append(sceneMenu_, _("&Scene"));

    viewMenu_ = new wxMenu();
    viewMenu_->Append(ID_FULL_SCREEN, withAccelerator(_("&Full Screen"), "F11"),
                      _("Show the video on the whole screen (F11 or Esc to leave)"), wxITEM_CHECK);
    menuBar_->Append(viewMenu_, _("&View"));

    helpMenu_ = new wxMenu();
    helpMenu_->Append(ID_KEYBOARD_SHORTCUTS, withAccelerator(_("&Keyboard Shortcuts"), "F1"),
                      _("List the keys and what they do"));
    helpMenu_->Append(ID_ABOUT, _("&About"), _("The program's version and the libraries it uses"));
    menuBar_->Append(helpMenu_, _("&Help"));

    SetMenuBar(menuBar_);

    // Two fields, matching kHelpField = 0 and kPlaybackField = 1; a frame shows menu help strings
    // in field 0 by default, so the help field must stay first.
    statusBar_ = CreateStatusBar(2, wxST_SIZEGRIP, wxID_ANY, "status_line");
    // The playback field is as wide as a long status line needs; the help takes the rest.
    const int playbackWidth =
        statusBar_->GetTextExtent("Frame 00000 / 00000  |  00:00.00 / 00:00.00  |  Camera settling")
            .x +
        statusBar_->GetTextExtent("MM").x;
    // Kept in the protected member so a subclass can give the playback field this width again
    // later.
    playbackWidth_ = playbackWidth;
    // -1 makes the help field variable, taking whatever the fixed playback field leaves; with an
    // 800-pixel bar and a 420-pixel playback field, the help field gets the remaining 380 pixels
    // less borders.
    const int widths[] = {-1, playbackWidth};
    statusBar_->SetStatusWidths(2, widths);
    // The bar keeps the height of a line of text, with or without text in it.
    statusBar_->SetMinHeight(statusBar_->GetBestSize().y);

    // Empty here; the frame lays out whatever is added to it later.
    SetSizer(new wxBoxSizer(wxVERTICAL));

    // A pointer to a virtual member still dispatches virtually when called, so an override in a
    // subclass receives the event; the base versions call Skip so the event carries on to the next
    // handler.
    Bind(wxEVT_MENU, &MainFrameView::onOpenCamera, this, ID_OPEN_CAMERA);
    Bind(wxEVT_MENU, &MainFrameView::onOpenVideoFile, this, ID_OPEN_VIDEO_FILE);
    Bind(wxEVT_MENU, &MainFrameView::onSaveSnapshot, this, ID_SAVE_SNAPSHOT);
    Bind(wxEVT_MENU, &MainFrameView::onRecord, this, ID_RECORD);
    Bind(wxEVT_MENU, &MainFrameView::onExportPoses, this, ID_EXPORT_POSES);
    Bind(wxEVT_MENU, &MainFrameView::onExit, this, ID_EXIT);
    Bind(wxEVT_MENU, &MainFrameView::onDrawAxis, this, ID_DRAW_AXIS);
    Bind(wxEVT_MENU, &MainFrameView::onOcclusionWireframe, this, ID_OCCLUSION_WIREFRAME);
    Bind(wxEVT_MENU, &MainFrameView::onSteadyOverlay, this, ID_STEADY_OVERLAY);
    Bind(wxEVT_MENU, &MainFrameView::onHideWhenBoardLost, this, ID_HIDE_WHEN_BOARD_LOST);
    Bind(wxEVT_MENU, &MainFrameView::onBoard, this, ID_BOARD);
    Bind(wxEVT_MENU, &MainFrameView::onCameraLens, this, ID_CAMERA_LENS);
    Bind(wxEVT_MENU, &MainFrameView::onFullScreen, this, ID_FULL_SCREEN);
    Bind(wxEVT_MENU, &MainFrameView::onOpenModel, this, ID_OPEN_MODEL);
    Bind(wxEVT_MENU, &MainFrameView::onCloseModel, this, ID_CLOSE_MODEL);
    Bind(wxEVT_MENU, &MainFrameView::onModel, this, ID_MODEL);
    // One binding serves every id from the first to the second, inclusive, so a Playback item
    // reaches onPlayback only if its id lies between these two in Ids.h; the handler tells them
    // apart by the event's id.
    Bind(wxEVT_MENU, &MainFrameView::onPlayback, this, ID_PLAYBACK_PLAY_PAUSE,
         ID_PLAYBACK_JUMP_FORWARD);
    Bind(wxEVT_MENU, &MainFrameView::onToggleFullScreen, this, ID_TOGGLE_FULL_SCREEN);
    Bind(wxEVT_MENU, &MainFrameView::onKeyboardShortcuts, this, ID_KEYBOARD_SHORTCUTS);
    Bind(wxEVT_MENU, &MainFrameView::onAbout, this, ID_ABOUT);
    Bind(wxEVT_MENU, &MainFrameView::onRecentFile, this, ID_RECENT_FIRST, ID_RECENT_LAST);
}

// Each row pairs a key name, left untranslated like the menu accelerators, with a description
// passed through wxGetTranslation at call time, so the current language applies whenever the list
// is built.
wxString MainFrameView::keyboardShortcuts() {
    const char* const lines[][2] = {
        {"Space", "Play or pause"},
        {"Left, Right", "One frame back, forward"},
        {"Page Up, Page Down", "5 seconds back, forward"},
        {"Home, End", "The first frame, the last frame"},
        {"Mouse wheel", "One frame back (away from you), forward (towards you)"},
        {"Click on the picture", "Play or pause"},
        {"Double click on the picture", "Full screen on or off"},
        {"Right click on the picture", "The most used commands, also in full screen"},
        {"F11, Esc", "Full screen on or off, leave full screen"},
        {"w, s", "Walk the character forward, back"},
        {"a, d", "Turn the character left, right"},
        {"Ctrl+I, Ctrl+M", "Open a video file, a camera"},
        {"Ctrl+O", "Open a 3D model"},
        {"Ctrl+S, Ctrl+R", "Save a snapshot, record"},
        {"F1", "This list"},
        {"Alt+F4", "Exit"},
    };
    wxString text;
    for (const auto& line : lines)
        text << line[0] << "\t" << wxGetTranslation(line[1]) << "\n";
    // Drops the newline after the last row so the text ends on its final entry; the table is never
    // empty, so there is always one to drop.
    text.RemoveLast();
    return text;
}

// Each Unbind repeats its Bind's event type, method, object and id or id range exactly, because
// Unbind removes only a binding whose arguments match; a changed Bind needs the same change here.
MainFrameView::~MainFrameView() {
    Unbind(wxEVT_MENU, &MainFrameView::onOpenCamera, this, ID_OPEN_CAMERA);
    Unbind(wxEVT_MENU, &MainFrameView::onOpenVideoFile, this, ID_OPEN_VIDEO_FILE);
    Unbind(wxEVT_MENU, &MainFrameView::onSaveSnapshot, this, ID_SAVE_SNAPSHOT);
    Unbind(wxEVT_MENU, &MainFrameView::onRecord, this, ID_RECORD);
    Unbind(wxEVT_MENU, &MainFrameView::onExportPoses, this, ID_EXPORT_POSES);
    Unbind(wxEVT_MENU, &MainFrameView::onExit, this, ID_EXIT);
    Unbind(wxEVT_MENU, &MainFrameView::onDrawAxis, this, ID_DRAW_AXIS);
    Unbind(wxEVT_MENU, &MainFrameView::onOcclusionWireframe, this, ID_OCCLUSION_WIREFRAME);
    Unbind(wxEVT_MENU, &MainFrameView::onSteadyOverlay, this, ID_STEADY_OVERLAY);
    Unbind(wxEVT_MENU, &MainFrameView::onHideWhenBoardLost, this, ID_HIDE_WHEN_BOARD_LOST);
    Unbind(wxEVT_MENU, &MainFrameView::onBoard, this, ID_BOARD);
    Unbind(wxEVT_MENU, &MainFrameView::onCameraLens, this, ID_CAMERA_LENS);
    Unbind(wxEVT_MENU, &MainFrameView::onFullScreen, this, ID_FULL_SCREEN);
    Unbind(wxEVT_MENU, &MainFrameView::onOpenModel, this, ID_OPEN_MODEL);
    Unbind(wxEVT_MENU, &MainFrameView::onCloseModel, this, ID_CLOSE_MODEL);
    Unbind(wxEVT_MENU, &MainFrameView::onModel, this, ID_MODEL);
    Unbind(wxEVT_MENU, &MainFrameView::onPlayback, this, ID_PLAYBACK_PLAY_PAUSE,
           ID_PLAYBACK_JUMP_FORWARD);
    Unbind(wxEVT_MENU, &MainFrameView::onToggleFullScreen, this, ID_TOGGLE_FULL_SCREEN);
    Unbind(wxEVT_MENU, &MainFrameView::onKeyboardShortcuts, this, ID_KEYBOARD_SHORTCUTS);
    Unbind(wxEVT_MENU, &MainFrameView::onAbout, this, ID_ABOUT);
    Unbind(wxEVT_MENU, &MainFrameView::onRecentFile, this, ID_RECENT_FIRST, ID_RECENT_LAST);
}
