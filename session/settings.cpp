// The settings store: see settings.h.
#include "session/settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char* copy_text(const char* text) {
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

settings_entry* find_entry(colecosession* session, const char* key) {
    for (settings_entry* entry = session->settings_list; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->key, key) == 0) return entry;
    }
    return nullptr;
}

// Sets a value with the settings lock held. False when memory ran out; the store is then unchanged.
bool store_value_locked(colecosession* session, const char* key, const char* value) {
    settings_entry* entry = find_entry(session, key);
    if (entry != nullptr) {
        if (std::strcmp(entry->value, value) == 0) return true;
        char* new_value = copy_text(value);
        if (new_value == nullptr) return false;
        std::free(entry->value);
        entry->value = new_value;
        session->settings_dirty = 1;
        return true;
    }
    auto* new_entry = static_cast<settings_entry*>(std::malloc(sizeof(settings_entry)));
    char* new_key = copy_text(key);
    char* new_value = copy_text(value);
    if (new_entry == nullptr || new_key == nullptr || new_value == nullptr) {
        std::free(new_entry);
        std::free(new_key);
        std::free(new_value);
        return false;
    }
    *new_entry = settings_entry{new_key, new_value, session->settings_list};
    session->settings_list = new_entry;
    session->settings_dirty = 1;
    return true;
}

void load_line(colecosession* session, const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return;
    size_t equals = line.find('=', start);
    if (equals == std::string::npos) return;
    std::string key = line.substr(start, equals - start);
    size_t value_end = line.find_first_of("\r\n", equals + 1);
    std::string value =
        line.substr(equals + 1, value_end == std::string::npos ? std::string::npos : value_end - equals - 1);
    store_value_locked(session, key.c_str(), value.c_str());
}

void load_file_locked(colecosession* session) {
    std::FILE* file = std::fopen(session->settings_path, "rb");
    if (file == nullptr) return;
    std::string line;
    bool is_too_long = false;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            if (!is_too_long) load_line(session, line);
            line.clear();
            is_too_long = false;
        } else if (!is_too_long) {
            line.push_back(static_cast<char>(c));
            if (line.size() > static_cast<size_t>(SETTINGS_MAX_LINE_CHARS)) {
                is_too_long = true;  // skipped whole, up to its line feed
                line.clear();
            }
        }
    }
    if (!is_too_long && !line.empty()) load_line(session, line);
    std::fclose(file);
}

// Writes the whole list to "<path>.tmp" and renames it over the settings file. False (and no temporary file left)
// when anything fails; the old settings file is only replaced by a complete new one.
bool write_file_locked(colecosession* session) {
    std::string temporary_path = std::string(session->settings_path) + ".tmp";
    std::FILE* file = std::fopen(temporary_path.c_str(), "wb");
    if (file == nullptr) return false;
    bool is_written = std::fprintf(file, "%s\n", SETTINGS_HEADER_LINE) >= 0;
    for (settings_entry* entry = session->settings_list; entry != nullptr && is_written; entry = entry->next) {
        is_written = std::fprintf(file, "%s=%s\n", entry->key, entry->value) >= 0;
    }
    is_written = std::fflush(file) == 0 && !std::ferror(file) && is_written;
    // fclose reports the write-back of the last buffer (ENOSPC on a full disk), so its result counts too.
    is_written = std::fclose(file) == 0 && is_written;
    // rename(2) replaces the old file atomically; there is no moment without a settings file.
    if (!is_written || std::rename(temporary_path.c_str(), session->settings_path) != 0) {
        std::remove(temporary_path.c_str());
        return false;
    }
    return true;
}

bool has_line_break(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

// The key as far as it can be shown on one line.
std::string printable_key(const char* key) {
    return std::string(key, std::strcspn(key, "\r\n"));
}

}  // namespace

void settings_init(colecosession* session) {
    std::lock_guard<std::mutex> guard(session->settings_lock);
    load_file_locked(session);
    session->settings_dirty = 0;
}

void settings_free_all(colecosession* session) {
    std::lock_guard<std::mutex> guard(session->settings_lock);
    settings_entry* entry = session->settings_list;
    while (entry != nullptr) {
        settings_entry* next = entry->next;
        std::free(entry->key);
        std::free(entry->value);
        std::free(entry);
        entry = next;
    }
    session->settings_list = nullptr;
}

const char* colecosession_get_str(colecosession* session, const char* key, const char* default_value) {
    if (session == nullptr || key == nullptr) return default_value;
    std::lock_guard<std::mutex> guard(session->settings_lock);
    settings_entry* entry = find_entry(session, key);
    return entry != nullptr ? entry->value : default_value;
}

int colecosession_get_int(colecosession* session, const char* key, int default_value) {
    if (session == nullptr || key == nullptr) return default_value;
    // Parsed under the lock: another thread's set of the same key frees the text the moment the lock is released.
    std::lock_guard<std::mutex> guard(session->settings_lock);
    settings_entry* entry = find_entry(session, key);
    if (entry == nullptr || entry->value[0] == '\0') return default_value;
    long long value = std::strtoll(entry->value, nullptr, 10);  // leading blanks, sign, digits; 0 when there are none
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int colecosession_set_str(colecosession* session, const char* key, const char* value) {
    if (session == nullptr || key == nullptr) return -1;
    if (value == nullptr) value = "";
    // The file has one entry per line and no escapes (older files hold Windows paths with plain backslashes), so a
    // line break would end the value and turn the rest into a key of its own: such a value is refused, never cut.
    if (has_line_break(key) || has_line_break(value)) {
        session_set_error(session, "Cannot store the setting %s: its %s contains a line break", printable_key(key).c_str(),
                          has_line_break(key) ? "name" : "value");
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(session->settings_lock);
        if (!store_value_locked(session, key, value)) return -1;
    }
    return colecosession_settings_flush(session);
}

int colecosession_set_int(colecosession* session, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return colecosession_set_str(session, key, text);
}

int colecosession_settings_flush(colecosession* session) {
    if (session == nullptr) return -1;
    std::lock_guard<std::mutex> guard(session->settings_lock);
    if (session->settings_dirty == 0) return 0;
    if (!write_file_locked(session)) return -1;
    session->settings_dirty = 0;
    return 0;
}
