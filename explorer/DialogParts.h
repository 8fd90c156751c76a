#ifndef EXPLORER_DIALOGPARTS_H
#define EXPLORER_DIALOGPARTS_H

// What the explorer's motion dialogs (Fly To, Export Animation) are built
// from: labelled fields, the line that tells what was refused, durations as
// seconds.

#include <QString>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QWidget;
QT_END_NAMESPACE

namespace explorer {

// A field's label, a mnemonic taking the focus to it.
QLabel *labelled(const QString &text, QWidget *field, QWidget *parent);

// A line edit with its name and description for screen readers.
QLineEdit *lineField(const QString &name, const QString &description, QWidget *parent);

// Milliseconds as seconds, without the zeros a decimal point leaves: "2.5".
QString secondsText(int milliseconds);

// Where a dialog shows what was refused: a line under the fields, also said
// to screen readers.
class Refusals
{
public:
    explicit Refusals(QWidget *parent);
    QLabel *label() const { return m_label; }

    // False, with the message shown and the focus on field, where there is
    // a message.
    bool check(QWidget *field, const QString &message);

private:
    QLabel *m_label;
};

} // namespace explorer

#endif
