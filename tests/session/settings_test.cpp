// Settings store: the file format as read and written, integer reading, and flushes that fail part-way.
#include "session/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kz_settings_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        settings_path = directory / "settings.ini";
        session.reset(new colecosession{});
        std::snprintf(session->settings_path, sizeof session->settings_path, "%s", settings_path.c_str());
    }
    void TearDown() override {
        settings_free_all(session.get());
        fs::remove_all(directory);
    }
    void reload() {
        settings_free_all(session.get());
        settings_init(session.get());
    }

    fs::path directory;
    fs::path settings_path;
    std::unique_ptr<colecosession> session;
};

TEST_F(SettingsTest, ReadsHandWrittenFileByTheLineRules) {
    std::string long_line(SETTINGS_MAX_LINE_CHARS + 10, 'x');
    write_file(settings_path,
               "# comment=ignored\n"
               "  \tsgm=0\n"
               "palette =3\n"
               "url=http://a/?b=c\n"
               "crlf=value\r\n"
               "no equals sign\n"
               "\n"
               "long=" +
                   long_line +
                   "\n"
                   "dup=first\n"
                   "dup=second\n"
                   "last=no final line feed");
    settings_init(session.get());
    colecosession* s = session.get();

    EXPECT_STREQ(colecosession_get_str(s, "sgm", "default"), "0");
    EXPECT_STREQ(colecosession_get_str(s, "palette", "default"), "default") << "a trailing blank belongs to the key";
    EXPECT_STREQ(colecosession_get_str(s, "palette ", "default"), "3");
    EXPECT_STREQ(colecosession_get_str(s, "url", ""), "http://a/?b=c");
    EXPECT_STREQ(colecosession_get_str(s, "crlf", ""), "value");
    EXPECT_STREQ(colecosession_get_str(s, "# comment", "none"), "none");
    EXPECT_STREQ(colecosession_get_str(s, "long", "none"), "none");
    EXPECT_STREQ(colecosession_get_str(s, "dup", ""), "second");
    EXPECT_STREQ(colecosession_get_str(s, "last", ""), "no final line feed");
    EXPECT_EQ(s->settings_dirty, 0);
}

TEST_F(SettingsTest, MissingFileGivesEmptyStore) {
    settings_init(session.get());
    EXPECT_EQ(session->settings_list, nullptr);
    EXPECT_STREQ(colecosession_get_str(session.get(), "cart_path", "none"), "none");
}

TEST_F(SettingsTest, IntegersFromText) {
    struct integer_case {
        const char* stored;  // null: key absent
        int expected;
    };
    const integer_case cases[] = {
        {nullptr, 42}, {"", 42}, {"12abc", 12}, {"  -7", -7}, {"+5", 5}, {"abc", 0}, {"0", 0},
    };
    settings_init(session.get());
    for (const integer_case& c : cases) {
        settings_free_all(session.get());
        if (c.stored != nullptr) colecosession_set_str(session.get(), "n", c.stored);
        EXPECT_EQ(colecosession_get_int(session.get(), "n", 42), c.expected) << (c.stored ? c.stored : "(absent)");
    }
}

TEST_F(SettingsTest, RewritesNewestKeyFirstAndReadsBack) {
    settings_init(session.get());
    ASSERT_EQ(colecosession_set_int(session.get(), "sgm", 1), 0);
    ASSERT_EQ(colecosession_set_str(session.get(), "cart_path", "/games/a b.rom"), 0);
    ASSERT_EQ(colecosession_set_str(session.get(), "pad_assign", nullptr), 0);
    EXPECT_EQ(read_file(settings_path),
              "# Korvane Zu ColecoVision shared settings\npad_assign=\ncart_path=/games/a b.rom\nsgm=1\n");
    EXPECT_FALSE(fs::exists(directory / "settings.ini.tmp"));

    // Changing an existing key keeps its place in the list.
    ASSERT_EQ(colecosession_set_int(session.get(), "sgm", 0), 0);
    EXPECT_EQ(read_file(settings_path),
              "# Korvane Zu ColecoVision shared settings\npad_assign=\ncart_path=/games/a b.rom\nsgm=0\n");

    reload();
    EXPECT_EQ(colecosession_get_int(session.get(), "sgm", 1), 0);
    EXPECT_STREQ(colecosession_get_str(session.get(), "cart_path", ""), "/games/a b.rom");
    EXPECT_STREQ(colecosession_get_str(session.get(), "pad_assign", "x"), "");
}

TEST_F(SettingsTest, SettingTheSameValueDoesNotRewrite) {
    settings_init(session.get());
    ASSERT_EQ(colecosession_set_str(session.get(), "smooth", "1"), 0);
    fs::remove(settings_path);
    ASSERT_EQ(colecosession_set_str(session.get(), "smooth", "1"), 0);
    EXPECT_FALSE(fs::exists(settings_path));
    EXPECT_EQ(session->settings_dirty, 0);
}

TEST_F(SettingsTest, FailedFlushKeepsOldFileAndStaysDirty) {
    const std::string old_text = "# Korvane Zu ColecoVision shared settings\nsgm=1\n";
    write_file(settings_path, old_text);
    settings_init(session.get());
    fs::path temporary = directory / "settings.ini.tmp";

    // The disk fills up while writing: the temporary file is /dev/full, where every write-back fails with ENOSPC.
    fs::create_symlink("/dev/full", temporary);
    EXPECT_EQ(colecosession_set_int(session.get(), "sgm", 0), -1);
    EXPECT_EQ(read_file(settings_path), old_text);
    EXPECT_EQ(session->settings_dirty, 1);
    EXPECT_FALSE(fs::is_symlink(temporary)) << "the failed temporary file is removed";

    // The temporary file cannot be created at all (its name is taken by a directory).
    fs::create_directory(temporary);
    EXPECT_EQ(colecosession_settings_flush(session.get()), -1);
    EXPECT_EQ(read_file(settings_path), old_text);
    EXPECT_EQ(session->settings_dirty, 1);

    // Once writing works again the next flush catches up.
    fs::remove(temporary);
    EXPECT_EQ(colecosession_settings_flush(session.get()), 0);
    EXPECT_EQ(session->settings_dirty, 0);
    EXPECT_EQ(read_file(settings_path), "# Korvane Zu ColecoVision shared settings\nsgm=0\n");
}

}  // namespace
