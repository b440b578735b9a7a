/*
 * Turns the viewer's command line into start-up settings and builds the main window from them. The
 * toolkit calls OnInitCmdLine to describe the options, then OnCmdLineParsed (or OnCmdLineHelp for
 * --help), then the rest of OnInit and finally OnRun. OnCmdLineParsed checks each option in turn
 * and stores it in the start fields. The first bad value goes through refuse, which keeps the
 * reason, prints it on standard error and makes OnInit fail. createMainFrame applies the board and
 * lens at once and queues the video or camera with CallAfter, so they open only once the event
 * loop runs.
 */
#include "Application.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <wx/msgout.h>

#include "LensModelFile.h"
#include "MainFrame.h"
#include "Model.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"

namespace {

// The largest picture side --size takes.
constexpr int kMaxFrameSide = 16384;

// These names are used both to register the options in describeCommandLine and to look them up
// with Found in OnCmdLineParsed. If one of the two spelled a name differently, Found would never
// see that option.
const char* const kBoardOption = "board";
const char* const kSquareOption = "square";
const char* const kCameraOption = "camera";
const char* const kSizeOption = "size";
const char* const kCameraModelOption = "camera-model";
const char* const kModelOption = "model";
// The toolkit's own switch (it also makes its log verbose); the viewer adds the character's
// loading lines to it.
const char* const kVerboseOption = "verbose";

}  // namespace

// The static flag turns any later call into a no-op. glutInit gets its own one-entry argument
// list, ending in a null pointer, so GLUT never reads or changes the program's real arguments.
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

// The size is written only after both sides pass, so on failure *size keeps its old value.
bool parseFrameSize(const std::string& text, cv::Size* size) {
    // WIDTHxHEIGHT, each side a run of decimal digits from 1 to kMaxFrameSide.
    const auto side = [](const std::string& digits, int* value) {
        // Text longer than five digits is refused before stoi runs, so stoi cannot overflow. Five
        // digits are enough for 16384.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *value = std::stoi(digits);
        return *value >= 1 && *value <= kMaxFrameSide;
    };
    // The text is split at the first 'x' or 'X'. "1280x720" gives 1280 and 720. "1280x" fails on
    // the empty side, "0x480" fails the range check, and "12x34x56" fails because "34x56" holds a
    // non-digit.
    const std::size_t x = text.find_first_of("xX");
    int width = 0, height = 0;
    if (x == std::string::npos || !side(text.substr(0, x), &width) ||
        !side(text.substr(x + 1), &height))
        return false;
    *size = cv::Size(width, height);
    return true;
}

Application::~Application() = default;

void Application::OnInitCmdLine(wxCmdLineParser& parser) {
    wxApp::OnInitCmdLine(parser);
    describeCommandLine(parser);
}

// The scan starts after the program name and stops at "--", because anything after it is a
// parameter and not an option. A null entry also ends the scan.
bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "--help")
            return true;
    }
    return false;
}

void printUsage(wxCmdLineParser& parser) {
    // The usage is flushed at once because the program may end right after printing it.
    std::fputs(parser.GetUsageString().utf8_str(), stdout);
    std::fflush(stdout);
}

// Returning true keeps parsing counted as a success. helpShown_ then makes OnInit skip the window
// and makes OnRun return 0.
bool Application::OnCmdLineHelp(wxCmdLineParser& parser) {
    printUsage(parser);
    helpShown_ = true;
    return true;
}

int Application::OnRun() {
    if (helpShown_)
        return 0;
    return wxApp::OnRun();
}

