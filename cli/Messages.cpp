/*
 * Turns text into translated strings, into bytes in the local encoding, and into thrown refusals.
 * printLine() goes through lineBytes() and printBytes(), so a line prepared in advance gives the
 * same bytes and reports failure the same way.
 */
#include "cli/Messages.h"

#include "savefile/SaveFile.h"

#include <QCoreApplication>

namespace cli {

QString tr(const char *text)
{
    return QCoreApplication::translate("cli", text);
}

QByteArray lineBytes(const QString &line)
{
    return (line + QLatin1Char('\n')).toLocal8Bit();
}

bool printLine(std::FILE *stream, const QString &line)
{
    return printBytes(stream, lineBytes(line));
}

bool printBytes(std::FILE *stream, const QByteArray &bytes)
{
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream)
                         == std::size_t(bytes.size());
    // The flush comes first, so it runs even after a short write, and it brings out errors that
    // buffering would hide.
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

void refuse(const QString &message)
{
    throw BadInput{ message };
}

QString quoted(const QByteArray &text)
{
    return QLatin1Char('\'') + savefile::printable(text) + QLatin1Char('\'');
}

} // namespace cli
