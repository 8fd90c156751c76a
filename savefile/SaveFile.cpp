#include "SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace savefile {

namespace {

#ifdef Q_OS_UNIX
// The temporary file of the save under way, for the signal handler: a plain
// buffer, since a handler may only call async-signal-safe functions.
char pendingTemporary[4096];
volatile std::sig_atomic_t havePending = 0;

void removePendingAndRaise(int signal)
{
    if (havePending)
        ::unlink(pendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Marks a temporary file for removal by the handler while it lives.
class PendingTemporary
{
public:
    explicit PendingTemporary(const QString &name)
    {
        const QByteArray local = QFile::encodeName(name);
        if (size_t(local.size()) < sizeof pendingTemporary) {
            std::memcpy(pendingTemporary, local.constData(), size_t(local.size()) + 1);
            havePending = 1;
        }
    }
    ~PendingTemporary() { havePending = 0; }
    PendingTemporary(const PendingTemporary &) = delete;
    PendingTemporary &operator=(const PendingTemporary &) = delete;
};

// Gives the new file the mode, owner and group of the one it replaces, as
// far as this user may; a new file gets the mode any new file would get.
void takeOver(int fd, const QString &existing)
{
    struct stat old {};
    if (::stat(QFile::encodeName(existing).constData(), &old) == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed to give the file away: keep at least the group,
            // where this user belongs to it.
            [[maybe_unused]] const int ignored = ::fchown(fd, uid_t(-1), old.st_gid);
        }
        // After fchown, which may clear set-user-ID and set-group-ID bits.
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
}
#endif

} // namespace

bool isReplaceable(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo follows links: a link to a regular file counts as one.
    return !info.exists() || info.isFile();
}

Result save(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    if (!isReplaceable(path))
        return Result::CannotCreate;

    // A link has its target replaced, not the link itself.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    const QFileInfo targetInfo(target);

    QTemporaryFile file(targetInfo.absoluteDir().filePath(
        QLatin1Char('.') + targetInfo.fileName() + QStringLiteral(".XXXXXX")));
    if (!targetInfo.absoluteDir().exists() || !file.open())
        return Result::CannotCreate;

#ifdef Q_OS_UNIX
    const PendingTemporary pending(file.fileName());
    takeOver(file.handle(), target);
#endif

    bool written = write(file) && file.flush();
#ifdef Q_OS_UNIX
    written = written && ::fsync(file.handle()) == 0;
#endif
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written)
        return Result::WriteError;

#ifdef Q_OS_UNIX
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(target).constData())
        != 0)
        return Result::WriteError;
    file.setAutoRemove(false);
#else
    QFile::remove(target);
    if (!file.rename(target))
        return Result::WriteError;
    file.setAutoRemove(false);
#endif
    return Result::Saved;
}

void removeTemporaryOnInterrupt()
{
#ifdef Q_OS_UNIX
    std::signal(SIGINT, removePendingAndRaise);
    std::signal(SIGTERM, removePendingAndRaise);
#endif
}

} // namespace savefile
