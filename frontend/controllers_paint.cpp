// Drawing of the Controllers window (see controllers_window.h): the case with its brand strip, both controllers from
// the drawing model, the push buttons, the gamepad rows, the players' actions and the status line.
//
// Held controls (keys and fire buttons whose bit is held, a wedge when the held directions equal its mask) are filled
// with the accent colour and labelled in white. While a target is picked, its part is drawn as held and every other
// label is dimmed. Curves are drawn antialiased straight into the window.
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <cmath>

#include "frontend/controllers_window.h"
#include "input/bindings.h"
#include "input/controls.h"
#include "input/pad_assign.h"

namespace {

// Paints the whole window from state held by ControllersWindow: the precomputed layout_, the
// mapping state in capture_, the held bits in shown_held_ and the flag for showing bindings.
// paintEvent runs the drawing methods from back to front, and they take their rectangles from the
// layout functions instead of computing positions of their own. Each controller is drawn from the
// shared part table, where a part's index selects its rectangle, its circle and its label alike.
// The methods set pen, brush and font as they go and mostly leave them changed, so each one sets
// what it needs before drawing.
const QColor ACCENT(84, 85, 237);
const QColor LABEL(242, 242, 242);
const QColor LABEL_DIMMED(119, 119, 121);
const QColor CASE_TOP(58, 58, 61);
const QColor CASE_BOTTOM(31, 31, 33);
const QColor CASE_OUTLINE(11, 11, 12);
const QColor BRAND_STRIP(21, 21, 23);
const QColor BRAND_TEXT(148, 149, 242);
const QColor TITLE(228, 224, 214);
const QColor BODY(22, 22, 24);
const QColor BODY_EDGE(74, 74, 78);
const QColor PART(52, 52, 56);
const QColor PART_EDGE(14, 14, 16);
const QColor KEY_FACE(40, 40, 44);
const QColor CARD_LIGHT(214, 216, 220);
const QColor CARD_DARK(150, 153, 160);
const QColor KNOB_LIGHT(96, 96, 102);
const QColor KNOB_DARK(18, 18, 20);
constexpr double CASE_CORNER = 16;
constexpr double WEDGE_LABEL_RADIUS = 0.76;  // of the stick radius, in the wedge's direction
constexpr double KNOB_RADIUS = 0.45;         // model units
constexpr double KNOB_TRAVEL = 0.3;          // model units toward the held direction
constexpr double PI = 3.14159265358979323846;
// The four stick directions occupy bits 12 to 15 of the held mask; the remaining bits belong to
// other controls and must be removed before comparing directions.
constexpr uint32_t DIRECTION_BITS = 0xF000;

QRectF to_qrect(const controllers_rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

const coleco_control_part& part_at(int index) {
    return colecosession_controls_layout(nullptr, nullptr, nullptr)[index];
}

// A wedge needs an exact match of all four direction bits, so holding two directions lights the
// diagonal wedge alone and not its two neighbours as well. Keys and fire buttons need just one of
// their bits. Parts of other kinds are never shown as held.
bool is_part_held(const coleco_control_part& part, uint32_t held) {
    if (part.kind == COLECO_PART_WEDGE) return (held & DIRECTION_BITS) == part.mask;
    if (part.kind == COLECO_PART_KEY || part.kind == COLECO_PART_FIRE) return (held & part.mask) != 0;
    return false;
}

// The low 32 bits of a binding are its key; 0 means no key, which controllers_binding_label turns
// into a dash.
uint32_t key_of(colecosession* session, int target) {
    return static_cast<uint32_t>(colecosession_binding_get(session, target) & 0xFFFFFFFFu);
}

// A push button in the platform's style, or filled with the accent colour when it marks a state.
void draw_push_button(QPainter& painter, const QWidget* widget, const QRectF& rect, const QString& text, bool is_accent,
                      bool is_sunken) {
    if (is_accent) {
        // Saving the painter keeps this branch's pen and brush from reaching the caller. The font
        // is not set here, so the text uses whichever font the caller selected.
        painter.save();
        painter.setPen(ACCENT.darker(140));
        painter.setBrush(is_sunken ? ACCENT.darker(120) : ACCENT);
        // The half-pixel inset centres the one-pixel outline on pixels when the rectangle has
        // whole coordinates: edges at 12 and 102 become 12.5 and 101.5. Without it, antialiasing
        // would smear the line over two pixels.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(Qt::white);
        painter.drawText(rect, Qt::AlignCenter, text);
        painter.restore();
        return;
    }
    QStyleOptionButton option;
    // initFrom must come first: it fills in the rectangle and state of the whole widget, and the
    // assignments below replace them with those of this one button.
    option.initFrom(widget);
    option.rect = rect.toRect();
    option.text = text;
    option.state = QStyle::State_Enabled | (is_sunken ? QStyle::State_Sunken : QStyle::State_Raised);
    widget->style()->drawControl(QStyle::CE_PushButton, &option, &painter, widget);
}

// The ring segment of a wedge between the inner and outer radius (pixels), y growing downward.
QPainterPath wedge_path(double centre_x, double centre_y, double inner, double outer, int sector) {
    // Sectors are 45 degrees wide and centred on their direction, counted counterclockwise from
    // the right as Qt measures arcs. Sector 0 runs from -22.5 to 22.5 degrees, and sector 2,
    // pointing up, from 67.5 to 112.5.
    const double first = sector * 45.0 - 22.5;
    QPainterPath path;
    const QRectF outer_box(centre_x - outer, centre_y - outer, 2 * outer, 2 * outer);
    const QRectF inner_box(centre_x - inner, centre_y - inner, 2 * inner, 2 * inner);
    // Moving to the arc's start first avoids a stray line from the path's origin.
    path.arcMoveTo(outer_box, first);
    path.arcTo(outer_box, first, 45.0);
    // The inner arc runs backwards from where the outer one ended, so the joining lines form the
    // two straight sides of the segment. Running it forwards would make the sides cross.
    path.arcTo(inner_box, first + 45.0, -45.0);
    path.closeSubpath();
    return path;
}

// A small arrow pointing outward in the wedge's direction.
QPainterPath arrow_path(double centre_x, double centre_y, double radius, int sector, double size) {
    const double angle = sector * 45.0 * PI / 180.0;
    // The sine is negated because y grows downward on screen: sector 2 gives (0, -1), which is up.
    const double dx = std::cos(angle), dy = -std::sin(angle);
    // The arrow is as long as size, with 0.6 of it outside the given radius and 0.4 inside.
    const QPointF tip(centre_x + dx * (radius + size * 0.6), centre_y + dy * (radius + size * 0.6));
    const QPointF base(centre_x + dx * (radius - size * 0.4), centre_y + dy * (radius - size * 0.4));
    // Perpendicular to the pointing direction; going this far to both sides makes the base 1.1
    // times size wide.
    const QPointF across(-dy * size * 0.55, dx * size * 0.55);
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(base + across);
    path.lineTo(base - across);
    path.closeSubpath();
    return path;
}

}  // namespace

void ControllersWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), palette().window());
    // The case has to be painted before the controllers, since its filled rectangle would cover
    // them.
    draw_case(painter);
    draw_controller(painter, 0);
    draw_controller(painter, 1);
    draw_buttons(painter);
    draw_gamepads(painter);
    draw_actions(painter);
    // Pen and font are set again here because the methods above leave their own in the painter.
    painter.setPen(palette().windowText().color());
    painter.setFont(font());
    painter.drawText(to_qrect(layout_.status), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shown_status());
}

