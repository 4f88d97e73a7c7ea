// The settings store: every persistent user choice, as key=value lines in the per-user "settings.ini".
//
// Interface: settings_init loads the file into the session's list (a missing or unreadable file gives an empty store);
// colecosession_get_str / _get_int hand values out with the caller's default; colecosession_set_str / _set_int change
// a value and write the file back; colecosession_settings_flush writes it when it differs from the file;
// settings_free_all releases the list. The store has no defaults of its own: each reader passes one.
//
// File: line 1 is "# Korvane Zu ColecoVision shared settings", then "key=value\n" per entry, newest key first. When
// reading, leading spaces and tabs are skipped, empty lines and lines starting with "#" are comments, lines without
// "=" and lines longer than 16,383 characters are ignored, the key is everything before the first "=" (trailing
// blanks included) and the value runs to the first carriage return or line feed. A repeated key keeps its last value.
//
// Writing is atomic: the whole file goes to "settings.ini.tmp", which then takes the real name by rename(2), so a
// crash or a full disk never leaves a half-written settings file; a failed write leaves the old file as it was and
// the store dirty, and the next flush tries again.
//
// Threads: any thread may get or set; the session's settings lock serialises them (colecosession_get_int parses the
// text under it). A set and its flush are two
// separate critical sections. A text returned by colecosession_get_str stays valid until that key is set again.
#pragma once

#include "session/session_internal.h"

struct settings_entry {
    char* key;
    char* value;
    settings_entry* next;
};

constexpr const char* SETTINGS_HEADER_LINE = "# Korvane Zu ColecoVision shared settings";
constexpr int SETTINGS_MAX_LINE_CHARS = 16383;

// Loads session->settings_path into the list and clears the dirty flag. A missing file is not an error.
void settings_init(colecosession* session);
// Frees every entry (does not flush).
void settings_free_all(colecosession* session);

const char* colecosession_get_str(colecosession* session, const char* key, const char* default_value);
// The decimal value of the stored text (leading blanks, optional sign, digits; 0 when there are none), or
// default_value when the key is absent or its value is empty.
int colecosession_get_int(colecosession* session, const char* key, int default_value);
// Both set the value (null stores "") and then flush. → 0, or -1 when the value could not be stored or written. A key
// or value holding a carriage return or line feed is refused (-1, the store unchanged, the reason in the session's
// last error): written raw it would end its line and the rest would come back as a key of its own.
int colecosession_set_str(colecosession* session, const char* key, const char* value);
int colecosession_set_int(colecosession* session, const char* key, int value);
// Writes the file when dirty. → 0 (written, or nothing to write) or -1 (the store stays dirty).
int colecosession_settings_flush(colecosession* session);
