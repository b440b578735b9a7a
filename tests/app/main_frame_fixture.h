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

    // What the toolkit does for a click on a menu item: toggles a check item, then sends the
    // command with the new check state.
    void chooseItem(int id) {
        wxMenuItem* item = frame_->GetMenuBar()->FindItem(id);
        ASSERT_NE(item, nullptr);
        if (item->IsCheckable())
            item->Check(!item->IsChecked());
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame_);
        event.SetInt(item->IsCheckable() && item->IsChecked() ? 1 : 0);
        frame_->GetEventHandler()->ProcessEvent(event);
    }
    // A click on the transport button with this id.
    void clickButton(int id) {
        wxBitmapButton* button = player()->getButton(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    OpenCVGLCanvas* canvas() const { return player()->getCanvas(); }

    MainFrame* frame_ = nullptr;
};

}  // namespace shelltest
