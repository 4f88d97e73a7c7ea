// The main window's session actions against a scripted session: drops in order, ROM imports and the restart after the
// first BIOS, cartridges, failed imports leaving the machine alone, the BIOS-needed question, Eject, command line.
#include <gtest/gtest.h>

#include "fake_session.h"
#include "frontend/frontend_actions.h"

namespace {

// Calls the frontend's actions with a fake session and fake dialogs, then compares what each of
// them recorded. The session side logs its calls as strings in order, so a test can show both what
// was done and what was left alone, such as a running machine that is not stopped. The dialog side
// logs each box and returns answers that the test sets beforehand. The action functions see only
// the two tables of callbacks, which the fixture fills before each test. Fields such as has_bios,
// last_error and refused_values steer the paths taken.
struct recorded_ui {
    std::vector<std::string> boxes;  // "kind|title|text"
    // Zero declines the offer to import a BIOS.
    int answer_bios_needed = 0;
    // A positive value means that a BIOS was imported, -1 that the dialog was cancelled.
    int bios_dialog_result = -1;
    int bios_dialog_calls = 0;
    int roms_changed_calls = 0;

    frontend_ui_hooks hooks() {
        frontend_ui_hooks h{};
        // The callbacks are plain functions without captures and find this object through the user
        // pointer, so it must stay in place as long as the hooks are used.
        h.user = this;
        // The kind is recorded as its number: in the expected strings 0 is a notice and 1 a
        // warning.
        h.message = [](void* user, frontend_message_kind kind, const char* title, const char* text) {
            static_cast<recorded_ui*>(user)->boxes.push_back(std::to_string(kind) + "|" + title + "|" + text);
        };
        h.ask_bios_needed = [](void* user, const char* text) {
            // The hook receives no title, so a fixed one is recorded to keep the three-part form.
            static_cast<recorded_ui*>(user)->boxes.push_back(std::string("ask|BIOS needed|") + text);
            return static_cast<recorded_ui*>(user)->answer_bios_needed;
        };
        h.import_bios_dialog = [](void* user, int) {
            ++static_cast<recorded_ui*>(user)->bios_dialog_calls;
            return static_cast<recorded_ui*>(user)->bios_dialog_result;
        };
        h.roms_changed = [](void* user) { ++static_cast<recorded_ui*>(user)->roms_changed_calls; };
        return h;
    }
};

class Actions : public ::testing::Test {
protected:
    void SetUp() override {
        ops = fake.ops();
        hooks = ui.hooks();
    }
    fake_session fake;
    recorded_ui ui;
    frontend_session_ops ops{};
    frontend_ui_hooks hooks{};
};

// Each file takes a different path. The first BIOS restarts the session, a cartridge is stored in
// cart_path and restarts it too, and a disk is only copied. Settings are flushed before the stop,
// and "start:-" is a start without a cartridge path of its own.
TEST_F(Actions, DroppedFilesLoadInOrder) {
    fake.rom_paths = {"OS7.rom"};
    fake.has_bios = 0;
    for (const char* path : {"OS7.rom", "game.col", "disk.dsk"})
        frontend_load_media(&ops, &hooks, path);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"rom_import:OS7.rom", "flush", "stop", "start:-",
                                                    "import_media:game.col", "set_str:cart_path=/carts/game.col",
                                                    "flush", "stop", "start:-", "import_media:disk.dsk"}));
    EXPECT_EQ(ui.boxes,
              (std::vector<std::string>{"0|BIOS Imported|OS7.rom: imported",
                                        "0|Imported|Copied to Korvane's SD folder. Mount it from the CONFIG client."}));
    EXPECT_EQ(ui.roms_changed_calls, 1);
}

// The second ROM is refused through rom_results, so it brings a warning and does not count as a
// change: roms_changed is called once for two imports.
TEST_F(Actions, RomImportWithBiosPresentDoesNotRestart) {
    fake.rom_paths = {"other.rom", "junk.rom"};
    fake.rom_results = {{"junk.rom", 0}};
    frontend_load_media(&ops, &hooks, "other.rom");
    frontend_load_media(&ops, &hooks, "junk.rom");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"rom_import:other.rom", "rom_import:junk.rom"}));
    EXPECT_EQ(ui.boxes.back(), "1|Nothing Imported|junk.rom: unknown");
    EXPECT_EQ(ui.roms_changed_calls, 1);
}

