#include "DBNavigator.h"

#include "Dialogs.h"
#include "ErrorTrap.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace apteka::ui {

using dataset::Table;

namespace {

// The object name is read as Latin-1 and the hint as UTF-8, so only the hint may hold Cyrillic
// text.
struct ButtonInfo {
    const char* objectName;
    const char* hint;
};

// The order must match the Button enumeration, since the constructor uses one index for both. A
// surplus entry does not compile, but a missing one does and leaves null strings at the end.
constexpr std::array<ButtonInfo, DBNavigator::kButtonCount> kButtons{{
    {"nbFirst", "Первая запись"},
    {"nbPrior", "Предыдущая запись"},
    {"nbNext", "Следующая запись"},
    {"nbLast", "Последняя запись"},
    {"nbInsert", "Вставить запись"},
    {"nbDelete", "Удалить запись"},
    {"nbEdit", "Редактировать запись"},
    {"nbPost", "Сохранить исправления"},
    {"nbCancel", "Отменить исправления"},
    {"nbRefresh", "Обновить данные (из БД)"},
}};

// The coordinates in glyph() are laid out for a square of this size, so changing it alone would
// not scale the drawings.
constexpr int kGlyph = 16;

QPolygonF triangle(QPointF a, QPointF b, QPointF c) {
    return QPolygonF({a, b, c});
}

// Drawn rather than taken from the style, so the bar looks the same everywhere;
// the disabled look is derived from these by the style.
QIcon glyph(DBNavigator::Button which) {
    using B = DBNavigator::Button;
    QPixmap pixmap(kGlyph, kGlyph);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(32, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // Switches from filled shapes without an outline to round-ended lines without a fill.
    auto stroke = [&p](const QColor& colour) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    switch (which) {
    case B::First:
        p.drawRect(QRectF(3, 3, 2, 10));
        p.drawPolygon(triangle({12, 3}, {12, 13}, {6, 8}));
        break;
    case B::Prior:
        p.drawPolygon(triangle({10.5, 3}, {10.5, 13}, {5, 8}));
        break;
    case B::Next:
        p.drawPolygon(triangle({5.5, 3}, {5.5, 13}, {11, 8}));
        break;
    case B::Last:
        p.drawPolygon(triangle({4, 3}, {4, 13}, {10, 8}));
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case B::Insert:
        p.drawRect(QRectF(3, 7, 10, 2));
        p.drawRect(QRectF(7, 3, 2, 10));
        break;
    case B::Delete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case B::Edit:
        p.drawPolygon(triangle({3, 11}, {13, 11}, {8, 5}));
        break;
    case B::Post:
        stroke(QColor(24, 120, 40));
        p.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
        break;
    case B::Cancel:
        stroke(QColor(176, 32, 32));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case B::Refresh: {
        const QColor blue(32, 72, 150);
        stroke(blue);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at 60 degrees, near (10.5, 3.7), and sweeps 270 to end at 330, leaving a
        // gap on the right; the arrowhead covers its start.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
        // The filled arrowhead needs the pen off and a brush again, which stroke() had reversed.
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawPolygon(triangle({9, 1}, {14, 4}, {9, 7.5}));
        break;
    }
    }
    return QIcon(pixmap);
}

} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < kButtonCount; ++i) {
        const auto which = Button(i);
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kButtons[i].objectName));
        button->setToolTip(QString::fromUtf8(kButtons[i].hint));
        button->setIcon(glyph(which));
        button->setIconSize(QSize(kGlyph, kGlyph));
        // Clicking a button must not take the focus from the control being edited.
        button->setFocusPolicy(Qt::NoFocus);
        if (which == Button::Prior || which == Button::Next) {
            button->setAutoRepeat(true);
            button->setAutoRepeatDelay(400);
            button->setAutoRepeatInterval(100);
        }
        connectGuarded(button, &QToolButton::clicked, this, [this, which, button] {
            try {
                act(which);
            } catch (...) {
                // Let go before the box opens: a repeat behind it would open another.
                button->setDown(false);
                throw;
            }
        });
        buttons_[i] = button;
    }
    link_.onActiveChanged = [this](bool) { updateButtons(); };
    link_.onDataSetChanged = [this] { updateButtons(); };
    link_.onRecordScrolled = [this] { updateButtons(); };
    link_.onEditingChanged = [this] { updateButtons(); };
    updateButtons();
}

// The direct update makes the buttons fit the new source whether or not the link raises a callback
// for the change.
void DBNavigator::setDataSource(dataset::DataSource* source) {
    link_.setDataSource(source);
    updateButtons();
}

void DBNavigator::act(Button which) {
    // Only an enabled button acts, and buttons are enabled only over an open table.
    Table* t = link_.table();
    switch (which) {
    case Button::First:
        t->First();
        break;
    case Button::Prior:
        t->Prior();
        break;
    case Button::Next:
        t->Next();
        break;
    case Button::Last:
        t->Last();
        break;
    case Button::Insert:
        t->Insert();
        break;
    case Button::Delete:
        // The question goes through dialogs(), so a replacement set with setDialogs() answers it;
        // a refusal leaves the table as it is.
        if (dialogs().confirmDelete())
            t->Delete();
        break;
    case Button::Edit:
        t->Edit();
        break;
    case Button::Post:
        t->Post();
        break;
    case Button::Cancel:
        t->Cancel();
        break;
    case Button::Refresh:
        t->Refresh();
        break;
    }
}

void DBNavigator::updateButtons() {
    // The table may be null here. Each use of it below stands behind a test that includes active,
    // so the order within those conditions matters.
    const Table* t = link_.table();
    const bool active = link_.active();
    const bool modifiable = active && t->CanModify();
    const bool editing =
        active && (t->state() == Table::State::Edit || t->state() == Table::State::Insert);
    const bool notFirst = active && !t->IsFirst();
    const bool notLast = active && !t->IsLast();
    button(Button::First)->setEnabled(notFirst);
    button(Button::Prior)->setEnabled(notFirst);
    button(Button::Next)->setEnabled(notLast);
    button(Button::Last)->setEnabled(notLast);
    button(Button::Insert)->setEnabled(modifiable);
    button(Button::Delete)->setEnabled(modifiable && !t->IsEmpty());
    // Edit and the pair Post and Cancel exclude each other, while Insert stays available during an
    // edit.
    button(Button::Edit)->setEnabled(modifiable && !editing);
    button(Button::Post)->setEnabled(modifiable && editing);
    button(Button::Cancel)->setEnabled(modifiable && editing);
    // Refresh follows CanModify() as well, so it is disabled over a read-only table.
    button(Button::Refresh)->setEnabled(modifiable);
}

void DBNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Equal shares of the bar; the rounding is spread so the last button ends at the edge.
    for (int i = 0; i < kButtonCount; ++i) {
        // A button's right edge is computed like the next one's left edge, so there are no gaps or
        // overlaps. At a width of 205 the edges are 0, 20, 41, 61 and so on, and the last button
        // runs from 184 to 205.
        const int left = width() * i / kButtonCount;
        const int right = width() * (i + 1) / kButtonCount;
        buttons_[i]->setGeometry(left, 0, right - left, height());
    }
}

} // namespace apteka::ui
