#include "FileMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <wx/filename.h>
#include <wx/msgdlg.h>

std::string narrowPath(const wxString& path) {
    const wxCharBuffer local = path.fn_str();
    if (local.data() != nullptr && (local.length() > 0 || path.empty()))
        return std::string(local.data(), local.length());
    return std::string(path.utf8_str());
}

wxString shownFileName(const wxString& path) {
    constexpr size_t kLongest = 80;
    wxString name = wxFileName(path).GetFullName();
    if (name.length() > kLongest)
        name = name.Left(kLongest / 2 - 1) + wxString::FromUTF8("\xe2\x80\xa6") +
               name.Right(kLongest / 2 - 1);
    return name;
}

void showFileError(wxWindow* parent, const wxString& message, const wxString& path,
                   const wxString& cause) {
    const wxString name = shownFileName(path);
    wxString text = message;
    if (!cause.empty())
        text += "\n" + (name.empty() ? cause : name + ": " + cause);
    wxMessageBox(text, _("Error"), wxOK | wxCENTRE | wxICON_ERROR, parent);
}

wxString withExtension(const wxString& path, const wxString& extension) {
    wxFileName name(path);
    if (!name.HasExt())
        name.SetExt(extension);
    return name.GetFullPath();
}

wxString createPartialFile(const wxString& path, int* error) {
    const wxFileName target(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const wxString name = wxString::Format(".%s.%ld-%d.partial", target.GetFullName(),
                                               static_cast<long>(::getpid()), attempt);
        const wxString partial = wxFileName(target.GetPath(), name).GetFullPath();
        const int fd =
            ::open(narrowPath(partial).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return partial;
        }
        *error = errno;
        if (*error != EEXIST)
            break;
    }
    return wxString();
}

wxString systemCause(int error) {
    return wxString::FromUTF8(std::strerror(error));
}
