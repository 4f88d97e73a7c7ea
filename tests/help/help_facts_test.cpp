// Every fact the help states is checked against the program: key names against the input library's names, the
// default key and gamepad tables against the real default bindings, menu and button texts against the menu table and
// the window sources, setting keys, file names, environment variables and options against the program's sources,
// and both --help texts against the topics. A renamed menu item, a changed default key or a dropped variable fails
// here until the help says the same.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/debugger_logic.h"
#include "frontend/frontend_logic.h"
#include "help/help.h"
#include "input/bindings.h"
#include "session/session.h"
#include "tools/headless/headless_options.h"

namespace {

namespace fs = std::filesystem;

// The program's own sources: everything that builds the program and its tools, without the help itself, the tests and
// the documents (which could repeat a mistake).
const std::string& program_sources() {
    static const std::string corpus = [] {
        std::string text;
        const fs::path root = KZ_SOURCE_DIR;
        for (const char* folder :
             {"core", "adapter", "session", "input", "frontend", "runtime", "tools", "guest", "dos"}) {
            for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
                if (!entry.is_regular_file()) continue;
                const std::string extension = entry.path().extension().string();
                if (extension != ".cpp" && extension != ".h" && extension != ".c" && extension != ".s" &&
                    extension != ".sh" && entry.path().filename() != "CMakeLists.txt") {
                    continue;
                }
                std::ifstream file(entry.path(), std::ios::binary);
                text += std::string(std::istreambuf_iterator<char>(file), {});
                text += '\n';
            }
        }
        return text;
    }();
    return corpus;
}

bool sources_have(const std::string& text) {
    return program_sources().find(text) != std::string::npos;
}

// A literal of the sources as written ("Pause") or as a menu item with its mnemonic ("&Pause", "State Sl&ot").
bool sources_have_literal(const std::string& text) {
    if (sources_have('"' + text + '"')) return true;
    for (size_t at = 0; at < text.size(); ++at) {
        if (sources_have('"' + text.substr(0, at) + '&' + text.substr(at) + '"')) return true;
    }
    return false;
}

struct span_ref {
    const colecohelp_topic* topic;
    const colecohelp_block* block;
    const colecohelp_span* span;
};

std::vector<span_ref> spans_of_kind(uint32_t kind) {
    std::vector<span_ref> found;
    for (int t = 0; t < colecohelp_topic_count(); ++t) {
        const colecohelp_topic* topic = colecohelp_topic_at(t);
        for (int b = 0; b < topic->block_count; ++b) {
            for (int s = 0; s < topic->blocks[b].span_count; ++s) {
                if (topic->blocks[b].spans[s].kind == kind)
                    found.push_back({topic, &topic->blocks[b], &topic->blocks[b].spans[s]});
            }
        }
    }
    return found;
}

std::string all_plain_text() {
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (int t = 0; t < colecohelp_topic_count(); ++t) {
        colecohelp_plain_text(COLECOHELP_PLATFORMS_ALL, t, -1, buffer.data(), buffer.size());
        text += buffer.data();
    }
    return text;
}

std::string section_plain_text(const char* anchor) {
    int topic = 0, block = 0;
    EXPECT_EQ(colecohelp_find(anchor, &topic, &block), 0) << anchor;
    std::vector<char> buffer(1 << 16);
    colecohelp_plain_text(COLECOHELP_PLATFORMS_ALL, topic, block, buffer.data(), buffer.size());
    return buffer.data();
}

// Every name the program gives a key: the binding names of all keysyms it knows, and the gamepad buttons.
const std::set<std::string>& key_names() {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        char name[64];
        auto add = [&](uint32_t keysym) {
            colecosession_keysym_name(keysym, name, sizeof name);
            if (std::strncmp(name, "Key 0x", 6) != 0 && std::strncmp(name, "HID 0x", 6) != 0) all.insert(name);
        };
        for (uint32_t keysym = 0x20; keysym < 0x7F; ++keysym)
            add(keysym);
        for (uint32_t keysym = 0xFF00; keysym <= 0xFFFF; ++keysym)
            add(keysym);
        for (uint32_t usage = 1; usage <= 231; ++usage)
            add(0x10000 + usage);
        for (int button = 0; coleco_pad_button_name(button) && coleco_pad_button_name(button)[0]; ++button)
            all.insert(coleco_pad_button_name(button));
        return all;
    }();
    return names;
}