void ControllersWindow::draw_case(QPainter& painter) const {
    const QRectF box = to_qrect(layout_.case_rect);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, CASE_TOP);
    gradient.setColorAt(1, CASE_BOTTOM);
    painter.setPen(QPen(CASE_OUTLINE, 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), CASE_CORNER, CASE_CORNER);

    const QRectF strip = to_qrect(layout_.brand_rect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BRAND_STRIP);
    painter.drawRoundedRect(strip, 4, 4);
    // The accent line is inset by 4 pixels at each end, the strip's corner radius, so it does not
    // stick out past the rounded corners.
    painter.fillRect(QRectF(strip.left() + 4, strip.bottom() - 2, strip.width() - 8, 2), ACCENT);
    painter.setPen(BRAND_TEXT);
    painter.setFont(brand_font_);
    // The text is centred in what the 2-pixel accent line leaves free, the upper 14 pixels of a
    // 16-pixel strip.
    painter.drawText(strip.adjusted(0, 0, 0, -2), Qt::AlignCenter, "COLECOVISION");
}

void ControllersWindow::draw_controller(QPainter& painter, int controller) const {
    const int first = controller * COLECO_CONTROL_PARTS_PER_CONTROLLER;
    const double u = layout_.unit;
    const uint32_t held = shown_held_[controller];
    // Stays -1 when the picked target is not on this controller, for example when it is on the
    // other one or is a players' action.
    int picked_part = -1;
    if (capture_.map_state >= 0) {
        for (int i = first; i < first + COLECO_CONTROL_PARTS_PER_CONTROLLER; ++i) {
            if (part_at(i).target == capture_.map_state) picked_part = i;
        }
    }
    // Depends on the mapping state alone, not on picked_part, so both controllers dim their labels
    // even though the picked control is on one of them at most.
    const bool is_dimming = capture_.map_state >= 0;

    // Title above a dark body.
    const QRectF title = to_qrect(controllers_part_rect(layout_, first + COLECO_PART_INDEX_TITLE));
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(TITLE);
    painter.drawText(title, Qt::AlignCenter, part_at(first).name);
    // The body starts 0.1 unit below the title, and its height is reduced by the title and that
    // gap, so it ends at the model's bottom edge provided the title starts at the model's top.
    const QRectF body(title.left(), title.bottom() + 0.1 * u, title.width(),
                      COLECO_CONTROLS_MODEL_HEIGHT * u - title.height() - 0.1 * u);
    painter.setPen(QPen(BODY_EDGE, 1));
    painter.setBrush(BODY);
    painter.drawRoundedRect(body.translated(0, 0).adjusted(0.5, 0.5, -0.5, -0.5), 0.35 * u, 0.35 * u);

    // The stick and all later parts are drawn after the body, which would otherwise paint over
    // them.
    draw_stick(painter, controller, held, picked_part);

    // Fire buttons on the sides.
    for (int index : {first + COLECO_PART_INDEX_LEFT_FIRE, first + COLECO_PART_INDEX_RIGHT_FIRE}) {
        // The picked part takes the held look whatever the held bits say, and is also exempt from
        // dimming below.
        const bool is_held = is_part_held(part_at(index), held) || index == picked_part;
        painter.setPen(QPen(PART_EDGE, 1));
        painter.setBrush(is_held ? ACCENT : PART);
        painter.drawRoundedRect(to_qrect(controllers_part_rect(layout_, index)), 0.2 * u, 0.2 * u);
        draw_part_label(painter, index, is_held, is_dimming && index != picked_part);
    }

    // The overlay card: a silver card with the slot the game's overlay slides into.
    const QRectF card = to_qrect(controllers_part_rect(layout_, first + COLECO_PART_INDEX_OVERLAY));
    // Shaded diagonally, from the light top left corner to the dark bottom right.
    QLinearGradient silver(card.topLeft(), card.bottomRight());
    silver.setColorAt(0, CARD_LIGHT);
    silver.setColorAt(1, CARD_DARK);
    painter.setPen(QPen(PART_EDGE, 1));
    painter.setBrush(silver);
    painter.drawRoundedRect(card, 0.2 * u, 0.2 * u);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KNOB_DARK);
    // The slot is centred across the card: with 34-pixel units it is 68 wide and about 4.8 high,
    // 3.4 below the card's top.
    painter.drawRoundedRect(QRectF(card.center().x() - 1.0 * u, card.top() + 0.1 * u, 2.0 * u, 0.14 * u), 2, 2);

    // This loop relies on the keys being the last parts of each controller. They are painted after
    // the card so that it cannot cover them.
    for (int index = first + COLECO_PART_INDEX_FIRST_KEY; index < first + COLECO_CONTROL_PARTS_PER_CONTROLLER;
         ++index) {
        const bool is_held = is_part_held(part_at(index), held) || index == picked_part;
        painter.setPen(QPen(PART_EDGE, 1));
        painter.setBrush(is_held ? ACCENT : KEY_FACE);
        painter.drawRoundedRect(to_qrect(controllers_part_rect(layout_, index)), 0.12 * u, 0.12 * u);
        draw_part_label(painter, index, is_held, is_dimming && index != picked_part);
    }
}

