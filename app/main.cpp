// The program entry. --help is answered before the toolkit starts, so that it works without a
// display; otherwise the toolkit creates the one Application and runs its event loop.
#include <wx/cmdline.h>

#include "Application.h"

wxIMPLEMENT_APP_NO_MAIN(Application);

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        wxCmdLineParser parser(argc, argv);
        parser.AddUsageText(
            _("A desktop augmented-reality viewer: a video or a camera with 3D "
              "content standing on a printed chessboard."));
        parser.AddSwitch("h", "help", _("show this help message"), wxCMD_LINE_OPTION_HELP);
        // The toolkit's own switches, which the running program has too.
        parser.AddSwitch(wxEmptyString, "verbose",
                         _("tell on standard output which character files are loaded"));
        describeCommandLine(parser);
        printUsage(parser);
        return 0;
    }
    return wxEntry(argc, argv);
}
