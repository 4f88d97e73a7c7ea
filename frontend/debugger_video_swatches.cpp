// The Video page's colour swatches (see debugger_video_swatches.h): geometry and texts from debugger_video_logic.h,
// data from the inspector tab.
#include "frontend/debugger_video_swatches.h"

#include <QMouseEvent>
#include <QPainter>

#include "debugger/vidtab.h"
#include "frontend/debugger_video_logic.h"

namespace {

// Draws the 16 colour swatches and the text below them, and tracks which swatch the mouse is over.
// Mouse events reduce to a swatch index in `hovered_`, and a changed index asks for a repaint.
// Each paint reads the swatches and the inspected pixel from the tab afresh, so no colour data is
// kept here and whoever changes the tab must trigger the repaint.
const QColor POINTED_FRAME(84, 85, 237);
constexpr int SWATCH_SIZE_HINT_SIDE = 48;

}  // namespace

VideoSwatches::VideoSwatches(colecovid_tab* tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    setObjectName(QStringLiteral("KorvaneZuColecoVideoColours"));
    // Without tracking, Qt sends move events only while a button is held, and plain hovering would
    // go unnoticed.
    setMouseTracking(true);
}

QSize VideoSwatches::sizeHint() const {
    const int grid = dbg_video_swatch_text_top(SWATCH_SIZE_HINT_SIDE);
    return {grid, grid + 4 * fontMetrics().lineSpacing()};
}

// The colour of the pinned (else hovered) picture pixel, -1 when there is none.
int VideoSwatches::pointed_colour() const {
    const colecovid_location* at = colecovid_tab_pixel(tab_);
    return at != nullptr ? at->colour : -1;
}

QString VideoSwatches::description() const {
    const colecovid_swatch* swatches = colecovid_tab_swatches(tab_);
    const int pointed = pointed_colour();
    const int described = hovered_ >= 0 ? hovered_ : pointed;
    // With neither a hovered swatch nor an inspected pixel the index is -1, so the hint is
    // returned before the array is read.
    if (described < 0 || described >= DBG_VIDEO_SWATCHES) return QString::fromUtf8(dbg_video_swatch_hint());
    const colecovid_swatch& swatch = swatches[described];
    return QString::fromStdString(
        dbg_video_swatch_text(swatch.text, swatch.rgb, swatch.pixels, swatch.role, described == pointed));
}

void VideoSwatches::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const colecovid_swatch* swatches = colecovid_tab_swatches(tab_);
    const int side = dbg_video_swatch_side(width(), height());
    const int pointed = pointed_colour();
    for (int index = 0; index < DBG_VIDEO_SWATCHES; ++index) {
        int x = 0, y = 0;
        dbg_video_swatch_origin(index, side, &x, &y);
        const QRect square(x, y, side, side);
        painter.fillRect(square, QColor::fromRgb(0xFF000000u | swatches[index].rgb));
        painter.setBrush(Qt::NoBrush);
        if (index == pointed) {
            painter.setPen(QPen(POINTED_FRAME, 2));
            painter.drawRect(square.adjusted(-1, -1, 0, 0));
            painter.setPen(Qt::white);
            painter.drawRect(square.adjusted(1, 1, -2, -2));
        }
        // Drawn after the pointed frame, so the hover outline lies on top when one swatch is both.
        if (index == hovered_) {
            painter.setPen(QPen(Qt::black, 2));
            painter.drawRect(square.adjusted(-2, -2, 1, 1));
        }
    }
    const int top = dbg_video_swatch_text_top(side);
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(DBG_VIDEO_SWATCH_INSET, top, width() - 2 * DBG_VIDEO_SWATCH_INSET, height() - top),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description());
}

void VideoSwatches::set_hovered(int swatch) {
    if (swatch == hovered_) return;
    hovered_ = swatch;
    update();
}

void VideoSwatches::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The side comes from the same call as in `paintEvent`, which keeps the hit areas on the
    // painted squares after a resize.
    set_hovered(dbg_video_swatch_at(at.x(), at.y(), dbg_video_swatch_side(width(), height())));
}

void VideoSwatches::leaveEvent(QEvent*) {
    set_hovered(-1);
}
