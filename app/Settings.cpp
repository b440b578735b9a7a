/*
 * Maps ViewerSettings to and from a wxConfigBase under fixed keys and opens the per-user file that
 * stores them. Reading checks each numeric value against its range; a missing, unparsable or
 * out-of-range value leaves the field at its ViewerSettings default, or sets the camera index to
 * 0. Boards and model placements are accepted only as a whole. Writing stores every field, deletes
 * recent-file slots beyond the list, and gathers all failures into one result after a final Flush.
 */
#include "Settings.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <wx/filename.h>
#include <wx/msgout.h>
#include <wx/mstream.h>
#include <wx/utils.h>

namespace {

const char* const kColumns = "/Board/Columns";
const char* const kRows = "/Board/Rows";
const char* const kSquare = "/Board/Square";
const char* const kCameraIndex = "/Camera/Index";
const char* const kCameraWidth = "/Camera/Width";
const char* const kCameraHeight = "/Camera/Height";
const char* const kSnapshotFolder = "/Folders/Snapshot";
const char* const kRecordingFolder = "/Folders/Recording";
const char* const kExportFolder = "/Folders/Export";
const char* const kModelFolder = "/Folders/Model";
const char* const kModelFile = "/Model/File";
const char* const kModelSize = "/Model/Size";
const char* const kModelTurn = "/Model/Turn";
const char* const kModelX = "/Model/X";
const char* const kModelY = "/Model/Y";
const char* const kTeapotShown = "/Scene/Teapot";
const char* const kCharacterShown = "/Scene/Character";
const char* const kVideoFolder = "/Folders/Video";
const char* const kCameraFileFolder = "/Folders/CameraFile";
// Recent files: "/Recent/File1" (the most recent) ... "/Recent/File8".
const char* const kRecentFile = "/Recent/File";

// A settings file larger than this is not read: the viewer's own is well under a kilobyte.
constexpr std::uint64_t kMaxSettingsFileBytes = 1u << 20;

// The largest camera picture side the viewer asks for.
constexpr int kMaxCameraSide = 16384;

// A number written with writeNumber; fallback for anything else.
double readNumber(wxConfigBase& config, const char* key, double fallback) {
    // A missing key reads as empty and yields the fallback; ToCDouble expects a dot as the decimal
    // separator whatever the locale, and text it rejects also gives the fallback.
    double value = fallback;
    const wxString text = config.Read(key, wxEmptyString);
    if (!text.empty() && !text.ToCDouble(&value))
        return fallback;
    return value;
}

bool writeNumber(wxConfigBase& config, const char* key, double value) {
    char text[32];
    // %.17g writes enough significant digits for any double to read back as the same value; for
    // example, 0.1 is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return config.Write(key, wxString(text));
}

}  // namespace

bool validModelPlacement(const ModelPlacement& placement) {
    // Written so that NaN fails every comparison.
    return placement.size >= 0.0 && placement.size <= kMaxModelSize &&
           std::fabs(placement.turnDegrees) <= kMaxModelTurn &&
           std::fabs(placement.x) <= kMaxModelOffset && std::fabs(placement.y) <= kMaxModelOffset;
}

wxString settingsFilePath() {
    wxString base;
    // XDG_CONFIG_HOME is used only when it is set and absolute; otherwise the base is .config in
    // the home folder, and the result is the base, then arviewer/arviewer.conf.
    if (!wxGetEnv("XDG_CONFIG_HOME", &base) || !wxFileName(base).IsAbsolute())
        base = wxFileName(wxGetHomeDir(), wxEmptyString).GetPathWithSep() + ".config";
    wxFileName path(base, wxEmptyString);
    path.AppendDir("arviewer");
    path.SetFullName("arviewer.conf");
    return path.GetFullPath();
}

std::unique_ptr<wxFileConfig> openSettingsFile() {
    const wxString path = settingsFilePath();
    // The folder is created first so that a later Flush has somewhere to write the file; the
    // result of Mkdir is not checked.
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    std::unique_ptr<wxFileConfig> config;
    struct stat info {};
    // When stat fails, for example because there is no file yet, the normal path below is taken.
    if (::stat(static_cast<const char*>(path.fn_str()), &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) > kMaxSettingsFileBytes) {
        // Reading it would hold the start for minutes; it is left alone, and not written over.
        wxMessageOutputStderr().Printf(
            "arviewer: the settings file '%s' is larger than %d KiB: the defaults are used, and "
            "settings changed in this run are not kept while it is there\n",
            path, static_cast<int>(kMaxSettingsFileBytes / 1024));
        // A config built from an empty stream starts with no entries, so every read returns its
        // default.
        wxMemoryInputStream nothing("", 0);
        config = std::make_unique<wxFileConfig>(nothing);
    } else {
        config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                                wxCONFIG_USE_LOCAL_FILE);
    }
    // Values are stored as written: no environment variables expanded on reading.
    config->SetExpandEnvVars(false);
    return config;
}

