// The Video page's section column (see debugger_video_sections.h): Pixel, Registers, Colours, Lines, Timing and VRAM,
// filled from the inspector tab. Rows are updated in place, so a refresh that changes nothing repaints nothing.
#include "frontend/debugger_video_sections.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "debugger/vidtab.h"
#include "frontend/debugger_video_logic.h"
#include "frontend/debugger_video_swatches.h"

namespace {

// Tabs and stacked pages are paired by index, so this count, the section names and the order of
// the addWidget() calls in video_sections_build() must change together.
constexpr int SECTION_COUNT = 6;
// The tab gives the beam position in thousandths, so a value of 250 fills a quarter of the bar.
constexpr int BEAM_PERMILLE_MAX = 1000;
// A row is 71 characters, 72 with its line break, so the buffer has room for 56 whole rows (4032
// characters) and a terminator.
constexpr int VRAM_TEXT_CHARS = 4096;
// "1B00  82 80 ... 05  ....|P.........": address, two spaces, 16 bytes of three characters, a space, 16 characters.
constexpr int VRAM_ROW_CHARS = 4 + 2 + 16 * 3 + 1 + 16;
constexpr int SECTION_COLUMN_MIN_WIDTH = 480;
// Each flag colour goes with a fixed text colour, white here and black for the lines, so a flagged
// row does not depend on the palette's text colour.
const QColor REGISTER_FLAG_BACKGROUND(84, 85, 237);
const QColor LINE_FLAG_BACKGROUND(221, 238, 213);

// Stands in the Pixel section whenever the tab has no pixel to explain, not just at the start.
const char* const PIXEL_HINT =
    "Move over the picture to inspect a pixel.\nClick to pin it; click again to unpin.\nDouble-click to break on "
    "writes to what drew it.";

QPlainTextEdit* read_only_text(const char* name, QWidget* parent) {
    auto* text = new QPlainTextEdit(parent);
    text->setObjectName(QString::fromUtf8(name));
    text->setReadOnly(true);
    return text;
}

// The parent may be null: the lists are made before the pages that adopt them. Uniform row heights
// spare the view from measuring each row, and hold because the cells are single lines.
QTreeWidget* row_list(const char* name, const QStringList& columns, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromUtf8(name));
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setUniformRowHeights(true);
    // Short cells take their contents' width, so the long last column (Meaning, Writes) starts where it can be read.
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(true);
    return list;
}

// Sets a text only when it differs: an unchanged refresh then leaves the list, its scroll position and selection be.
void set_cell(QTreeWidgetItem* item, int column, const QString& text) {
    if (item->text(column) != text) item->setText(column, text);
}

// setPlainText() throws away the selection and jumps to the top, so equal text is left alone and
// the scroll position is put back after a real change. The scroll bar limits that position itself
// if the new text is shorter.
void set_plain_text(QPlainTextEdit* edit, const QString& text) {
    if (edit->toPlainText() == text) return;
    const int scrolled = edit->verticalScrollBar()->value();
    edit->setPlainText(text);
    edit->verticalScrollBar()->setValue(scrolled);
}

// Adds or removes rows only at the end, so the rows that remain keep their items and with them the
// selection. Going from 8 rows to 5 takes out indexes 7, 6 and 5. takeTopLevelItem() hands the
// item over, hence the delete.
void set_row_count(QTreeWidget* list, int rows) {
    while (list->topLevelItemCount() > rows)
        delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
    while (list->topLevelItemCount() < rows)
        list->addTopLevelItem(new QTreeWidgetItem());
}

// columnCount() covers only columns the item already holds data for, and a new item has none, so
// callers fill the cells before they flag the row. An empty brush returns the cell to the list's
// own colours.
void flag_row(QTreeWidgetItem* item, bool is_flagged, const QColor& text, const QColor& background) {
    for (int column = 0; column < item->columnCount(); ++column) {
        item->setForeground(column, is_flagged ? QBrush(text) : QBrush());
        item->setBackground(column, is_flagged ? QBrush(background) : QBrush());
    }
}

void show_register_detail(VideoSections* sections);

