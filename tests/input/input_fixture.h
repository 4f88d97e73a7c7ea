// A session for the input tests: created in a private temporary configuration folder with the input layer's hooks
// registered, so bindings_init and input_init run exactly as in the program. No host is started: controller words
// are read back with colecosession_controller_word.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "input/input.h"
#include "session/session.h"
#include "session/settings.h"

class InputSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ =
            std::filesystem::temp_directory_path() / ("kz_input_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "config");
        input_register();
    }
    void TearDown() override {
        colecosession_free(session_);
        std::filesystem::remove_all(root_);
    }
    // Writes a settings file with these lines, then creates the session over it.
    void open_session(const std::string& settings_lines = "") {
        std::filesystem::path config = root_ / "config";
        std::FILE* file = std::fopen((config / "settings.ini").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "# Korvane Zu ColecoVision shared settings\n%s", settings_lines.c_str());
        std::fclose(file);
        std::string config_text = config.string();
        std::string data_text = (root_ / "data").string();
        colecosession_overrides overrides{config_text.c_str(), data_text.c_str(), nullptr};
        session_ = colecosession_new(&overrides);
        ASSERT_NE(session_, nullptr);
    }
    std::filesystem::path root_;
    colecosession* session_ = nullptr;
};
