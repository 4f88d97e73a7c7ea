// The debugger window's Video page (see debugger_video_page.h): the settings row, the status, the picture panel
// (debugger_video_picture.cpp), the message line and the section column (debugger_video_sections.cpp), wired to one
// inspector tab.
#include "frontend/debugger_video_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <vector>

#include "debugger/vidtab.h"
#include "frontend/debugger_video_logic.h"
#include "frontend/debugger_video_picture.h"
#include "frontend/debugger_video_sections.h"

namespace {

// The entries are labelled 0 to 2 and the chosen index goes to the tab as the bank number, so
// label, index and bank stay the same value.
constexpr int BANKS = 3;

// Connects one inspector tab with the widgets that show it. A change in a control goes to the tab
// first; setting_changed() then enables or disables the dependent controls and refreshes, and the
// refresh result says whether the picture, the texts or both need redoing. Hover, pin and break
// events come back from the picture panel through callbacks and end in pixel_changed(), which
// updates only what depends on the pixel. The page owns the tab, while the children keep plain
// pointers to it.
class VideoPage : public QWidget {
public:
    // build() comes first because the other two use the widgets it makes, and wire() last, so the
    // starting values are in place before any handler is connected.
    VideoPage(QWidget* parent, colecovid_tab* tab) : QWidget(parent), tab_(tab) {
        setObjectName(QStringLiteral("KorvaneZuColecoVideoPage"));
        build();
        set_controls_from_tab();
        wire();
    }
    ~VideoPage() override {
        // The children read the tab while they go (a last leave or paint): let them go first.
        delete picture_;
        delete sections_.column;
        colecovid_tab_free(tab_);
    }

    // The page keeps ownership: the pointer is good only as long as the page lives.
    colecovid_tab* tab() const { return tab_; }

    // The viewport is offered before the tab refreshes, so a fitted picture is built for the
    // panel's present size in this same pass.
    void refresh(bool force) {
        picture_->offer_viewport();
        const int result = colecovid_tab_refresh(tab_, force ? 1 : 0);
        // Result bit 0: the picture was rebuilt or went away; bit 1: the texts changed.
        if (result & 1) picture_->picture_changed();
        // A forced refresh redoes the texts even when the tab reports no change; otherwise a
        // result of 1 repaints the picture and leaves the texts alone.
        if ((result & 2) || force) show_texts();
    }

    void set_fonts(const QFont& font, const QFont& fixed) {
        setFont(font);
        video_sections_fonts(&sections_, font, fixed);
        // The stored message is cut to the label again, as a new font changes how much of it fits.
        show_message(message_text_);
        update();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        show_message(message_text_);
    }

private:
    QComboBox* labelled_choice(QHBoxLayout* row, const QString& label, const char* name) {
        auto* caption = new QLabel(label, this);
        auto* choice = new QComboBox(this);
        choice->setObjectName(QString::fromUtf8(name));
        caption->setBuddy(choice);
        row->addWidget(caption);
        row->addWidget(choice);
        return choice;
    }

