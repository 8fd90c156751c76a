#ifndef EXPLORER_ANIMATIONDIALOG_H
#define EXPLORER_ANIMATIONDIALOG_H

// Export Animation: the sweep or the flight, its size and framing, frame
// rate (empty: the command line's default), duration, label, colour
// resolution (4:4:4 or the command line's default, 4:2:0) and file. Accepted only with settings the encoder takes
// and a file name that names nothing but the file itself; what is refused
// is told under the fields.

#include "explorer/DialogParts.h"
#include "explorer/Explorer.h"

#include <QDialog>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QLineEdit;
QT_END_NAMESPACE

namespace explorer {

class FileRow;

class AnimationDialog : public QDialog
{
    Q_OBJECT

public:
    // viewSize: the view's size in device pixels, the animation's at first;
    // milliseconds: the flight's duration at first.
    AnimationDialog(QSize viewSize, int milliseconds, QWidget *parent = nullptr);

    QString fileName() const;
    // What was taken, once accepted.
    const ExplorerWindow::AnimationOptions &options() const { return m_options; }

private:
    void take();

    Refusals m_refusals;
    QComboBox *m_kind;
    QLineEdit *m_size;
    QComboBox *m_framing;
    QLineEdit *m_fps;
    QLineEdit *m_seconds;
    QCheckBox *m_label;
    QCheckBox *m_fullChroma;
    FileRow *m_file;
    ExplorerWindow::AnimationOptions m_options;
};

} // namespace explorer

#endif