// Draws the stick from the bottom up: a dark disc, the eight wedges with their labels or arrows,
// then the knob on top. The caller passes the held bits and the picked part so that the stick
// agrees with the other controls in the same paint.
void ControllersWindow::draw_stick(QPainter& painter, int controller, uint32_t held, int picked_part) const {
    const int first = controller * COLECO_CONTROL_PARTS_PER_CONTROLLER;
    const coleco_control_circle* circles = colecosession_controls_circles();
    const double u = layout_.unit;
    const double cx = layout_.disc_centre_x[controller];
    const double cy = layout_.disc_centre_y[controller];
    const double outer = layout_.disc_radius[controller];
    const bool is_labelled = is_showing_bindings_ || is_mapping();

    painter.setPen(QPen(PART_EDGE, 1));
    // This darker disc stays visible wherever the wedges do not reach, such as inside their inner
    // radius.
    painter.setBrush(PART.darker(130));
    painter.drawEllipse(QPointF(cx, cy), outer, outer);
    for (int sector = 0; sector < 8; ++sector) {
        // The eight wedge parts must be consecutive and in sector order, since the sector number
        // both selects the part and sets the angle at which it is drawn.
        const int index = first + COLECO_PART_INDEX_FIRST_WEDGE + sector;
        const coleco_control_circle& circle = circles[index];
        const bool is_held = is_part_held(part_at(index), held) || index == picked_part;
        painter.setPen(QPen(PART_EDGE, 1));
        painter.setBrush(is_held ? ACCENT : PART);
        painter.drawPath(wedge_path(cx, cy, circle.inner_radius * u, circle.outer_radius * u, sector));
        // Odd sectors are the diagonals. They light up when held but carry neither a label nor an
        // arrow.
        if (sector % 2 != 0) continue;
        if (is_labelled) {
            draw_part_label(painter, index, is_held, capture_.map_state >= 0 && index != picked_part);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(is_held ? QColor(Qt::white) : LABEL);
            painter.drawPath(arrow_path(cx, cy, (circle.inner_radius + circle.outer_radius) / 2 * u, sector, 0.22 * u));
        }
    }

    // The knob leans toward the held direction.
    const uint32_t directions = held & DIRECTION_BITS;
    // Each held direction adds a step along its axis, so opposite directions cancel and the knob
    // stays centred on that axis.
    double lean_x = 0, lean_y = 0;
    if (directions & (1u << COLECO_CONTROL_RIGHT)) lean_x += 1;
    if (directions & (1u << COLECO_CONTROL_LEFT)) lean_x -= 1;
    if (directions & (1u << COLECO_CONTROL_DOWN)) lean_y += 1;
    if (directions & (1u << COLECO_CONTROL_UP)) lean_y -= 1;
    // Dividing by the length keeps the travel at 0.3 unit in every direction: right and down give
    // (1, 1), hence about 0.21 unit on each axis instead of 0.3. The checks for a positive length
    // avoid dividing by zero when nothing is held or the directions cancel.
    const double length = std::hypot(lean_x, lean_y);
    const QPointF knob(cx + (length > 0 ? lean_x / length * KNOB_TRAVEL * u : 0),
                       cy + (length > 0 ? lean_y / length * KNOB_TRAVEL * u : 0));
    // The highlight sits up and to the left of the knob's centre and moves along with it, as it is
    // computed from the leaned position.
    QRadialGradient shade(knob - QPointF(0.15 * u, 0.15 * u), KNOB_RADIUS * u * 1.4);
    shade.setColorAt(0, KNOB_LIGHT);
    shade.setColorAt(1, KNOB_DARK);
    painter.setPen(QPen(PART_EDGE, 1));
    painter.setBrush(shade);
    painter.drawEllipse(knob, KNOB_RADIUS * u, KNOB_RADIUS * u);
}