    void build() {
        auto* settings = new QHBoxLayout;
        view_ = labelled_choice(settings, tr("View"), "view");
        // The position in the list is the value sent to the tab, so entries must stay in the tab's
        // own order: picking the third one sends 2.
        for (int index = 0; index < 4; ++index)
            view_->addItem(QString::fromUtf8(colecovid_view_name(index)));
        source_ = labelled_choice(settings, tr("Source"), "source");
        for (int index = 0; index < 4; ++index)
            source_->addItem(QString::fromUtf8(colecovid_source_name(index)));
        bank_ = labelled_choice(settings, tr("Bank"), "bank");
        for (int index = 0; index < BANKS; ++index)
            bank_->addItem(QString::number(index));
        zoom_ = labelled_choice(settings, tr("Zoom"), "zoom");
        int zoom_count = 0;
        // Unlike the other choices, each zoom entry carries its value as item data, because the
        // value need not equal its position. The value 0 stands for the fitted picture.
        const int* zooms = colecovid_zooms(&zoom_count);
        for (int index = 0; index < zoom_count; ++index)
            zoom_->addItem(QString::fromStdString(dbg_video_zoom_label(zooms[index])), zooms[index]);
        break_button_ = new QPushButton(tr("Break on writes"), this);
        break_button_->setObjectName(QStringLiteral("breakOnWrites"));
        // Stays disabled until show_texts() or pixel_changed() hears from the tab that a break is
        // possible.
        break_button_->setEnabled(false);
        settings->addWidget(break_button_);
        settings->addStretch(1);

        auto* overlays = new QHBoxLayout;
        int overlay_count = 0;
        const colecovid_overlay* table = colecovid_overlays(&overlay_count);
        for (int index = 0; index < overlay_count; ++index) {
            auto* box = new QCheckBox(QString::fromUtf8(table[index].name), this);
            box->setObjectName(QStringLiteral("overlay_") + QString::fromUtf8(table[index].key));
            // The bit travels with its box as a property, so reading and writing the overlay mask
            // needs no second table kept in step.
            box->setProperty("overlayBit", table[index].bit);
            overlay_boxes_.push_back(box);
            overlays->addWidget(box);
        }
        overlays->addStretch(1);

        status_ = new QLabel(this);
        status_->setObjectName(QStringLiteral("status"));
        status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        picture_ = new VideoPicture(tab_, this);
        message_ = new QLabel(this);
        message_->setObjectName(QStringLiteral("message"));
        // With this width and the Ignored policy below, a long message cannot widen the page;
        // show_message() cuts the text to the width the layout gives.
        message_->setMinimumWidth(1);
        message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

        // Must run before the layouts below, which take sections_.column.
        video_sections_build(&sections_, tab_, colecovid_tab_env_section(tab_), this);

        auto* left = new QVBoxLayout;
        left->addWidget(picture_, 1);
        left->addWidget(message_);
        auto* body = new QHBoxLayout;
        body->addLayout(left, 1);
        body->addWidget(sections_.column);
        auto* page = new QVBoxLayout(this);
        page->addLayout(settings);
        page->addLayout(overlays);
        page->addWidget(status_);
        page->addLayout(body, 1);
    }

    // The controls show the tab's settings (which the environment may have set); the page's own changes here are not
    // taken for the user's.
    void set_controls_from_tab() {
        const QSignalBlocker view_blocker(view_), source_blocker(source_), bank_blocker(bank_), zoom_blocker(zoom_);
        view_->setCurrentIndex(colecovid_tab_view(tab_));
        source_->setCurrentIndex(colecovid_tab_source(tab_));
        bank_->setCurrentIndex(colecovid_tab_bank(tab_));
        // findData() gives -1 for a zoom that is not in the list, and the maximum turns that into
        // entry 0.
        zoom_->setCurrentIndex(std::max(0, zoom_->findData(colecovid_tab_zoom(tab_))));
        for (QCheckBox* box : overlay_boxes_) {
            const QSignalBlocker blocker(box);
            box->setChecked((colecovid_tab_overlays(tab_) & box->property("overlayBit").toInt()) != 0);
        }
        enable_settings();
    }

    // Reads view and source back from the tab, so it must run after a new setting has been handed
    // over, as setting_changed() does.
    void enable_settings() {
        const int view = colecovid_tab_view(tab_);
        source_->setEnabled(dbg_video_source_enabled(view));
        bank_->setEnabled(dbg_video_bank_enabled(view, colecovid_tab_source(tab_)));
    }

    void wire() {
        connect(view_, &QComboBox::currentIndexChanged, this, [this](int index) {
            colecovid_tab_set_view(tab_, index);
            setting_changed();
        });
        connect(source_, &QComboBox::currentIndexChanged, this, [this](int index) {
            colecovid_tab_set_source(tab_, index);
            setting_changed();
        });
        connect(bank_, &QComboBox::currentIndexChanged, this, [this](int index) {
            colecovid_tab_set_bank(tab_, index);
            setting_changed();
        });
        connect(zoom_, &QComboBox::currentIndexChanged, this, [this](int index) {
            colecovid_tab_set_zoom(tab_, zoom_->itemData(index).toInt());
            // Scroll positions count zoomed pixels, so an old offset would point at another part
            // of the picture after a zoom change; the view starts again at the top left.
            picture_->horizontalScrollBar()->setValue(0);
            picture_->verticalScrollBar()->setValue(0);
            setting_changed();
        });
        for (QCheckBox* box : overlay_boxes_)
            connect(box, &QCheckBox::toggled, this, [this] {
                // The mask is built anew from all boxes instead of flipping one bit: boxes with
                // bits 1 and 4 checked give 5.
                int bits = 0;
                for (QCheckBox* each : overlay_boxes_)
                    if (each->isChecked()) bits |= each->property("overlayBit").toInt();
                colecovid_tab_set_overlays(tab_, bits);
                setting_changed();
            });
        connect(break_button_, &QPushButton::clicked, this, [this] {
            show_message(QString::fromUtf8(dbg_video_break_message(colecovid_tab_break_on_pixel(tab_))));
        });
        picture_->on_hover_changed = [this] { pixel_changed(false); };
        picture_->on_pinned = [this] { pixel_changed(true); };
        // Qt delivers the first press of a double-click as an ordinary press, so on_pinned has
        // already run when this is called.
        picture_->on_break_request = [this](int breakpoint_id) {
            pixel_changed(true);
            show_message(QString::fromUtf8(dbg_video_break_message(breakpoint_id)));
        };
        // A fitted picture follows the panel's size at once, not at the window's next tick (which a stopped machine's
        // window may not have).
        picture_->on_resized = [this] {
            if (colecovid_tab_zoom(tab_) == 0 && picture_->offer_viewport()) refresh(false);
        };
        // Called after a VRAM write: forced, so every text is read again.
        sections_.refresh_page = [this] { refresh(true); };
        sections_.unpinned = [this] { pixel_changed(true); };
    }

