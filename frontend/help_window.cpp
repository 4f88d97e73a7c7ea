// The help window (see help_window.h).
#include "frontend/help_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>

namespace {

// One window shows the compiled-in topics, with every route to a topic ending in show_name or
// on_row_chosen. Both set current_block_ first and then either rebuild the document through
// show_topic and render, or just scroll when the topic and highlight already match. The list has
// two meanings, topics or search results, told apart by is_search_mode_, and is_updating_list_
// keeps the code's own list changes from counting as choices. The free functions at the end create
// the single window on demand, and the key filter calls into them or applies keys to the window.
constexpr int WINDOW_WIDTH = 980;
constexpr int WINDOW_HEIGHT = 720;
constexpr int OFFSET_FROM_OWNER_X = 80;
constexpr int OFFSET_FROM_OWNER_Y = 60;
constexpr int MARGIN = 8;
constexpr int SEARCH_HEIGHT = 24;
constexpr int LIST_TOP = 38;
// The left pane plus a margin on each side: 8 + 238 + 8 = 254.
constexpr int TEXT_LEFT = 254;
constexpr int PANE_CHILD_WIDTH = 238;
constexpr int TEXT_SIDE_MARGIN = 16;

// A QPointer goes null by itself when the window is deleted, so the next coleco_help_show creates
// a fresh one.
QPointer<HelpWindow> help_window;
frontend_help_contexts help_contexts;

// Sits on the application, so it sees events before their receivers do. Returning true consumes
// the key; returning false lets it travel on as usual.
class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt hands a key to the native window object before the focused widget, so the widget test
        // keeps one press from being judged twice. It also makes the cast to QWidget below valid.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const auto* key_event = static_cast<const QKeyEvent*>(event);
        QWidget* top = static_cast<QWidget*>(watched)->window();
        HelpWindow* help = help_window.data();
        const bool is_help = help && top == help;
        const frontend_help_context* context = frontend_help_context_of(&help_contexts, top);
        const Qt::KeyboardModifiers modifiers = key_event->modifiers();
        frontend_help_key key{};
        key.qt_key = key_event->key();
        key.is_ctrl = modifiers & Qt::ControlModifier;
        key.is_shift = modifiers & Qt::ShiftModifier;
        key.is_alt = modifiers & Qt::AltModifier;
        key.is_auto_repeat = key_event->isAutoRepeat();
        key.is_in_help_window = is_help;
        key.is_f1_window = context && context->is_f1;
        key.focus = is_help ? help->focus_part() : FRONTEND_HELP_FOCUS_OTHER;
        const frontend_help_key_action action = frontend_help_key_decide(key);
        switch (action) {
            case FRONTEND_HELP_KEY_NOT_TAKEN: return false;
            case FRONTEND_HELP_KEY_SWALLOW: return true;
            case FRONTEND_HELP_KEY_OPEN_FOR_WINDOW:
                coleco_help_show(top, frontend_help_context_name(&help_contexts, top));
                return true;
            default: help->apply_key(action); return true;
        }
    }
};

}  // namespace

// No topic is rendered here: current_topic_ stays -1 until show_name runs. The signals are
// connected last, so the first filling of the list, done by the direct on_search_changed call,
// triggers no slots.
HelpWindow::HelpWindow() : QWidget(nullptr) {
    setObjectName("KorvaneZuCOLECOHelp");
    setWindowTitle(FRONTEND_HELP_TITLE);
    search_box_ = new QLineEdit(this);
    search_box_->setPlaceholderText(FRONTEND_HELP_SEARCH_HINT);
    search_box_->setMaxLength(FRONTEND_HELP_SEARCH_CHARS);
    list_ = new QListWidget(this);
    text_view_ = new QTextBrowser(this);
    // With its own navigation off, the browser still emits anchorClicked, which leaves on_link to
    // decide where a link leads.
    text_view_->setOpenLinks(false);
    text_view_->setOpenExternalLinks(false);
    text_view_->document()->setDocumentMargin(TEXT_SIDE_MARGIN);
    make_styles();
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    lay_out();
    on_search_changed();
    connect_signals();
}