// --camera is declared as a number, so the parser itself refuses text that is not numeric. The
// video file is the one optional parameter.
void describeCommandLine(wxCmdLineParser& parser) {
    parser.AddLongOption(kBoardOption, _("the board's inner corners per row and rows, e.g. 9x6"),
                         wxCMD_LINE_VAL_STRING);
    parser.AddLongOption(kSquareOption, _("the side of one of the board's squares, e.g. 2.5"),
                         wxCMD_LINE_VAL_STRING);
    parser.AddLongOption(kCameraOption, _("open the camera with this index"),
                         wxCMD_LINE_VAL_NUMBER);
    parser.AddLongOption(kSizeOption, _("the picture size to ask of the camera, e.g. 1280x720"),
                         wxCMD_LINE_VAL_STRING);
    parser.AddLongOption(kCameraModelOption,
                         _("the camera's lens from this camera file (OpenCV YAML), used from the "
                           "first picture"),
                         wxCMD_LINE_VAL_STRING);
    parser.AddLongOption(kModelOption, _("a 3D model file to stand on the board"),
                         wxCMD_LINE_VAL_STRING);
    parser.AddParam(_("video file"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

// It returns false so that a caller can write return refuse(...).
bool Application::refuse(const wxString& problem) {
    problem_ = problem;
    wxMessageOutputStderr().Printf("arviewer: %s\n", problem);
    return false;
}

// The order of the checks matters. startPath_ is read before --camera so that a video and a camera
// given together can be refused. startCamera_ is set before --size is checked, so "--size 640x480"
// alone finds startCamera_ still at -1 and is refused.
bool Application::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (!wxApp::OnCmdLineParsed(parser))
        return false;
    if (parser.GetParamCount() > 0)
        startPath_ = parser.GetParam(0);
    verbose_ = parser.Found(kVerboseOption);

    wxString value;
    // The board is parsed into a temporary value. Columns and rows are stored only when the size
    // parses and boardProblem finds nothing to report.
    if (parser.Found(kBoardOption, &value)) {
        BoardGeometry board;
        if (!parseBoardSize(value.ToStdString(), &board.columns, &board.rows))
            return refuse(_("--board takes COLUMNSxROWS, e.g. 9x6"));
        const std::string problem = boardProblem(board);
        if (!problem.empty())
            return refuse(wxString::FromUTF8(problem.c_str()));
        startColumns_ = board.columns;
        startRows_ = board.rows;
    }
    if (parser.Found(kSquareOption, &value)) {
        BoardGeometry board;
        // validBoard judges the new square on an otherwise default BoardGeometry.
        if (!parseSquareSize(value.ToStdString(), &board.square) || !validBoard(board))
            return refuse(wxString::Format(_("--square takes a number from %g to %g, e.g. 2.5"),
                                           kMinBoardSquare, kMaxBoardSquare));
        startSquare_ = board.square;
    }
    // -1 stays the "no camera" value when the option is absent.
    long camera = -1;
    if (parser.Found(kCameraOption, &camera)) {
        if (camera < 0 || camera > 999)
            return refuse(_("--camera takes a camera index from 0 to 999"));
        if (!startPath_.empty())
            return refuse(_("give either a video file or --camera, not both"));
        startCamera_ = static_cast<int>(camera);
    }
    if (parser.Found(kSizeOption, &value)) {
        if (startCamera_ < 0)
            return refuse(_("--size goes with --camera"));
        if (!parseFrameSize(value.ToStdString(), &startCameraSize_))
            return refuse(wxString::Format(
                _("--size takes WIDTHxHEIGHT, each side from 1 to %d, e.g. 1280x720"),
                kMaxFrameSide));
    }
    // The camera file is read here so that an unreadable file refuses the command line before any
    // window exists. The lens and its picture size are kept for createMainFrame.
    if (parser.Found(kCameraModelOption, &value)) {
        LensModel lens;
        cv::Size picture;
        std::string problem;
        // Read once: the frame takes this lens, not the file read again.
        if (!readLensModel(std::string(value.fn_str()), &lens, &picture, &problem))
            return refuse(wxString::Format(_("cannot use the camera file '%s': %s"), value,
                                           wxString::FromUTF8(problem.c_str())));
        startCameraModel_ = value;
        startLens_ = lens;
        startLensPicture_ = picture;
    }
    if (parser.Found(kModelOption, &value))
        startModel_ = value;
    return true;
}

// A positive startColumns_ means --board was given, and then columns and rows are replaced
// together. For example, a kept 9x6 board with square 2.5 plus "--square 3" alone gives a 9x6
// board with square 3.
BoardGeometry Application::startBoard(const BoardGeometry& kept) const {
    BoardGeometry board = kept;
    if (startColumns_ > 0) {
        board.columns = startColumns_;
        board.rows = startRows_;
    }
    if (startSquare_ > 0.0)
        board.square = startSquare_;
    return board;
}

// The loading log is attached before anything can load a character. The board and lens are set
// before the window is shown.
MainFrame* Application::createMainFrame() const {
    auto* frame = new MainFrame();
    if (verbose_)
        frame->getPlayer()->getCanvas()->getPipeline()->model().setLoadingLog(&std::cout);
    frame->setBoard(startBoard(frame->board()), false);
    if (!startCameraModel_.empty())
        frame->useCameraModel(startCameraModel_, startLens_, startLensPicture_);
    // If the window fails to show, nothing is queued. OnInit then returns false through IsShown.
    if (!frame->Show(true))
        return frame;
    // Started at once: the kept model, queued by the window, then gives way to it.
    if (!startModel_.empty())
        frame->openModelFile(startModel_);
    if (!startPath_.empty()) {
        const wxString path = startPath_;
        // The path, camera and size are copied into the lambdas, so the queued opens rely only on
        // the frame. A video and a camera never both reach this point, because OnCmdLineParsed
        // refuses that pair.
        frame->CallAfter([frame, path] { frame->openVideoFile(path); });
    }
    if (startCamera_ >= 0) {
        const int camera = startCamera_;
        const cv::Size size = startCameraSize_;
        frame->CallAfter([frame, camera, size] { frame->openCamera(camera, size); });
    }
    return frame;
}

// After --help no window is made and OnRun returns 0. GLUT is started before the frame is created,
// so everything the window draws finds GLUT ready. The return value of IsShown decides whether the
// program goes on.
bool Application::OnInit() {
    if (!wxApp::OnInit())
        return false;
    if (helpShown_)
        return true;
    initGlutOnce();
    MainFrame* frame = createMainFrame();
    SetTopWindow(frame);
    return frame->IsShown();
}
