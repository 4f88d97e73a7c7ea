// The help topics as rich text (see help_render.h).
#include "frontend/help_render.h"

#include <algorithm>

#include <QFontDatabase>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>

namespace {

// Layout values in twentieths of a point.
constexpr double TWIPS_PER_POINT = 20.0;
constexpr int PARAGRAPH_AFTER = 120;
constexpr int HEADING_BEFORE = 280;
constexpr int SUBHEADING_BEFORE = 160;
constexpr int HEADING_AFTER = 80;
constexpr int ITEM_AFTER = 60;
constexpr int INDENT = 360;
constexpr int INDENT_BEFORE = 60;
constexpr int TABLE_HEADER_BEFORE = 60;
constexpr int TABLE_AFTER = 40;
constexpr double TITLE_SCALE = 1.7;
constexpr double HEADING_SCALE = 1.3;
constexpr double SUBHEADING_SCALE = 1.1;
constexpr double MINIMUM_BODY_POINTS = 9.0;
constexpr double CODE_TINT = 0.12;
const QColor HIGHLIGHT_BACKGROUND(248, 228, 92);
// A narrow space that also glues: a line never breaks between a key's brackets and the key.
const QString THIN_SPACE = QString(QChar(0x202F));

struct writer {
    QTextCursor cursor;
    const frontend_help_styles& styles;
    uint32_t mask;
    QTextTable* table = nullptr;  // the table the previous block's row went into
    int table_row = -1;
    bool is_block_free = true;  // the current paragraph is empty and unused: the document's first, or after a table
    int last_block_start = 0;

    double pixels(int twips) const { return twips / TWIPS_PER_POINT * styles.pixels_per_point; }

    QTextCharFormat plain() const {
        QTextCharFormat format;
        format.setFont(styles.base);
        return format;
    }

    QTextCharFormat scaled_bold(double scale) const {
        QTextCharFormat format = plain();
        QFont font = styles.base;
        font.setPointSizeF(styles.base.pointSizeF() * scale);
        font.setBold(true);
        format.setFont(font);
        return format;
    }

    QTextCharFormat code(bool is_key) const {
        QTextCharFormat format;
        QFont font = styles.code;
        font.setBold(is_key);
        format.setFont(font);
        format.setBackground(styles.code_background);
        return format;
    }

    QTextBlockFormat paragraph(int before, int after, int indent = 0, int hanging = 0) const {
        QTextBlockFormat format;
        format.setTopMargin(pixels(before));
        format.setBottomMargin(pixels(after));
        format.setLeftMargin(pixels(indent));
        format.setTextIndent(-pixels(hanging));
        if (hanging > 0) format.setTabPositions({QTextOption::Tab(pixels(hanging), QTextOption::LeftTab)});
        return format;
    }

    void start_block(const QTextBlockFormat& format) {
        if (is_block_free) {
            cursor.setBlockFormat(format);
            is_block_free = false;
        } else {
            cursor.insertBlock(format);
        }
        last_block_start = cursor.block().position();
    }

