// Paths and error boxes for the files the main window reads and writes: the path in the
// system's encoding, the "Error" box that names a file and the cause, and the hidden file an
// export is written to before it takes the chosen name.
#pragma once

#include <string>

#include <wx/string.h>
#include <wx/window.h>

// The path in the encoding file names use here; UTF-8 when the locale cannot express it.
std::string narrowPath(const wxString& path);

// A file name as the error box shows it: the name without its folder, shortened in the middle
// when it is very long.
wxString shownFileName(const wxString& path);

// The "Error" box: the message, then the file's name and the cause (when there is one).
void showFileError(wxWindow* parent, const wxString& message, const wxString& path,
                   const wxString& cause);

// The path with the extension added when it has none.
wxString withExtension(const wxString& path, const wxString& extension);

// A new hidden file beside the path, created empty; empty with *error set when none can be
// made.
wxString createPartialFile(const wxString& path, int* error);

// The system's text for an errno value.
wxString systemCause(int error);