// Labels one part by its kind. Keys have text in either mode, while fire buttons and wedges get
// text only when bindings are being shown or mapped. Other kinds draw nothing. Callers must have
// painted the part's face already.
void ControllersWindow::draw_part_label(QPainter& painter, int part_index, bool is_held, bool is_dimmed) const {
    const coleco_control_part& part = part_at(part_index);
    const QRectF box = to_qrect(controllers_part_rect(layout_, part_index));
    // Held wins over dimmed, so a control that is really held stays white on its accent fill while
    // another one is being mapped.
    const QColor colour = is_held ? QColor(Qt::white) : is_dimmed ? LABEL_DIMMED : LABEL;
    const bool is_labelled = is_showing_bindings_ || is_mapping();
    painter.setPen(colour);
    const QString binding = QString::fromStdString(controllers_binding_label(key_of(session_, part.target)));

    if (part.kind == COLECO_PART_KEY) {
        if (!is_labelled) {
            painter.setFont(digit_font_);
            painter.drawText(box, Qt::AlignCenter, part.name);
            return;
        }
        painter.setFont(tiny_font_);
        // The key's own name moves into the upper 45 percent of the face to make room for the
        // binding, which takes the lower part from 42 to 97 percent.
        painter.drawText(QRectF(box.left(), box.top() + 1, box.width(), box.height() * 0.45), Qt::AlignCenter,
                         part.name);
        painter.setFont(legend_font_);
        const QRectF lower(box.left() + 1, box.top() + box.height() * 0.42, box.width() - 2, box.height() * 0.55);
        // The text is measured with the same font it is drawn in; otherwise the shortened name
        // could still be too wide for the key.
        painter.drawText(lower, Qt::AlignCenter,
                         QFontMetrics(legend_font_).elidedText(binding, Qt::ElideRight, static_cast<int>(lower.width())));
        return;
    }
    if (!is_labelled) return;
    painter.setFont(tiny_font_);
    if (part.kind == COLECO_PART_FIRE) {
        // Upright along the tall button.
        painter.save();
        // With the origin at the button's centre, a quarter turn counterclockwise makes the text
        // read upward. Moving first matters, because the rotation is about the current origin.
        painter.translate(box.center());
        painter.rotate(-90);
        // Width and height swap in the turned coordinates: a button 20 wide and 80 high gives a
        // text box from (-40, -10), 80 wide and 20 high.
        const QRectF turned(-box.height() / 2, -box.width() / 2, box.height(), box.width());
        painter.drawText(turned, Qt::AlignCenter,
                         QFontMetrics(tiny_font_).elidedText(binding, Qt::ElideRight, static_cast<int>(turned.width())));
        // Undoes the rotation, which would otherwise turn everything drawn afterwards.
        painter.restore();
        return;
    }
    if (part.kind == COLECO_PART_WEDGE) {
        // The remainder removes the controller's offset, so wedges of either controller give
        // sectors 0 to 7.
        const int sector = part_index % COLECO_CONTROL_PARTS_PER_CONTROLLER - COLECO_PART_INDEX_FIRST_WEDGE;
        const double angle = sector * 45.0 * PI / 180.0;
        const double radius = WEDGE_LABEL_RADIUS * layout_.disc_radius[part.controller];
        // Uses the same angles as wedge_path, with the sine subtracted for the downward y axis.
        // Sector 4, at 180 degrees, therefore lands left of the centre.
        const QPointF at(layout_.disc_centre_x[part.controller] + std::cos(angle) * radius,
                         layout_.disc_centre_y[part.controller] - std::sin(angle) * radius);
        // The label gets a fixed box centred on that point, about 48 by 15 pixels with 34-pixel
        // units, and a longer name is cut with an ellipsis.
        const double width = layout_.unit * 1.4;
        const double height = layout_.unit * 0.45;
        painter.drawText(QRectF(at.x() - width / 2, at.y() - height / 2, width, height), Qt::AlignCenter,
                         QFontMetrics(tiny_font_).elidedText(binding, Qt::ElideRight, static_cast<int>(width)));
    }
}

