// The main window's session actions (see frontend_actions.h).
#include "frontend/frontend_actions.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "session/session.h"  // COLECOSESSION_MAX_CART_BYTES only: the limit the session's start applies

namespace {

// Both sizes are for buffers that session callbacks fill; each caller zeroes its buffer first and
// writes a terminator into the last byte afterwards, so the text can be read as a C string even if
// the callback wrote nothing or used every byte.
constexpr int ROM_IMPORT_MESSAGE_BYTES = 1024;
constexpr int MEDIA_DESTINATION_BYTES = 1024;

// A path with no slash is returned whole, and one that ends in a slash gives an empty name. Only
// the file's own name goes into the refusal texts.
std::string base_name_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A null error becomes an empty string, and longer text is cut to one byte less than
// FRONTEND_ERROR_COPY_BYTES, the size that leaves room for a terminator. The result is a separate
// string, so it does not depend on the session's pointer once this returns.
std::string copy_last_error(const frontend_session_ops* ops) {
    const char* error = ops->last_error(ops->session);
    std::string text = error ? error : "";
    if (text.size() > FRONTEND_ERROR_COPY_BYTES - 1) text.resize(FRONTEND_ERROR_COPY_BYTES - 1);
    return text;
}

// One successful import is enough to make the box informational, even when other files in the same
// report failed. Empty text shows no box at all.
void show_import_report(const frontend_ui_hooks* ui, const frontend_import_report& report) {
    if (!report.text.empty()) {
        ui->message(ui->user, report.imported_count > 0 ? FRONTEND_MESSAGE_INFORMATION : FRONTEND_MESSAGE_WARNING,
                    frontend_import_report_title(&report), report.text.c_str());
    }
}

}  // namespace

int frontend_import_roms(const frontend_session_ops* ops, const frontend_ui_hooks* ui,
                         const std::vector<std::string>& paths) {
    frontend_import_report report{};
    for (const std::string& path : paths) {
        // The buffer is created anew for each path, so text from one import cannot turn up under
        // the next one when a callback leaves its buffer untouched.
        char message[ROM_IMPORT_MESSAGE_BYTES] = {};
        const int result = ops->rom_import(ops->session, path.c_str(), message, sizeof message);
        message[sizeof message - 1] = '\0';
        frontend_import_report_add(&report, result, message);
    }
    show_import_report(ui, report);
    return report.imported_count;
}

// This can call itself indirectly: the BIOS import may restart the session, and a failed restart
// comes back here. The chain ends when the user declines or cancels, nothing is imported, a BIOS
// was already available before the dialog, or the start succeeds.
void frontend_report_start_failure(const frontend_session_ops* ops, const frontend_ui_hooks* ui, const char* title) {
    const std::string error = copy_last_error(ops);
    if (!frontend_error_needs_bios(error.c_str())) {
        ui->message(ui->user, FRONTEND_MESSAGE_WARNING, title, error.c_str());
        return;
    }
    if (ui->ask_bios_needed(ui->user, error.c_str())) frontend_import_bios(ops, ui, 0);
}

// The return value describes this start attempt only. It is still -1 when the failure report led
// to a BIOS import whose own restart then succeeded.
int frontend_restart(const frontend_session_ops* ops, const frontend_ui_hooks* ui) {
    ops->settings_flush(ops->session);
    ops->stop(ops->session);
    if (ops->start(ops->session, nullptr) == 0) return 0;
    frontend_report_start_failure(ops, ui, FRONTEND_TEXT_RESTART_FAILED_TITLE);
    return -1;
}

void frontend_import_bios(const frontend_session_ops* ops, const frontend_ui_hooks* ui, int is_from_folder) {
    // Read before the dialog runs, because the dialog does the importing and the answer afterwards
    // could no longer tell whether this was the first BIOS.
    const int had_bios = ops->bios_available(ops->session);
    if (ui->import_bios_dialog(ui->user, is_from_folder) <= 0) return;
    if (!had_bios) frontend_restart(ops, ui);
    ui->roms_changed(ui->user);
}

int frontend_media_refusal(const char* path, int is_cartridge, std::string* text) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by what it points to. On this path the
    // caller's text is left untouched.
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode)) return 0;
    char buffer[FRONTEND_ERROR_COPY_BYTES];
    const std::string base = base_name_of(path);
    // The file type is tested before the size, since st_size says nothing useful about a pipe or
    // device. The size limits bind cartridges only: one of exactly COLECOSESSION_MAX_CART_BYTES
    // passes and one byte more is refused, while an empty file of another kind goes through.
    if (!S_ISREG(info.st_mode)) {
        std::snprintf(buffer, sizeof buffer, FRONTEND_TEXT_NOT_A_FILE, base.c_str());
    } else if (is_cartridge && info.st_size == 0) {
        std::snprintf(buffer, sizeof buffer, FRONTEND_TEXT_EMPTY_CARTRIDGE, base.c_str());
    } else if (is_cartridge && info.st_size > COLECOSESSION_MAX_CART_BYTES) {
        std::snprintf(buffer, sizeof buffer, FRONTEND_TEXT_CARTRIDGE_TOO_LARGE, base.c_str());
    } else {
        return 0;
    }
    *text = buffer;
    return 1;
}

