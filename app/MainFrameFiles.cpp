// The main window's File menu commands that keep what is shown (snapshot, recording, pose
// export) and Scene > Camera Lens...'s camera files; see MainFrame.h.
#include "MainFrame.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "FileMessages.h"
#include "Ids.h"
#include "LensDialog.h"
#include "LensModelFile.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "PoseExport.h"
#include "ReplacingFile.h"
#include "VideoFileWriter.h"
#include "VideoRecorder.h"

namespace {

// The frame rate a recording is written at when the source reports none.
constexpr double kFallbackRecordingFps = 30.0;

}  // namespace

// Gathers what the lens dialog shows, rebuilt on each call: the pipeline's lens estimator, the
// current frame's size (an empty cv::Size when there is no capture or no frame yet), the
// steady-overlay check mark, and only the file-name part of cameraModelFile_, which stays empty
// while no camera file is in use.
LensState MainFrame::lensState() const {
    SimpleFramePipeline* pipeline = player_->getCanvas()->getPipeline();
    const CapturePtr& capture = player_->getCapture();
    const cv::Mat* frame = capture ? capture->currentFrame() : nullptr;
    LensState state;
    state.lens = &pipeline->lensEstimator();
    state.picture = frame ? frame->size() : cv::Size();
    state.steadyOverlay = sceneMenu_->IsChecked(ID_STEADY_OVERLAY);
    state.modelFile = wxFileName(cameraModelFile_).GetFullName();
    return state;
}

void MainFrame::onCameraLens(wxCommandEvent&) {
    // One dialog, kept open while the video plays; choosing the item again brings it up.
    if (lensDialog_ == nullptr)
        lensDialog_ = new LensDialog(this, lensState(), [this](int id) { onLensAction(id); });
    // Refreshed on every choice, also just after creation, since the lens or the frame may have
    // changed while the dialog stayed hidden.
    lensDialog_->update(lensState());
    lensDialog_->Show();
    lensDialog_->Raise();
}

// Runs the lens dialog's buttons. The remembered folder changes only when a save or load succeeds,
// and the dialog is refreshed after every id, even an unknown one or a cancelled selector.
void MainFrame::onLensAction(int id) {
    const wxString wildcard = wxString::Format("%s (*.yml;*.yaml)|*.yml;*.yaml|%s (*)|*",
                                               _("Camera files"), _("All files"));
    switch (id) {
        case ID_LENS_SAVE: {
            const wxString path =
                chooseSaveFile({_("Save the camera lens"), startFolder(settings_.cameraFileFolder),
                                sourceName() + "-camera.yml", "yml", wildcard});
            // The folder is taken from the path as chosen; adding the extension leaves its
            // directory unchanged.
            if (!path.empty() && saveCameraModel(withExtension(path, "yml"))) {
                settings_.cameraFileFolder = wxFileName(path).GetPath();
                keepSettings();
            }
            break;
        }
        case ID_LENS_LOAD: {
            // Loading starts in the folder of the camera file in use, and falls back to the
            // remembered folder when none is loaded.
            const wxString folder =
                startFolder(cameraModelFile_.empty() ? settings_.cameraFileFolder
                                                     : wxFileName(cameraModelFile_).GetPath());
            // When openFileSelector_ is set, it is called with the start folder in place of the
            // file dialog; an empty answer counts as cancelled.
            const wxString path =
                openFileSelector_
                    ? openFileSelector_(folder)
                    : wxFileSelector(_("Load a camera file"), folder, wxEmptyString, wxEmptyString,
                                     wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, this);
            if (!path.empty() && loadCameraModel(path)) {
                settings_.cameraFileFolder = wxFileName(path).GetPath();
                keepSettings();
            }
            break;
        }
        case ID_LENS_LEARN_AGAIN:
            learnLensAgain();
            break;
        default:
            break;
    }
    if (lensDialog_ != nullptr)
        lensDialog_->update(lensState());
}

