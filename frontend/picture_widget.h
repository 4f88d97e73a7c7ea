// The console picture: a plain widget that paints the latest converted frame, black around it, at 4:3 or with square
// pixels, nearest or smooth (frontend_picture_rect decides the rectangle).
//
// Presentation: PictureWidget::present runs on the UI thread once per display refresh (the main window's
// presentation tick). It asks the session for the newest frame by serial (colecosession_copy_frame copies under the
// session's frame lock, so a frame is never half-written), converts it into the image this widget owns and requests a
// repaint; nothing happens when no new frame was published. Conversion and painting both run on the UI thread, so
// the image is never read while it is written: a torn picture cannot happen.
//
// Why not a separate presentation thread as on a compositor with a blocking vertical-blank wait: Qt offers no such
// wait, so the tick is a timer, and the main window presents at once on each paint opportunity that it has judged a
// real vertical blank (main_window.h); conversion takes a few tens of microseconds.
// paintEvent never runs emulation and never waits; the widget is opaque so nothing is erased before it paints.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "frontend/session_ops.h"

class PictureWidget : public QWidget {
    Q_OBJECT
public:
    PictureWidget(const frontend_session_ops* ops, QWidget* parent);
    // → true when a new frame was converted (and a repaint requested).
    bool present();
    void set_tv_aspect(bool is_tv_aspect);
    bool is_tv_aspect() const { return is_tv_aspect_; }
    void set_smooth(bool is_smooth);
    uint64_t frame_serial() const { return frame_serial_; }
    const QImage& image() const { return image_; }

signals:
    void frame_shown();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a console key

private:
    const frontend_session_ops* ops_;
    std::vector<uint16_t> frame_copy_;
    uint64_t frame_serial_ = 0;
    QImage image_;
    bool is_tv_aspect_ = true;
    bool is_smooth_ = false;
};
