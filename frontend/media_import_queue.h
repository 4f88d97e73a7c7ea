// Opened and dropped files are imported one at a time on a worker thread, so the window stays responsive while an
// archive is examined or a large image copied: the worker runs frontend_media_work (what the file is, decided once,
// and the file work), the UI thread runs the outcome (messages, a restart) through the callback it was given. Files
// added while one is in progress wait their turn, in order. When an import takes longer than
// FRONTEND_BUSY_CURSOR_DELAY_MS the application shows the busy cursor (arrow and hourglass: the window still works)
// until the queue is empty.
//
// Threads: add, is_busy and the callback run on the UI thread; the worker touches only the session operations that
// frontend_media_work calls. Destruction waits for a file in progress (its outcome is then dropped).
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "frontend/frontend_actions.h"

constexpr int FRONTEND_BUSY_CURSOR_DELAY_MS = 200;

class MediaImportQueue : public QObject {
public:
    MediaImportQueue(const frontend_session_ops* ops, std::function<void(const frontend_media_job&)> finish,
                     QObject* parent = nullptr);
    ~MediaImportQueue() override;

    void add(const std::string& path);
    // True from add until the last waiting file's outcome has been handled.
    bool is_busy() const { return is_busy_; }

private:
    void start_next();
    void on_done(const frontend_media_job& job);
    void show_busy_cursor();
    void hide_busy_cursor();

    const frontend_session_ops* ops_;
    std::function<void(const frontend_media_job&)> finish_;
    std::deque<std::string> waiting_;
    std::thread worker_;
    QTimer busy_cursor_timer_;
    bool is_busy_ = false;
    bool is_cursor_shown_ = false;
};
