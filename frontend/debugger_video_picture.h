// The Video page's picture panel: the inspector tab's picture at 1:1 (the tab has zoomed it already) with both
// scroll bars, the hovered and pinned cells framed, the reason in words when there is no picture. The pointer
// hovers, a click pins (again unpins), a double-click asks for breakpoints on what drew the pixel. The panel only
// forwards: hover, pin and break go to the tab, and the page learns of them through the callbacks.
// Threads: the user-interface thread only.
#pragma once

#include <QAbstractScrollArea>
#include <functional>

struct colecovid_tab;

class VideoPicture : public QAbstractScrollArea {
public:
    VideoPicture(colecovid_tab* tab, QWidget* parent);

    // The tab's picture changed (or went away): new scroll ranges and a repaint.
    void picture_changed();
    // Hands the tab the viewport the panel now offers; → true when it differs from the one it had.
    bool offer_viewport();
    // Picture coordinates (zoomed) of a point on the panel's viewport.
    QPoint picture_point(QPoint viewport_point) const;

    std::function<void()> on_hover_changed;     // the explanation under the pointer changed
    std::function<void()> on_pinned;            // a click pinned or unpinned
    std::function<void(int)> on_break_request;  // a double-click: the breakpoint id or -1
    std::function<void()> on_resized;           // the panel's size changed (a fitted picture needs rebuilding)

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void hover_at(QPoint viewport_point);
    QRect hover_frame() const;
    void update_scroll_ranges();

    colecovid_tab* tab_;
    QSize offered_viewport_;
};
