/*
 * Builds the row so that the text field holds the only copy of the file name: the file dialog
 * starts from its text and writes the choice back into it.
 */
#include "explorer/FileRow.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace explorer {

FileRow::FileRow(const QString &description, const QString &filter, QWidget *dialog)
    : m_dialog(dialog), m_filter(filter)
{
    m_field = new QLineEdit(dialog);
    m_field->setAccessibleName(tr("File"));
    m_field->setAccessibleDescription(description);
    m_browse = new QPushButton(tr("&Browse..."), dialog);
    m_browse->setAccessibleName(tr("Browse"));
    m_browse->setAccessibleDescription(tr("Chooses the file in a file dialog"));
    addWidget(m_field, 1);
    addWidget(m_browse);
    connect(m_browse, &QPushButton::clicked, this, &FileRow::browse);
}

QString FileRow::fileName() const
{
    return m_field->text();
}

void FileRow::browse()
{
    const QString chosen =
        QFileDialog::getSaveFileName(m_dialog, m_dialog->windowTitle(), m_field->text(), m_filter,
                                     nullptr, QFileDialog::DontUseNativeDialog);
    // An empty name means that the file dialog was cancelled; what was typed before then stays.
    if (!chosen.isEmpty())
        m_field->setText(chosen);
}

} // namespace explorer
