// What the shell's GUI tests share: the toolkit started once per test program (under Xvfb),
// an event pump that waits for a condition, a recorder of modal dialogs, and paint counting.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "gl_context.h"

namespace shelltest {

class TestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

// Starts the toolkit for the whole test program and takes it down at the end. The viewer's
// settings file goes to a folder of the test program's own (XDG_CONFIG_HOME), never to the
// user's.
class ToolkitEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        settings_ = std::filesystem::temp_directory_path() /
                    ("arviewer_test_settings_" + std::to_string(::getpid()));
        std::filesystem::create_directories(settings_);
        ::setenv("XDG_CONFIG_HOME", settings_.c_str(), 1);
        static int argc = 1;
        static char name[] = "shell_tests";
        static char* argv[] = {name, nullptr};
        // A virtual X server under a loaded machine can refuse a connection for a moment; a
        // failed start deletes the application object, so each try brings its own.
        for (int attempt = 0; attempt < kStartAttempts && !started_; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            wxApp::SetInstance(new TestApp());
            started_ = wxEntryStart(argc, argv);
        }
        ASSERT_TRUE(started_) << "no X display (run under xvfb-run)";
        ASSERT_TRUE(wxTheApp->CallOnInit());
        // The viewer does this at start-up; the overlay's fonts and teapot need it.
        arv::test::initGlutOnce();
    }
    void TearDown() override {
        if (started_) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        std::error_code ignored;
        std::filesystem::remove_all(settings_, ignored);
    }

  private:
    static constexpr int kStartAttempts = 3;
    std::filesystem::path settings_;
    bool started_ = false;
};

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets the event loop run for a while, for checks that something does NOT happen.
inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

// Intercepts every modal dialog while it exists: records what the dialog says and answers it
// without showing it.
class DialogRecorder : public wxModalDialogHook {
  public:
    struct Shown {
        bool isMessage = false;
        bool isFileSelector = false;
        wxString caption;
        wxString message;
        long style = 0;
        bool hasParent = false;
        wxString directory;
        wxString fileName;
        wxString wildcard;
    };

    // The answer: wxID_OK for message boxes, wxID_CANCEL for file selectors unless `answer`
    // says otherwise.
    std::function<int(wxDialog*)> answer;
    std::vector<Shown> shown;

    DialogRecorder() { Register(); }
    ~DialogRecorder() override { Unregister(); }

  protected:
    int Enter(wxDialog* dialog) override {
        Shown record;
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            record.isMessage = true;
            record.caption = box->GetCaption();
            record.message = box->GetMessage();
            record.style = box->GetMessageDialogStyle();
        } else if (auto* selector = dynamic_cast<wxFileDialogBase*>(dialog)) {
            record.isFileSelector = true;
            record.message = selector->GetMessage();
            record.directory = selector->GetDirectory();
            record.fileName = selector->GetFilename();
            record.wildcard = selector->GetWildcard();
            record.style = selector->GetWindowStyle();
        }
        record.hasParent = dialog->GetParent() != nullptr;
        shown.push_back(record);
        if (answer)
            return answer(dialog);
        return record.isFileSelector ? wxID_CANCEL : wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Counts the paints a window receives, without taking them from its own handler.
class PaintCounter {
  public:
    explicit PaintCounter(wxWindow* window) : window_(window) {
        window_->Bind(wxEVT_PAINT, &PaintCounter::onPaint, this);
    }
    ~PaintCounter() { window_->Unbind(wxEVT_PAINT, &PaintCounter::onPaint, this); }
    int count() const { return count_; }

  private:
    void onPaint(wxPaintEvent& event) {
        ++count_;
        event.Skip();
    }
    wxWindow* window_;
    int count_ = 0;
};

// Lets the paints the toolkit makes for its own reasons (layout, exposure) pass, so that a later
// paint is one the code under test asked for: waits for a quiet spell of `quietMs`, at most 3 s.
// Returns the paint count then.
inline int settledPaintCount(const PaintCounter& paints, int quietMs = 150) {
    for (int waited = 0; waited < 3000; waited += quietMs) {
        const int count = paints.count();
        pumpFor(quietMs);
        if (paints.count() == count)
            break;
    }
    return paints.count();
}

// A folder of test files, removed at the end.
class TempFolder {
  public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace shelltest

// One environment per test program.
#define SHELL_GUI_TEST_ENVIRONMENT()                               \
    static ::testing::Environment* const shellToolkitEnvironment = \
        ::testing::AddGlobalTestEnvironment(new shelltest::ToolkitEnvironment)
