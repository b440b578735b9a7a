// A main window per test, shown and settled before the test and destroyed after it, made
// with the default settings.
#pragma once

#include <filesystem>

#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "Settings.h"
#include "shell_gui.h"

namespace shelltest {

class MainFrameFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test starts from the default settings.
        std::filesystem::remove(settingsFilePath().ToStdString());
        frame_ = new MainFrame();
        frame_->Show();
        pumpFor(50);
    }
    void TearDown() override {
        if (frame_)
            frame_->Destroy();
        pumpFor(30);
    }

    Player* player() const { return frame_->getPlayer(); }
    OpenCVGLCanvas* canvas() const { return player()->getCanvas(); }

    MainFrame* frame_ = nullptr;
};

}  // namespace shelltest
