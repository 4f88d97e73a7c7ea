// The Settings window (see prefs_window.h).
#include "frontend/prefs_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "frontend/controllers_logic.h"
#include "frontend/controllers_window.h"
#include "frontend/help_window.h"
#include "input/bindings.h"
#include "input/pad_assign.h"
#include "session/roms.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

// Builds the Settings window from the tables in prefs_logic.h and ties its controls to the
// session. Checkbox and palette changes are written at once and the address on closing; these
// writes set is_changed_, which closeEvent passes to the closed hook. Gamepad assignments and the
// key reset go to the session without setting that flag. A timer compares the session's gamepad
// generation with the one last shown and rebuilds the list when they differ. The free functions at
// the end reach the one window through g_prefs.
constexpr int COMBO_HEIGHT = 24;
constexpr int LIST_X = 14, LIST_Y = 118, LIST_WIDTH = 340, LIST_HEIGHT = 84;
constexpr int CHOICE_X = 364, CHOICE_WIDTH = 142;
constexpr int CONTROLS_STATUS_Y = 214, CONTROLS_STATUS_HEIGHT = 36;
constexpr int ROM_ROW_Y = 70, ROM_LABEL_WIDTH = 342, ROM_STATUS_X = 366, ROM_STATUS_WIDTH = 140;
constexpr int ROM_INFO_Y = 90;
constexpr int ROM_FOLDER_X = 84, ROM_FOLDER_Y = 228, ROM_FOLDER_WIDTH = 422;
constexpr int IMPORT_Y = 190;
constexpr int COMMAND_ROW_Y = 258;

// A QPointer becomes null by itself when the window is destroyed, after a close or in abandon, so
// the free functions below can test it.
QPointer<PrefsWindow> g_prefs;

}  // namespace

PrefsWindow::PrefsWindow(QWidget* owner, colecosession* session, const coleco_prefs_hooks& hooks)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      owner_(owner),
      session_(session),
      hooks_(hooks) {
    setObjectName("KorvaneZuColecoPrefs");
    setWindowTitle("Settings");
    // An accepted close destroys the window; one that closeEvent ignores leaves it open with its
    // contents.
    setAttribute(Qt::WA_DeleteOnClose);
    build_pages();
    // Connected only after build_pages has filled in the stored values, so that filling them does
    // not run the handlers that write settings.
    connect_signals();
    refresh_gamepads();
    refresh_bios();
    tabs_->setCurrentIndex(PREFS_PAGE_MACHINE);
    // The first tab is already current, so the call above emits no currentChanged and the context
    // has to be registered by hand.
    register_help_context(PREFS_PAGE_MACHINE);
    gamepad_timer_.start(PREFS_GAMEPAD_TIMER_MS);
}

QWidget* PrefsWindow::page_widget(prefs_page page) const {
    return page == PREFS_PAGE_EVERY ? const_cast<PrefsWindow*>(this) : tabs_->widget(page);
}

// Page controls are placed from the page's top plus the gap; controls below the pages from the window's top plus the
// tab row, the gap and the page height.
void PrefsWindow::place(QWidget* widget, prefs_page page, int x, int y, int width, int height) {
    widget->setParent(page_widget(page));
    // The restart note's y of 302 becomes tab_height_ + 310, the same top as the Help and Close
    // buttons. tab_height_ must therefore be set before anything is placed below the pages.
    const int top = page == PREFS_PAGE_EVERY ? tab_height_ + PREFS_PAGE_TOP_GAP : PREFS_PAGE_TOP_GAP;
    widget->setGeometry(x, top + y, width, height);
}