// Row and item are matched by index, so the tab's order of registers is the order shown.
void fill_registers(VideoSections* sections) {
    int count = 0;
    const colecovid_reg_row* rows = colecovid_tab_regs(sections->tab, &count);
    QTreeWidget* list = sections->registers;
    set_row_count(list, count);
    for (int index = 0; index < count; ++index) {
        const colecovid_reg_row& row = rows[index];
        QTreeWidgetItem* item = list->topLevelItem(index);
        set_cell(item, 0, QString::fromUtf8(row.name));
        set_cell(item, 1, QString::fromUtf8(row.value));
        // No writes leave the cell blank instead of showing 0, so the registers that did change
        // stand out.
        set_cell(item, 2, row.line_changes > 0 ? QString::number(row.line_changes) : QString());
        set_cell(item, 3, row.first_line >= 0 ? QString::number(row.first_line) : QString());
        set_cell(item, 4, QString::fromUtf8(row.text));
        // The meaning is often wider than its column, so the tooltip carries it whole. It is
        // compared first for the same reason as the cells.
        if (item->toolTip(4) != item->text(4)) item->setToolTip(4, item->text(4));
        // Changed lately: within the logged frame, or within the tab's last refreshes.
        const bool is_changed = row.line_changes > 0 || row.refresh_age < 12;
        // With no writes in the logged frame, an age of 11 still flags the row and an age of 12
        // clears it.
        flag_row(item, is_changed, Qt::white, REGISTER_FLAG_BACKGROUND);
    }
    // The selected register may have a new value while the selection stays, and then no
    // currentItemChanged signal comes to update the detail.
    show_register_detail(sections);
}

// Each row stands for a run of lines, first to last, that share one set of video settings. The tab
// fills a local array and is told its size.
void fill_lines(VideoSections* sections) {
    colecovid_line_cells cells[COLECOVID_MAX_SEGMENTS];
    const int count = colecovid_tab_line_cells(sections->tab, cells, COLECOVID_MAX_SEGMENTS);
    QTreeWidget* list = sections->lines;
    set_row_count(list, count);
    for (int index = 0; index < count; ++index) {
        const colecovid_line_cells& row = cells[index];
        // Filled by position, so the order here must follow the fields of dbg_video_line_row;
        // several neighbours are plain numbers, and a swap could compile unnoticed.
        const dbg_video_line_row plain{row.first,
                                       row.last,
                                       row.is_display_on != 0,
                                       row.mode,
                                       row.names,
                                       row.patterns,
                                       row.colours,
                                       row.sprite_attributes,
                                       row.sprite_patterns,
                                       row.backdrop,
                                       row.registers_changed};
        // The columns come back in the order of the header labels given in video_sections_build();
        // a change to one needs the other.
        const auto columns = dbg_video_line_columns(plain);
        QTreeWidgetItem* item = list->topLevelItem(index);
        for (int column = 0; column < DBG_VIDEO_LINE_COLUMNS; ++column)
            set_cell(item, column, QString::fromStdString(columns[size_t(column)]));
        flag_row(item, row.registers_changed > 0, Qt::black, LINE_FLAG_BACKGROUND);
    }
}

// All rows are joined into one text, so set_plain_text() can compare it as a whole and keep the
// scroll position. With no rows a fixed notice takes their place, and the beam is set in either
// case.
void fill_timing(VideoSections* sections) {
    const colecovid_timing_row* rows = nullptr;
    const int count = colecovid_tab_timing(sections->tab, &rows);
    std::string text;
    for (int index = 0; index < count; ++index)
        text += dbg_video_timing_line(rows[index].label, rows[index].text);
    if (count == 0) text = dbg_video_no_timing();
    set_plain_text(sections->timing_text, QString::fromStdString(text));
    sections->beam->setValue(colecovid_tab_beam_permille(sections->tab));
}

