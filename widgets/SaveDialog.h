#ifndef SAVEDIALOG_H
#define SAVEDIALOG_H

#include <QFileDialog>

class PreviewPane;

// A save dialog that is reused for every save: it offers again the name chosen
// the time before, and it refuses (and stays open on) a name that Qt cannot
// represent exactly, a name in a folder that does not exist, anything but a
// regular file (a dangling link and a loop of links too), a read-only file,
// or a folder that cannot be written to. Beside the file list, a pane previews the
// current file.
// Confirmation before overwriting and the default suffix are QFileDialog's own.
class SaveDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit SaveDialog(QWidget *parent = nullptr);

    // Runs the dialog; true when the user confirmed a name.
    bool execute();
    QString fileName() const { return chosen; }
    void setFileName(const QString &name) { chosen = name; }

    // Why a name cannot be accepted, or an empty string when it can.
    static QString refusal(const QString &name);

public slots:
    void accept() override;

private:
    QString chosen;
    PreviewPane *preview;
};

#endif
