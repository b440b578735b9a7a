// The viewer's application object. Start-up initialises GLUT once (its bitmap fonts and
// teapot end the program if used before glutInit), creates the main window, makes it the top
// window and shows it.
//
// Command line: arviewer [--board COLUMNSxROWS] [--square SIZE] [--camera-model FILE]
//                        [--model FILE] [VIDEO | --camera N [--size WxH]]
// - VIDEO: a video file, opened once the event loop runs exactly as if chosen in the file
//   selector;
// - --camera N: the camera with index N, opened the same way, asked for pictures of WxH with
//   --size (without it: the driver's default);
// - --board, --square: the board (BoardGeometry.h) for this run, in place of the one kept in
//   the settings; either may be given alone, the other keeps its kept value.
// - --camera-model FILE: the lens of this camera file (LensModelFile.h), used from the first
//   picture of its size with Steady Overlay on and not learnt again (MainFrame.h).
// - --model FILE: a 3D model file, opened once the event loop runs exactly as if chosen with
//   File > Open Model... (so it is kept, as a model opened so is).
// - --verbose: the character's loading lines on standard output (without it the viewer writes
//   nothing there);
// - --help (-h): the usage on standard output, and the program ends with status 0 (before any
//   window or display is needed, see main.cpp).
// None of the others is kept between runs. A value out of range, a --size without --camera, a video
// file together with --camera, or a camera file that cannot be read is refused with a message,
// and the program ends.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>

#include <opencv2/core/types.hpp>

#include "BoardGeometry.h"
#include "LensModel.h"

class MainFrame;

// "WxH" (an 'x' or 'X' between two decimal numbers of 1 to 16384) into *size; false, leaving it
// untouched, for any other text.
bool parseFrameSize(const std::string& text, cv::Size* size);

class Application : public wxApp {
  public:
    ~Application() override;

    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    bool OnCmdLineHelp(wxCmdLineParser& parser) override;
    int OnRun() override;

    // The video named on the command line; empty when none was given.
    const wxString& startPath() const { return startPath_; }
    // The camera named on the command line (-1: none), and the size asked for (empty: none).
    int startCamera() const { return startCamera_; }
    const cv::Size& startCameraSize() const { return startCameraSize_; }
    // The board given on the command line, over the given kept one.
    BoardGeometry startBoard(const BoardGeometry& kept) const;
    // The camera file named on the command line; empty when none was given.
    const wxString& startCameraModel() const { return startCameraModel_; }
    // The model file named on the command line; empty when none was given.
    const wxString& startModel() const { return startModel_; }
    // Whether --verbose was given.
    bool verbose() const { return verbose_; }
    // Why the command line was refused (empty when it was not).
    const wxString& commandLineProblem() const { return problem_; }

    // The main window for the command line parsed: made with the board for this run (not
    // kept), shown, and with the video or camera queued to open once the event loop runs.
    MainFrame* createMainFrame() const;

  private:
    bool refuse(const wxString& problem);

    wxString startPath_;
    int startCamera_ = -1;
    cv::Size startCameraSize_;
    wxString startCameraModel_;
    wxString startModel_;
    LensModel startLens_;  // read from startCameraModel_
    cv::Size startLensPicture_;
    int startColumns_ = 0;  // 0: not given
    int startRows_ = 0;
    double startSquare_ = 0.0;  // 0: not given
    wxString problem_;
    bool verbose_ = false;
    // --help was given: the usage has been printed and the program ends.
    bool helpShown_ = false;
};

// The options and parameters the viewer takes, described to the parser (also before the
// toolkit starts, for --help).
void describeCommandLine(wxCmdLineParser& parser);
// Whether the arguments ask for the usage (-h or --help before a "--"); printUsage writes it
// to standard output.
bool asksForHelp(int argc, char** argv);
void printUsage(wxCmdLineParser& parser);

// glutInit with a neutral argument list, at most once per process.
void initGlutOnce();