// The import is the last call made for each path: cart_path is not set and nothing is stopped.
TEST_F(Actions, FailedImportWarnsAndLeavesTheMachineRunning) {
    fake.failing_media = {"/tmp", "empty.col"};
    frontend_load_media(&ops, &hooks, "/tmp");
    frontend_load_media(&ops, &hooks, "empty.col");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"import_media:/tmp", "import_media:empty.col"}));
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{"1|Import failed|bad /tmp", "1|Import failed|bad empty.col"}));
}

// Here the import itself succeeds, but the session refuses the resulting path, which contains a
// line break, as the value of cart_path. The running session must not be stopped for a cartridge
// that could not be stored.
TEST_F(Actions, RefusedCartridgePathWarnsAndDoesNotRestart) {
    fake.refused_values = {"/carts/a\nb.col"};
    frontend_load_media(&ops, &hooks, "a\nb.col");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"import_media:a\nb.col"}));
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{"1|Import failed|refused /carts/a\nb.col"}));
}

TEST_F(Actions, StartFailureWarnsOrAsksForTheBios) {
    fake.last_error = "Cartridge file unreadable";
    frontend_report_start_failure(&ops, &hooks, "Korvane Zu ColecoVision");
    EXPECT_EQ(ui.boxes.back(), "1|Korvane Zu ColecoVision|Cartridge file unreadable");

    // Missing BIOS, the user declines: nothing else happens.
    fake.last_error = "No ColecoVision BIOS. Use \"Import BIOS...\".";
    // The fake's BIOS state has not been touched yet, so it is the error text that turns the
    // warning into a question. The title passed in is not shown.
    frontend_report_start_failure(&ops, &hooks, "Could not start");
    EXPECT_EQ(ui.boxes.back(), "ask|BIOS needed|No ColecoVision BIOS. Use \"Import BIOS...\".");
    EXPECT_EQ(ui.bios_dialog_calls, 0);

    // The user imports one: the machine had no BIOS, so the session restarts.
    fake.has_bios = 0;
    ui.answer_bios_needed = 1;
    ui.bios_dialog_result = 1;
    fake.calls.clear();
    frontend_report_start_failure(&ops, &hooks, "Could not start");
    EXPECT_EQ(ui.bios_dialog_calls, 1);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"flush", "stop", "start:-"}));

    // A cancelled dialog (-1) changes nothing.
    ui.bios_dialog_result = -1;
    fake.calls.clear();
    frontend_import_bios(&ops, &hooks, 1);
    EXPECT_TRUE(fake.calls.empty());
}

// The empty path is stored and flushed before the reset, and the session is neither stopped nor
// started again.
TEST_F(Actions, EjectEmptiesTheCartridgeAndGoesBackToConfig) {
    fake.strs["cart_path"] = "/carts/game.col";
    frontend_eject(&ops);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"set_str:cart_path=", "flush", "reset_to_config"}));
}

// No session runs yet at this point, so the import is followed by a plain start, without the flush
// and stop that a dropped BIOS causes.
TEST_F(Actions, CommandLineRomImportsThenStartsConfiguredCartridge) {
    fake.rom_paths = {"/x/OS7.rom"};
    EXPECT_EQ(frontend_start_from_command_line(&ops, &hooks, {FRONTEND_COMMAND_LINE_IMPORT_ROM, "/x/OS7.rom"}), 0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"rom_import:/x/OS7.rom", "start:-"}));

    fake.calls.clear();
    EXPECT_EQ(frontend_start_from_command_line(&ops, &hooks, {FRONTEND_COMMAND_LINE_CARTRIDGE, "/g/a.col"}), 0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"start:/g/a.col"})) << "cart_path is not written";

    // A failed start is both returned as -1 and shown to the user in a box.
    fake.start_result = -1;
    fake.last_error = "boom";
    EXPECT_EQ(frontend_start_from_command_line(&ops, &hooks, {FRONTEND_COMMAND_LINE_NONE, ""}), -1);
    EXPECT_EQ(ui.boxes.back(), "1|Korvane Zu ColecoVision|boom");
}

}  // namespace
