// The help topics as rich text: one topic's blocks and spans written into a QTextDocument with the help window's
// styles, and the search words highlighted in it.
//
// Blocks: the title, then per block a heading or subheading (bold, larger, space above), a paragraph, a bullet ("•"),
// a second-level bullet ("◦"), a numbered item ("N.") with the marker hanging left of the text, an indented paragraph,
// a preformatted line in the code style, or a table row. Consecutive table rows form one borderless table whose
// columns but the last are as wide as the block asks (multiples of the body size), so long cells wrap inside their
// column. Spans: plain, bold (strong), italic (emphasis), code and key (fixed-pitch on a tinted background, keys bold,
// each with a narrow no-break space on both sides), links (underlined, clickable: their target is the anchor's href),
// cell breaks (the next table cell). Blocks not shown on this platform are skipped but keep their place in the
// positions. Sizes are points at the widget's resolution; paragraph spacing follows the help's layout in twentieths of
// a point.
#pragma once

#include <QColor>
#include <QFont>
#include <string>
#include <vector>

#include "help/help.h"

class QTextDocument;

struct frontend_help_styles {
    QFont base;  // the message font's face at the body size
    QFont code;  // fixed pitch at the body size
    QColor code_background;
    QColor link;
    double pixels_per_point;
};

// Styles from the platform's fonts and palette: body size = message font + 1 pt (at least 9 pt); the code background
// is the window colour moved 12 % toward the text colour.
frontend_help_styles frontend_help_make_styles(const QFont& message_font, const QColor& window, const QColor& text,
                                               const QColor& link, double logical_dpi);

// Replaces the document with the topic. block_positions[i]: the text position where block i starts (for a skipped
// block, where the next shown one starts).
void frontend_help_render(QTextDocument* document, const colecohelp_topic* topic, uint32_t platform_mask,
                          const frontend_help_styles& styles, std::vector<int>* block_positions);

// Black text on RGB(248, 228, 92) for every case-insensitive occurrence of each space-separated word of the query.
// → the number of occurrences marked.
int frontend_help_highlight(QTextDocument* document, const std::string& query);
