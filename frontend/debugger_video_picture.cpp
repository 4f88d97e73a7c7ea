// The Video page's picture panel (see debugger_video_picture.h): paints the tab's picture and marks, scrolls it, and
// turns pointer events into the tab's hover, pin and break-on-pixel.
#include "frontend/debugger_video_picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "debugger/vidtab.h"

namespace {

const QColor BACKGROUND(18, 18, 24);
const QColor REASON_TEXT(140, 140, 148);
const QColor PIN_FRAME(169, 169, 247);
constexpr int REASON_MARGIN = 10;
constexpr int LINE_STEP = 16;
constexpr int WHEEL_DIVISOR = 3;
// The tab is offered the panel less a pixel on each side, so a fitted picture never needs a scroll bar; a panel
// smaller than this is left as it was (it is being laid out).
constexpr int VIEWPORT_MARGIN = 2;
constexpr int VIEWPORT_MIN = 4;

// A frame drawn just inside `rect` (x, y, width, height in panel pixels), `thickness` pixels wide.
void frame_inside(QPainter& painter, const QRect& rect, const QColor& colour, int thickness) {
    for (int step = 0; step < thickness; ++step) {
        const QRect ring = rect.adjusted(step, step, -step, -step);
        if (ring.width() <= 0 || ring.height() <= 0) return;
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ring.adjusted(0, 0, -1, -1));
    }
}

}  // namespace

VideoPicture::VideoPicture(colecovid_tab* tab, QWidget* parent) : QAbstractScrollArea(parent), tab_(tab) {
    setObjectName(QStringLiteral("KorvaneZuColecoVideoPic"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    horizontalScrollBar()->setSingleStep(LINE_STEP);
    verticalScrollBar()->setSingleStep(LINE_STEP);
}

void VideoPicture::picture_changed() {
    update_scroll_ranges();
    viewport()->update();
}

bool VideoPicture::offer_viewport() {
    const QSize size = viewport()->size() - QSize(VIEWPORT_MARGIN, VIEWPORT_MARGIN);
    if (size.width() <= VIEWPORT_MIN || size.height() <= VIEWPORT_MIN || size == offered_viewport_) return false;
    // The tab rebuilds a fitted picture on every viewport it is given, so it is given only new ones.
    offered_viewport_ = size;
    colecovid_tab_set_viewport(tab_, size.width(), size.height());
    return true;
}

QPoint VideoPicture::picture_point(QPoint viewport_point) const {
    return viewport_point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void VideoPicture::update_scroll_ranges() {
    int width = 0, height = 0;
    colecovid_tab_picture(tab_, &width, &height);
    const QSize page = viewport()->size();
    // Setting a range pulls a position beyond it back.
    horizontalScrollBar()->setRange(0, std::max(0, width - page.width()));
    horizontalScrollBar()->setPageStep(std::max(1, page.width()));
    verticalScrollBar()->setRange(0, std::max(0, height - page.height()));
    verticalScrollBar()->setPageStep(std::max(1, page.height()));
}

void VideoPicture::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), BACKGROUND);
    int width = 0, height = 0;
    const uint32_t* pixels = colecovid_tab_picture(tab_, &width, &height);
    if (pixels == nullptr) {
        const char* why = colecovid_tab_why(tab_);
        painter.setPen(REASON_TEXT);
        painter.drawText(viewport()->rect().adjusted(REASON_MARGIN, REASON_MARGIN, -REASON_MARGIN, -REASON_MARGIN),
                         Qt::AlignCenter | Qt::TextWordWrap,
                         why != nullptr && why[0] != '\0' ? QString::fromUtf8(why) : tr("Nothing to show"));
        return;
    }
    const QPoint origin(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // ARGB32 rather than RGB32: a picture that came with alpha 0 would show as the dark background, not pass unseen.
    const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, QImage::Format_ARGB32);
    painter.drawImage(origin, image);

    colecovid_rect hover{}, pin{};
    const int marks = colecovid_tab_marks(tab_, &hover, &pin);
    if (marks & 1) {
        const QRect cell = QRect(hover.x, hover.y, hover.width, hover.height).translated(origin);
        frame_inside(painter, cell.adjusted(-1, -1, 1, 1), Qt::black, 1);
        frame_inside(painter, cell, Qt::white, 1);
    }
    if (marks & 2) {
        const QRect cell = QRect(pin.x, pin.y, pin.width, pin.height).translated(origin);
        frame_inside(painter, cell.adjusted(-1, -1, 1, 1), Qt::black, 1);
        frame_inside(painter, cell, PIN_FRAME, 2);
    }
}

void VideoPicture::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_ranges();
    if (on_resized) on_resized();
}

void VideoPicture::scrollContentsBy(int, int) {
    viewport()->update();
}

void VideoPicture::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() - event->angleDelta().y() / WHEEL_DIVISOR);
    event->accept();
}

// The hovered cell's frame on the viewport (with the black outer line), empty when nothing is hovered.
QRect VideoPicture::hover_frame() const {
    colecovid_rect hover{}, pin{};
    if ((colecovid_tab_marks(tab_, &hover, &pin) & 1) == 0) return {};
    const QPoint origin(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    return QRect(hover.x, hover.y, hover.width, hover.height).translated(origin).adjusted(-2, -2, 2, 2);
}

void VideoPicture::hover_at(QPoint viewport_point) {
    const QPoint at = picture_point(viewport_point);
    const QRect before = hover_frame();
    if (colecovid_tab_hover(tab_, at.x(), at.y()) == 0) return;
    // Only the old and the new frame are painted again: a mouse move must not cost a whole zoomed picture.
    viewport()->update(before);
    viewport()->update(hover_frame());
    if (on_hover_changed) on_hover_changed();
}

void VideoPicture::mouseMoveEvent(QMouseEvent* event) {
    hover_at(event->position().toPoint());
}

// The pointer leaving the picture (into a scroll bar too) leaves nothing hovered.
bool VideoPicture::viewportEvent(QEvent* event) {
    const QRect before = event->type() == QEvent::Leave ? hover_frame() : QRect();
    if (event->type() == QEvent::Leave && colecovid_tab_hover(tab_, -1, -1) != 0) {
        viewport()->update(before);
        if (on_hover_changed) on_hover_changed();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void VideoPicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    hover_at(event->position().toPoint());
    const QPoint at = picture_point(event->position().toPoint());
    colecovid_tab_pin(tab_, at.x(), at.y());
    viewport()->update();
    if (on_pinned) on_pinned();
}

void VideoPicture::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    hover_at(event->position().toPoint());
    const int breakpoint_id = colecovid_tab_break_on_pixel(tab_);
    if (on_break_request) on_break_request(breakpoint_id);
}