    // A setting went to the tab: its picture is rebuilt at once rather than at the window's next tick.
    void setting_changed() {
        enable_settings();
        refresh(false);
    }

    // The picture panel repaints the hover frames itself; a pin's frame may be anywhere.
    void pixel_changed(bool is_pin_changed) {
        if (is_pin_changed) picture_->viewport()->update();
        video_sections_show_pixel(&sections_);
        // Whether a break is possible depends on the pixel, so the button is asked for again on
        // every hover or pin change.
        break_button_->setEnabled(colecovid_tab_can_break(tab_) != 0);
    }

    void show_texts() {
        status_->setText(QString::fromUtf8(colecovid_tab_status(tab_)));
        video_sections_fill(&sections_);
        break_button_->setEnabled(colecovid_tab_can_break(tab_) != 0);
    }

    // Callers may pass message_text_ itself to fit it again, which makes the assignment a harmless
    // self-assignment. The tooltip holds the whole text, and the width is kept at 1 or more for a
    // label not yet laid out.
    void show_message(const QString& text) {
        message_text_ = text;
        message_->setText(message_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(1, message_->width())));
        message_->setToolTip(text);
    }

    // Owned: freed in the destructor, after the widgets that read it.
    colecovid_tab* tab_;
    QComboBox* view_ = nullptr;
    QComboBox* source_ = nullptr;
    QComboBox* bank_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QPushButton* break_button_ = nullptr;
    std::vector<QCheckBox*> overlay_boxes_;
    QLabel* status_ = nullptr;
    VideoPicture* picture_ = nullptr;
    QLabel* message_ = nullptr;
    // The uncut message; the label holds only the part that fits, so a wider page can show more
    // again.
    QString message_text_;
    // The section column's handlers capture the address of this member, so it must stay in place
    // while the column exists.
    VideoSections sections_;
};

// Gives null for a null pointer or another kind of widget, which lets the public functions do
// nothing then. The class has no Q_OBJECT macro, so qobject_cast would not serve here.
VideoPage* as_page(QWidget* page) {
    return dynamic_cast<VideoPage*>(page);
}

}  // namespace

// The tab is made first, so a failure leaves no widget behind. From the constructor on the page
// owns the tab, and set_fonts() also gives the section column its width.
QWidget* dbg_video_create(QWidget* parent, colecodebug* debugger, const QFont& font, const QFont& fixed) {
    colecovid_tab* tab = colecovid_tab_new(debugger);
    if (tab == nullptr) return nullptr;
    auto* page = new VideoPage(parent, tab);
    page->set_fonts(font, fixed);
    return page;
}

void dbg_video_refresh(QWidget* page, bool force) {
    if (VideoPage* video = as_page(page)) video->refresh(force);
}

void dbg_video_fonts(QWidget* page, const QFont& font, const QFont& fixed) {
    if (VideoPage* video = as_page(page)) video->set_fonts(font, fixed);
}

void dbg_video_place(QWidget* page, int x, int y, int width, int height) {
    // Works on any widget, not just a Video page. A width of 0 or -5 becomes 1.
    if (page != nullptr) page->setGeometry(x, y, std::max(1, width), std::max(1, height));
}

// The result is borrowed: the caller must not free it or keep it beyond the page.
colecovid_tab* dbg_video_tab(QWidget* page) {
    VideoPage* video = as_page(page);
    return video != nullptr ? video->tab() : nullptr;
}
