// Widget-free logic of the help window (see help_logic.h).
#include "frontend/help_logic.h"

#include <QtCore/qnamespace.h>
#include <QObject>
#include <cstdio>
#include <cstring>

namespace {

// The longest prefix of text of at most max_bytes that does not end inside a UTF-8 sequence.
size_t utf8_prefix(const char* text, size_t max_bytes) {
    size_t length = std::strlen(text);
    if (length <= max_bytes) return length;
    length = max_bytes;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

frontend_help_key_action open_or_focus(const frontend_help_key& key) {
    if (key.is_auto_repeat) return FRONTEND_HELP_KEY_SWALLOW;
    return key.is_in_help_window ? FRONTEND_HELP_KEY_FOCUS_SEARCH : FRONTEND_HELP_KEY_OPEN_FOR_WINDOW;
}

}  // namespace

int frontend_help_context_set(frontend_help_contexts* table, QObject* window, const char* context, bool is_f1) {
    if (!window) return -1;
    frontend_help_context* slot = nullptr;
    for (frontend_help_context& entry : table->entries) {
        if (entry.window == window) {
            slot = &entry;
            break;
        }
    }
    for (size_t i = 0; !slot && i < table->entries.size(); ++i) {
        if (table->entries[i].window.isNull()) slot = &table->entries[i];
    }
    if (!slot) return -1;
    const char* name = context && context[0] ? context : FRONTEND_HELP_MAIN_CONTEXT;
    const size_t length = utf8_prefix(name, FRONTEND_HELP_CONTEXT_BYTES - 1);
    slot->window = window;
    std::memcpy(slot->context, name, length);
    slot->context[length] = '\0';
    slot->is_f1 = is_f1;
    return 0;
}

const frontend_help_context* frontend_help_context_of(const frontend_help_contexts* table, const QObject* window) {
    if (!window) return nullptr;
    for (const frontend_help_context& entry : table->entries) {
        if (!entry.window.isNull() && entry.window.data() == window) return &entry;
    }
    return nullptr;
}

const char* frontend_help_context_name(const frontend_help_contexts* table, const QObject* window) {
    const frontend_help_context* entry = frontend_help_context_of(table, window);
    return entry ? entry->context : FRONTEND_HELP_MAIN_CONTEXT;
}

frontend_help_key_action frontend_help_key_decide(const frontend_help_key& key) {
    if (key.qt_key == Qt::Key_H && key.is_ctrl && key.is_shift && !key.is_alt) return open_or_focus(key);
    if (key.qt_key == Qt::Key_F1 && !key.is_ctrl && !key.is_shift && !key.is_alt && key.is_f1_window) {
        return open_or_focus(key);
    }
    if (!key.is_in_help_window) return FRONTEND_HELP_KEY_NOT_TAKEN;
    if (key.qt_key == Qt::Key_F && key.is_ctrl && !key.is_shift) return FRONTEND_HELP_KEY_FOCUS_SEARCH;
    if (!key.is_ctrl && !key.is_alt) {
        // Shift+Tab arrives as Backtab.
        if (key.qt_key == Qt::Key_Backtab || (key.qt_key == Qt::Key_Tab && key.is_shift)) {
            return FRONTEND_HELP_KEY_FOCUS_PREVIOUS;
        }
        if (key.qt_key == Qt::Key_Tab) return FRONTEND_HELP_KEY_FOCUS_NEXT;
    }
    if (key.focus != FRONTEND_HELP_FOCUS_SEARCH) return FRONTEND_HELP_KEY_NOT_TAKEN;
    switch (key.qt_key) {
        case Qt::Key_Escape: return FRONTEND_HELP_KEY_CLEAR_SEARCH;
        case Qt::Key_Down: return FRONTEND_HELP_KEY_INTO_LIST;
        case Qt::Key_Return:
        case Qt::Key_Enter: return FRONTEND_HELP_KEY_SHOW_FIRST_RESULT;
        default: return FRONTEND_HELP_KEY_NOT_TAKEN;
    }
}

std::string frontend_help_search_text(const std::string& box_text) {
    size_t start = 0;
    size_t end = box_text.size();
    while (start < end && box_text[start] == ' ')
        ++start;
    while (end > start && box_text[end - 1] == ' ')
        --end;
    std::string text = box_text.substr(start, end - start);
    text.resize(utf8_prefix(text.c_str(), FRONTEND_HELP_SEARCH_BYTES));
    return text;
}

std::string frontend_help_result_row(const colecohelp_result& result) {
    const colecohelp_topic* topic = colecohelp_topic_at(result.topic);
    if (!topic) return {};
    if (result.block < 0 || result.block >= topic->block_count) return topic->title;
    return std::string(colecohelp_heading(&topic->blocks[result.block])) + " · " + topic->title;
}
