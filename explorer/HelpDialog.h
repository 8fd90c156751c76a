#ifndef EXPLORER_HELPDIALOG_H
#define EXPLORER_HELPDIALOG_H

// Help, Keys and Colours (F1): what the colours of each mode mean, and a
// table of the keys: the view's own and those of the window's menus, read
// from the menus themselves so that the table is always theirs.

#include <QDialog>
#include <QList>

QT_BEGIN_NAMESPACE
class QAction;
class QTableWidget;
QT_END_NAMESPACE

namespace explorer {

class HelpDialog : public QDialog
{
    Q_OBJECT

public:
    // actions: the menu items whose keys the table lists.
    explicit HelpDialog(const QList<QAction *> &actions, QWidget *parent = nullptr);

    QTableWidget *keys() const { return m_keys; }

private:
    QTableWidget *m_keys;
};

} // namespace explorer

#endif