bool is_key_chord(const std::string& text) {
    if (key_names().count(text)) return true;
    static const std::set<std::string> modifiers = {"Ctrl", "Shift", "Alt"};
    size_t start = 0;
    std::vector<std::string> parts;
    while (true) {
        const size_t plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    if (parts.size() < 2) return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!modifiers.count(parts[i])) return false;
    }
    return key_names().count(parts.back()) || modifiers.count(parts.back());
}

TEST(HelpFacts, EveryKeyIsOneTheProgramNames) {
    const auto spans = spans_of_kind(COLECOHELP_KEY);
    ASSERT_GT(spans.size(), 20u);
    for (const span_ref& ref : spans) {
        const std::string text = ref.span->text;
        EXPECT_TRUE(is_key_chord(text) || text == "Alt") << ref.topic->id << ": key " << text;
    }
}

std::string menu_text(const char* text) {
    std::string shown;
    for (const char* c = text; *c && *c != '\t'; ++c) {
        if (*c != '&') shown += *c;
    }
    return shown;
}

TEST(HelpFacts, EveryMenuItemAndButtonExists) {
    std::set<std::string> menus;
    for (const frontend_menu_item& item : FRONTEND_MENU_TABLE) {
        menus.insert(menu_text(item.menu));
        if (item.text) menus.insert(menu_text(item.text));
    }
    for (const span_ref& ref : spans_of_kind(COLECOHELP_STRONG)) {
        const std::string text = ref.span->text;
        // Not a menu item: a button or a window title, written as a literal in the window sources.
        EXPECT_TRUE(menus.count(text) || sources_have_literal(text)) << ref.topic->id << ": " << text;
    }
}

// The help says which windows are not there yet ("greyed" in the menu); that must be exactly the menu items the menu
// table still shows disabled. When a window lands, this fails until its topic describes it.
TEST(HelpFacts, TheGreyedMenuItemsAreTheOnesTheMenuDisables) {
    std::set<std::string> disabled;
    for (const frontend_menu_item& item : FRONTEND_MENU_TABLE) {
        if (item.text && !item.has_window) disabled.insert(menu_text(item.text));
    }
    std::set<std::string> said_greyed;
    const colecohelp_topic* window_topic = colecohelp_topic_at(1);
    for (int b = 0; b < window_topic->block_count; ++b) {
        const colecohelp_block& block = window_topic->blocks[b];
        bool is_greyed_sentence = false;
        for (int s = 0; s < block.span_count; ++s)
            is_greyed_sentence |= std::strstr(block.spans[s].text, "greyed") != nullptr;
        if (!is_greyed_sentence) continue;
        for (int s = 0; s < block.span_count; ++s) {
            if (block.spans[s].kind == COLECOHELP_STRONG) said_greyed.insert(block.spans[s].text);
        }
    }
    EXPECT_EQ(said_greyed, disabled) << "update \"The window\" and the topic of each window that changed";
}

