// Settings store: the file format as read and written, integer reading, and flushes that fail part-way.
#include "session/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that carriage returns survive. A missing file gives an empty string.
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

// Each test gets its own folder and a session in which just the settings path is filled in. SetUp
// leaves settings_init to the test, so that a file can be put in place before it is loaded.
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
    // The settings list hangs off the session by pointer, so it is released while the session
    // still exists; the unique_ptr frees the structure afterwards.
    void TearDown() override {
        settings_free_all(session.get());
        fs::remove_all(directory);
    }
    // Imitates a restart: the stored values are dropped before the file is read, so whatever a
    // test sees next came from disk and not from memory.
    void reload() {
        settings_free_all(session.get());
        settings_init(session.get());
    }

    fs::path directory;
    fs::path settings_path;
    std::unique_ptr<colecosession> session;
};

TEST_F(SettingsTest, ReadsHandWrittenFileByTheLineRules) {
    // The value alone is ten characters over the line limit. The whole line must be dropped, not
    // cut, and the lines after it must still be read.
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

    // Blanks before a key are skipped, unlike the blank before the equals sign in the next case.
    EXPECT_STREQ(colecosession_get_str(s, "sgm", "default"), "0");
    EXPECT_STREQ(colecosession_get_str(s, "palette", "default"), "default") << "a trailing blank belongs to the key";
    EXPECT_STREQ(colecosession_get_str(s, "palette ", "default"), "3");
    // The line splits at its first equals sign, so later ones stay in the value.
    EXPECT_STREQ(colecosession_get_str(s, "url", ""), "http://a/?b=c");
    EXPECT_STREQ(colecosession_get_str(s, "crlf", ""), "value");
    EXPECT_STREQ(colecosession_get_str(s, "# comment", "none"), "none");
    EXPECT_STREQ(colecosession_get_str(s, "long", "none"), "none");
    EXPECT_STREQ(colecosession_get_str(s, "dup", ""), "second");
    EXPECT_STREQ(colecosession_get_str(s, "last", ""), "no final line feed");
    // Loading is not a change, even when lines were ignored or a duplicate key replaced an earlier
    // value.
    EXPECT_EQ(s->settings_dirty, 0);
}

// A missing file is the normal first start: the list stays null and lookups return the caller's
// default.
TEST_F(SettingsTest, MissingFileGivesEmptyStore) {
    settings_init(session.get());
    EXPECT_EQ(session->settings_list, nullptr);
    EXPECT_STREQ(colecosession_get_str(session.get(), "cart_path", "none"), "none");
}

// Empty text counts as absent and gives the default 42, but text without leading digits gives 0.
// Digits are read up to the first other character, so "12abc" is 12.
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
        // Clears the value left by the previous row, so that the absent case starts from a store
        // without the key.
        settings_free_all(session.get());
        if (c.stored != nullptr) colecosession_set_str(session.get(), "n", c.stored);
        EXPECT_EQ(colecosession_get_int(session.get(), "n", 42), c.expected) << (c.stored ? c.stored : "(absent)");
    }
}

// New keys go to the front of the list, so the file shows them in reverse order of setting. A null
// value is stored as empty text, which gives the line "pad_assign=".
TEST_F(SettingsTest, RewritesNewestKeyFirstAndReadsBack) {
    settings_init(session.get());
    ASSERT_EQ(colecosession_set_int(session.get(), "sgm", 1), 0);
    ASSERT_EQ(colecosession_set_str(session.get(), "cart_path", "/games/a b.rom"), 0);
    ASSERT_EQ(colecosession_set_str(session.get(), "pad_assign", nullptr), 0);
    EXPECT_EQ(read_file(settings_path),
              "# Korvane Zu ColecoVision shared settings\npad_assign=\ncart_path=/games/a b.rom\nsgm=1\n");
    // The new text is written under this temporary name, which must be gone after a successful
    // flush.
    EXPECT_FALSE(fs::exists(directory / "settings.ini.tmp"));

    // Changing an existing key keeps its place in the list.
    ASSERT_EQ(colecosession_set_int(session.get(), "sgm", 0), 0);
    EXPECT_EQ(read_file(settings_path),
              "# Korvane Zu ColecoVision shared settings\npad_assign=\ncart_path=/games/a b.rom\nsgm=0\n");

    reload();
    // The defaults here differ from the stored values, so a key lost in the round trip would show.
    // An empty stored string is returned as it is, not replaced by the default.
    EXPECT_EQ(colecosession_get_int(session.get(), "sgm", 1), 0);
    EXPECT_STREQ(colecosession_get_str(session.get(), "cart_path", ""), "/games/a b.rom");
    EXPECT_STREQ(colecosession_get_str(session.get(), "pad_assign", "x"), "");
}