void HelpWindow::connect_signals() {
    connect(search_box_, &QLineEdit::textChanged, this, &HelpWindow::on_search_changed);
    connect(list_, &QListWidget::currentRowChanged, this, &HelpWindow::on_row_chosen);
    // Clicking the row that is already current changes no row and so emits no currentRowChanged;
    // this brings the view back to that result after scrolling away. For a new row both signals
    // arrive, and the second one merely scrolls.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { on_row_chosen(list_->row(item)); });
    connect(text_view_, &QTextBrowser::anchorClicked, this, &HelpWindow::on_link);
    // The view lays a topic out in steps (and again once the window first gets its size): each step that changes the
    // range may move the block, so place it again; the user scrolling (bar, wheel, keys) ends that.
    connect(text_view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (is_block_scroll_pending_) place_current_block();
    });
    // actionTriggered comes from user actions and not from setValue, so place_current_block does
    // not cancel its own pending state.
    connect(text_view_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { is_block_scroll_pending_ = false; });
}

void HelpWindow::make_styles() {
    const QPalette colours = palette();
    styles_ = frontend_help_make_styles(QApplication::font(), colours.color(QPalette::Base),
                                        colours.color(QPalette::Text), colours.color(QPalette::Link), logicalDpiY());
}

// The lower bound of 1 keeps sizes positive in a tiny window. At 980 x 720 the list is 720 - 38 -
// 8 = 674 high and the text 980 - 254 = 726 wide.
void HelpWindow::lay_out() {
    search_box_->setGeometry(MARGIN, MARGIN, PANE_CHILD_WIDTH, SEARCH_HEIGHT);
    list_->setGeometry(MARGIN, LIST_TOP, PANE_CHILD_WIDTH, std::max(1, height() - LIST_TOP - MARGIN));
    text_view_->setGeometry(TEXT_LEFT, 0, std::max(1, width() - TEXT_LEFT), height());
}

void HelpWindow::resizeEvent(QResizeEvent*) {
    // The character at the top of the view stays at the top across the resize.
    const int top_position = current_topic_ >= 0 ? text_view_->cursorForPosition(QPoint(0, 0)).position() : -1;
    // The top position has to be read before this, because the new width rewraps the text.
    lay_out();
    if (top_position < 0) return;
    QTextCursor cursor(text_view_->document());
    cursor.setPosition(top_position);
    QScrollBar* scroll = text_view_->verticalScrollBar();
    // cursorRect is relative to the viewport, so its top is the distance still to scroll: at value
    // 400 with the character now at 120, the new value is 520.
    scroll->setValue(scroll->value() + text_view_->cursorRect(cursor).top());
}

// Hiding keeps the topic, search and list for the next opening. owner_ is null if the owner has
// been destroyed meanwhile, and then no window is raised.
void HelpWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    hide();
    if (owner_) {
        owner_->raise();
        owner_->activateWindow();
    }
}

// Fonts and colours are written into the document, so new styles show only after rendering again.
// That ends in scroll_to_block, which returns the view to the current block, or to the top if
// there is none.
void HelpWindow::changeEvent(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FontChange || type == QEvent::PaletteChange || type == QEvent::StyleChange) {
        make_styles();
        if (current_topic_ >= 0) render();
    }
    QWidget::changeEvent(event);
}

frontend_help_focus HelpWindow::focus_part() const {
    const QWidget* focus = QApplication::focusWidget();
    if (focus == search_box_) return FRONTEND_HELP_FOCUS_SEARCH;
    if (focus == list_) return FRONTEND_HELP_FOCUS_LIST;
    // A scroll area's children, such as its viewport or scroll bars, count as the text too.
    if (focus == text_view_ || (focus && text_view_->isAncestorOf(focus))) return FRONTEND_HELP_FOCUS_TEXT;
    return FRONTEND_HELP_FOCUS_OTHER;
}

void HelpWindow::focus_search() {
    search_box_->setFocus(Qt::ShortcutFocusReason);
    search_box_->selectAll();
}

