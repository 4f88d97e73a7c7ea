// The main window's session actions as plain functions: starting from the command line, restarting, reporting a
// failed start (with the BIOS-needed question), loading dropped or opened media, importing BIOS/ROM files, Eject.
//
// They talk to the session through frontend_session_ops and to the user through frontend_ui_hooks (message boxes and
// the BIOS file dialog), so the tests drive every branch with a scripted session and recorded boxes; the main window
// fills the hooks with QMessageBox and QFileDialog.
//
// Restarts happen only here, on the UI thread: flush the settings, stop, start with the default options.
#pragma once

#include <string>
#include <vector>

#include "frontend/frontend_logic.h"
#include "frontend/session_ops.h"

enum frontend_message_kind : int {
    FRONTEND_MESSAGE_INFORMATION = 0,
    FRONTEND_MESSAGE_WARNING,
    FRONTEND_MESSAGE_ERROR,
};

struct frontend_ui_hooks {
    void* user;
    void (*message)(void* user, frontend_message_kind kind, const char* title, const char* text);
    // The BIOS-needed dialog with the error text; → 1 when the user chose "Import BIOS...".
    int (*ask_bios_needed)(void* user, const char* error_text);
    // The BIOS import dialog (file or folder chooser, import and report); → count imported, or -1 when cancelled.
    int (*import_bios_dialog)(void* user, int is_from_folder);
    // The preferences window's BIOS status needs a refresh (no-op while that window does not exist).
    void (*roms_changed)(void* user);
};

// Imports each path in order through the ROM store and shows one report box (nothing when no message came back).
// → the number imported.
int frontend_import_roms(const frontend_session_ops* ops, const frontend_ui_hooks* ui,
                         const std::vector<std::string>& paths);
// Shows the session's last error under title: a warning, or the BIOS-needed dialog when the error names the missing
// BIOS (Yes/"Import BIOS..." runs the BIOS import).
void frontend_report_start_failure(const frontend_session_ops* ops, const frontend_ui_hooks* ui, const char* title);
// Flush, stop, start with the default options; a failure is reported under "Could not start". → 0 or -1.
int frontend_restart(const frontend_session_ops* ops, const frontend_ui_hooks* ui);
// The BIOS import dialog; restarts the session when there was no BIOS before and something was imported.
void frontend_import_bios(const frontend_session_ops* ops, const frontend_ui_hooks* ui, int is_from_folder);
// Files the media import must not be handed, checked before it: a pipe, socket or device (opening a pipe with no
// writer blocks the UI thread for good, a device may never end), and a cartridge of 0 bytes or over the largest the
// session loads (it would be copied, saved as "cart_path" and then fail to start, leaving the machine stopped).
// → 1 with the refusal text, 0 when the import may go ahead (a missing path or a folder included: the import itself
// reports those without harm).
int frontend_media_refusal(const char* path, int is_cartridge, std::string* text);
// A file from the Open dialog, the command line or a drop: BIOS/ROM files go to the ROM store, everything else to
// the media import; a cartridge becomes "cart_path" and runs at once, a disk image lands in the SD folder. A refused
// file (frontend_media_refusal) or a failed import shows "Import failed" and leaves the running machine alone.
//
// In two halves, because recognising and copying a file can take a while (an archive is opened, a BIOS set may hold
// archives within archives): frontend_media_work decides what the file is, once, and does the file work; it touches
// no window and may run on a worker thread. frontend_media_finish shows the outcome and restarts the machine when
// that is due, on the UI thread. frontend_load_media does both in turn.
struct frontend_media_job {
    std::string path;
    int kind = FRONTEND_MEDIA_OTHER;
    int had_bios = 1;        // a BIOS was available before a BIOS import (the first one restarts the machine)
    int result = 0;          // rom_import's count for a BIOS, else the import's 0 / -1
    bool is_refused = false;  // frontend_media_refusal stopped it before the import
    std::string message;      // the ROM store's text, the refusal or the import's error
    std::string destination;
};
frontend_media_job frontend_media_work(const frontend_session_ops* ops, const char* path);
void frontend_media_finish(const frontend_session_ops* ops, const frontend_ui_hooks* ui, const frontend_media_job& job);
void frontend_load_media(const frontend_session_ops* ops, const frontend_ui_hooks* ui, const char* path);
// "cart_path" emptied and saved, then a power cycle into the CONFIG client.
void frontend_eject(const frontend_session_ops* ops);
// The first start: imports a ROM named on the command line, or runs a named cartridge for this start only.
// → 0, or -1 after reporting the failure under the program's name.
int frontend_start_from_command_line(const frontend_session_ops* ops, const frontend_ui_hooks* ui,
                                     const frontend_command_line& command_line);