// The sign of the result steers everything: negative leaves the hex view alone, zero or more shows
// it again, and only above zero is the input cleared and the page refreshed.
void poke(VideoSections* sections) {
    const QByteArray line = sections->vram_input->text().toUtf8();
    // Starts as an empty string, so the outcome text has a terminated message to read even if the
    // call writes none.
    char message[160] = "";
    const int result = colecovid_tab_poke(sections->tab, line.constData(), message, int(sizeof message));
    // The hex view first: it shows a moved base in the result line, which the outcome then replaces.
    if (result >= 0) video_sections_show_vram(sections, true);
    // The base is read after the poke, since the typed line may have moved it.
    sections->vram_result->setText(
        QString::fromStdString(dbg_video_poke_outcome(result, message, colecovid_tab_vram_base(sections->tab))));
    // Otherwise the typed line stays, ready to be corrected or sent again.
    if (result > 0) sections->vram_input->clear();
    // Comes last and keeps the outcome visible: the forced refresh fills the hex view again, but
    // the result line is rewritten only if the base differs from the one shown. The callback may
    // be unset, and calling an empty std::function throws.
    if (result > 0 && sections->refresh_page) sections->refresh_page();
}

// The direction is -1 or 1; dbg_video_step_vram_base() works out the new base. The view then reads
// the base back from the tab, so it shows what the tab took.
void step_base(VideoSections* sections, int direction) {
    colecovid_tab* tab = sections->tab;
    colecovid_tab_set_vram_base(tab, dbg_video_step_vram_base(colecovid_tab_vram_base(tab), direction));
    video_sections_show_vram(sections, true);
}

// The handlers in these sections use the page as context, so they are disconnected when it is
// deleted. They capture the VideoSections pointer, which must therefore outlive the column.
QWidget* pixel_section(VideoSections* sections) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    sections->pixel_text = read_only_text("pixelText", page);
    sections->pixel_text->setPlainText(QString::fromUtf8(PIXEL_HINT));
    sections->unpin = new QPushButton(QObject::tr("Unpin"), page);
    sections->unpin->setObjectName(QStringLiteral("unpin"));
    // video_sections_show_pixel() enables it once the tab reports a pinned cell.
    sections->unpin->setEnabled(false);
    QObject::connect(sections->unpin, &QPushButton::clicked, page, [sections] {
        // The tab must drop the pin before the section is shown again, or the old pin would be
        // read back. The callback then lets the owner repaint the picture and update its break
        // button.
        colecovid_tab_unpin(sections->tab);
        video_sections_show_pixel(sections);
        if (sections->unpinned) sections->unpinned();
    });
    layout->addWidget(sections->pixel_text, 1);
    layout->addWidget(sections->unpin, 0, Qt::AlignLeft);
    return page;
}

// The meanings are whole sentences (R1's and the status's run long): the list shows as much as fits, and the
// selected row's meaning shows whole below it.
void show_register_detail(VideoSections* sections) {
    const QTreeWidgetItem* item = sections->registers->currentItem();
    sections->register_detail->setText(item != nullptr ? item->text(0) + QStringLiteral(" = ") + item->text(1) +
                                                             QStringLiteral(": ") + item->text(4)
                                                       : QObject::tr("Select a register to read its whole meaning."));
}

QWidget* registers_section(VideoSections* sections) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list must exist already; this page takes it over from video_sections_build(), where it
    // was made without a parent.
    sections->registers->setParent(page);
    sections->register_detail = new QLabel(page);
    sections->register_detail->setObjectName(QStringLiteral("registerDetail"));
    sections->register_detail->setWordWrap(true);
    sections->register_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sections->register_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for three lines is kept at all times, so choosing between short and longer meanings
    // does not keep resizing the list above.
    sections->register_detail->setMinimumHeight(3 * sections->register_detail->fontMetrics().lineSpacing());
    layout->addWidget(sections->registers, 1);
    layout->addWidget(sections->register_detail);
    QObject::connect(sections->registers, &QTreeWidget::currentItemChanged, page,
                     [sections] { show_register_detail(sections); });
    // Nothing is selected yet, so this puts the prompt in place.
    show_register_detail(sections);
    return page;
}