void HelpWindow::apply_key(frontend_help_key_action action) {
    QWidget* const order[] = {search_box_, list_, text_view_};
    // Focus outside the three parts counts as the search box, 0. Adding 2 modulo 3 steps back one:
    // from the search box (0) to the text (2), from the list (1) to the search box (0).
    const int part = focus_part() == FRONTEND_HELP_FOCUS_LIST ? 1 : focus_part() == FRONTEND_HELP_FOCUS_TEXT ? 2 : 0;
    switch (action) {
        case FRONTEND_HELP_KEY_FOCUS_SEARCH: focus_search(); break;
        case FRONTEND_HELP_KEY_FOCUS_NEXT: order[(part + 1) % 3]->setFocus(Qt::TabFocusReason); break;
        case FRONTEND_HELP_KEY_FOCUS_PREVIOUS: order[(part + 2) % 3]->setFocus(Qt::BacktabFocusReason); break;
        case FRONTEND_HELP_KEY_CLEAR_SEARCH: search_box_->clear(); break;
        case FRONTEND_HELP_KEY_INTO_LIST:
            list_->setFocus(Qt::OtherFocusReason);
            // The guard is down here, so making row 0 current also opens it through on_row_chosen.
            if (list_->currentRow() < 0 && list_->count() > 0) list_->setCurrentRow(0);
            break;
        case FRONTEND_HELP_KEY_SHOW_FIRST_RESULT:
            if (is_search_mode_ && !results_.empty()) {
                // The row is marked silently and then opened by the direct call, so it opens
                // exactly once, even when row 0 was already current and no signal would come.
                is_updating_list_ = true;
                list_->setCurrentRow(0);
                is_updating_list_ = false;
                on_row_chosen(0);
            }
            break;
        default: break;
    }
}

// Keeps row numbers usable as indexes: into the topics without a search, into results_ with one.
// The shown text and its highlight stay as they are until a row is chosen.
void HelpWindow::on_search_changed() {
    search_text_ = frontend_help_search_text(search_box_->text().toStdString());
    is_updating_list_ = true;
    list_->clear();
    results_.clear();
    is_search_mode_ = !search_text_.empty();
    if (!is_search_mode_) {
        for (int t = 0; t < colecohelp_topic_count(); ++t)
            list_->addItem(QString::fromUtf8(colecohelp_topic_at(t)->title));
        is_updating_list_ = false;
        select_topic_row();
        return;
    }
    // The vector serves as the output buffer at full capacity and is then cut to the number found.
    results_.resize(FRONTEND_HELP_RESULTS);
    const int count =
        colecohelp_search(COLECOHELP_PLATFORM_THIS, search_text_.c_str(), results_.data(), FRONTEND_HELP_RESULTS);
    results_.resize(static_cast<size_t>(count));
    for (const colecohelp_result& result : results_)
        list_->addItem(QString::fromStdString(frontend_help_result_row(result)));
    // This line occupies row 0 while results_ is empty, so on_row_chosen turns it away by its
    // range check.
    if (results_.empty()) list_->addItem(FRONTEND_HELP_NO_MATCHES);
    list_->setCurrentRow(-1);
    is_updating_list_ = false;
}

void HelpWindow::on_row_chosen(int row) {
    if (is_updating_list_ || row < 0) return;
    if (is_search_mode_) {
        if (row >= static_cast<int>(results_.size())) return;
        const colecohelp_result& result = results_[static_cast<size_t>(row)];
        // Set before show_topic, because render finishes by scrolling to this block.
        current_block_ = result.block;
        if (result.topic == current_topic_ && highlight_query_ == search_text_) {
            scroll_to_block();
        } else {
            show_topic(result.topic, search_text_);
        }
        return;
    }
    current_block_ = -1;
    // After a search the same topic still carries marked words, so it must be rendered again to
    // lose them.
    if (row == current_topic_ && highlight_query_.empty()) {
        scroll_to_block();
    } else {
        show_topic(row, {});
    }
}

void HelpWindow::on_link(const QUrl& url) {
    const QString target = url.toString();
    if (target.startsWith('#')) {
        show_name(owner_, target.toUtf8().constData());
    } else {
        QDesktopServices::openUrl(url);
    }
}

void HelpWindow::show_topic(int topic, const std::string& highlight) {
    current_topic_ = topic;
    highlight_query_ = highlight;
    render();
}

// Highlighting follows rendering because rendering replaces the whole document. Updates are off
// meanwhile, so the unmarked text is not painted in between.
void HelpWindow::render() {
    text_view_->setUpdatesEnabled(false);
    frontend_help_render(text_view_->document(), colecohelp_topic_at(current_topic_), COLECOHELP_PLATFORM_THIS, styles_,
                         &block_positions_);
    if (!highlight_query_.empty()) frontend_help_highlight(text_view_->document(), highlight_query_);
    text_view_->setUpdatesEnabled(true);
    scroll_to_block();
}