frontend_media_job frontend_media_work(const frontend_session_ops* ops, const char* path) {
    frontend_media_job job;
    job.path = path;
    job.kind = ops->media_kind(path);
    if (job.kind == FRONTEND_MEDIA_BIOS) {
        // This must come before rom_import, which may itself make a BIOS available;
        // frontend_media_finish uses the earlier answer to decide on a restart.
        job.had_bios = ops->bios_available(ops->session);
        char message[ROM_IMPORT_MESSAGE_BYTES] = {};
        job.result = ops->rom_import(ops->session, path, message, sizeof message);
        message[sizeof message - 1] = '\0';
        job.message = message;
        return job;
    }
    if (frontend_media_refusal(path, job.kind == FRONTEND_MEDIA_CARTRIDGE, &job.message)) {
        job.is_refused = true;
        return job;
    }
    char destination[MEDIA_DESTINATION_BYTES] = {};
    job.result = ops->import_media_kind(ops->session, path, job.kind, destination, sizeof destination);
    destination[sizeof destination - 1] = '\0';
    // Exactly one of the two strings is set here: the destination is filled only on success, so a
    // failed import hands no path to frontend_media_finish.
    if (job.result != 0) {
        job.message = copy_last_error(ops);
    } else {
        job.destination = destination;
    }
    return job;
}

void frontend_media_finish(const frontend_session_ops* ops, const frontend_ui_hooks* ui,
                           const frontend_media_job& job) {
    if (job.kind == FRONTEND_MEDIA_BIOS) {
        frontend_import_report report{};
        frontend_import_report_add(&report, job.result, job.message.c_str());
        show_import_report(ui, report);
        if (report.imported_count > 0) {
            // The restart comes before roms_changed, so the status is refreshed after the restart
            // attempt has ended, whether it worked or not.
            if (!job.had_bios) frontend_restart(ops, ui);
            ui->roms_changed(ui->user);
        }
        return;
    }
    if (job.is_refused || job.result != 0) {
        ui->message(ui->user, FRONTEND_MESSAGE_WARNING, "Import failed", job.message.c_str());
        return;
    }
    if (job.kind == FRONTEND_MEDIA_CARTRIDGE) {
        // If the setting is rejected, this returns before the restart and the running machine
        // carries on. Otherwise frontend_restart flushes the new path before it stops the session.
        if (ops->set_str(ops->session, "cart_path", job.destination.c_str()) != 0) {
            ui->message(ui->user, FRONTEND_MESSAGE_WARNING, "Import failed", copy_last_error(ops).c_str());
            return;
        }
        frontend_restart(ops, ui);
        return;
    }
    ui->message(ui->user, FRONTEND_MESSAGE_INFORMATION, "Imported", FRONTEND_TEXT_IMPORTED);
}

void frontend_load_media(const frontend_session_ops* ops, const frontend_ui_hooks* ui, const char* path) {
    frontend_media_finish(ops, ui, frontend_media_work(ops, path));
}

// Loading a cartridge goes through frontend_restart, which flushes the settings; this path does
// not, so it has to flush them itself before the reset.
void frontend_eject(const frontend_session_ops* ops) {
    ops->set_str(ops->session, "cart_path", "");
    ops->settings_flush(ops->session);
    ops->reset_to_config(ops->session);
}

int frontend_start_from_command_line(const frontend_session_ops* ops, const frontend_ui_hooks* ui,
                                     const frontend_command_line& command_line) {
    const char* cart_override = nullptr;
    if (command_line.kind == FRONTEND_COMMAND_LINE_IMPORT_ROM) {
        // The import runs before the start so that a BIOS it adds is there for that start. Its
        // count is not checked: the start is attempted either way, without a cartridge override.
        frontend_import_roms(ops, ui, {command_line.path});
    } else if (command_line.kind == FRONTEND_COMMAND_LINE_CARTRIDGE) {
        // The pointer borrows from command_line, which outlives the start call. The override is
        // not written to the settings, and a restart from the failure report passes none.
        cart_override = command_line.path.c_str();
    }
    if (ops->start(ops->session, cart_override) == 0) return 0;
    frontend_report_start_failure(ops, ui, FRONTEND_APP_NAME);
    return -1;
}