ViewerSettings readSettings(wxConfigBase& config) {
    ViewerSettings settings;
    BoardGeometry board;
    // Checked as read, before the narrowing: 4294967305 is no 9.
    const long columns = config.ReadLong(kColumns, board.columns);
    const long rows = config.ReadLong(kRows, board.rows);
    const bool sides = columns >= kMinBoardSide && columns <= kMaxBoardSide &&
                       rows >= kMinBoardSide && rows <= kMaxBoardSide;
    if (sides) {
        board.columns = static_cast<int>(columns);
        board.rows = static_cast<int>(rows);
    }
    double square = board.square;
    if (parseSquareSize(config.Read(kSquare, wxEmptyString).ToStdString(), &square) &&
        square >= kMinBoardSquare && square <= kMaxBoardSquare)
        board.square = square;
    // The square is only taken together with valid sides, and validBoard has the final say on the
    // combination.
    if (sides && validBoard(board))
        settings.board = board;

    const long index = config.ReadLong(kCameraIndex, 0);
    // Indexes 0 to 999 are kept; anything else, a missing key included, gives camera 0.
    settings.cameraIndex = index >= 0 && index < 1000 ? static_cast<int>(index) : 0;
    const long width = config.ReadLong(kCameraWidth, 0);
    const long height = config.ReadLong(kCameraHeight, 0);
    // Both sides must pass: for example, 1920x0 leaves cameraSize at its default.
    if (width > 0 && height > 0 && width <= kMaxCameraSide && height <= kMaxCameraSide)
        settings.cameraSize = cv::Size(static_cast<int>(width), static_cast<int>(height));

    settings.snapshotFolder = config.Read(kSnapshotFolder, wxEmptyString);
    settings.recordingFolder = config.Read(kRecordingFolder, wxEmptyString);
    settings.exportFolder = config.Read(kExportFolder, wxEmptyString);
    settings.modelFolder = config.Read(kModelFolder, wxEmptyString);
    settings.modelFile = config.Read(kModelFile, wxEmptyString);
    ModelPlacement placement;
    // Each coordinate falls back to 0 on its own, but the four are kept only together.
    placement.size = readNumber(config, kModelSize, 0.0);
    placement.turnDegrees = readNumber(config, kModelTurn, 0.0);
    placement.x = readNumber(config, kModelX, 0.0);
    placement.y = readNumber(config, kModelY, 0.0);
    if (validModelPlacement(placement))
        settings.modelPlacement = placement;
    settings.teapotShown = config.ReadBool(kTeapotShown, true);
    settings.characterShown = config.ReadBool(kCharacterShown, true);
    settings.videoFolder = config.Read(kVideoFolder, wxEmptyString);
    settings.cameraFileFolder = config.Read(kCameraFileFolder, wxEmptyString);
    // Empty slots are skipped, so gaps close up: with File1 and File3 set, the list has two
    // entries.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const wxString path = config.Read(wxString::Format("%s%d", kRecentFile, i), wxEmptyString);
        if (!path.empty())
            settings.recentFiles.push_back(path);
    }
    return settings;
}

bool writeSettings(wxConfigBase& config, const ViewerSettings& settings) {
    char square[32];
    // Written in the same form as writeNumber, so parseSquareSize reads back the same value.
    std::snprintf(square, sizeof square, "%.17g", settings.board.square);
    // Each call comes before && ok, so every write is attempted even after one has failed.
    bool ok = config.Write(kColumns, static_cast<long>(settings.board.columns));
    ok = config.Write(kRows, static_cast<long>(settings.board.rows)) && ok;
    ok = config.Write(kSquare, wxString(square)) && ok;
    ok = config.Write(kCameraIndex, static_cast<long>(settings.cameraIndex)) && ok;
    ok = config.Write(kCameraWidth, static_cast<long>(settings.cameraSize.width)) && ok;
    ok = config.Write(kCameraHeight, static_cast<long>(settings.cameraSize.height)) && ok;
    ok = config.Write(kSnapshotFolder, settings.snapshotFolder) && ok;
    ok = config.Write(kRecordingFolder, settings.recordingFolder) && ok;
    ok = config.Write(kExportFolder, settings.exportFolder) && ok;
    ok = config.Write(kModelFolder, settings.modelFolder) && ok;
    ok = config.Write(kModelFile, settings.modelFile) && ok;
    ok = writeNumber(config, kModelSize, settings.modelPlacement.size) && ok;
    ok = writeNumber(config, kModelTurn, settings.modelPlacement.turnDegrees) && ok;
    ok = writeNumber(config, kModelX, settings.modelPlacement.x) && ok;
    ok = writeNumber(config, kModelY, settings.modelPlacement.y) && ok;
    ok = config.Write(kTeapotShown, settings.teapotShown) && ok;
    ok = config.Write(kCharacterShown, settings.characterShown) && ok;
    ok = config.Write(kVideoFolder, settings.videoFolder) && ok;
    ok = config.Write(kCameraFileFolder, settings.cameraFileFolder) && ok;
    // Slots past the list are deleted so that a shortened list does not leave old names behind for
    // the next read.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const std::size_t at = static_cast<std::size_t>(i - 1);
        const wxString key = wxString::Format("%s%d", kRecentFile, i);
        if (at < settings.recentFiles.size())
            ok = config.Write(key, settings.recentFiles[at]) && ok;
        else if (config.Exists(key))
            ok = config.DeleteEntry(key) && ok;
    }
    // Flush is called even when a write failed, so the entries that did succeed still reach the
    // file.
    return config.Flush() && ok;
}