// Out-of-range blocks, including -1 for none, map to position 0, the start of the document.
int HelpWindow::block_position(int block) const {
    if (block < 0 || block >= static_cast<int>(block_positions_.size())) return 0;
    return block_positions_[static_cast<size_t>(block)];
}

void HelpWindow::scroll_to_block() {
    is_block_scroll_pending_ = current_block_ >= 0;
    place_current_block();
}

void HelpWindow::place_current_block() {
    QScrollBar* scroll = text_view_->verticalScrollBar();
    if (current_block_ < 0) {
        scroll->setValue(0);
        return;
    }
    QTextDocument* document = text_view_->document();
    const QTextBlock block = document->findBlock(block_position(current_block_));
    // setValue clamps to the current range, so a block far down may be out of reach until layout
    // has gone further; the rangeChanged handler then tries again.
    scroll->setValue(static_cast<int>(document->documentLayout()->blockBoundingRect(block).top()));
}

void HelpWindow::select_topic_row() {
    // During a search the rows are results, so a topic number would mark an unrelated row.
    if (is_search_mode_) return;
    is_updating_list_ = true;
    list_->setCurrentRow(current_topic_);
    is_updating_list_ = false;
}

void HelpWindow::bring_up() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // Showing can give the view its real size and rewrap the text, so the block is placed once
    // more afterwards.
    scroll_to_block();
}

void HelpWindow::show_name(QWidget* owner, const char* name) {
    // A null owner leaves the earlier one in place for closeEvent to return to.
    if (owner) owner_ = owner->window();
    if (name && name[0] == '?') {
        // A changed text runs on_search_changed before setText returns, so results_ is ready on
        // the next line. An unchanged text emits nothing, and the earlier results still apply.
        search_box_->setText(QString::fromUtf8(name + 1));
        if (!results_.empty()) apply_key(FRONTEND_HELP_KEY_SHOW_FIRST_RESULT);
        bring_up();
        return;
    }
    // A null name keeps the current topic and block, or picks topic 0 at its top when nothing has
    // been shown yet.
    int topic = current_topic_ < 0 ? 0 : current_topic_;
    int block = current_topic_ < 0 ? -1 : current_block_;
    if (name && colecohelp_find(name, &topic, &block) != 0) {
        topic = 0;
        block = -1;
    }
    // Clearing brings the topic list back, which select_topic_row needs. At this moment the old
    // topic's row gets marked; the call further down moves the mark to the new one.
    if (!search_box_->text().isEmpty()) search_box_->clear();
    current_block_ = block;
    if (topic != current_topic_ || !highlight_query_.empty()) {
        show_topic(topic, {});
    } else {
        scroll_to_block();
    }
    select_topic_row();
    bring_up();
}

void coleco_help_set_context(QWidget* window, const char* context, bool is_f1) {
    frontend_help_context_set(&help_contexts, window, context, is_f1);
}

HelpWindow* coleco_help_show(QWidget* window, const char* name) {
    if (!help_window) {
        help_window = new HelpWindow();
        // Placed only on creation, so later openings keep the position the user chose. An owner at
        // (300, 200) puts it at (380, 260).
        if (window) help_window->move(window->window()->pos() + QPoint(OFFSET_FROM_OWNER_X, OFFSET_FROM_OWNER_Y));
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // The window has no parent to delete it, so this does so while the application object
            // still exists.
            QObject::connect(application, &QCoreApplication::aboutToQuit, [] { coleco_help_destroy(); });
        }
    }
    help_window->show_name(window, name);
    return help_window;
}

HelpWindow* coleco_help_for(QWidget* window) {
    QWidget* top = window ? window->window() : nullptr;
    if (help_window && top == help_window) {
        help_window->focus_search();
        return help_window;
    }
    return coleco_help_show(top, frontend_help_context_name(&help_contexts, top));
}

HelpWindow* coleco_help_window() {
    return help_window;
}

void coleco_help_destroy() {
    // Deleting null does nothing, so a call without a window, or a second call, is harmless.
    delete help_window.data();
}

void coleco_help_install_keys(QApplication* application) {
    // The application is the filter's parent and deletes it.
    application->installEventFilter(new HelpKeyFilter(application));
}
