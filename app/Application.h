// The viewer's application object. Start-up initialises GLUT once (its bitmap fonts and
// teapot end the program if used before glutInit), creates the main window, makes it the top
// window and shows it. An optional command-line argument names a video file, opened once the
// event loop runs exactly as if chosen in the file selector.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>

class Application : public wxApp {
  public:
    ~Application() override;

    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

    // The video named on the command line; empty when none was given.
    const wxString& startPath() const { return startPath_; }

  private:
    wxString startPath_;
};

// glutInit with a neutral argument list, at most once per process.
void initGlutOnce();
