/*
 * Converts paths and file names for use in file calls and error boxes, and shows error boxes that
 * combine a message, a file name and a cause. withExtension adds a default extension only to paths
 * that have none.
 */
#include "FileMessages.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>

std::string narrowPath(const wxString& path) {
    const wxCharBuffer local = path.fn_str();
    // The locale conversion is used unless it yields nothing for a non-empty path. In that case
    // the path falls back to UTF-8.
    if (local.data() != nullptr && (local.length() > 0 || path.empty()))
        return std::string(local.data(), local.length());
    return std::string(path.utf8_str());
}

wxString shownFileName(const wxString& path) {
    constexpr size_t kLongest = 80;
    wxString name = wxFileName(path).GetFullName();
    // A name longer than 80 characters keeps its first 39 and last 39 characters around a
    // one-character marker, 79 in all.
    if (name.length() > kLongest)
        name = name.Left(kLongest / 2 - 1) + wxString::FromUTF8("\xe2\x80\xa6") +
               name.Right(kLongest / 2 - 1);
    return name;
}

void showFileError(wxWindow* parent, const wxString& message, const wxString& path,
                   const wxString& cause) {
    const wxString name = shownFileName(path);
    wxString text = message;
    // When the path gives no file name, only the cause is added.
    if (!cause.empty())
        text += "\n" + (name.empty() ? cause : name + ": " + cause);
    wxMessageBox(text, _("Error"), wxOK | wxCENTRE | wxICON_ERROR, parent);
}

wxString withExtension(const wxString& path, const wxString& extension) {
    wxFileName name(path);
    // An existing extension is kept, even if it differs from the one given.
    if (!name.HasExt())
        name.SetExt(extension);
    return name.GetFullPath();
}
