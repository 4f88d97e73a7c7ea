// The Video page's section column: tabs for Pixel, Registers, Colours, Lines, Timing and VRAM, the selected one's
// controls shown, and their filling from the inspector tab. The VRAM section pokes through the tab and steps its base;
// the page refreshes itself when a poke asks for it (`refresh_page`).
// Threads: the user-interface thread only.
#pragma once

#include <QFont>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QWidget;
class VideoSwatches;
struct colecovid_tab;

struct VideoSections {
    colecovid_tab* tab = nullptr;
    QWidget* column = nullptr;
    QTabBar* tabs = nullptr;
    QStackedWidget* stack = nullptr;
    QPlainTextEdit* pixel_text = nullptr;
    QPushButton* unpin = nullptr;
    QTreeWidget* registers = nullptr;
    QLabel* register_detail = nullptr;
    VideoSwatches* swatches = nullptr;
    QTreeWidget* lines = nullptr;
    QProgressBar* beam = nullptr;
    QPlainTextEdit* timing_text = nullptr;
    QLineEdit* vram_input = nullptr;
    QPushButton* vram_down = nullptr;
    QPushButton* vram_up = nullptr;
    QLabel* vram_result = nullptr;
    QPlainTextEdit* vram_hex = nullptr;
    int shown_vram_base = -1;
    // Called after a poke, which changed the machine: the page refreshes with force and redraws.
    std::function<void()> refresh_page;
    // Called when the Unpin button let go of the pinned pixel.
    std::function<void()> unpinned;
};

// Builds the column (a child of `parent`) with `section` selected (-1: the first).
void video_sections_build(VideoSections* sections, colecovid_tab* tab, int section, QWidget* parent);
// The Pixel section and the swatch panel, after the hovered or pinned pixel changed.
void video_sections_show_pixel(VideoSections* sections);
// Every section's text from the tab. The rows' highlights are the tab's own change tracking (registers changed within
// the frame or in the last refreshes, segments that begin with a register change), set anew each time.
void video_sections_fill(VideoSections* sections);
// The VRAM section's hex view and base, when the tab's base moved (a pin, a poke, a step) or `force`.
void video_sections_show_vram(VideoSections* sections, bool force);
void video_sections_fonts(VideoSections* sections, const QFont& font, const QFont& fixed);
