// A main window per test, shown and settled before the test and destroyed after it.
#pragma once

#include "MainFrame.h"
#include "OpenCVGLCanvas.h"
#include "Player.h"
#include "shell_gui.h"

namespace shelltest {

class MainFrameFixture : public ::testing::Test {
  protected:
    void SetUp() override {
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