// Only makes the widgets; fill_timing() gives them their values.
QWidget* timing_section(VideoSections* sections) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    sections->beam = new QProgressBar(page);
    sections->beam->setObjectName(QStringLiteral("beam"));
    sections->beam->setRange(0, BEAM_PERMILLE_MAX);
    sections->beam->setTextVisible(false);
    sections->timing_text = read_only_text("timingText", page);
    auto* beam_row = new QHBoxLayout;
    beam_row->addWidget(new QLabel(QObject::tr("Beam"), page));
    beam_row->addWidget(sections->beam, 1);
    layout->addLayout(beam_row);
    layout->addWidget(sections->timing_text, 1);
    return page;
}

QWidget* vram_section(VideoSections* sections) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QObject::tr("VRAM, 16K (Enter writes; addr [bytes...])"), page);
    label->setObjectName(QStringLiteral("vramLabel"));
    auto* row = new QHBoxLayout;
    sections->vram_input = new QLineEdit(page);
    sections->vram_input->setObjectName(QStringLiteral("vramInput"));
    sections->vram_input->setPlaceholderText(QStringLiteral("1800: 41 42"));
    sections->vram_down = new QPushButton(QStringLiteral("<"), page);
    sections->vram_down->setObjectName(QStringLiteral("vramDown"));
    sections->vram_up = new QPushButton(QStringLiteral(">"), page);
    sections->vram_up->setObjectName(QStringLiteral("vramUp"));
    for (QPushButton* button : {sections->vram_down, sections->vram_up})
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("MMM")));
    sections->vram_result = new QLabel(page);
    sections->vram_result->setObjectName(QStringLiteral("vramResult"));
    sections->vram_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(sections->vram_input, 1);
    row->addWidget(sections->vram_down);
    row->addWidget(sections->vram_up);
    sections->vram_hex = read_only_text("vramHex", page);
    // Wrapping would break the columns of the dump; video_sections_fonts() makes the column wide
    // enough for a whole row instead.
    sections->vram_hex->setLineWrapMode(QPlainTextEdit::NoWrap);
    sections->vram_hex->setBackgroundRole(QPalette::Base);
    layout->addWidget(label);
    layout->addLayout(row);
    layout->addWidget(sections->vram_result);
    layout->addWidget(sections->vram_hex, 1);
    QObject::connect(sections->vram_input, &QLineEdit::returnPressed, page, [sections] { poke(sections); });
    QObject::connect(sections->vram_down, &QPushButton::clicked, page, [sections] { step_base(sections, -1); });
    QObject::connect(sections->vram_up, &QPushButton::clicked, page, [sections] { step_base(sections, 1); });
    return page;
}

}  // namespace

// Must run before any other function on the same VideoSections, since they use the widgets made
// here without checking them. The parent owns the column, and the column owns everything inside
// it.
void video_sections_build(VideoSections* sections, colecovid_tab* tab, int section, QWidget* parent) {
    sections->tab = tab;
    sections->column = new QWidget(parent);
    sections->column->setObjectName(QStringLiteral("sectionColumn"));
    auto* layout = new QVBoxLayout(sections->column);
    layout->setContentsMargins(0, 0, 0, 0);
    sections->tabs = new QTabBar(sections->column);
    sections->tabs->setObjectName(QStringLiteral("sections"));
    sections->tabs->setExpanding(false);
    sections->stack = new QStackedWidget(sections->column);
    sections->stack->setObjectName(QStringLiteral("sectionPages"));
    for (int index = 0; index < SECTION_COUNT; ++index)
        sections->tabs->addTab(QString::fromUtf8(colecovid_section_name(index)));

    // Made ahead of the pages because registers_section() adopts this list. The swatches and the
    // lines list have no parent either until the stack takes them.
    sections->registers = row_list("registers", {"Register", "Value", "Writes", "Line", "Meaning"}, nullptr);
    sections->swatches = new VideoSwatches(tab, nullptr);
    sections->lines = row_list(
        "lines", {"Lines", "Frame", "Mode", "Names", "Patterns", "Colours", "Sprites", "Backdrop", "Writes"}, nullptr);
    // The order of these calls fixes each page's index, which must match its tab;
    // video_sections_fonts() also looks up the VRAM page by COLECOVID_SECTION_VRAM.
    sections->stack->addWidget(pixel_section(sections));
    sections->stack->addWidget(registers_section(sections));
    sections->stack->addWidget(sections->swatches);
    sections->stack->addWidget(sections->lines);
    sections->stack->addWidget(timing_section(sections));
    sections->stack->addWidget(vram_section(sections));
    layout->addWidget(sections->tabs);
    layout->addWidget(sections->stack, 1);

    QObject::connect(sections->tabs, &QTabBar::currentChanged, sections->stack, &QStackedWidget::setCurrentIndex);
    // A section outside 0 to 5, such as -1 or 6, opens the first one.
    const int selected = section >= 0 && section < SECTION_COUNT ? section : 0;
    sections->tabs->setCurrentIndex(selected);
    // Set directly as well, since the tab bar sends no signal when the chosen tab is already the
    // current one, as with index 0.
    sections->stack->setCurrentIndex(selected);
    sections->vram_result->setText(QString::fromStdString(dbg_video_base_text(colecovid_tab_vram_base(tab))));
}