// The names of the default key table, row by row, are the bindings' own defaults.
TEST(HelpFacts, DefaultKeysAndButtonsAreTheBindingsDefaults) {
    const fs::path folder = fs::temp_directory_path() / ("kz_help_facts_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string config = (folder / "config").string(), data = (folder / "data").string();
    const colecosession_overrides overrides{config.c_str(), data.c_str(), nullptr};
    colecosession* session = colecosession_new(&overrides);
    ASSERT_NE(session, nullptr);
    auto key_of = [&](int target) {
        char name[64] = "(none)";
        const uint32_t key = static_cast<uint32_t>(colecosession_binding_get(session, target) & 0xFFFFFFFFu);
        if (key) colecosession_keysym_name(key, name, sizeof name);
        return std::string(name);
    };
    auto button_of = [&](int target) {
        const int32_t button = static_cast<int32_t>(colecosession_binding_get(session, target) >> 32);
        return button < 0 ? std::string("(none)") : std::string(coleco_pad_button_name(button));
    };
    const std::string keys = section_plain_text("default-keys");
    const std::string pads = section_plain_text("gamepads");
    // Targets: 0-9 keypad, 10 *, 11 #, 12-15 up, down, left, right, 16 left fire, 17 right fire; 18 on controller 2.
    auto row = [&](const std::string& control, const std::string& first, const std::string& second) {
        const std::string line = control + " | " + first + " | " + second + "\n";
        EXPECT_NE(keys.find(line), std::string::npos) << "expected the row: " << line;
    };
    auto joystick = [&](int base) {
        return key_of(base + 12) + ", " + key_of(base + 13) + ", " + key_of(base + 14) + ", " + key_of(base + 15);
    };
    row("Joystick", joystick(0), joystick(18));
    row("Left fire", key_of(16), key_of(34));
    row("Right fire", key_of(17), key_of(35));
    row("Keypad 0-9", key_of(0) + " to " + key_of(9), key_of(18) == "(none)" ? "(none)" : key_of(18));
    row("Keypad *", key_of(10), key_of(28));
    row("Keypad #", key_of(11), key_of(29));
    EXPECT_NE(keys.find(key_of(36) + " | Reset Console\n"), std::string::npos);
    EXPECT_NE(keys.find(key_of(37) + " | Reset to CONFIG\n"), std::string::npos);
    for (int digit = 1; digit <= 8; ++digit)
        EXPECT_EQ(key_of(digit), std::to_string(digit)) << "the row 0-9 stands for each digit";
    // The players' keys: one row each, its default key and the action's name.
    const std::string players = section_plain_text("players-keys");
    for (int target = COLECO_PLAYER_TARGET_FIRST; target < COLECO_TARGET_COUNT; ++target) {
        const std::string line = key_of(target) + " | " + coleco_target_name(target);
        EXPECT_NE(players.find(line), std::string::npos) << "expected the row: " << line;
    }

    auto pad_row = [&](const std::string& control, const std::string& buttons) {
        EXPECT_NE(pads.find(control + " | " + buttons), std::string::npos) << control << " | " << buttons;
    };
    pad_row("Joystick", button_of(12) + ", " + button_of(13) + ", " + button_of(14) + ", " + button_of(15));
    pad_row("Left fire", button_of(16));
    pad_row("Right fire", button_of(17));
    pad_row("Keypad 1, 2", button_of(1) + ", " + button_of(2));
    pad_row("Keypad *, #", button_of(10) + ", " + button_of(11));
    EXPECT_EQ(button_of(19), button_of(1)) << "controller 2's pad buttons are controller 1's";
    colecosession_free(session);
    fs::remove_all(folder);
}

// NAME_LIKE_THIS (a letter first, at least one inner underscore), or one of the two Windows folder variables.
// (Plain scanning rather than std::regex: g++ 12 warns inside <regex> in the sanitizer build.)
bool is_environment_variable(const std::string& text) {
    if (text == "APPDATA" || text == "LOCALAPPDATA") return true;
    if (text.size() < 3 || text[0] < 'A' || text[0] > 'Z' || text.back() == '_') return false;
    bool has_underscore = false;
    for (char c : text) {
        if (c == '_') {
            has_underscore = true;
        } else if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return has_underscore;
}

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The words of a text made of letters, digits, "_" and "-".
std::vector<std::string> words_in(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (is_name_character(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// A path's parts: "$NAME" and "%NAME%" are variables; "~", ".", ".." and empty parts need no check.
std::vector<std::string> path_parts(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != "~" && part != "." && part != "..") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

void expect_variable_exists(const std::string& name, const char* where) {
    EXPECT_TRUE(sources_have_literal(name)) << where << ": variable " << name << " is read nowhere";
}

TEST(HelpFacts, EveryFileSettingVariableAndOptionExists) {
    const auto spans = spans_of_kind(COLECOHELP_CODE);
    ASSERT_GT(spans.size(), 50u);
    for (const span_ref& ref : spans) {
        const std::string text = ref.span->text;
        if (is_environment_variable(text)) {
            expect_variable_exists(text, ref.topic->id);
        } else if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos) {
            for (const std::string& part : path_parts(text)) {
                if (part[0] == '$') {
                    expect_variable_exists(part.substr(1), ref.topic->id);
                } else if (part.size() > 2 && part.front() == '%' && part.back() == '%') {
                    expect_variable_exists(part.substr(1, part.size() - 2), ref.topic->id);
                } else {
                    EXPECT_TRUE(sources_have(part)) << ref.topic->id << ": " << part << " of " << text;
                }
            }
        } else {
            const bool is_extension = text.size() > 1 && text[0] == '.';
            EXPECT_TRUE(is_extension ? sources_have_literal(text.substr(1)) : sources_have(text))
                << ref.topic->id << ": " << text;
        }
    }
}

TEST(HelpFacts, SettingKeysAreTheOnesTheProgramReads) {
    // Every key in the preferences tables is read by the program with that exact name.
    int count = 0;
    for (const span_ref& ref : spans_of_kind(COLECOHELP_CODE)) {
        if (std::strcmp(ref.topic->id, "preferences") != 0 || ref.block->kind != COLECOHELP_TABLE_ROW) continue;
        if (ref.span != &ref.block->spans[0]) continue;
        const std::string key = ref.span->text;
        EXPECT_TRUE(sources_have_literal(key)) << key;
        ++count;
    }
    EXPECT_GE(count, 12);
}

// The Debugger topic's table of variables names exactly the variables the debugger window reads, long and short.
TEST(HelpFacts, TheDebuggerWindowsVariablesAreTheOnesItReads) {
    std::set<std::string> read;
    for (const char* const* name = DBGWIN_ENVIRONMENT_VARIABLES; *name; ++name)
        read.insert(*name);
    std::set<std::string> documented;
    for (const span_ref& ref : spans_of_kind(COLECOHELP_CODE)) {
        if (std::strcmp(ref.topic->id, "debugger") != 0 || ref.block->kind != COLECOHELP_TABLE_ROW) continue;
        if (std::strncmp(ref.span->text, "COLECO_", 7) == 0) documented.insert(ref.span->text);
    }
    EXPECT_EQ(documented, read);
    EXPECT_GE(read.size(), 11u);
}

// Every "--name" in the text.
std::set<std::string> options_in(const std::string& text) {
    std::set<std::string> options;
    for (const std::string& word : words_in(text)) {
        if (word.size() > 2 && word.compare(0, 2, "--") == 0 && word[2] >= 'a' && word[2] <= 'z') options.insert(word);
    }
    return options;
}

TEST(HelpFacts, TheHeadlessRunnersHelpAndTheTopicAgree) {
    const std::set<std::string> usage = options_in(headless_usage_text());
    const std::set<std::string> topic = options_in(section_plain_text("headless-runner"));
    ASSERT_GT(usage.size(), 10u);
    EXPECT_EQ(usage, topic);
}

TEST(HelpFacts, TheProgramsHelpAndTheTopicsAgree) {
    const std::string usage = frontend_usage_text();
    const std::string help = all_plain_text();
    for (const std::string& option : options_in(usage))
        EXPECT_NE(section_plain_text("command-line").find(option), std::string::npos) << option;
    int variables = 0;
    for (const std::string& word : words_in(usage)) {
        if (!is_environment_variable(word)) continue;
        EXPECT_NE(help.find(word), std::string::npos) << "the help never mentions " << word;
        ++variables;
    }
    EXPECT_GE(variables, 5);
    EXPECT_NE(usage.find("Ctrl+Shift+H"), std::string::npos) << "the usage points to the help";
}

}  // namespace