TEST_F(SettingsTest, LineBreaksAreRefusedAndNeverBecomeKeys) {
    // A POSIX file name may hold a line feed; written raw, "cart_path=/a/b\nsgm=0" would reload as two keys.
    settings_init(session.get());
    ASSERT_EQ(colecosession_set_str(session.get(), "cart_path", "/games/old.rom"), 0);
    // This copy of the file shows that a refused set writes nothing, not even a rewrite with other
    // content.
    const std::string before = read_file(settings_path);
    struct refused_case {
        const char* key;
        const char* value;
        const char* reason;
    };
    const refused_case cases[] = {
        {"cart_path", "/a/b\nsgm=0", "Cannot store the setting cart_path: its value contains a line break"},
        {"cart_path", "/a/b\rsgm=0", "Cannot store the setting cart_path: its value contains a line break"},
        {"cart_path", "/a/b\n", "Cannot store the setting cart_path: its value contains a line break"},
        {"sgm\nsmooth", "1", "Cannot store the setting sgm: its name contains a line break"},
    };
    for (const refused_case& c : cases) {
        // Cleared in each round, so the reason checked below must come from this call and not from
        // the previous row.
        session->last_error[0] = '\0';
        EXPECT_EQ(colecosession_set_str(session.get(), c.key, c.value), -1) << c.value;
        // A key with a line break is reported up to the break: "sgm\nsmooth" appears as sgm, which
        // keeps the message on one line.
        EXPECT_STREQ(session->last_error, c.reason);
        EXPECT_STREQ(colecosession_get_str(session.get(), "cart_path", ""), "/games/old.rom");
        EXPECT_EQ(read_file(settings_path), before);
    }
    // Reading the file back proves that no piece of a refused key or value was stored as a setting
    // of its own.
    reload();
    EXPECT_STREQ(colecosession_get_str(session.get(), "cart_path", ""), "/games/old.rom");
    EXPECT_STREQ(colecosession_get_str(session.get(), "sgm", "absent"), "absent");
    EXPECT_STREQ(colecosession_get_str(session.get(), "smooth", "absent"), "absent");
    // Everything else a file name may hold goes through unchanged.
    const char* unusual = "/games/a=b #c\t\\d\xC3\xA9.rom";
    // The value holds an equals sign, a hash, a tab, a backslash and UTF-8 bytes. None of them
    // ends a value or starts a comment once the key has been read.
    ASSERT_EQ(colecosession_set_str(session.get(), "cart_path", unusual), 0);
    reload();
    EXPECT_STREQ(colecosession_get_str(session.get(), "cart_path", ""), unusual);
}

// One thread reads a number while another keeps replacing its text (ThreadSanitizer or AddressSanitizer report a
// read of freed memory when the text is parsed outside the lock; build-tsan runs this under ThreadSanitizer).
TEST_F(SettingsTest, IntegerReadsRaceWithSetsOfTheSameKey) {
    settings_init(session.get());
    // A folder that does not exist: each set's flush fails at once, and the value is still stored.
    std::snprintf(session->settings_path, sizeof session->settings_path, "%s",
                  (directory / "missing" / "settings.ini").c_str());
    // Storing "1" before the thread starts means the reader finds the key from its first read. The
    // -1 reports the failed flush, not a rejected value.
    ASSERT_EQ(colecosession_set_str(session.get(), "palette", "1"), -1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even rounds store a number far beyond the int range and odd rounds store "2", so the
        // text keeps changing in length while the other thread parses it.
        for (int i = 0; i < 20000; ++i)
            colecosession_set_str(session.get(), "palette", (i & 1) != 0 ? "2" : "3000000000000000000000000000000000");
        done.store(true);
    });
    long wrong = 0;
    while (!done.load()) {
        const int value = colecosession_get_int(session.get(), "palette", -1);
        // The permitted results are the initial 1, the 2, and INT_MAX, to which the oversized
        // number is clamped. The default -1 would mean that the key vanished during a replacement.
        // Counting avoids one failure message per bad read.
        wrong += value != 1 && value != 2 && value != INT_MAX;
    }
    // The writer must be finished before TearDown frees the list it works on.
    writer.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(SettingsTest, SettingTheSameValueDoesNotRewrite) {
    settings_init(session.get());
    ASSERT_EQ(colecosession_set_str(session.get(), "smooth", "1"), 0);
    // With the file deleted, an unnecessary rewrite would reveal itself by creating it again.
    fs::remove(settings_path);
    ASSERT_EQ(colecosession_set_str(session.get(), "smooth", "1"), 0);
    EXPECT_FALSE(fs::exists(settings_path));
    EXPECT_EQ(session->settings_dirty, 0);
}

// A set changes memory first and then flushes. When the flush fails, the new value and the dirty
// mark stay in memory while the file keeps its old text, so a later flush can still save the
// change.
TEST_F(SettingsTest, FailedFlushKeepsOldFileAndStaysDirty) {
    const std::string old_text = "# Korvane Zu ColecoVision shared settings\nsgm=1\n";
    write_file(settings_path, old_text);
    settings_init(session.get());
    fs::path temporary = directory / "settings.ini.tmp";

    // The disk fills up while writing: the temporary file is /dev/full, where every write-back fails with ENOSPC.
    fs::create_symlink("/dev/full", temporary);
    // Returns -1 because of the flush, although sgm is already 0 in memory; the last flush below
    // writes that 0.
    EXPECT_EQ(colecosession_set_int(session.get(), "sgm", 0), -1);
    EXPECT_EQ(read_file(settings_path), old_text);
    EXPECT_EQ(session->settings_dirty, 1);
    EXPECT_FALSE(fs::is_symlink(temporary)) << "the failed temporary file is removed";

    // The temporary file cannot be created at all (its name is taken by a directory).
    fs::create_directory(temporary);
    // No new value is set here: the dirty mark left by the first failure makes this call try
    // again.
    EXPECT_EQ(colecosession_settings_flush(session.get()), -1);
    EXPECT_EQ(read_file(settings_path), old_text);
    EXPECT_EQ(session->settings_dirty, 1);

    // Once writing works again the next flush catches up.
    fs::remove(temporary);
    // The directory is out of the way, so the pending sgm=0 reaches the file without being set a
    // second time, and the dirty mark is cleared.
    EXPECT_EQ(colecosession_settings_flush(session.get()), 0);
    EXPECT_EQ(session->settings_dirty, 0);
    EXPECT_EQ(read_file(settings_path), "# Korvane Zu ColecoVision shared settings\nsgm=0\n");
}

}  // namespace
