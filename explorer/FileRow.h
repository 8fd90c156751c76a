#ifndef EXPLORER_FILEROW_H
#define EXPLORER_FILEROW_H

// The file row of the export dialogs: the file's name, typed, and a Browse
// button that chooses it in a file dialog. A row of a form rather than a
// widget of its own: the field and the button stay the dialog's own
// controls, in its tab order and as screen readers find them.

#include <QHBoxLayout>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

namespace explorer {

class FileRow : public QHBoxLayout
{
    Q_OBJECT

public:
    // description: the field's, for screen readers; filter: the file
    // dialog's, such as "PNG pictures (*.png)". The field and the button are
    // children of dialog, whose title the file dialog takes.
    FileRow(const QString &description, const QString &filter, QWidget *dialog);

    QLineEdit *field() const { return m_field; }
    QString fileName() const;

private:
    void browse();

    QWidget *m_dialog;
    QString m_filter;
    QLineEdit *m_field;
    QPushButton *m_browse;
};

} // namespace explorer

#endif