    void text(const char* utf8, const QTextCharFormat& format) {
        // Line feeds inside a text start new paragraphs of the same look.
        const QStringList lines = QString::fromUtf8(utf8).split(QChar('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) cursor.insertBlock(cursor.blockFormat());
            cursor.insertText(lines[i], format);
        }
    }

    void spans(const colecohelp_block& block, bool is_bold_base) {
        QTextCharFormat base = plain();
        if (is_bold_base) base.setFontWeight(QFont::Bold);
        for (int s = 0; s < block.span_count; ++s) {
            const colecohelp_span& span = block.spans[s];
            const char* shown = colecohelp_span_text(&span, mask);
            switch (span.kind) {
                case COLECOHELP_STRONG: {
                    QTextCharFormat format = base;
                    format.setFontWeight(QFont::Bold);
                    text(shown, format);
                    break;
                }
                case COLECOHELP_EMPHASIS: {
                    QTextCharFormat format = base;
                    format.setFontItalic(true);
                    text(shown, format);
                    break;
                }
                case COLECOHELP_CODE:
                case COLECOHELP_KEY: {
                    const QTextCharFormat format = code(span.kind == COLECOHELP_KEY);
                    cursor.insertText(THIN_SPACE, format);
                    text(shown, format);
                    cursor.insertText(THIN_SPACE, format);
                    break;
                }
                case COLECOHELP_LINK: {
                    QTextCharFormat format = base;
                    format.setAnchor(true);
                    format.setAnchorHref(QString::fromUtf8(span.link ? span.link : ""));
                    format.setFontUnderline(true);
                    format.setForeground(styles.link);
                    text(shown, format);
                    break;
                }
                case COLECOHELP_CELL:
                    if (table && cursor.currentTable() == table) cursor.movePosition(QTextCursor::NextCell);
                    break;
                default: text(shown, base); break;
            }
        }
    }

    void table_row_block(const colecohelp_block& block) {
        const int columns = block.column_width_count + 1;
        const bool is_header = block.kind == COLECOHELP_TABLE_HEADER;
        if (table && !is_header && table->columns() == columns) {
            table->appendRows(1);
            ++table_row;
        } else {
            QTextTableFormat format;
            format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
            format.setBorder(0);
            format.setCellPadding(pixels(TABLE_AFTER) / 2);
            format.setCellSpacing(0);
            format.setTopMargin(pixels(is_header ? TABLE_HEADER_BEFORE : 0));
            format.setBottomMargin(pixels(PARAGRAPH_AFTER));
            format.setLeftMargin(0);
            QList<QTextLength> widths;
            const double em = styles.base.pointSizeF() * styles.pixels_per_point;
            for (int c = 0; c < block.column_width_count; ++c)
                widths << QTextLength(QTextLength::FixedLength, block.column_widths[c] * em);
            widths << QTextLength(QTextLength::VariableLength, 0);
            format.setColumnWidthConstraints(widths);
            cursor.movePosition(QTextCursor::End);
            table = cursor.insertTable(1, columns, format);
            table_row = 0;
        }
        cursor = table->cellAt(table_row, 0).firstCursorPosition();
        last_block_start = cursor.position();
        spans(block, is_header);
    }

    void leave_table() {
        if (!table) return;
        // Qt keeps an empty paragraph after a table: the next block goes there.
        cursor.movePosition(QTextCursor::End);
        table = nullptr;
        table_row = -1;
        is_block_free = true;
    }

    void item(const QString& marker, const colecohelp_block& block, int indent) {
        leave_table();
        start_block(paragraph(0, ITEM_AFTER, indent, INDENT));
        cursor.insertText(marker + QChar('\t'), plain());
        spans(block, false);
    }

    void block(const colecohelp_block& block) {
        switch (block.kind) {
            case COLECOHELP_HEADING:
            case COLECOHELP_SUBHEADING: {
                leave_table();
                const bool is_heading = block.kind == COLECOHELP_HEADING;
                start_block(paragraph(is_heading ? HEADING_BEFORE : SUBHEADING_BEFORE, HEADING_AFTER));
                text(colecohelp_heading(&block), scaled_bold(is_heading ? HEADING_SCALE : SUBHEADING_SCALE));
                break;
            }
            case COLECOHELP_BULLET: item(QString::fromUtf8("•"), block, INDENT); break;
            case COLECOHELP_BULLET2: item(QString::fromUtf8("◦"), block, 2 * INDENT); break;
            case COLECOHELP_NUMBERED: item(QString::number(block.number) + QChar('.'), block, INDENT); break;
            case COLECOHELP_INDENTED:
                leave_table();
                start_block(paragraph(INDENT_BEFORE, PARAGRAPH_AFTER, INDENT));
                spans(block, false);
                break;
            case COLECOHELP_PREFORMATTED:
                leave_table();
                start_block(paragraph(INDENT_BEFORE, PARAGRAPH_AFTER, INDENT));
                text(colecohelp_heading(&block), code(false));
                break;
            case COLECOHELP_TABLE_HEADER:
            case COLECOHELP_TABLE_ROW: table_row_block(block); break;
            default:
                leave_table();
                start_block(paragraph(0, PARAGRAPH_AFTER));
                spans(block, false);
                break;
        }
    }
};

QColor mix(const QColor& from, const QColor& toward, double share) {
    auto channel = [&](int a, int b) { return static_cast<int>(a + (b - a) * share + 0.5); };
    return QColor(channel(from.red(), toward.red()), channel(from.green(), toward.green()),
                  channel(from.blue(), toward.blue()));
}

}  // namespace

frontend_help_styles frontend_help_make_styles(const QFont& message_font, const QColor& window, const QColor& text,
                                               const QColor& link, double logical_dpi) {
    frontend_help_styles styles;
    const double message_points = message_font.pointSizeF() > 0 ? message_font.pointSizeF() : MINIMUM_BODY_POINTS;
    const double body_points = std::max(message_points + 1.0, MINIMUM_BODY_POINTS);
    styles.base = message_font;
    styles.base.setPointSizeF(body_points);
    styles.code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    styles.code.setPointSizeF(body_points);
    styles.code_background = mix(window, text, CODE_TINT);
    styles.link = link;
    styles.pixels_per_point = logical_dpi / 72.0;
    return styles;
}

void frontend_help_render(QTextDocument* document, const colecohelp_topic* topic, uint32_t platform_mask,
                          const frontend_help_styles& styles, std::vector<int>* block_positions) {
    document->clear();
    document->setDefaultFont(styles.base);
    if (block_positions) block_positions->clear();
    if (!topic) return;
    writer out{QTextCursor(document), styles, platform_mask};
    out.start_block(out.paragraph(0, PARAGRAPH_AFTER));
    out.text(topic->title, out.scaled_bold(TITLE_SCALE));
    for (int b = 0; b < topic->block_count; ++b) {
        const colecohelp_block& block = topic->blocks[b];
        if (!(block.platforms & platform_mask)) {
            if (block_positions) block_positions->push_back(-1);
            continue;
        }
        out.block(block);
        if (block_positions) block_positions->push_back(out.last_block_start);
    }
    // A skipped block scrolls to where the next shown one starts.
    if (block_positions) {
        int next = document->characterCount() - 1;
        for (auto it = block_positions->rbegin(); it != block_positions->rend(); ++it) {
            if (*it < 0) {
                *it = next;
            } else {
                next = *it;
            }
        }
    }
}

int frontend_help_highlight(QTextDocument* document, const std::string& query) {
    QTextCharFormat mark;
    mark.setBackground(HIGHLIGHT_BACKGROUND);
    mark.setForeground(Qt::black);
    int count = 0;
    const QStringList words = QString::fromStdString(query).split(QChar(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        QTextCursor found(document);
        while (true) {
            found = document->find(word, found);
            if (found.isNull()) break;
            found.mergeCharFormat(mark);
            ++count;
        }
    }
    return count;
}
