// The real main window over a real session for the Settings and Controllers window tests (offscreen platform): the
// open boot ROM as OS7.rom in a temporary ROM folder (COLECO_ROM_DIR), the CPU test cartridge as "cart_path", and the
// adapter runtime, audio and gamepads off in the settings so nothing needs network ports or devices. Message boxes
// are recorded instead of shown.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/main_window.h"
#include "frontend/session_backend.h"
#include "guest/guest_images.h"
#include "session/session.h"
#include "session/settings.h"
#include "tests/frontend/scratch_session.h"

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("kz_windows_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        session_ = scratch_session_new(root_, "cpu", &cartridge_);
        ASSERT_NE(session_, nullptr);
        ops_ = frontend_ops_for_session(session_);
        window_ = std::make_unique<MainWindow>(&ops_);
        window_->attach_session(session_);
        window_->set_ui_hooks(hooks());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        colecosession_stop(session_);
        colecosession_free(session_);
        unsetenv("COLECO_ROM_DIR");
        std::filesystem::remove_all(root_);
    }
    void start() { ASSERT_EQ(ops_.start(ops_.session, nullptr), 0) << colecosession_last_error(session_); }

    // The settings file as the store wrote it: key → value.
    std::map<std::string, std::string> settings_file() const {
        std::map<std::string, std::string> values;
        std::ifstream in(root_ / "config" / "settings.ini");
        std::string line;
        while (std::getline(in, line)) {
            const size_t equals = line.find('=');
            if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    std::filesystem::path root_;
    std::string cartridge_;
    colecosession* session_ = nullptr;
    frontend_session_ops ops_{};
    std::vector<std::string> boxes_;
    std::unique_ptr<MainWindow> window_;

private:
    frontend_ui_hooks hooks() {
        return {this,
                [](void* user, frontend_message_kind, const char* title, const char* text) {
                    static_cast<WindowsTest*>(user)->boxes_.push_back(std::string(title) + "|" + text);
                },
                [](void*, const char*) { return 0; }, [](void*, int) { return -1; }, [](void*) {}};
    }
};
