/*
 * Draws a two-button spinner and keeps an integer within a range, mirrored as text in an optional
 * line edit. Mouse presses, timer repeats and the Up and Down keys filtered from that line edit go
 * through stepBy(), which handles the range's ends and passes the result to setPosition(), where
 * the value is clamped, shown and announced.
 */
#include "widgets/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace {
constexpr int FirstRepeatDelay = 400; // ms before a held button starts repeating
constexpr int RepeatInterval = 80;    // ms between repeated steps
}

UpDown::UpDown(QWidget *parent)
    : QWidget(parent)
{
    // Clicking a button leaves the keyboard focus where it was, for instance in the line edit.
    setFocusPolicy(Qt::NoFocus);
    connect(&repeat, &QTimer::timeout, this, &UpDown::repeatStep);
}

void UpDown::setMinimum(int value)
{
    // A minimum above the maximum drags the maximum along, because qBound() needs min <= max.
    min = value;
    if (max < min)
        max = min;
    setPosition(pos);
}

void UpDown::setMaximum(int value)
{
    max = value;
    if (min > max)
        min = max;
    setPosition(pos);
}

void UpDown::setPosition(int value)
{
    value = qBound(min, value, max);
    if (value != pos) {
        pos = value;
        showPosition();
        emit positionChanged(pos);
    } else {
        // No signal for an unchanged value, but the text is rewritten, replacing whatever else the
        // line edit held.
        showPosition();
    }
}

void UpDown::setAssociate(QLineEdit *edit)
{
    if (buddy)
        buddy->removeEventFilter(this);
    buddy = edit;
    if (buddy)
        buddy->installEventFilter(this);
    showPosition();
}

void UpDown::stepBy(int steps)
{
    // Passing an end lands on a limit, without carrying the excess: in 0 to 10, 9 plus 3 gives 0
    // when wrapping, otherwise 10.
    long next = long(pos) + steps;
    if (next > max)
        next = wraps ? min : max;
    else if (next < min)
        next = wraps ? max : min;
    setPosition(int(next));
}

void UpDown::showPosition()
{
    if (buddy)
        buddy->setText(QString::number(pos));
}

void UpDown::repeatStep()
{
    // The first timeout comes after the longer initial delay; from then on the short interval
    // applies.
    repeat.setInterval(RepeatInterval);
    stepBy(pressed == Upper ? 1 : -1);
}

void UpDown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An odd height gives the lower button the extra pixel: 25 splits into 12 and 13.
    // mousePressEvent() divides at the same height.
    const int half = height() / 2;
    const QRect halves[2] = { QRect(0, 0, width(), half),
                              QRect(0, half, width(), height() - half) };
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        if (pressed == (i == 0 ? Upper : Lower))
            button.state |= QStyle::State_Sunken;
        else
            button.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);

        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(3, 2, -3, -2);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp
                                      : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }
}

void UpDown::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed = event->position().y() < height() / 2 ? Upper : Lower;
    update();
    stepBy(pressed == Upper ? 1 : -1);
    repeat.start(FirstRepeatDelay);
}

void UpDown::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressed = None;
        repeat.stop();
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

bool UpDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == buddy && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            stepBy(key->key() == Qt::Key_Up ? 1 : -1);
            // Consumes the key, so the line edit does not handle it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