// Reads the lens and the picture size it was made for; a file that cannot be read is reported with
// the reader's own problem text. Otherwise useCameraModel decides whether the current video
// accepts it.
bool MainFrame::loadCameraModel(const wxString& path) {
    LensModel lens;
    cv::Size picture;
    std::string problem;
    if (!readLensModel(narrowPath(path), &lens, &picture, &problem)) {
        showFileError(this, _("This camera file cannot be used."), path,
                      wxString::FromUTF8(problem.c_str()));
        return false;
    }
    return useCameraModel(path, lens, picture);
}

// Two checks in turn: the file's picture size against the current frame, skipped when no frame
// exists so a file can be loaded before any picture arrives, then the pipeline's own acceptance.
// cameraModelFile_ changes only on success, so a refused file leaves the earlier lens and its name
// in place.
bool MainFrame::useCameraModel(const wxString& path, const LensModel& lens, cv::Size picture) {
    const CapturePtr& capture = player_->getCapture();
    const cv::Mat* frame = capture ? capture->currentFrame() : nullptr;
    std::string problem = frame ? lensPictureProblem(picture, frame->size()) : std::string();
    if (problem.empty() && !player_->getCanvas()->getPipeline()->useLensModel(lens, picture))
        problem = "not a usable lens";
    if (!problem.empty()) {
        showFileError(this, _("This camera file cannot be used."), path,
                      wxString::FromUTF8(problem.c_str()));
        return false;
    }
    cameraModelFile_ = path;
    // Shown at once, also on a paused picture.
    player_->refreshCanvas();
    return true;
}

// Only for a loaded (given) lens with a frame to compare against. It reports a size mismatch and
// nothing more: neither the lens nor cameraModelFile_ is changed here.
void MainFrame::checkCameraModelFits() {
    const LensEstimator& lens = player_->getCanvas()->getPipeline()->lensEstimator();
    const CapturePtr& capture = player_->getCapture();
    const cv::Mat* frame = capture ? capture->currentFrame() : nullptr;
    if (!lens.given() || !frame)
        return;
    const std::string problem = lensPictureProblem(lens.picture(), frame->size());
    if (!problem.empty())
        showFileError(this, _("The camera file is not used for this video."), cameraModelFile_,
                      wxString::FromUTF8(problem.c_str()));
}

// Refuses to save until the estimator has settled. A loaded lens has no learning figures, so its
// rms and view count are written as 0; a learnt lens writes those of its latest estimate.
bool MainFrame::saveCameraModel(const wxString& path) {
    const LensEstimator& lens = player_->getCanvas()->getPipeline()->lensEstimator();
    const wxString failure = _("Unable to save the camera lens.");
    if (!lens.settled()) {
        showFileError(this, failure, path, _("no lens has been learnt or loaded yet"));
        return false;
    }
    std::string problem;
    const bool learnt = !lens.given();
    if (!writeLensModel(narrowPath(path), lens.model(), lens.picture(),
                        learnt ? lens.latest().rms : 0.0, learnt ? lens.latest().views : 0,
                        &problem)) {
        showFileError(this, failure, path, wxString::FromUTF8(problem.c_str()));
        return false;
    }
    return true;
}

// Clearing the file name as well keeps lensState from naming a file whose lens is gone; the
// refresh shows the change on a paused picture.
void MainFrame::learnLensAgain() {
    player_->getCanvas()->getPipeline()->forgetLensModel();
    cameraModelFile_.clear();
    player_->refreshCanvas();
}

