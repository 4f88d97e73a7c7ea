// The BIOS and ROM import dialogs: choose files or a folder, hand each path to the ROM store, report the outcome in
// one message box ("BIOS Imported" or "Nothing Imported", frontend_import_roms), and the BIOS-needed dialog shown
// when a start fails for want of a BIOS.
#pragma once

#include <QString>
#include <QWidget>

#include "frontend/frontend_actions.h"

// The file or folder chooser, then the import and its report. → count imported, or -1 when cancelled.
int coleco_import_bios(QWidget* owner, const frontend_session_ops* ops, const frontend_ui_hooks* ui,
                       int is_from_folder);

// The BIOS-needed dialog: "Import BIOS..." (default), "Not Now", "Help" (opens the help at "nobios" and leaves the
// box open; the box is modal to its owner only, so that help window takes input).
// When the error text is not valid UTF-8 the dialog's texts cannot be prepared, and a Yes/No box with the text as
// best decoded asks instead. → 1 when the user chose to import.
int coleco_ask_bios_needed(QWidget* owner, const char* error_text);
