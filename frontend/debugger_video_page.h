// The debugger window's Video page: the on-screen face of a video inspector tab (debugger/vidtab.h). A row of view
// settings, the inspected picture with hover and pin, and a side column of six sections (Pixel, Registers, Colours,
// Lines, Timing, VRAM). The page holds no video logic of its own: every setting goes to the tab and every text comes
// from it. The debugger window creates one page as a tab, refreshes it on its timer while the page is shown, and
// gives it new fonts when they change; deleting the widget frees the tab.
// Threads: the user-interface thread only.
#pragma once

class QFont;
class QWidget;
struct colecodebug;

// Creates the page as a child of `parent` (null when the tab cannot be had). `font` is the window's normal font,
// `fixed` its fixed-pitch one.
QWidget* dbg_video_create(QWidget* parent, colecodebug* debugger, const QFont& font, const QFont& fixed);

// Refreshes the tab from the latest capture; with `force` the row highlights are cleared and every text is redone.
void dbg_video_refresh(QWidget* page, bool force);

// New fonts: the page lays itself out again and repaints.
void dbg_video_fonts(QWidget* page, const QFont& font, const QFont& fixed);
