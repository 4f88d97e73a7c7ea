// The players' controls of the main window (see player_menu.h).
#include "frontend/player_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProxyStyle>
#include <QStandardPaths>
#include <ctime>

#include "frontend/frontend_logic.h"
#include "frontend/picture_widget.h"
#include "input/input.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/states.h"

namespace {

// Puts the players' actions into the main window's menus and carries them out on the attached
// session. Menu items, keys and the actions queued in the session all end in run, so each action
// behaves the same wherever it came from. Fast-forward and rewind take another path: key and
// on_queue_timer record who holds them and apply_held tells the session. Until attach supplies a
// session the items that need one are disabled; results leave as the signals notice, problem and
// open_cartridge.
constexpr int SLOT_PICTURE_WIDTH = 96;  // the slot menu's thumbnails, a little over a third of the picture
constexpr const char* STATE_FILTER = "Save states (*.kzstate);;All files (*)";

QString native(const std::string& text) {
    return QString::fromStdString(text);
}

// Menus draw icons at the style's small-icon size (16 pixels); the slot menu's pictures need more to be recognised.
class SlotMenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // Every other metric comes from the base style, so only the icon size of the menu given
        // this style changes.
        if (metric == PM_SmallIconSize) return SLOT_PICTURE_WIDTH;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

PlayerControls::PlayerControls(QMainWindow* window, PictureWidget* picture, QMenu* machine_menu,
                               QAction* machine_anchor, QAction* recent_anchor, QMenu* view_menu)
    : QObject(window), window_(window), picture_(picture) {
    // Both helpers record their item in session_actions_, the list attach enables and disables. A
    // null `before` appends the item to the menu.
    const auto add = [&](QMenu* menu, QAction* before, const char* text, auto slot) {
        QAction* action = new QAction(QString::fromUtf8(text), menu);
        menu->insertAction(before, action);
        connect(action, &QAction::triggered, this, slot);
        session_actions_.push_back(action);
        return action;
    };
    // The items of the players' actions; their texts, with the key bound now, come from refresh_key_labels.
    const auto add_action = [&](QMenu* menu, QAction* before, int action) {
        QAction* item = new QAction(menu);
        menu->insertAction(before, item);
        connect(item, &QAction::triggered, this, [this, action] { run(action); });
        session_actions_.push_back(item);
        // refresh_key_labels writes through every entry of this table, so each action needs its
        // item before the first call at the end of the constructor.
        action_items_[static_cast<size_t>(action)] = item;
        return item;
    };

    recent_menu_ = new QMenu("Recent &Cartridges", machine_menu);
    machine_menu->insertMenu(recent_anchor, recent_menu_);
    // The menu is filled when it is about to open, so it shows the list as it is stored at that
    // moment.
    connect(recent_menu_, &QMenu::aboutToShow, this, &PlayerControls::refresh_recent_menu);

    add_action(machine_menu, machine_anchor, COLECO_PLAYER_SAVE_STATE);
    add_action(machine_menu, machine_anchor, COLECO_PLAYER_LOAD_STATE);
    slot_menu_ = new QMenu("State Sl&ot", machine_menu);
    auto* slot_style = new SlotMenuStyle;
    // setStyle does not take ownership; with the menu as parent the style is freed along with it.
    slot_style->setParent(slot_menu_);
    slot_menu_->setStyle(slot_style);
    machine_menu->insertMenu(machine_anchor, slot_menu_);
    connect(slot_menu_, &QMenu::aboutToShow, this, &PlayerControls::refresh_slot_menu);
    add(machine_menu, machine_anchor, "Save State &As...", [this] { save_to_file(); });
    add(machine_menu, machine_anchor, "Load State from &File...", [this] { load_from_file(); });
    machine_menu->insertSeparator(machine_anchor);
    pause_action_ = add_action(machine_menu, machine_anchor, COLECO_PLAYER_PAUSE);
    pause_action_->setCheckable(true);
    // Held keys, not commands: the items only show the key.
    for (int held : {COLECO_PLAYER_FAST_FORWARD, COLECO_PLAYER_REWIND}) {
        add_action(machine_menu, machine_anchor, held)->setEnabled(false);
        // Takes out the item add_action has just recorded, or attach would enable it. This must
        // follow directly, before another item is added.
        session_actions_.pop_back();
    }
    machine_menu->insertSeparator(machine_anchor);

    view_menu->addSeparator();
    fullscreen_action_ = add_action(view_menu, nullptr, COLECO_PLAYER_FULL_SCREEN);
    fullscreen_action_->setCheckable(true);
    session_actions_.pop_back();  // full screen needs no session
    QMenu* sizes = view_menu->addMenu("&Window Size");
    for (int scale = 1; scale <= FRONTEND_MAX_WINDOW_SCALE; ++scale) {
        QAction* size = sizes->addAction(QString("&%1×").arg(scale));
        // scale is captured by value: each item keeps its own number after the loop has moved on.
        connect(size, &QAction::triggered, this, [this, scale] { set_window_scale(scale); });
    }
    add_action(view_menu, nullptr, COLECO_PLAYER_SCREENSHOT);
    view_menu->addSeparator();
    mute_action_ = add_action(view_menu, nullptr, COLECO_PLAYER_MUTE);
    mute_action_->setCheckable(true);
    add_action(view_menu, nullptr, COLECO_PLAYER_VOLUME_UP);
    add_action(view_menu, nullptr, COLECO_PLAYER_VOLUME_DOWN);

    for (QAction* action : session_actions_)
        action->setEnabled(false);
    // The two submenus are not in session_actions_, so they are switched separately here and in
    // attach.
    slot_menu_->setEnabled(false);
    recent_menu_->setEnabled(false);
    refresh_key_labels();
    // The labels are renewed at each opening, so a key re-mapped in the meantime shows at once.
    connect(machine_menu, &QMenu::aboutToShow, this, &PlayerControls::refresh_key_labels);
    connect(view_menu, &QMenu::aboutToShow, this, &PlayerControls::refresh_key_labels);
    connect(&queue_timer_, &QTimer::timeout, this, &PlayerControls::on_queue_timer);
}

// Takes the session the controls work on, or null to detach. Detaching has to stop the timer,
// because on_queue_timer uses session_ without testing it. With a session, the chosen slot, the
// mute state and the window geometry are then read from its settings.
void PlayerControls::attach(colecosession* session) {
    session_ = session;
    for (QAction* action : session_actions_)
        action->setEnabled(session != nullptr);
    slot_menu_->setEnabled(session != nullptr);
    recent_menu_->setEnabled(session != nullptr);
    refresh_key_labels();
    if (!session) {
        queue_timer_.stop();
        return;
    }
    queue_timer_.start(FRONTEND_SYSTEM_TIMER_MS);
    chosen_slot_ = colecosession_get_int(session, "state_slot", 1);
    // A stored number outside 1-9 falls back to slot 1, so save and load never start from a slot
    // the menu does not offer.
    if (chosen_slot_ < 1 || chosen_slot_ > FRONTEND_STATE_SLOTS) chosen_slot_ = 1;
    is_muted_ = colecosession_get_int(session, "mute", 0) != 0;
    // setChecked does not emit triggered, so restoring the check mark does not run the mute
    // action.
    mute_action_->setChecked(is_muted_);
    const char* geometry = colecosession_get_str(session, "window_geometry", "");
    if (geometry && geometry[0]) window_->restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
}

void PlayerControls::refresh_key_labels() {
    for (int action = 0; action < COLECO_PLAYER_ACTION_COUNT; ++action) {
        // Targets follow the order of the actions, so the sum finds the binding. Its low 32 bits
        // are the keysym; when they are 0 the name stays empty and the item shows its text alone.
        const uint64_t binding = colecosession_binding_get(session_, COLECO_PLAYER_TARGET_FIRST + action);
        char name[64] = {};
        if (const uint32_t key = static_cast<uint32_t>(binding & 0xFFFFFFFFu)) {
            colecosession_keysym_name(key, name, sizeof name);
        }
        action_items_[static_cast<size_t>(action)]->setText(native(frontend_player_menu_text(action, name)));
    }
}

// Returns true when the key belongs to a player action and has been dealt with here, false when
// the caller may use it otherwise. The chord is tested first, by what the key means in the layout;
// the binding table is asked afterwards, by the key's place.
bool PlayerControls::key(const frontend_key_event& event, bool is_down) {
    if (!session_) return false;
    const uint32_t meaning = event.virtual_keysym ? event.virtual_keysym : event.physical_keysym;
    if (frontend_player_is_fullscreen_chord(meaning, event.is_system)) {
        // Only the first press toggles. Repeats and the release are still claimed, so no half of
        // the chord goes elsewhere.
        if (is_down && !event.is_auto_repeat) run(COLECO_PLAYER_FULL_SCREEN);
        return true;
    }
    // The key's identity, as the binding table knows it: its place on the keyboard first.
    const uint32_t keysym = event.physical_keysym ? event.physical_keysym : event.virtual_keysym;
    const int action = colecosession_key_player_action(session_, keysym);
    // Negative: no player action is bound to this key.
    if (action < 0) return false;
    if (coleco_player_action_is_held(action)) {
        // A release always ends the hold, even with Alt down by then; a press with Alt is a chord, not this key.
        if (is_down && event.is_system) return false;
        (action == COLECO_PLAYER_FAST_FORWARD ? is_fast_forward_key_held_ : is_rewind_key_held_) = is_down;
        apply_held();
        return true;
    }
    if (event.is_system) return false;
    // Holding the key does not repeat the action: auto-repeat and the release are claimed without
    // effect.
    if (is_down && !event.is_auto_repeat) run(action);
    return true;
}

// Merges the two sources of a hold, the keyboard flags and the pad_held_ mask with one bit per
// action number. If both hold rewind and the key is released, the result stays true and the
// session hears nothing; it is told only when the merged state changes. That works only while
// is_fast_forwarding_ and is_rewinding_ mirror what was last sent.
void PlayerControls::apply_held() {
    const bool fast_forward = is_fast_forward_key_held_ || (pad_held_ & (1 << COLECO_PLAYER_FAST_FORWARD)) != 0;
    const bool rewind = is_rewind_key_held_ || (pad_held_ & (1 << COLECO_PLAYER_REWIND)) != 0;
    if (fast_forward != is_fast_forwarding_) colecosession_set_fast_forward(session_, fast_forward ? 1 : 0);
    if (rewind != is_rewinding_) colecosession_set_rewinding(session_, rewind ? 1 : 0);
    is_fast_forwarding_ = fast_forward;
    is_rewinding_ = rewind;
}

void PlayerControls::on_queue_timer() {
    int action = 0;
    // Takes everything that has queued up since the last tick, so several presses between two
    // ticks all run, in the order they are handed out.
    while (colecosession_player_take(session_, &action))
        run(action);
    const int held = colecosession_player_held(session_);
    // The mask is compared with the last one seen, so a steady hold costs no further work.
    if (held != pad_held_) {
        pad_held_ = held;
        apply_held();
    }
}

// Ends holds that come from the keyboard. pad_held_ is left alone: a hold from there lasts until
// on_queue_timer sees its bit go.
void PlayerControls::release_held() {
    if (!session_) return;
    is_fast_forward_key_held_ = false;
    is_rewind_key_held_ = false;
    apply_held();
}

QString PlayerControls::base_title() const {
    return native(frontend_title(session_ ? colecosession_cart_name(session_) : "", is_paused_));
}

// Reads all ten settings, with "" for one that is not set; the cleaning drops the empty ones, so a
// gap in the stored numbers closes up.
std::vector<std::string> PlayerControls::stored_recent() const {
    std::vector<std::string> stored;
    for (int i = 0; i < FRONTEND_RECENT_CARTS; ++i)
        stored.push_back(colecosession_get_str(session_, frontend_recent_key(i).c_str(), ""));
    return frontend_recent_clean(stored);
}

void PlayerControls::remember_cartridge(const std::string& path) {
    if (!session_ || path.empty()) return;
    std::vector<std::string> recent = stored_recent();
    frontend_recent_push(&recent, path);
    // Every key is rewritten because a push shifts the paths behind it. With three paths, keys 1-3
    // receive them and 4-10 become empty, so no old entry is left behind.
    for (int i = 0; i < FRONTEND_RECENT_CARTS; ++i) {
        const std::string key = frontend_recent_key(i);
        colecosession_set_str(session_, key.c_str(), i < static_cast<int>(recent.size()) ? recent[i].c_str() : "");
    }
}

// Each kind of dialog has its own folder: "state" is kept under "dialog_folder_state". An empty
// result leaves the starting folder to the dialog.
QString PlayerControls::dialog_folder(const char* kind) const {
    if (!session_) return QString();
    const std::string key = std::string("dialog_folder_") + kind;
    return QString::fromUtf8(colecosession_get_str(session_, key.c_str(), ""));
}

void PlayerControls::remember_dialog_folder(const char* kind, const QString& file) {
    if (!session_ || file.isEmpty()) return;
    const std::string key = std::string("dialog_folder_") + kind;
    // The folder is stored, not the file, and as an absolute path, so it does not depend on the
    // working directory.
    colecosession_set_str(session_, key.c_str(), QFileInfo(file).absolutePath().toUtf8().constData());
}

void PlayerControls::save_geometry() {
    if (!session_) return;
    // saveGeometry returns binary data; base64 makes it a single line of text that a setting can
    // hold. attach decodes it again.
    colecosession_set_str(session_, "window_geometry", window_->saveGeometry().toBase64().constData());
}

void PlayerControls::run(int action) {
    // The one session check for all actions: the helpers called below, such as step_volume, use
    // session_ without testing it.
    if (!session_) return;
    switch (action) {
        case COLECO_PLAYER_SAVE_STATE: save_slot(chosen_slot_); break;
        case COLECO_PLAYER_LOAD_STATE: load_slot(chosen_slot_); break;
        case COLECO_PLAYER_PAUSE: set_paused(!is_paused_); break;
        case COLECO_PLAYER_SCREENSHOT: screenshot(); break;
        case COLECO_PLAYER_FULL_SCREEN: toggle_fullscreen(); break;
        case COLECO_PLAYER_VOLUME_DOWN: step_volume(-FRONTEND_VOLUME_STEP_PERCENT); break;
        case COLECO_PLAYER_VOLUME_UP: step_volume(FRONTEND_VOLUME_STEP_PERCENT); break;
        case COLECO_PLAYER_MUTE: set_mute(!is_muted_); break;
        default: break;  // fast-forward and rewind last while held (key, on_queue_timer)
    }
}

std::string PlayerControls::slot_path(int slot) const {
    char path[1200] = {};
    // An empty string stands for failure: save_slot and load_slot then do nothing, and the slot
    // menu shows the slot as free.
    if (colecosession_state_slot_path(session_, slot, path, sizeof path) != 0) return std::string();
    return path;
}

void PlayerControls::save_slot(int slot) {
    const std::string path = slot_path(slot);
    if (path.empty()) return;
    if (colecosession_state_save(session_, path.c_str()) == 0) {
        emit notice(QString("State saved to slot %1").arg(slot));
    } else {
        emit problem("State Not Saved", QString::fromUtf8(colecosession_last_error(session_)));
    }
}

void PlayerControls::load_slot(int slot) {
    const std::string path = slot_path(slot);
    if (path.empty()) return;
    // Tested before loading, so that an empty slot gives a short notice and not the problem signal
    // a failed load emits.
    if (!QFileInfo::exists(native(path))) {
        emit notice(QString("Slot %1 is empty").arg(slot));
        return;
    }
    if (colecosession_state_load(session_, path.c_str()) == 0) {
        emit notice(QString("State loaded from slot %1").arg(slot));
    } else {
        emit problem("State Not Loaded", QString::fromUtf8(colecosession_last_error(session_)));
    }
}

void PlayerControls::choose_slot(int slot) {
    chosen_slot_ = slot;
    // Stored at once, so the next attach starts with the same slot.
    if (session_) colecosession_set_int(session_, "state_slot", slot);
}

// Rebuilds the menu at each opening, so texts and pictures match the state files as they are now.
// Picking a slot only chooses it; saving and loading are items of their own.
void PlayerControls::refresh_slot_menu() {
    slot_menu_->clear();
    if (!session_) return;
    // An action group is exclusive by default, so one slot at a time carries the check mark.
    QActionGroup* group = new QActionGroup(slot_menu_);
    // One buffer serves all nine slots; each picture must become an icon before the next peek
    // overwrites it.
    std::vector<uint16_t> picture(static_cast<size_t>(FRONTEND_FRAME_PIXELS));
    for (int slot = 1; slot <= FRONTEND_STATE_SLOTS; ++slot) {
        savestate_info info{};
        const std::string path = slot_path(slot);
        const bool is_used = !path.empty() && colecosession_state_peek(path.c_str(), &info, picture.data()) == 0;
        QAction* action = slot_menu_->addAction(native(frontend_slot_label(slot, is_used, info.saved_unix_seconds)));
        action->setCheckable(true);
        action->setChecked(slot == chosen_slot_);
        group->addAction(action);
        if (is_used) {
            // This QImage only wraps the buffer, whose rows are packed at two bytes a pixel (256 *
            // 2 = 512 bytes). Scaling to 96 pixels wide makes an image with pixels of its own,
            // which the icon keeps.
            const QImage frame(reinterpret_cast<const uchar*>(picture.data()), FRONTEND_FRAME_WIDTH_PIXELS,
                               FRONTEND_FRAME_HEIGHT_PIXELS, FRONTEND_FRAME_WIDTH_PIXELS * 2, QImage::Format_RGB16);
            action->setIcon(QPixmap::fromImage(frame.scaledToWidth(SLOT_PICTURE_WIDTH, Qt::SmoothTransformation)));
        }
        connect(action, &QAction::triggered, this, [this, slot] { choose_slot(slot); });
    }
}

void PlayerControls::refresh_recent_menu() {
    recent_menu_->clear();
    if (!session_) return;
    const std::vector<std::string> recent = stored_recent();
    if (recent.empty()) {
        recent_menu_->addAction("(none yet)")->setEnabled(false);
        return;
    }
    int number = 1;
    for (const std::string& path : recent) {
        // The digit is the item's mnemonic; the tenth entry gets 0, as 10 % 10 is 0. The file name
        // is filled in last, so a "%1" inside it is not taken for a placeholder.
        const QString text = QString("&%1  %2").arg(number++ % 10).arg(QFileInfo(native(path)).fileName());
        QAction* action = recent_menu_->addAction(text);
        action->setToolTip(native(path));
        // The item shows only the file name, so the full path travels in the lambda as its own
        // copy, independent of the local list.
        const QString full = native(path);
        connect(action, &QAction::triggered, this, [this, full] { emit open_cartridge(full); });
    }
}

void PlayerControls::set_paused(bool paused) {
    // Set before the notice goes out: a receiver that asks for base_title then gets the new title.
    is_paused_ = paused;
    colecosession_set_paused(session_, paused ? 1 : 0);
    // A click has already flipped the check mark, a key or a queued action has not; setting it
    // outright makes both agree.
    pause_action_->setChecked(paused);
    emit notice(paused ? "Paused" : "Running");
}

void PlayerControls::toggle_fullscreen() {
    // Full screen is the picture alone; F11 and Alt+Enter bring the menus back.
    if (window_->isFullScreen()) {
        window_->menuBar()->show();
        window_->showNormal();
    } else {
        window_->menuBar()->hide();
        window_->showFullScreen();
    }
    // The mark follows the window's real state, since this also runs from keys and from
    // set_window_scale, where no click has changed it.
    fullscreen_action_->setChecked(window_->isFullScreen());
}

void PlayerControls::set_window_scale(int scale) {
    // A whole multiple of the picture has no meaning while the window fills the screen, so full
    // screen ends first.
    if (window_->isFullScreen()) toggle_fullscreen();
    int width = 0;
    int height = 0;
    frontend_window_size_for_scale(scale, picture_->is_tv_aspect(), &width, &height);
    // The picture widget is the central widget: the window grows by what the menu bar and frame take.
    const QSize extra = window_->size() - picture_->size();
    // For example, a window of 565 × 450 around a picture of 565 × 424 has 0 × 26 extra; scale 1
    // with TV aspect (282 × 212) then makes it 282 × 238.
    window_->resize(width + extra.width(), height + extra.height());
}

void PlayerControls::screenshot() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The home folder steps in when the system names no pictures folder or it cannot be created.
    if (folder.isEmpty() || !QDir().mkpath(folder)) folder = QDir::homePath();
    const std::string path = frontend_screenshot_path(folder.toStdString(), colecosession_cart_name(session_),
                                                      static_cast<int64_t>(std::time(nullptr)));
    // The console's own resolution, 256 × 212, whatever the window's size.
    if (picture_->image().isNull() || !picture_->image().save(native(path), "PNG")) {
        emit notice(QString("Screenshot not saved to %1").arg(native(path)));
        return;
    }
    emit notice(QString("Screenshot: %1").arg(native(path)));
}

