// The debugger window's Video page: the on-screen face of a video inspector tab (debugger/vidtab.h). A row of view
// settings, the inspected picture with hover and pin, and a side column of six sections (Pixel, Registers, Colours,
// Lines, Timing, VRAM). The page holds no video logic of its own: every setting goes to the tab and every text comes
// from it. The debugger window creates one page as a tab, refreshes it on its timer while the page is shown, and
// gives it new fonts when they change; deleting the widget frees the tab.
//
// Controls carry objectNames that say what they are ("view", "source", "bank", "zoom", "breakOnWrites",
// "overlay_<key>", "status", "message", "sections", "pixelText", "unpin", "registers", "lines", "beam", "timingText",
// "vramInput", "vramDown", "vramUp", "vramResult", "vramHex"); the page, the picture and the swatch panel are
// "KorvaneZuColecoVideoPage", "KorvaneZuColecoVideoPic" and "KorvaneZuColecoVideoColours".
// Threads: the user-interface thread only.
// Checked by tests/frontend/gui_debugger_video.cpp (the real session) and video_page_logic_test.cpp; costs in
// bench/debugger_video_page_bench.cpp.
#pragma once

class QFont;
class QWidget;
struct colecodebug;
struct colecovid_tab;

// Creates the page as a child of `parent` (null when the tab cannot be had). `font` is the window's normal font,
// `fixed` its fixed-pitch one.
QWidget* dbg_video_create(QWidget* parent, colecodebug* debugger, const QFont& font, const QFont& fixed);

// Refreshes the tab from the latest capture; with `force` the row highlights are cleared and every text is redone.
void dbg_video_refresh(QWidget* page, bool force);

// New fonts: the page lays itself out again and repaints.
void dbg_video_fonts(QWidget* page, const QFont& font, const QFont& fixed);

// Moves and sizes the page (at least 1 × 1), for a window that places its pages itself.
void dbg_video_place(QWidget* page, int x, int y, int width, int height);

// The page's inspector tab (null for a widget that is not a Video page): for tests and tools that read what the page
// shows.
colecovid_tab* dbg_video_tab(QWidget* page);
