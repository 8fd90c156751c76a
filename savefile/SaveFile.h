#ifndef SAVEFILE_H
#define SAVEFILE_H

// Writing a file so that it is either complete or not changed at all.

#include <QString>
#include <functional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

namespace savefile {

enum class Result
{
    Saved,
    CannotCreate, // the file could not be created, or the name is not a regular file
    WriteError    // writing failed; the old file, if any, is unchanged
};

// False when the name exists and is not a regular file (or a link to one):
// a folder, a FIFO, a device node, a socket. Such names are never replaced.
bool isReplaceable(const QString &path);

// Writes what `write` puts out (it returns false on failure) to a temporary
// file beside `path`, which replaces `path` only once it is complete and on
// disk. An existing file's mode, owner and group are kept on the replacement
// wherever this user may set them; a link to a file has its target replaced.
// On failure nothing at `path` changes and no temporary file is left.
Result save(const QString &path, const std::function<bool(QIODevice &)> &write);

// From now on, SIGINT and SIGTERM remove the temporary file of a save under
// way before the process ends as the signal would have ended it.
void removeTemporaryOnInterrupt();

} // namespace savefile

#endif