void PlayerControls::set_mute(bool mute) {
    // Changed first, because run derives the next toggle from this member and not from the menu
    // item.
    is_muted_ = mute;
    colecosession_set_mute(session_, mute ? 1 : 0);
    mute_action_->setChecked(mute);
    emit notice(mute ? "Sound off" : "Sound on");
}

void PlayerControls::step_volume(int delta) {
    // The step starts from the "volume" setting, taken as 100 when unset: volume down then gives
    // 90 and volume up stays at 100.
    const int volume = frontend_volume_step(colecosession_get_int(session_, "volume", 100), delta);
    colecosession_set_volume(session_, volume);
    emit notice(QString("Volume %1 %").arg(volume));
}

void PlayerControls::save_to_file() {
    const QString path = QFileDialog::getSaveFileName(window_, "Save State As", dialog_folder("state"), STATE_FILTER);
    // An empty path means the dialog was cancelled: nothing is saved and the remembered folder
    // stays.
    if (path.isEmpty()) return;
    remember_dialog_folder("state", path);
    if (colecosession_state_save(session_, path.toUtf8().constData()) == 0) {
        emit notice(QString("State saved to %1").arg(path));
    } else {
        emit problem("State Not Saved", QString::fromUtf8(colecosession_last_error(session_)));
    }
}

void PlayerControls::load_from_file() {
    const QString path = QFileDialog::getOpenFileName(window_, "Load State", dialog_folder("state"), STATE_FILTER);
    if (path.isEmpty()) return;
    // Remembered before the load is tried, so the next dialog opens in this folder even if the
    // file turns out not to load. Saving to a file shares the same "state" folder.
    remember_dialog_folder("state", path);
    if (colecosession_state_load(session_, path.toUtf8().constData()) == 0) {
        emit notice(QString("State loaded from %1").arg(QFileInfo(path).fileName()));
    } else {
        // The reason is fetched right after the failed call, before another session call is made.
        emit problem("State Not Loaded", QString::fromUtf8(colecosession_last_error(session_)));
    }
}