void MainFrame::onSaveSnapshot(wxCommandEvent&) {
    const CapturePtr& capture = player_->getCapture();
    if (!capture)
        return;
    // The picture is the one shown at the command: taken before the file selector opens, while
    // the video may play on behind it.
    OpenCVGLCanvas* canvas = player_->getCanvas();
    const cv::Mat picture = canvas->readPicture();
    // The frame the canvas last showed is preferred; the capture's own index is used only when the
    // canvas reports none (below 0). The name is 1-based and padded to five digits, so index 41
    // gives "name-frame00042"; with no source path a date-time stamp stands in for it.
    const int shown =
        canvas->shownFrameIndex() >= 0 ? canvas->shownFrameIndex() : capture->frameIndex();
    const wxString name = sourcePath_.empty()
                              ? sourceName() + "-" + wxDateTime::Now().Format("%Y%m%d-%H%M%S")
                              : wxString::Format("%s-frame%05d", sourceName(), shown + 1);
    const wxString path =
        chooseSaveFile({_("Save a snapshot"), startFolder(settings_.snapshotFolder), name + ".png",
                        "png", wxString::Format("%s (*.png)|*.png", _("PNG files"))});
    if (path.empty())
        return;
    // The folder is remembered only once the file is written.
    if (writeSnapshot(picture, withExtension(path, "png"))) {
        settings_.snapshotFolder = wxFileName(path).GetPath();
        keepSettings();
    }
}

// Unlike onSaveSnapshot, this reads the picture at the moment of the call.
bool MainFrame::saveSnapshot(const wxString& path) {
    return writeSnapshot(player_->getCanvas()->readPicture(), path);
}

// Checks, encodes and writes one picture, reporting each failure with its own reason; every
// snapshot path ends here.
bool MainFrame::writeSnapshot(const cv::Mat& picture, const wxString& path) {
    const wxString failure = _("Unable to save the snapshot.");
    if (picture.empty()) {
        showFileError(this, failure, path, _("no picture is shown"));
        return false;
    }
    cv::Mat topDown;
    // Flip code 0 reverses the row order, so the canvas picture is written with its rows top-down.
    cv::flip(picture, topDown, 0);
    std::vector<unsigned char> png;
    // The whole PNG is encoded in memory first, so that nothing is written unless encoding
    // succeeded.
    if (!cv::imencode(".png", topDown, png)) {
        showFileError(this, failure, path, _("the picture cannot be encoded"));
        return false;
    }
    // Written beside the target and renamed, so that a failed write leaves no broken file.
    std::string problem;
    if (writeFileReplacing(narrowPath(path), std::string(png.begin(), png.end()), &problem))
        return true;
    showFileError(this, failure, path, wxString::FromUTF8(problem.c_str()));
    return false;
}

void MainFrame::onRecord(wxCommandEvent&) {
    if (isRecording()) {
        stopRecording();
        return;
    }
    // The item shows a check mark only once a recording runs.
    fileMenu_->Check(ID_RECORD, false);
    if (!player_->getCapture())
        return;
    wxString wildcard = wxString::Format("%s (*.avi)|*.avi", _("Motion-JPEG AVI files"));
    // MP4 is offered only when the writer reports it available; the suggested name and default
    // extension stay .avi.
    if (VideoFileWriter::mp4Available())
        wildcard += wxString::Format("|%s (*.mp4)|*.mp4", _("MP4 files"));
    const wxString name = sourcePath_.empty()
                              ? sourceName() + "-" + wxDateTime::Now().Format("%Y%m%d-%H%M%S")
                              : sourceName() + "-augmented";
    const wxString path =
        chooseSaveFile({_("Record to a video file"), startFolder(settings_.recordingFolder),
                        name + ".avi", "avi", wildcard});
    if (path.empty())
        return;
    if (startRecording(withExtension(path, "avi"))) {
        settings_.recordingFolder = wxFileName(path).GetPath();
        keepSettings();
    }
}