void ControllersWindow::draw_buttons(QPainter& painter) const {
    painter.setFont(font());
    for (int button = 0; button < CONTROLLERS_BUTTON_COUNT; ++button) {
        QString text = CONTROLLERS_BUTTON_TEXTS[button];
        bool is_accent = false;
        bool is_sunken = false;
        switch (button) {
            case CONTROLLERS_BUTTON_RESET_CONSOLE:
            case CONTROLLERS_BUTTON_RESET_TO_CONFIG:
                // Works because the reset buttons have indexes 0 and 1 and their targets follow
                // each other in the same order. A new button or target placed between them would
                // break this sum.
                is_accent = capture_.map_state == COLECO_TARGET_RESET_CONSOLE + button;
                is_sunken = mouse_action_ == button;
                break;
            case CONTROLLERS_BUTTON_MAP:
                is_accent = is_mapping();
                // The same button starts and ends mapping, so its text changes along with its
                // accent.
                if (is_accent) text = "Done";
                break;
            case CONTROLLERS_BUTTON_SHOW_BINDINGS: is_accent = is_showing_bindings_; break;
            default: break;
        }
        draw_push_button(painter, this, to_qrect(layout_.buttons[button]), text, is_accent, is_sunken);
    }
}

// Each players' action as a button with its name and, under it, its key (an em dash without one); the picked one is
// filled with the accent colour.
void ControllersWindow::draw_actions(QPainter& painter) const {
    for (int action = 0; action < COLECO_PLAYER_ACTION_COUNT; ++action) {
        const int target = COLECO_PLAYER_TARGET_FIRST + action;
        const QRectF box = to_qrect(layout_.actions[action]);
        const bool is_picked = capture_.map_state == target;
        // The button is drawn without text because the name and the key below go on separate lines
        // in different fonts.
        draw_push_button(painter, this, box, QString(), is_picked, false);
        // The inset keeps both lines off the border: a cell 30 pixels high leaves 26, or 13 for
        // each line.
        const QRectF inner = box.adjusted(2, 2, -2, -2);
        const QRectF name_box(inner.x(), inner.y(), inner.width(), inner.height() / 2);
        const QRectF key_box(inner.x(), inner.y() + inner.height() / 2, inner.width(), inner.height() / 2);
        painter.setPen(is_picked ? QColor(Qt::white) : palette().buttonText().color());
        // A bold copy is made so that the shared tiny font stays unchanged for the key line. The
        // name is then measured with this copy, as bold text may be wider.
        QFont name_font = tiny_font_;
        name_font.setBold(true);
        painter.setFont(name_font);
        // The names are decoded as UTF-8 because the volume text contains a minus sign outside
        // ASCII.
        painter.drawText(name_box, Qt::AlignCenter,
                         QFontMetrics(name_font).elidedText(QString::fromUtf8(CONTROLLERS_ACTION_TEXTS[action]),
                                                            Qt::ElideRight, static_cast<int>(inner.width())));
        painter.setFont(tiny_font_);
        painter.drawText(key_box, Qt::AlignCenter,
                         QFontMetrics(tiny_font_)
                             .elidedText(QString::fromStdString(controllers_binding_label(key_of(session_, target))),
                                         Qt::ElideRight, static_cast<int>(inner.width())));
    }
}

