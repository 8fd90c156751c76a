#include "widgets/SaveDialog.h"
#include "widgets/PreviewPane.h"
#include "savefile/SaveFile.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>

#include <cerrno>

SaveDialog::SaveDialog(QWidget *parent)
    : QFileDialog(parent)
{
    // Qt's own dialog behaves the same on every desktop and can be driven by tests.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setSizeGripEnabled(true);

    // Qt's own dialog lays itself out in a grid: the file list spans its
    // second row, and the preview takes a column of its own beside it.
    preview = new PreviewPane(this);
    preview->setObjectName(QStringLiteral("previewPane"));
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(preview, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(preview);
    connect(this, &QFileDialog::currentChanged, preview, &PreviewPane::showFile);
}

bool SaveDialog::execute()
{
    if (!chosen.isEmpty())
        selectFile(chosen);
    // The file offered may have changed since the dialog was last open.
    preview->showFile(chosen);
    if (exec() != QDialog::Accepted)
        return false;
    chosen = selectedFiles().value(0);
    return !chosen.isEmpty();
}

QString SaveDialog::refusal(const QString &name)
{
    const QFileInfo file(name);
    const QFileInfo folder(file.absolutePath());
    const QString shown = QDir::toNativeSeparators(file.absoluteFilePath());
    // A name shown with characters that stand in for bytes Qt cannot read
    // would be written as another file.
    if (!savefile::exactName(name))
        return tr("%1\nThis name has characters that cannot be saved exactly as shown.\n"
                  "Choose another name.").arg(shown);
    if (!folder.isDir())
        return tr("%1\nThe folder does not exist.\nCheck the path and try again.").arg(shown);
    const savefile::Result checked = savefile::check(name);
    if (checked.error == ELOOP)
        return tr("%1\nThis is a loop of symbolic links.\nChoose another name.").arg(shown);
    if (checked.error == ENOENT && file.isSymLink())
        return tr("%1\nThis is a link to a file that does not exist.\nChoose another name.")
            .arg(shown);
    if (checked.error == EISDIR || checked.error == EINVAL)
        return tr("%1\nThis is not a regular file.\nChoose another name.").arg(shown);
    if (!checked.ok())
        return tr("%1\n%2.\nChoose another name.").arg(shown, savefile::reason(checked.error));
    if (file.exists() && !file.isDir()
        && (!file.isWritable()
            || !(file.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther))))
        return tr("%1\nThis file is set to read-only.\nTry again with a different file name.").arg(shown);
    if (!folder.isWritable())
        return tr("%1\nThis folder is write-protected.\nChoose another folder.").arg(shown);
    return QString();
}

void SaveDialog::accept()
{
    const QString name = selectedFiles().value(0);
    if (!name.isEmpty() && !QFileInfo(name).isDir()) {
        const QString why = refusal(name);
        if (!why.isEmpty()) {
            QMessageBox::warning(this, windowTitle(), why);
            return;
        }
    }
    QFileDialog::accept();
}
