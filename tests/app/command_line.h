// The viewer's command line parsed as the toolkit parses it at start, for the tests that start
// the application from arguments.
#pragma once

#include <string>
#include <vector>

#include <wx/cmdline.h>

#include "Application.h"

namespace shelltest {

// Parses args (the program's name first) with the application's own options and takes them;
// true when both accept them. The caller holds whatever log quieting it wants around it.
inline bool parseCommandLine(Application& application, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    wxCmdLineParser parser(static_cast<int>(args.size()), argv.data());
    application.OnInitCmdLine(parser);
    return parser.Parse(false) == 0 && application.OnCmdLineParsed(parser);
}

}  // namespace shelltest
