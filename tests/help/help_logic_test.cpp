// The help window's widget-free logic: the eight context registrations, what each key means to the help, the search
// box's text as the search takes it, and the texts of result rows.
#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "frontend/frontend_logic.h"
#include "frontend/help_logic.h"

namespace {

// Windows are known to the table by pointer; a registration returns 0 when it takes effect and -1
// when it is refused. One table goes through its whole life here, so the steps depend on each
// other: fill it, overflow it, update an entry, free one, reuse it.
TEST(HelpContexts, RegisterUpdateAndReuseSlotsOfClosedWindows) {
    frontend_help_contexts table;
    std::vector<std::unique_ptr<QObject>> windows;
    // Nine windows for eight entries. The one at index 8 stays alive throughout, so its refusal
    // and its later acceptance concern the same pointer.
    for (int i = 0; i < 9; ++i)
        windows.push_back(std::make_unique<QObject>());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(frontend_help_context_set(&table, windows[static_cast<size_t>(i)].get(), "prefs/Input", true), 0);
    // A ninth live window gets no context; its Help opens "main".
    EXPECT_EQ(frontend_help_context_set(&table, windows[8].get(), "korvlog", true), -1);
    // An unregistered window has no entry, yet asking for its name still gives usable text. A
    // caller that reads the entry itself must expect null.
    EXPECT_EQ(frontend_help_context_of(&table, windows[8].get()), nullptr);
    EXPECT_STREQ(frontend_help_context_name(&table, windows[8].get()), "main");
    // Registering again updates in place, even with the table full.
    EXPECT_EQ(frontend_help_context_set(&table, windows[3].get(), "prefs/ROMs", false), 0);
    // The update replaces both the name and the F1 flag, which was true when the table was filled.
    EXPECT_STREQ(frontend_help_context_name(&table, windows[3].get()), "prefs/ROMs");
    EXPECT_FALSE(frontend_help_context_of(&table, windows[3].get())->is_f1);
    // A window that is gone frees its entry for the next one.
    windows[5].reset();
    // Destroying the QObject above is the whole unregistration: no remove call is made, so the
    // table has to notice by itself that the window is gone. Seven of the first eight are left,
    // and this one becomes the eighth.
    EXPECT_EQ(frontend_help_context_set(&table, windows[8].get(), nullptr, true), 0);
    EXPECT_STREQ(frontend_help_context_name(&table, windows[8].get()), "main") << "no name means main";
    // A null window gets -1, the same answer as a full table.
    EXPECT_EQ(frontend_help_context_set(&table, nullptr, "x", true), -1);
}

// The 52-byte name is too long, and the limit falls between the two bytes of é. Keeping byte 46
// alone would leave broken UTF-8, so the whole letter goes and 46 bytes remain. Cutting is not a
// failure: the registration still returns 0.
TEST(HelpContexts, LongNamesAreCutAtACharacterBoundary) {
    frontend_help_contexts table;
    QObject window;
    const std::string name = std::string(46, 'a') + "é" + "tail";  // é spans bytes 46-47
    ASSERT_EQ(frontend_help_context_set(&table, &window, name.c_str(), false), 0);
    EXPECT_EQ(std::string(frontend_help_context_name(&table, &window)), std::string(46, 'a'));
}

TEST(HelpKeys, EveryRuleInOrder) {
    // The modifiers are given as letters: c for Ctrl, s for Shift, a for Alt, so "cs" is
    // Ctrl+Shift. The braces below fill the struct by position, so reordering its members would
    // silently swap flags here.
    auto key = [](int qt_key, const char* modifiers, bool in_help, bool f1_window, frontend_help_focus focus,
                  bool repeat = false) {
        const std::string m = modifiers;
        return frontend_help_key{qt_key,
                                 m.find('c') != std::string::npos,
                                 m.find('s') != std::string::npos,
                                 m.find('a') != std::string::npos,
                                 repeat,
                                 in_help,
                                 f1_window,
                                 focus};
    };
    constexpr auto OTHER = FRONTEND_HELP_FOCUS_OTHER;
    constexpr auto SEARCH = FRONTEND_HELP_FOCUS_SEARCH;
    constexpr auto LIST = FRONTEND_HELP_FOCUS_LIST;
    // Neighbouring rows mostly differ in one condition, to pin down what decides. A held key
    // repeats, and the repeat is swallowed, so the help opens once but the window beneath does not
    // see the key either. One extra modifier leaves a chord untaken. Backtab carries Shift because
    // Qt reports Shift+Tab that way.
    struct row {
        const char* name;
        frontend_help_key key;
        frontend_help_key_action action;
    } rows[] = {
        {"Ctrl+Shift+H elsewhere", key(Qt::Key_H, "cs", false, false, OTHER), FRONTEND_HELP_KEY_OPEN_FOR_WINDOW},
        {"Ctrl+Shift+H repeat", key(Qt::Key_H, "cs", false, false, OTHER, true), FRONTEND_HELP_KEY_SWALLOW},
        {"Ctrl+Shift+H in help", key(Qt::Key_H, "cs", true, false, LIST), FRONTEND_HELP_KEY_FOCUS_SEARCH},
        {"Ctrl+Alt+Shift+H", key(Qt::Key_H, "csa", false, false, OTHER), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Ctrl+H", key(Qt::Key_H, "c", false, false, OTHER), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"F1 in an F1 window", key(Qt::Key_F1, "", false, true, OTHER), FRONTEND_HELP_KEY_OPEN_FOR_WINDOW},
        {"F1 repeat", key(Qt::Key_F1, "", false, true, OTHER, true), FRONTEND_HELP_KEY_SWALLOW},
        {"F1 in the main window", key(Qt::Key_F1, "", false, false, OTHER), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Shift+F1", key(Qt::Key_F1, "s", false, true, OTHER), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Ctrl+F in help", key(Qt::Key_F, "c", true, false, LIST), FRONTEND_HELP_KEY_FOCUS_SEARCH},
        {"Ctrl+Shift+F in help", key(Qt::Key_F, "cs", true, false, LIST), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Ctrl+F elsewhere", key(Qt::Key_F, "c", false, false, OTHER), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Tab", key(Qt::Key_Tab, "", true, false, LIST), FRONTEND_HELP_KEY_FOCUS_NEXT},
        {"Backtab", key(Qt::Key_Backtab, "s", true, false, LIST), FRONTEND_HELP_KEY_FOCUS_PREVIOUS},
        {"Ctrl+Tab", key(Qt::Key_Tab, "c", true, false, LIST), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Tab elsewhere", key(Qt::Key_Tab, "", false, false, OTHER), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Escape in search", key(Qt::Key_Escape, "", true, false, SEARCH), FRONTEND_HELP_KEY_CLEAR_SEARCH},
        {"Escape in the list", key(Qt::Key_Escape, "", true, false, LIST), FRONTEND_HELP_KEY_NOT_TAKEN},
        {"Down in search", key(Qt::Key_Down, "", true, false, SEARCH), FRONTEND_HELP_KEY_INTO_LIST},
        {"Return in search", key(Qt::Key_Return, "", true, false, SEARCH), FRONTEND_HELP_KEY_SHOW_FIRST_RESULT},
        {"Enter in search", key(Qt::Key_Enter, "", true, false, SEARCH), FRONTEND_HELP_KEY_SHOW_FIRST_RESULT},
        {"a letter in search", key(Qt::Key_A, "", true, false, SEARCH), FRONTEND_HELP_KEY_NOT_TAKEN},
    };
    // EXPECT rather than ASSERT, so one wrong rule does not hide the rows after it; the name tells
    // which one failed.
    for (const row& each : rows)
        EXPECT_EQ(frontend_help_key_decide(each.key), each.action) << each.name;
}

TEST(HelpSearchText, TrimmedAndCut) {
    // Spaces inside the text would matter to the search as word separators; here both ends lose
    // theirs.
    EXPECT_EQ(frontend_help_search_text("  gamepad  "), "gamepad");
    EXPECT_EQ(frontend_help_search_text("   "), "");
    EXPECT_EQ(frontend_help_search_text("\tkeys"), "\tkeys") << "only spaces are trimmed";
    // The same cut rule as for context names: é straddles the limit, so 254 bytes stay and neither
    // half of the letter does.
    const std::string long_text = std::string(254, 'x') + "é" + "yy";  // é at bytes 254-255
    EXPECT_EQ(frontend_help_search_text(long_text), std::string(254, 'x'));
}

TEST(HelpResultRows, TitleForTheOpeningSectionElseHeadingAndTitle) {
    int topic = 0, block = 0;
    // ASSERT, because the rows below are built from the topic and block found here.
    ASSERT_EQ(colecohelp_find("gamepads", &topic, &block), 0);
    // A section under a heading shows the heading first, then its topic's title. The score of 25
    // leaves no trace in the text.
    EXPECT_EQ(frontend_help_result_row({topic, block, 25}), "Gamepads · Controllers and keys");
    // Block -1 is the opening section, which has no heading of its own, so the title stands alone.
    EXPECT_EQ(frontend_help_result_row({topic, -1, 25}), "Controllers and keys");
    // There are 13 topics, 0 to 12, so 13 is one past the end: the answer is an empty text, not a
    // failure.
    EXPECT_EQ(frontend_help_result_row({13, -1, 1}), "");
}

}  // namespace

namespace {

TEST(ProgramCommandLine, ALoneHelpOptionPrintsTheUsage) {
    const char* help[] = {"korvane-zu-coleco", "--help"};
    // The count includes the program's own name, so 2 means exactly one word after it.
    EXPECT_EQ(frontend_parse_command_line(2, help, nullptr).kind, FRONTEND_COMMAND_LINE_HELP);
    // With more words it is a path, as the one command-line string would be ("--help me.rom").
    const char* path[] = {"korvane-zu-coleco", "--help", "me.rom"};
    // The words after the program name are joined with one space into a single path. This lets a
    // path containing spaces arrive unquoted, and it is why --help counts as an option only when
    // alone.
    const frontend_command_line line = frontend_parse_command_line(3, path, nullptr);
    EXPECT_EQ(line.kind, FRONTEND_COMMAND_LINE_CARTRIDGE);
    EXPECT_EQ(line.path, "--help me.rom");
    EXPECT_NE(std::string(frontend_usage_text()).find("--help"), std::string::npos);
}

}  // namespace
