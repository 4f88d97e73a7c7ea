// The console picture widget (see picture_widget.h).
#include "frontend/picture_widget.h"

#include <QPainter>

#include "frontend/frontend_logic.h"

// Keeps the newest console frame as an image at the console's own resolution and stretches it only
// while painting, so a change of aspect or smoothing needs a repaint but no new conversion. A
// successful present replaces the image, asks for the repaint and then emits frame_shown.
PictureWidget::PictureWidget(const frontend_session_ops* ops, QWidget* parent)
    : QWidget(parent),
      ops_(ops),
      frame_copy_(FRONTEND_FRAME_PIXELS, 0),
      image_(FRONTEND_FRAME_WIDTH_PIXELS, FRONTEND_FRAME_HEIGHT_PIXELS, QImage::Format_RGB32) {
    image_.fill(Qt::black);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
}

bool PictureWidget::present() {
    // frame_serial_ goes in by address with the request; on failure the old image stays and no
    // repaint is asked for.
    if (!ops_->copy_frame(ops_->session, frame_copy_.data(), &frame_serial_)) return false;
    // Format_RGB32 is 0xFFRRGGBB words; the converter writes 0x00RRGGBB, which Qt reads the same (alpha ignored).
    frontend_convert_frame(frame_copy_.data(), reinterpret_cast<uint32_t*>(image_.bits()), FRONTEND_FRAME_PIXELS);
    update();
    emit frame_shown();
    return true;
}

void PictureWidget::set_tv_aspect(bool is_tv_aspect) {
    is_tv_aspect_ = is_tv_aspect;
    update();
}

void PictureWidget::set_smooth(bool is_smooth) {
    is_smooth_ = is_smooth;
    update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With WA_OpaquePaintEvent Qt clears nothing beforehand, so the whole widget is filled:
    // otherwise the bars beside the picture would keep old pixels.
    painter.fillRect(rect(), Qt::black);
    frontend_rect picture{};
    if (!frontend_picture_rect(width(), height(), is_tv_aspect_ ? 1 : 0, &picture)) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, is_smooth_);
    painter.drawImage(QRect(picture.x, picture.y, picture.width, picture.height), image_);
}
