#include "Application.h"

#include <GL/freeglut.h>

#include "MainFrame.h"

void initGlutOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    int argc = 1;
    char name[] = "arviewer";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
}

Application::~Application() = default;

void Application::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);
    parser.AddParam(_("video file"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool Application::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (!wxApp::OnCmdLineParsed(parser))
        return false;
    if (parser.GetParamCount() > 0)
        startPath_ = parser.GetParam(0);
    return true;
}

bool Application::OnInit() {
    if (!wxApp::OnInit())
        return false;
    initGlutOnce();
    auto* frame = new MainFrame();
    SetTopWindow(frame);
    const bool shown = frame->Show(true);
    if (shown && !startPath_.empty()) {
        const wxString path = startPath_;
        frame->CallAfter([frame, path] { frame->openVideoFile(path); });
    }
    return shown;
}
