#ifndef EXPLORER_EXPORTVIEWDIALOG_H
#define EXPLORER_EXPORTVIEWDIALOG_H

// Export View: the file (PNG, BMP or SVG by its extension) and how many
// times the view's size the picture is. Accepted only with a file name that
// has one of those extensions and names nothing but the file itself.

#include <QDialog>

QT_BEGIN_NAMESPACE
class QLabel;
class QSpinBox;
QT_END_NAMESPACE

namespace explorer {

class FileRow;

class ExportViewDialog : public QDialog
{
    Q_OBJECT

public:
    // viewSize: the view's size in device pixels.
    explicit ExportViewDialog(QSize viewSize, QWidget *parent = nullptr);

    QString fileName() const;
    int multiple() const;

private:
    void showSize();
    void take();

    QSize m_viewSize;
    FileRow *m_file;
    QSpinBox *m_multiple;
    QLabel *m_size;
};

} // namespace explorer

#endif
