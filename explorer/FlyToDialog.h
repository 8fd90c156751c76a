#ifndef EXPLORER_FLYTODIALOG_H
#define EXPLORER_FLYTODIALOG_H

// Fly To: the target as a cell and a zoom, or the marked end; the start as
// the view shown or the marked start; the duration. What is refused is told
// under the fields.

#include "explorer/DialogParts.h"
#include "view/Viewport.h"

#include <QDialog>

#include <optional>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLineEdit;
QT_END_NAMESPACE

namespace explorer {

class FlyToDialog : public QDialog
{
    Q_OBJECT

public:
    // current: the view shown, whose middle and zoom the fields show at
    // first; hasStart, hasEnd: whether the marks can be chosen.
    FlyToDialog(const view::Viewport &current, bool hasStart, bool hasEnd, int milliseconds,
                QWidget *parent = nullptr);

    // What was taken, once accepted: the target (none for the marked end),
    // whether the flight starts at the marked start, the duration.
    const std::optional<view::Viewport> &target() const { return m_to; }
    bool fromMarkedStart() const;
    int milliseconds() const { return m_milliseconds; }

private:
    void take(const view::Viewport &current);

    Refusals m_refusals;
    QComboBox *m_from;
    QComboBox *m_target;
    QLineEdit *m_cell;
    QLineEdit *m_zoom;
    QLineEdit *m_seconds;
    std::optional<view::Viewport> m_to;
    int m_milliseconds = 0;
};

} // namespace explorer

#endif