void PrefsWindow::build_pages() {
    tabs_ = new QTabWidget(this);
    for (const char* text : PREFS_TAB_TEXTS)
        tabs_->addTab(new QWidget, text);
    // Read after the tabs are added, since the bar's size hint depends on them.
    tab_height_ = tabs_->tabBar()->sizeHint().height();
    tabs_->setGeometry(0, 0, PREFS_WIDTH, tab_height_ + PREFS_PAGE_TOP_GAP + PREFS_PAGE_HEIGHT);

    for (const prefs_text& row : PREFS_TEXTS) {
        auto* label = new QLabel(row.text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(row.is_wrapping);
        if (row.is_bold) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
        place(label, row.page, row.x, row.y, row.width, row.height);
    }

    for (const prefs_checkbox& row : PREFS_CHECKBOXES) {
        auto* box = new QCheckBox(row.text);
        box->setChecked(colecosession_get_int(session_, row.key, row.default_value) != 0);
        if (row.tooltip) box->setToolTip(row.tooltip);
        place(box, row.page, row.x, row.y, PREFS_CHECKBOX_WIDTH, PREFS_CHECKBOX_HEIGHT);
        // Kept by id: the address box below and commit_address look up PREFS_ID_EXTERNAL here, so
        // that row must stay in the table.
        checkboxes_[row.id] = box;
    }

    palette_ = new QComboBox;
    for (const char* name : PREFS_PALETTES)
        palette_->addItem(name);
    // A stored palette outside 0 to 3 is shown as the nearest entry, so 7 selects "Palette 4". The
    // setting itself is not rewritten here.
    palette_->setCurrentIndex(
        std::clamp(colecosession_get_int(session_, "palette", 0), 0, static_cast<int>(PREFS_PALETTES.size()) - 1));
    place(palette_, PREFS_PAGE_MACHINE, PREFS_PALETTE_X, PREFS_PALETTE_Y, PREFS_PALETTE_WIDTH, COMBO_HEIGHT);

    address_ = new QLineEdit(QString::fromUtf8(colecosession_get_str(session_, "korvane_external_addr", "")));
    address_->setPlaceholderText(PREFS_ADDRESS_HINT);
    // This limit counts characters, while prefs_commit_address counts UTF-8 bytes; for plain ASCII
    // the two agree.
    address_->setMaxLength(PREFS_ADDRESS_MAX_BYTES);
    address_->setEnabled(checkboxes_[PREFS_ID_EXTERNAL]->isChecked());
    place(address_, PREFS_PAGE_MACHINE, PREFS_ADDRESS_X, PREFS_ADDRESS_Y, PREFS_ADDRESS_WIDTH, COMBO_HEIGHT);

    pads_ = new QListWidget;
    place(pads_, PREFS_PAGE_INPUT, LIST_X, LIST_Y, LIST_WIDTH, LIST_HEIGHT);
    choice_ = new QComboBox;
    for (const char* text : CONTROLLERS_SEGMENT_TEXTS)
        choice_->addItem(text);
    place(choice_, PREFS_PAGE_INPUT, CHOICE_X, LIST_Y, CHOICE_WIDTH, COMBO_HEIGHT);
    controls_status_ = new QLabel(PREFS_TEXT_CONTROLS_INITIAL);
    controls_status_->setWordWrap(true);
    place(controls_status_, PREFS_PAGE_INPUT, 14, CONTROLS_STATUS_Y, PREFS_SECTION_WIDTH, CONTROLS_STATUS_HEIGHT);
    reset_controls_ = new QPushButton("Reset Controls");
    place(reset_controls_, PREFS_PAGE_INPUT, 14, COMMAND_ROW_Y, 130, PREFS_BUTTON_HEIGHT);
    open_controllers_ = new QPushButton("Open Controllers");
    place(open_controllers_, PREFS_PAGE_INPUT, 154, COMMAND_ROW_Y, 150, PREFS_BUTTON_HEIGHT);

    const roms_item* item = colecosession_rom_item(0);
    bios_label_ = new QLabel(item ? item->label : "");
    place(bios_label_, PREFS_PAGE_ROMS, 14, ROM_ROW_Y, ROM_LABEL_WIDTH, PREFS_SECTION_HEIGHT);
    bios_status_ = new QLabel;
    bios_status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(bios_status_, PREFS_PAGE_ROMS, ROM_STATUS_X, ROM_ROW_Y, ROM_STATUS_WIDTH, PREFS_SECTION_HEIGHT);
    bios_info_ = new QLabel(QString::fromStdString(prefs_rom_item_line(0)));
    place(bios_info_, PREFS_PAGE_ROMS, 14, ROM_INFO_Y, PREFS_SECTION_WIDTH, PREFS_SECTION_HEIGHT);
    import_file_ = new QPushButton("Import...");
    place(import_file_, PREFS_PAGE_ROMS, 14, IMPORT_Y, 110, PREFS_BUTTON_HEIGHT);
    import_folder_ = new QPushButton("Import a Folder...");
    place(import_folder_, PREFS_PAGE_ROMS, 134, IMPORT_Y, 150, PREFS_BUTTON_HEIGHT);
    rom_folder_ = new QLabel;
    rom_folder_->setTextFormat(Qt::PlainText);
    place(rom_folder_, PREFS_PAGE_ROMS, ROM_FOLDER_X, ROM_FOLDER_Y, ROM_FOLDER_WIDTH, PREFS_SECTION_HEIGHT);

    const int buttons_y = tab_height_ + PREFS_PAGE_TOP_GAP + PREFS_PAGE_HEIGHT + PREFS_BUTTON_GAP;
    help_ = new QPushButton("Help", this);
    help_->setGeometry(PREFS_MARGIN, buttons_y, PREFS_BUTTON_WIDTH, PREFS_BUTTON_HEIGHT);
    close_ = new QPushButton("Close", this);
    close_->setGeometry(PREFS_WIDTH - PREFS_MARGIN - PREFS_BUTTON_WIDTH, buttons_y, PREFS_BUTTON_WIDTH,
                        PREFS_BUTTON_HEIGHT);
    close_->setDefault(true);
    // The height comes to tab_height_ + 352: the buttons start at tab_height_ + 310, then 28 for
    // the button and 14 for the margin.
    setFixedSize(PREFS_WIDTH, buttons_y + PREFS_BUTTON_HEIGHT + PREFS_MARGIN);
}

void PrefsWindow::connect_signals() {
    for (const auto& [id, box] : checkboxes_) {
        // Copied to a plain int because a lambda cannot capture a structured binding before C++20.
        const int control = id;
        connect(box, &QCheckBox::toggled, this, [this, control](bool is_checked) { on_checkbox(control, is_checked); });
    }
    connect(palette_, &QComboBox::currentIndexChanged, this, &PrefsWindow::on_palette);
    connect(pads_, &QListWidget::currentRowChanged, this, &PrefsWindow::on_gamepad_row);
    // activated fires only when the user picks an entry. With currentIndexChanged, on_gamepad_row
    // merely showing a row's assignment would assign it again.
    connect(choice_, &QComboBox::activated, this, &PrefsWindow::on_gamepad_choice);
    connect(reset_controls_, &QPushButton::clicked, this, &PrefsWindow::on_reset_controls);
    connect(open_controllers_, &QPushButton::clicked, this,
            [this] { coleco_controllers_window_show(owner_, session_); });
    connect(import_file_, &QPushButton::clicked, this, [this] {
        // The last argument tells a file (0) from a folder (1). Without a hook the button only
        // refreshes the status.
        if (hooks_.import_bios) hooks_.import_bios(hooks_.user, this, 0);
        refresh_bios();
    });
    connect(import_folder_, &QPushButton::clicked, this, [this] {
        if (hooks_.import_bios) hooks_.import_bios(hooks_.user, this, 1);
        refresh_bios();
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(help_, &QPushButton::clicked, this, [this] { coleco_help_for(this); });
    connect(tabs_, &QTabWidget::currentChanged, this, &PrefsWindow::register_help_context);
    connect(&gamepad_timer_, &QTimer::timeout, this, [this] {
        if (colecosession_gamepad_generation(session_) != gamepad_generation_) refresh_gamepads();
    });
}

QCheckBox* PrefsWindow::checkbox(int id) const {
    // find leaves the map unchanged for an unknown id, where operator[] would insert a null entry
    // and could not be used in a const method.
    auto it = checkboxes_.find(id);
    return it == checkboxes_.end() ? nullptr : it->second;
}

QPushButton* PrefsWindow::button(const char* text) const {
    // The search covers the pages too, and the text must match exactly, dots included, as in
    // "Import...".
    for (QPushButton* candidate : findChildren<QPushButton*>()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

// The help follows the tab: F1 and Help explain the page in view.
void PrefsWindow::register_help_context(int page) {
    // QTabWidget reports -1 when no tab is current, which must not index the table.
    if (page < 0 || page >= static_cast<int>(PREFS_HELP_CONTEXTS.size())) return;
    coleco_help_set_context(this, PREFS_HELP_CONTEXTS[static_cast<size_t>(page)], true);
}

void PrefsWindow::on_checkbox(int id, bool is_checked) {
    for (const prefs_checkbox& row : PREFS_CHECKBOXES) {
        if (row.id != id) continue;
        // Both sides are compared as on or off, so a stored 2 counts as checked and is not
        // rewritten to 1. Toggling a box there and back writes twice and leaves is_changed_ set.
        if ((colecosession_get_int(session_, row.key, row.default_value) != 0) != is_checked) {
            colecosession_set_int(session_, row.key, is_checked ? 1 : 0);
            is_changed_ = true;
        }
    }
    // Unchecking only disables the box; its text stays, and a valid address in it is still stored
    // on closing.
    if (id == PREFS_ID_EXTERNAL) address_->setEnabled(is_checked);
}

void PrefsWindow::on_palette(int index) {
    // -1 means no selection. Choosing the stored palette again neither writes nor sets the flag.
    if (index < 0 || index == colecosession_get_int(session_, "palette", 0)) return;
    colecosession_set_int(session_, "palette", index);
    is_changed_ = true;
}

void PrefsWindow::on_gamepad_row(int row) {
    // This also turns away the "no gamepads" line: it is row 0 while the count is 0.
    if (row < 0 || row >= colecosession_gamepad_count(session_)) return;
    choice_->setCurrentIndex(controllers_assignment_to_choice(colecosession_gamepad_assignment(session_, row)));
}

void PrefsWindow::on_gamepad_choice(int choice) {
    const int row = pads_->currentRow();
    if (row < 0 || row >= colecosession_gamepad_count(session_)) return;
    colecosession_gamepad_assign(session_, row, controllers_choice_to_assign(choice));
    // The rows show the assignment and the controller in effect, so they are rebuilt;
    // refresh_gamepads selects the same row again.
    refresh_gamepads();
    coleco_controllers_window_refresh();
}

void PrefsWindow::on_reset_controls() {
    colecosession_bindings_reset(session_);
    coleco_controllers_window_refresh();
    controls_status_->setText(PREFS_TEXT_CONTROLS_RESET);
}

void PrefsWindow::refresh_gamepads() {
    // Read before clear(), which drops the current row.
    const int selected = pads_->currentRow();
    // Keeps clear() and setCurrentRow from running on_gamepad_row halfway through the rebuild,
    // which is why it is called by hand below.
    const QSignalBlocker blocker(pads_);
    pads_->clear();
    const int count = colecosession_gamepad_count(session_);
    if (count <= 0) {
        pads_->addItem(PREFS_TEXT_NO_GAMEPADS);
    } else {
        for (int slot = 0; slot < count; ++slot) {
            char name[COLECO_PAD_NAME_CHARS] = {};
            colecosession_gamepad_name(session_, slot, name, sizeof name);
            pads_->addItem(QString::fromStdString(prefs_gamepad_row(
                name, colecosession_gamepad_effective_port(session_, slot),
                colecosession_gamepad_assignment(session_, slot))));
        }
        // The selection is kept by position, not by gamepad, so the choice box is updated to
        // whichever gamepad now has that row. If the row is gone, nothing is selected and
        // on_gamepad_choice does nothing.
        if (selected >= 0 && selected < count) {
            pads_->setCurrentRow(selected);
            on_gamepad_row(selected);
        }
    }
    // Every refresh records the generation, including those not started by the timer, so the timer
    // does not repeat the work.
    gamepad_generation_ = colecosession_gamepad_generation(session_);
}

void PrefsWindow::refresh_bios() {
    bios_status_->setText(prefs_bios_status(session_));
    const QString folder = QDir::toNativeSeparators(QString::fromUtf8(colecosession_roms_path(session_)));
    rom_folder_->setToolTip(folder);
    // A long path loses its middle to fit the label, so its start and last folder stay readable;
    // the tooltip holds it whole. The label must have been placed first, as its width sets the
    // cut.
    rom_folder_->setText(rom_folder_->fontMetrics().elidedText(folder, Qt::ElideMiddle, rom_folder_->width()));
}

bool PrefsWindow::commit_address(bool is_reporting) {
    const prefs_address_decision decision =
        prefs_commit_address(address_->text().toUtf8().constData(), checkboxes_[PREFS_ID_EXTERNAL]->isChecked(),
                             colecosession_get_str(session_, "korvane_external_addr", ""));
    if (decision.is_storing) {
        colecosession_set_str(session_, "korvane_external_addr", decision.text.c_str());
        is_changed_ = true;
    }
    // True lets the window go. Without reporting, a refused address is simply not stored and the
    // result is still true.
    if (decision.is_accepted || !is_reporting) return true;
    if (hooks_.warning) {
        hooks_.warning(hooks_.user, this, PREFS_ADDRESS_TITLE, PREFS_ADDRESS_REFUSED);
    } else {
        QMessageBox::warning(this, PREFS_ADDRESS_TITLE, PREFS_ADDRESS_REFUSED);
    }
    // The box can take the focus only on a visible page, so its tab comes first. It is enabled
    // here, since an address is refused only with the external checkbox checked.
    tabs_->setCurrentIndex(PREFS_PAGE_MACHINE);
    address_->setFocus();
    return false;
}

void PrefsWindow::closeEvent(QCloseEvent* event) {
    if (!commit_address(true)) {
        event->ignore();
        return;
    }
    // The window lives on for a while after an accepted close until Qt deletes it; stopping the
    // timer ends the polling of the session before the hook runs.
    gamepad_timer_.stop();
    event->accept();
    // The hook is called from a copy so that the member can be cleared first; the closed notice
    // thus goes out at most once, even if another close event arrives. No member is read after the
    // call.
    const coleco_prefs_hooks hooks = hooks_;
    hooks_.closed = nullptr;
    if (hooks.closed) hooks.closed(hooks.user, is_changed_ ? 1 : 0);
}

void PrefsWindow::keyPressEvent(QKeyEvent* event) {
    // A plain QWidget does not close on Escape as a QDialog does. close() goes through closeEvent,
    // so a refused address keeps the window open here too.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Deletes the window directly, without closeEvent, so neither the warning nor the closed hook
// runs. The address is committed first, while the controls and session are still in use, and the
// caller must not touch the window afterwards.
void PrefsWindow::abandon() {
    commit_address(false);
    hooks_.closed = nullptr;
    gamepad_timer_.stop();
    delete this;
}

void coleco_prefs_show(QWidget* owner, colecosession* session, const coleco_prefs_hooks& hooks) {
    // While a window is open, the owner, session and hooks passed here are ignored and those it
    // was created with stay in force.
    if (!g_prefs) {
        g_prefs = new PrefsWindow(owner, session, hooks);
        g_prefs->show();
    }
    g_prefs->raise();
    g_prefs->activateWindow();
}

void coleco_prefs_abandon() {
    if (g_prefs) g_prefs->abandon();
}

void coleco_prefs_roms_changed() {
    if (g_prefs) g_prefs->refresh_bios();
}

void coleco_prefs_gamepads_changed() {
    if (g_prefs) g_prefs->refresh_gamepads();
}

PrefsWindow* coleco_prefs_window() {
    return g_prefs;
}