void ControllersWindow::draw_gamepads(QPainter& painter) const {
    const QRectF header = to_qrect(layout_.gamepad_header);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().windowText().color());
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, "Gamepads");
    // The count is read anew at every paint, so the rows follow the session's current gamepads.
    const int count = colecosession_gamepad_count(session_);
    painter.setFont(font());
    // The layout has room for three rows; with five gamepads the header reports "2 more not
    // shown".
    if (count > CONTROLLERS_GAMEPAD_ROWS) {
        painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter,
                         QString("%1 more not shown").arg(count - CONTROLLERS_GAMEPAD_ROWS));
    }
    // The message takes the place of the first row's name, and no segments are drawn because there
    // is nothing to assign.
    if (count <= 0) {
        painter.drawText(to_qrect(controllers_pad_name_rect(layout_, 0)), Qt::AlignLeft | Qt::AlignVCenter,
                         CONTROLLERS_TEXT_NO_GAMEPADS);
        return;
    }
    for (int row = 0; row < std::min(count, CONTROLLERS_GAMEPAD_ROWS); ++row) {
        // Zero-filled, so the name reads as empty if the call writes nothing.
        char name[COLECO_PAD_NAME_CHARS] = {};
        colecosession_gamepad_name(session_, row, name, sizeof name);
        const QRectF name_rect = to_qrect(controllers_pad_name_rect(layout_, row));
        painter.setPen(palette().windowText().color());
        // Shortening to 4 pixels less than the box keeps a long name clear of the controller text
        // to its right.
        painter.drawText(name_rect, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(QString::fromUtf8(name), Qt::ElideRight,
                                                          static_cast<int>(name_rect.width()) - 4));
        const int port = colecosession_gamepad_effective_port(session_, row);
        // Ports count from 0 but are shown from 1, and a negative port means the gamepad drives no
        // controller.
        const QString port_text = port < 0 ? QString("drives nothing") : QString("drives controller %1").arg(port + 1);
        painter.drawText(to_qrect(controllers_pad_port_rect(layout_, row)), Qt::AlignRight | Qt::AlignVCenter,
                         port_text);
        // The chosen assignment and the effective port are separate values: the segments show the
        // setting, the text above them what the gamepad currently drives.
        const int chosen = controllers_assignment_to_choice(colecosession_gamepad_assignment(session_, row));
        for (int segment = 0; segment < 3; ++segment) {
            draw_push_button(painter, this, to_qrect(controllers_segment_rect(layout_, row, segment)),
                             CONTROLLERS_SEGMENT_TEXTS[segment], segment == chosen, false);
        }
    }
}