// Refuses with no capture or while a recording runs. The frame rate is the source's when positive
// and finite, else kFallbackRecordingFps: a source reporting 0 or NaN is recorded at 30 frames a
// second.
bool MainFrame::startRecording(const wxString& path) {
    const CapturePtr& capture = player_->getCapture();
    if (!capture || isRecording())
        return false;
    // The size is the canvas picture's, so the recording holds the frames as the canvas draws
    // them.
    const wxSize picture = player_->getCanvas()->pictureSize();
    const double fps = capture->fps() > 0 && std::isfinite(capture->fps()) ? capture->fps()
                                                                           : kFallbackRecordingFps;
    const cv::Size size(picture.x, picture.y);
    auto writer = std::make_unique<VideoFileWriter>(narrowPath(path), fps, size);
    // A writer that fails to open changes nothing but the menu check mark.
    if (!writer->isOpen()) {
        showFileError(this, _("Unable to record to this file."), path,
                      wxGetTranslation(wxString::FromUTF8(writer->problem().c_str())));
        fileMenu_->Check(ID_RECORD, false);
        return false;
    }
    // The recorder takes ownership of the writer.
    recorder_ = std::make_unique<VideoRecorder>(std::move(writer), size);
    // Deferred with CallAfter, so the recording is ended from the event loop and not from inside
    // the recorder's own call.
    recorder_->setFailureNotice([this] { CallAfter(&MainFrame::onRecordingFailed); });
    recordingPath_ = path;
    // The canvas holds a plain pointer; endRecording detaches it before recorder_ is destroyed.
    player_->getCanvas()->setRecorder(recorder_.get());
    fileMenu_->Check(ID_RECORD, true);
    enableSourceItems();
    return true;
}

bool MainFrame::stopRecording() {
    return endRecording(true);
}

// Having no recorder counts as success. The canvas is detached first so that no frame reaches a
// recorder being finished, and its problem is copied before reset destroys it. tellFailure false
// lets a caller end a recording without a message.
bool MainFrame::endRecording(bool tellFailure) {
    if (!recorder_)
        return true;
    player_->getCanvas()->setRecorder(nullptr);
    const bool complete = recorder_->finish();
    const std::string problem = recorder_->problem();
    recorder_.reset();
    fileMenu_->Check(ID_RECORD, false);
    enableSourceItems();
    if (!complete && tellFailure) {
        showFileError(this, _("The recording stopped: a frame could not be written."),
                      recordingPath_, wxGetTranslation(wxString::FromUTF8(problem.c_str())));
    }
    return complete;
}

void MainFrame::onRecordingFailed() {
    // The deferred notice may arrive after the recording was stopped or another one started, so
    // the current recorder must still exist and have failed itself.
    if (recorder_ && recorder_->failed())
        endRecording(true);
}

void MainFrame::onExportPoses(wxCommandEvent&) {
    // Poses are exported only from a video file, never from a source without a path.
    if (sourcePath_.empty())
        return;
    const wxString path = chooseSaveFile(
        {_("Export the camera poses"), startFolder(settings_.exportFolder),
         sourceName() + "-poses.csv", "csv", wxString::Format("%s (*.csv)|*.csv", _("CSV files"))});
    if (path.empty())
        return;
    if (exportPoses(withExtension(path, "csv"))) {
        settings_.exportFolder = wxFileName(path).GetPath();
        keepSettings();
    }
}