// Runs on each hover change as well as on a full fill, so it touches only what depends on the
// pixel.
void video_sections_show_pixel(VideoSections* sections) {
    const colecovid_location* at = colecovid_tab_pixel(sections->tab);
    set_plain_text(sections->pixel_text, QString::fromUtf8(at != nullptr ? at->text : PIXEL_HINT));
    colecovid_rect hovered{}, pinned{};
    // Bit value 2 in the marks means a cell is pinned. The two rectangles are only there because
    // the call fills them.
    sections->unpin->setEnabled((colecovid_tab_marks(sections->tab, &hovered, &pinned) & 2) != 0);
    sections->swatches->update();
    // Not forced: a pointer move fetches the dump again only if the tab's base has moved.
    video_sections_show_vram(sections, false);
}

void video_sections_fill(VideoSections* sections) {
    video_sections_show_pixel(sections);
    fill_registers(sections);
    fill_lines(sections);
    fill_timing(sections);
    // Forced, because the bytes may have changed while the base stayed. If the base moved as well,
    // the call above has already fetched the dump, and this second one finds equal text and
    // changes nothing.
    video_sections_show_vram(sections, true);
}

// Same base and no force returns at once; same base with force reads the bytes again but keeps the
// result line; a new base replaces both.
void video_sections_show_vram(VideoSections* sections, bool force) {
    const int base = colecovid_tab_vram_base(sections->tab);
    if (!force && base == sections->shown_vram_base) return;
    if (base != sections->shown_vram_base)
        sections->vram_result->setText(QString::fromStdString(dbg_video_base_text(base)));
    sections->shown_vram_base = base;
    char text[VRAM_TEXT_CHARS];
    colecovid_tab_text(sections->tab, COLECOVID_SECTION_VRAM, text, int(sizeof text));
    set_plain_text(sections->vram_hex, QString::fromUtf8(text));
}

// The timing text and the dump get the fixed font set on them directly, which wins over the font
// they would inherit from the column.
void video_sections_fonts(VideoSections* sections, const QFont& font, const QFont& fixed) {
    sections->column->setFont(font);
    sections->timing_text->setFont(fixed);
    sections->vram_hex->setFont(fixed);
    // At least the 480 pixels of the layout, and wide enough for a whole VRAM row in the fixed font.
    const QFontMetrics metrics(fixed);
    // In a fixed-pitch font every character is equally wide, so 71 zeros measure any row.
    const int hex_row = metrics.horizontalAdvance(QString(VRAM_ROW_CHARS, QLatin1Char('0')));
    const int frame = 2 * sections->vram_hex->frameWidth() + int(2 * sections->vram_hex->document()->documentMargin());
    // The left margin is doubled to stand for both sides.
    const int margins = sections->stack->widget(COLECOVID_SECTION_VRAM)->layout()->contentsMargins().left() * 2;
    // At 8 pixels a character the row alone takes 568 pixels and the font decides the width; at 6
    // it takes 426, and the minimum of 480 can win. The fixed width leaves the remaining room to
    // the picture.
    sections->column->setFixedWidth(std::max(SECTION_COLUMN_MIN_WIDTH, hex_row + frame + margins + 4));
}
