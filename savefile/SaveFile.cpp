#include "SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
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

std::optional<QByteArray> exactName(const QString &name)
{
    QByteArray bytes = QFile::encodeName(name);
    if (QFile::decodeName(bytes) != name)
        return std::nullopt;
    return bytes;
}

QString printable(const QByteArray &bytes)
{
    QString out;
    const QString text = QString::fromUtf8(bytes);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString message(const Result &result, const QByteArray &path)
{
    const QString name = printable(path);
    const QString why = result.error ? QStringLiteral(": ") + reason(result.error) : QString();
    switch (result.status) {
    case Status::Saved:
    case Status::Cancelled:
        return {};
    case Status::CannotCreate:
        return QCoreApplication::translate("savefile", "Cannot create file %1%2.").arg(name, why);
    case Status::WriteError:
        break;
    }
    return QCoreApplication::translate("savefile", "Cannot write file %1%2.").arg(name, why);
}

QString windowMessage(const Result &result, const QString &path)
{
    switch (result.status) {
    case Status::Saved:
    case Status::Cancelled:
        return {};
    case Status::CannotCreate:
        return QCoreApplication::translate("savefile", "Cannot create file %1.")
            .arg(QDir::toNativeSeparators(path));
    case Status::WriteError:
        break;
    }
    return QCoreApplication::translate("savefile", "Stream write error.");
}

Result check(const QString &path)
{
    const auto bytes = exactName(path);
    if (!bytes)
        return { Status::CannotCreate, EILSEQ };
    return check(*bytes);
}

Result check(const QByteArray &path)
{
    const QFileInfo info(QFile::decodeName(path));
    // QFileInfo follows links: a link to a regular file counts as one.
    if (info.exists() && !info.isFile())
        return { Status::CannotCreate, info.isDir() ? EISDIR : EINVAL };
    if (!info.absoluteDir().exists())
        return { Status::CannotCreate, ENOENT };
    return {};
}

bool isReplaceable(const QByteArray &path)
{
    const Result r = check(path);
    return r.ok() || r.error == ENOENT;
}

bool isReplaceable(const QString &path)
{
    const auto bytes = exactName(path);
    return bytes && isReplaceable(*bytes);
}

Result save(const QString &path, const Writer &write, const std::atomic<bool> *cancel)
{
    const auto bytes = exactName(path);
    if (!bytes)
        return { Status::CannotCreate, EILSEQ };
    return save(*bytes, write, cancel);
}

Result save(const QByteArray &bytes, const Writer &write, const std::atomic<bool> *cancel)
{
    const QString path = QFile::decodeName(bytes);
    const Result checked = check(bytes);
    if (!checked.ok())
        return checked;

    // A link has its target replaced, not the link itself.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    const QFileInfo targetInfo(target);

    QTemporaryFile file(targetInfo.absoluteDir().filePath(
        QLatin1Char('.') + targetInfo.fileName() + QStringLiteral(".XXXXXX")));
    if (!targetInfo.absoluteDir().exists())
        return { Status::CannotCreate, ENOENT };
    if (!file.open())
        return { Status::CannotCreate, EACCES };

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
    if (!written) {
        if (cancel && cancel->load())
            return { Status::Cancelled, 0 };
        return { Status::WriteError, EIO };
    }

#ifdef Q_OS_UNIX
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(target).constData())
        != 0)
        return { Status::WriteError, errno };
    file.setAutoRemove(false);
#else
    QFile::remove(target);
    if (!file.rename(target))
        return { Status::WriteError, EIO };
    file.setAutoRemove(false);
#endif
    return {};
}

void removeTemporaryOnInterrupt()
{
#ifdef Q_OS_UNIX
    std::signal(SIGINT, removePendingAndRaise);
    std::signal(SIGTERM, removePendingAndRaise);
#endif
}

} // namespace savefile