// The CSV goes to a partial file beside the target; the target is replaced only when the export is
// Done and the commit succeeds, otherwise the partial file is discarded.
bool MainFrame::exportPoses(const wxString& path) {
    const wxString failure = _("Unable to export the poses.");
    if (sourcePath_.empty()) {
        showFileError(this, failure, path, _("no video file is open"));
        return false;
    }
    ReplacingFile file(narrowPath(path));
    if (!file.ok()) {
        showFileError(this, failure, path, wxString::FromUTF8(file.problem().c_str()));
        return false;
    }
    std::ofstream out(file.partialPath(), std::ios::binary | std::ios::trunc);
    // At least 1, so the dialog's range is never zero: a source reporting no frame count starts
    // with a range of 1.
    const int total = std::max(1, player_->getCapture() ? player_->getCapture()->frameCount() : 0);
    // The dialog is laid out for its longest line, so that no later one is cut or wrapped. It
    // shows no remaining time: the first frames (the lens learnt) cost more than the rest, and
    // the toolkit's estimate from them swings far off.
    wxProgressDialog progress(_("Export Poses"),
                              wxString::Format(_("Frame %d of %d"), total, total), total, this,
                              wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME);
    // Puts the real starting text in place of the longest one used for the layout.
    progress.Update(0, wxString::Format(_("Frame %d of %d"), 0, total));
    int exported = 0;
    const bool steady = sceneMenu_->IsChecked(ID_STEADY_OVERLAY);
    PoseCsvWriter writer(board_, steady);
    // A loaded lens holds for the export too; a learnt one is learnt again from the file's own
    // frames, as track_poses does.
    const LensEstimator& lens = player_->getCanvas()->getPipeline()->lensEstimator();
    if (steady && lens.given())
        writer.useLensModel(lens.model(), lens.picture());
    PoseExportReport report;
    const PoseExportResult result = exportVideoPoses(
        narrowPath(sourcePath_), writer, out,
        [&](int written, int count) {
            // The count the file reports may be short of the frames it holds.
            const int shownTotal = std::max({1, count, written});
            exported = written;
            // The range grows as written frames outrun the reported count, and it never shrinks.
            if (shownTotal > progress.GetRange())
                progress.SetRange(shownTotal);
            // The value is held one below the range because reaching it would end and hide the
            // dialog (wxPD_AUTO_HIDE) before the export finishes: 120 of 120 frames shows 119.
            const bool goOn =
                progress.Update(std::min(written, progress.GetRange() - 1),
                                wxString::Format(_("Frame %d of %d"), written, shownTotal));
            // exportWatcher_, when set, sees the dialog and the count at each step.
            if (exportWatcher_)
                exportWatcher_(progress, written);
            // Returning false stops the export: the dialog's abort or cancel, or a stream that can
            // no longer write.
            return goOn && !progress.WasCancelled() && out.good();
        },
        &report);
    out.close();
    // A stream that failed, also at close, marks the file failed with the system's message, or
    // EIO's when errno holds none; that message becomes the cause shown.
    if (!out)
        file.fail(std::strerror(errno != 0 ? errno : EIO));
    if (result == PoseExportResult::Done && file.commit()) {
        SetStatusText(wxString::Format(wxPLURAL("Exported the poses of %d frame to %s",
                                                "Exported the poses of %d frames to %s", exported),
                                       exported, wxFileName(path).GetFullName()),
                      kHelpField);
        // The skipped-frames note and the size change are joined with "; ", and the box appears
        // only when there is something to tell.
        std::string note = skippedFramesNote(report.skippedFrames);
        if (!report.sizeChange.empty())
            note += (note.empty() ? "" : "; ") + report.sizeChange;
        // A change of picture size left frames out: a warning, not just a word.
        const long icon = report.sizeChange.empty() ? wxICON_INFORMATION : wxICON_WARNING;
        if (!note.empty())
            wxMessageBox(wxString::Format(_("The poses are exported; %s."),
                                          wxString::FromUTF8(note.c_str())),
                         _("Export Poses"), wxOK | wxCENTRE | icon, this);
        return true;
    }
    // Read before discard. A cancel stays silent only when nothing failed to write, so a stop
    // caused by a stream error is still reported.
    const bool failedWrite = !file.problem().empty();
    file.discard();
    if (result == PoseExportResult::Cancelled && !failedWrite)
        return false;
    std::string cause = file.problem();
    // Unreadable and WrongLens replace the file problem as the cause; any other failure shows the
    // problem the partial file recorded.
    if (result == PoseExportResult::Unreadable)
        cause = "the video cannot be read";
    else if (result == PoseExportResult::WrongLens)
        cause = report.problem;
    showFileError(this, failure, path, wxGetTranslation(wxString::FromUTF8(cause.c_str())));
    return false;
}
