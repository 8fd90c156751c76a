#ifndef SAVEFILE_H
#define SAVEFILE_H

// Writing a file so that it is either complete or not changed at all.
//
// File names are bytes: a name given as QByteArray goes to the file system
// exactly as it is. A QString name (one chosen in a dialog) is converted with
// exactName(), and refused where that conversion would not be exact, so that
// no other file than the one named is ever written.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

namespace savefile {

enum class Status
{
    Saved,
    CannotCreate, // the file could not be created, or the name may not be replaced
    WriteError,   // writing failed; the old file, if any, is unchanged
    Cancelled     // the writer stopped because it was asked to; nothing changed
};

struct Result
{
    Status status = Status::Saved;
    // The system's error number for the failure (ENOSPC, ENAMETOOLONG,
    // EACCES, ELOOP ...), 0 where none applies.
    int error = 0;
    // CannotCreate (EPERM) because the folder is append-only (chattr +a):
    // the temporary file could be neither renamed nor removed there.
    bool appendOnlyFolder = false;

    bool ok() const { return status == Status::Saved; }
    bool operator==(Status s) const { return status == s; }
    bool operator!=(Status s) const { return status != s; }
};

// The bytes of a name as the file system sees them, where the local 8-bit
// conversion of `name` gives back exactly `name`; nothing where it would not
// (a name Qt cannot represent exactly). A name holding U+FFFD counts as one
// Qt cannot represent: Qt shows each byte of a name that it cannot decode as
// that character, so such a name may stand for other bytes than its own.
std::optional<QByteArray> exactName(const QString &name);

// A name or any other value as one line of text for a message: valid UTF-8
// as it is, but control characters written as \n, \t, \r, \xHH, bytes that
// are not UTF-8 as \xHH, and the characters that change the text's direction
// or break its line without being seen (Unicode's categories Cf, Zl and Zp:
// U+202E, U+2028 ...) as \xHH for each of their bytes (a backslash stays a
// single backslash).
QString printable(const QByteArray &bytes);

// The system's wording of an error number: "No space left on device".
QString reason(int error);

// One line for the user that names the file and the cause, such as
// "Cannot create file out.png: No such file or directory." or
// "Cannot write file out.png: No space left on device.".
// Cancelled gives an empty string.
QString message(const Result &result, const QByteArray &path);

// The two messages of the main window: "Cannot create file <path>." and
// "Stream write error.".
QString windowMessage(const Result &result, const QString &path);

// What can be said about a name before any work is done: Saved when a save
// could go ahead, otherwise why not: CannotCreate with ENOENT or ENOTDIR (no
// such folder), EISDIR or EINVAL (a folder, a FIFO, a device node, a socket:
// never replaced), ENOENT for a dangling symbolic link, ELOOP for a loop of
// links, ENAMETOOLONG, EACCES (a folder that cannot be searched), EILSEQ (a
// QString name without exact bytes), EPERM with appendOnlyFolder (a folder
// where the temporary file could be neither renamed nor removed). A link to a regular file is fine: its
// target is replaced.
Result check(const QByteArray &path);
Result check(const QString &path);

// False when something is under the name that may not be replaced (see
// check()): true for a free name, even in a missing folder.
bool isReplaceable(const QByteArray &path);
bool isReplaceable(const QString &path);

// Writes what `write` puts out (it returns false on failure) to a temporary
// file beside `path` (a short name of its own in the same folder, so that any
// name the file system takes works), which replaces `path` only once it is
// complete and on disk. The device `write` gets is the temporary file, buffered:
// it may seek and read back what was written; a failed write makes its
// write() return -1, and the result then carries the
// system's error number (ENOSPC, EFBIG, EIO ...); a writer that fails on its
// own gives WriteError with error 0. An existing file's mode, owner and group are kept on the replacement
// where this user may set them (the set-user-ID and set-group-ID bits only
// where owner and group are kept); a link to a file has its target replaced.
// On failure nothing at `path` changes and no temporary file is left.
// When `cancel` is given and becomes true while `write` runs (which then
// returns false), the result is Cancelled. Safe to call from many threads.
using Writer = std::function<bool(QIODevice &)>;
Result save(const QByteArray &path, const Writer &write,
            const std::atomic<bool> *cancel = nullptr);
// The same for a name chosen in a window: refused (CannotCreate, EILSEQ)
// where exactName() has no exact bytes for it.
Result save(const QString &path, const Writer &write,
            const std::atomic<bool> *cancel = nullptr);

// From now on, every signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM,
// SIGPROF, SIGUSR1, SIGUSR2, SIGABRT, SIGSEGV ..., the real-time signals)
// removes the temporary files of saves under way before the process ends as
// the signal would have ended it, with the same status; a file size limit
// makes a write fail (EFBIG) instead of ending the process (the SIGXFSZ the
// kernel sends the writer then ends nothing; one sent by another process
// does). Only signals whose action is the default are taken over: one the
// process inherited as ignored stays ignored, and a handler installed
// earlier stays. Call it once, early, before other threads start.
void removeTemporaryOnInterrupt();

// A function that the handler of those signals calls after removing the
// temporary files and before the process ends (such as one that erases a
// progress line); it may use only async-signal-safe calls. nullptr: none.
void setEndingCallback(void (*callback)());

} // namespace savefile

#endif
