#ifndef CLI_MESSAGES_H
#define CLI_MESSAGES_H

// What the command line says: its text for translation, the lines it
// prints, and the one line that refuses an option.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace cli {

QString tr(const char *text);

// Writes the line and a line end; false when it could not be written
// (errno says why).
bool printLine(std::FILE *stream, const QString &line);
// The bytes printLine() writes for a line, and writing them, which asks for
// no memory: a line made ready for when memory runs out.
QByteArray lineBytes(const QString &line);
bool printBytes(std::FILE *stream, const QByteArray &bytes);

// A refused option: the one line that says which and what it accepts.
struct BadInput
{
    QString message;
};

[[noreturn]] void refuse(const QString &message);

// A value as the user gave it, in quotes, on one line.
QString quoted(const QByteArray &text);

} // namespace cli

#endif
