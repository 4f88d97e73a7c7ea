// Imports of opened and dropped files on a worker thread (see media_import_queue.h).
#include "frontend/media_import_queue.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>

MediaImportQueue::MediaImportQueue(const frontend_session_ops* ops,
                                   std::function<void(const frontend_media_job&)> finish, QObject* parent)
    : QObject(parent), ops_(ops), finish_(std::move(finish)) {
    busy_cursor_timer_.setSingleShot(true);
    connect(&busy_cursor_timer_, &QTimer::timeout, this, [this] { show_busy_cursor(); });
}

MediaImportQueue::~MediaImportQueue() {
    if (worker_.joinable()) worker_.join();
    hide_busy_cursor();
}

void MediaImportQueue::add(const std::string& path) {
    waiting_.push_back(path);
    if (!is_busy_) start_next();
}

void MediaImportQueue::start_next() {
    if (waiting_.empty()) {
        is_busy_ = false;
        busy_cursor_timer_.stop();
        hide_busy_cursor();
        return;
    }
    is_busy_ = true;
    const std::string path = waiting_.front();
    waiting_.pop_front();
    if (!is_cursor_shown_) busy_cursor_timer_.start(FRONTEND_BUSY_CURSOR_DELAY_MS);
    worker_ = std::thread([this, path] {
        frontend_media_job job = frontend_media_work(ops_, path.c_str());
        // Queued to this object: dropped unread if the queue is destroyed first (the destructor joins this thread).
        QMetaObject::invokeMethod(this, [this, job] { on_done(job); }, Qt::QueuedConnection);
    });
}

void MediaImportQueue::on_done(const frontend_media_job& job) {
    if (worker_.joinable()) worker_.join();
    // The outcome may open a message box, whose event loop can deliver more drops: they wait in the queue, since
    // is_busy_ stays set until this file is done.
    finish_(job);
    start_next();
}

void MediaImportQueue::show_busy_cursor() {
    if (is_cursor_shown_ || !is_busy_) return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    is_cursor_shown_ = true;
}

void MediaImportQueue::hide_busy_cursor() {
    if (!is_cursor_shown_) return;
    QGuiApplication::restoreOverrideCursor();
    is_cursor_shown_ = false;
}
