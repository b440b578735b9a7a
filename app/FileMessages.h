// Paths and error boxes for the files the main window reads and writes: the path in the
// system's encoding and the "Error" box that names a file and the cause. (Files are written
// through ReplacingFile.h.)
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
