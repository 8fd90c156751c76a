/*
 * Makes labels and fields for dialogs, turns durations into text and shows what was refused.
 * Refusals::check() takes an empty message as acceptance, so calls joined with && stop at the
 * first refusal.
 */
#include "explorer/DialogParts.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace explorer {

QLabel *labelled(const QString &text, QWidget *field, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

QLineEdit *lineField(const QString &name, const QString &description, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setAccessibleName(name);
    field->setAccessibleDescription(description);
    return field;
}

QString secondsText(int milliseconds)
{
    QString text = QString::number(milliseconds / 1000.0, 'f', 3);
    // 2500 gives "2.500", cut to "2.5"; 10000 gives "10.000", cut to "10": the match must reach
    // the end, so zeros before the point stay.
    text.remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    return text;
}

Refusals::Refusals(QWidget *parent) : m_label(new QLabel(parent))
{
    m_label->setObjectName(QStringLiteral("Problem"));
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QStringLiteral("color: #b00020"));
    // Takes no room until check() has something to say.
    m_label->hide();
}

bool Refusals::check(QWidget *field, const QString &message)
{
    if (message.isEmpty())
        return true;
    m_label->setText(message);
    m_label->show();
    field->setFocus(Qt::OtherFocusReason);
    QAccessibleEvent changed(m_label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    return false;
}

} // namespace explorer
