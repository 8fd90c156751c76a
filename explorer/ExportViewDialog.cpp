/*
 * Asks for a file name and a whole multiple of the view's size, showing the picture size that
 * results. The view's size is taken once, in the constructor, and sets both the range of multiples
 * and the size shown. OK leads to take(), which closes the dialog only if the name passes its
 * checks; nothing is written here, and the caller reads fileName() and multiple() afterwards.
 */
#include "explorer/ExportViewDialog.h"

#include "explorer/FileRow.h"
#include "picture/Picture.h"
#include "savefile/SaveFile.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <algorithm>

namespace explorer {

ExportViewDialog::ExportViewDialog(QSize viewSize, QWidget *parent)
    : QDialog(parent), m_viewSize(viewSize)
{
    setWindowTitle(tr("Export View"));
    m_file = new FileRow(
        tr("The file to write; its extension, .png, .bmp or .svg, chooses the format"),
        tr("PNG pictures (*.png);;BMP pictures (*.bmp);;SVG pictures (*.svg)"), this);
    m_multiple = new QSpinBox(this);
    // Whole division gives the largest multiple that keeps the longer side within the limit: with
    // a limit of 10000, a 1920 x 1080 view could go up to 5 (9600 pixels). The outer max keeps 1
    // on offer for a view already beyond the limit. The longer side is the divisor, so it must not
    // be zero.
    m_multiple->setRange(1, std::max(1, picture::MaxPictureSide
                                            / std::max(viewSize.width(), viewSize.height())));
    m_multiple->setAccessibleName(tr("Size"));
    m_multiple->setAccessibleDescription(
        tr("How many times the view's size the picture is, each way"));
    m_size = new QLabel(this);
    m_size->setAccessibleName(tr("Picture size"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *form = new QFormLayout(this);
    auto *fileLabel = new QLabel(tr("&File:"), this);
    fileLabel->setBuddy(m_file->field());
    form->addRow(fileLabel, m_file);
    auto *sizeLabel = new QLabel(tr("&Size:"), this);
    sizeLabel->setBuddy(m_multiple);
    form->addRow(sizeLabel, m_multiple);
    form->addRow(QString(), m_size);
    form->addRow(buttons);

    connect(m_multiple, &QSpinBox::valueChanged, this, &ExportViewDialog::showSize);
    // Goes to take() and not straight to accept(), so a refused name leaves the dialog open with
    // its entries kept.
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportViewDialog::take);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The connection reports only later changes, so the label is filled here for the starting
    // multiple.
    showSize();
}

QString ExportViewDialog::fileName() const
{
    return m_file->fileName();
}

int ExportViewDialog::multiple() const
{
    return m_multiple->value();
}

void ExportViewDialog::showSize()
{
    // Both sides are scaled alike: 800 x 600 at 3 gives 2400 x 1800.
    const QSize s = m_viewSize * m_multiple->value();
    m_size->setText(tr("%1 × %2 pixels").arg(s.width()).arg(s.height()));
}

void ExportViewDialog::take()
{
    const QString name = fileName();
    if (!picture::formatOf(name)) {
        QMessageBox::warning(this, windowTitle(),
                             tr("Give the file the extension .png, .bmp or .svg."));
        return;
    }
    // Nothing but the file named is ever written: not a name Qt cannot
    // represent exactly, nor through a dangling link.
    if (const savefile::Result checked = savefile::check(name); !checked.ok()) {
        QMessageBox::warning(this, windowTitle(),
                             savefile::message(checked, QFile::encodeName(name)));
        return;
    }
    accept();
}

} // namespace explorer
