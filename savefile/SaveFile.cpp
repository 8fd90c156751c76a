#include "savefile/SaveFile.h"

#include <QChar>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include "savefile/SaveFileHooks.h"

#include <QRandomGenerator>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <QFileInfo>
#include <QSaveFile>
#endif

namespace savefile {

namespace {

// The length of a valid UTF-8 sequence at the start of `s` (at most `n`
// bytes), or 0 where the bytes there are not one: overlong forms, surrogates
// and values past U+10FFFF count as invalid.
int utf8Length(const unsigned char *s, qsizetype n)
{
    const unsigned char b = s[0];
    if (b < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (n < length || s[1] < low || s[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    return length;
}

// The code point of a valid UTF-8 sequence of `length` bytes.
char32_t codePoint(const unsigned char *s, int length)
{
    static const unsigned char lead[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    char32_t c = s[0] & lead[length];
    for (int i = 1; i < length; ++i)
        c = c << 6 | (s[i] & 0x3F);
    return c;
}

// Characters that change how the text around them is shown, or break its
// line, without being seen themselves: the format characters (Unicode's
// category Cf: U+202E RIGHT-TO-LEFT OVERRIDE, U+200B ZERO WIDTH SPACE, U+00AD
// SOFT HYPHEN ...) and the line and paragraph separators (Zl, Zp).
bool invisible(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Format || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

void appendEscaped(QString &out, unsigned char byte)
{
    out += QStringLiteral("\\x%1").arg(uint(byte), 2, 16, QLatin1Char('0'));
}

// GNU's strerror_r returns the text, the XSI one fills the buffer.
[[maybe_unused]] const char *errorText(const char *text, const char *) { return text; }
[[maybe_unused]] const char *errorText(int, const char *buffer) { return buffer; }

} // namespace

QString printable(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int length = utf8Length(s + i, n - i);
        if (length == 0) {
            appendEscaped(out, s[i]);
            ++i;
            continue;
        }
        const unsigned char b = s[i];
        // C0 controls, DEL, and the C1 controls U+0080 to U+009F (C2 80 to C2
        // 9F); the invisible characters as they are.
        const bool control = b < 0x20 || b == 0x7F || (b == 0xC2 && s[i + 1] < 0xA0)
                             || (length > 1 && invisible(codePoint(s + i, length)));
        if (!control)
            out += QString::fromUtf8(reinterpret_cast<const char *>(s + i), length);
        else if (b == '\n')
            out += QLatin1String("\\n");
        else if (b == '\t')
            out += QLatin1String("\\t");
        else if (b == '\r')
            out += QLatin1String("\\r");
        else
            for (int k = 0; k < length; ++k)
                appendEscaped(out, s[i + k]);
        i += length;
    }
    return out;
}

std::optional<QByteArray> exactName(const QString &name)
{
    // Qt shows every byte of a name that it cannot decode as U+FFFD, so a
    // name holding that character may stand for other bytes than its own.
    if (name.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    QByteArray bytes = QFile::encodeName(name);
    if (QFile::decodeName(bytes) != name)
        return std::nullopt;
    return bytes;
}

QString reason(int error)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(errorText(::strerror_r(error, buffer, sizeof buffer), buffer));
}

QString message(const Result &result, const QByteArray &path)
{
    const QString name = printable(path);
    if (result.appendOnlyFolder)
        return QCoreApplication::translate("savefile",
                                           "Cannot create file %1: its folder is append-only "
                                           "(chattr +a), where a file can be neither replaced "
                                           "nor removed.")
            .arg(name);
    // Memory said as such: the system's "Cannot allocate memory" reads as
    // if the file were at fault.
    const QString why = result.error == ENOMEM
        ? QStringLiteral(": ") + QCoreApplication::translate("savefile", "out of memory")
        : result.error ? QStringLiteral(": ") + reason(result.error) : QString();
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

#ifdef Q_OS_UNIX

#ifdef VELMORA_TEST_HOOKS
namespace hooks {
void (*afterCreate)(const char *temporaryName) = nullptr;
}
#endif

namespace {

// ------------------------------------------------------------ names

struct Place
{
    QByteArray folder;
    QByteArray name;
};

// The folder part and the last part of a name ("a/b/c.png": "a/b", "c.png").
Place split(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return { QByteArrayLiteral("."), path };
    return { slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1) };
}

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd(fd) { }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    // Closes now; the system's error number where closing reported one.
    int reset()
    {
        int error = 0;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            error = errno;
        fd = -1;
        return error;
    }

private:
    int fd;
};

// ------------------------------------------------------------ temporary files and signals

// The signals whose default action ends the process (with a core file or
// without): each removes the temporary files first. The real-time signals
// from SIGRTMIN to SIGRTMAX end it too.
constexpr int EndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <typename Each>
void forEachEndingSignal(Each each)
{
    for (const int s : EndingSignals)
        each(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        each(s);
}

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    forEachEndingSignal([&set](int s) { sigaddset(&set, s); });
    return set;
}

pid_t thisThread()
{
    return pid_t(::syscall(SYS_gettid));
}

// Holds the ending signals off in this thread while it lives: a signal sent
// meanwhile is taken by another thread or waits until then.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, &saved);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t saved;
};

// The temporary files of the saves under way, for the signal handler, which
// may only use async-signal-safe calls: a fixed table of slots, each with a
// state, the folder's descriptor and the name in that folder.
//
// Free:   unused.
// Busy:   its thread is creating, renaming or removing the file, with the
//         ending signals held off; a handler in another thread waits until
//         the slot is Armed or Free again.
// Armed:  the file exists under `name` in `folder`; a handler removes it.
enum SlotState : int { Free, Busy, Armed };

constexpr int TemporaryNameLength = 16; // '.' and 15 random letters and digits

struct Slot
{
    std::atomic<int> state { Free };
    std::atomic<pid_t> owner { 0 }; // the thread that made it Busy
    int folder = -1;
    char name[TemporaryNameLength + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets `ending`");

constexpr int SlotCount = 128;
Slot table[SlotCount];

// Set by the handler before it looks at the slots: from then on no save
// creates a file.
std::atomic<bool> ending { false };

std::atomic<void (*)()> endingCallback { nullptr };

extern "C" void removeTemporariesAndEnd(int signal, siginfo_t *info, void *)
{
    // A file size limit: the kernel signals the writing thread, as if the
    // process had sent the signal itself, and the write then fails with
    // EFBIG, which the save reports; nothing ends.
    if (signal == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == ::getpid())
        return;
    ending.store(true);
    const pid_t self = thisThread();
    for (Slot &slot : table) {
        int state;
        while ((state = slot.state.load()) == Busy && slot.owner.load() != self) {
            // Another thread is between two steps that take a moment. (This
            // thread's own step, cut short by abort(), cannot go on.)
        }
        if (state == Armed)
            ::unlinkat(slot.folder, slot.name, 0);
    }
    if (void (*callback)() = endingCallback.load())
        callback();
    // End as the signal would have ended the process without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

// A name that no file in the folder is likely to have, short enough for
// any file system (or as short as the folder's file system asks).
void makeName(char *name, int folder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int length = TemporaryNameLength;
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    if (longest > 1 && longest < length)
        length = int(longest);
    name[0] = '.';
    for (int i = 1; i < length; ++i)
        name[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    name[length] = '\0';
}

// A temporary file beside the target, known to the signal handler from the
// moment it exists until it is renamed or removed.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Creates the file in `folder` with `mode` (less the umask); 0 or the
    // system's error number.
    int create(int folder, mode_t mode)
    {
        // With the ending signals held off in this thread, no handler can
        // run here while the slot is Busy; a handler in another thread waits
        // for it, so the file is never without a slot that names it.
        const SignalsHeld held;
        for (Slot &candidate : table) {
            int expected = Free;
            if (candidate.state.compare_exchange_strong(expected, Busy)) {
                candidate.owner.store(thisThread());
                slot = &candidate;
                break;
            }
        }
        if (!slot)
            return EAGAIN;
        if (ending.load()) {
            release();
            return EINTR;
        }
        slot->folder = folder;
        for (int attempt = 0; attempt < 100; ++attempt) {
            makeName(slot->name, folder);
            fd = ::openat(folder, slot->name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          mode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0) {
            const int error = errno;
            release();
            return error;
        }
#ifdef VELMORA_TEST_HOOKS
        if (hooks::afterCreate)
            hooks::afterCreate(slot->name);
#endif
        slot->state.store(Armed);
        return 0;
    }

    int descriptor() const { return fd; }

    // Closes the file; 0 or the system's error number.
    int close()
    {
        int error = 0;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            error = errno;
        fd = -1;
        return error;
    }

    // Gives the file its final name in the same folder; 0 or the system's
    // error number (the file is then removed).
    int rename(const char *target)
    {
        close();
        const SignalsHeld held;
        slot->owner.store(thisThread());
        slot->state.store(Busy);
        if (::renameat(slot->folder, slot->name, slot->folder, target) != 0) {
            const int error = errno;
            ::unlinkat(slot->folder, slot->name, 0);
            release();
            return error;
        }
        release();
        return 0;
    }

    // Removes the file, if it is still there.
    void discard()
    {
        close();
        if (!slot)
            return;
        const SignalsHeld held;
        slot->owner.store(thisThread());
        slot->state.store(Busy);
        ::unlinkat(slot->folder, slot->name, 0);
        release();
    }

private:
    void release()
    {
        slot->state.store(Free);
        slot = nullptr;
    }

    Slot *slot = nullptr;
    int fd = -1;
};

// ------------------------------------------------------------ writing

// What the writer writes to: the temporary file's descriptor behind a
// buffer, keeping the system's error number of the first write that failed
// (ENOSPC, EFBIG, EIO ...). A regular file: a writer may seek and read back
// what it wrote (a video muxer puts its index in front that way).
class DescriptorDevice : public QIODevice
{
public:
    explicit DescriptorDevice(int fd) : fd(fd)
    {
        buffer.reserve(Capacity);
        QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }

    qint64 size() const override
    {
        struct stat st {};
        const qint64 onDisk = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
        return std::max(onDisk, bufferAt + buffer.size());
    }

    bool seek(qint64 pos) override
    {
        if (pos < 0 || !flushBuffer())
            return false;
        return QIODevice::seek(pos);
    }

    // Writes out what the buffer holds; false where that failed.
    bool flushBuffer()
    {
        if (!buffer.isEmpty() && failure == 0)
            writeOut(bufferAt, buffer.constData(), buffer.size());
        buffer.clear();
        return failure == 0;
    }

    int error() const { return failure; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!flushBuffer())
            return -1;
        for (;;) {
            const ssize_t got = ::pread(fd, data, size_t(maxSize), off_t(pos()));
            if (got < 0 && errno == EINTR)
                continue;
            return got < 0 ? -1 : qint64(got);
        }
    }

    qint64 writeData(const char *data, qint64 size) override
    {
        if (failure != 0)
            return -1;
        // The buffer holds the bytes from bufferAt on, up to pos().
        if (!buffer.isEmpty() && bufferAt + buffer.size() != pos())
            flushBuffer();
        if (buffer.isEmpty())
            bufferAt = pos();
        if (buffer.size() + size <= Capacity) {
            buffer.append(data, size);
            if (buffer.size() == Capacity)
                flushBuffer();
        } else if (flushBuffer()) {
            if (size >= Capacity) {
                writeOut(pos(), data, size);
            } else {
                bufferAt = pos();
                buffer.append(data, size);
            }
        }
        return failure == 0 ? size : -1;
    }

private:
    static constexpr qsizetype Capacity = 1 << 16;

    void writeOut(qint64 at, const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t written = ::pwrite(fd, data, size_t(size), off_t(at));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                failure = written < 0 ? errno : EIO;
                setErrorString(reason(failure));
                return;
            }
            data += written;
            size -= written;
            at += written;
        }
    }

    int fd;
    int failure = 0;
    qint64 bufferAt = 0; // the file position of the buffer's first byte
    QByteArray buffer;
};

// Gives the new file the owner, group and mode of the one it replaces, as far
// as this user may: where the owner or the group cannot be kept, the
// set-user-ID and set-group-ID bits go (as cp -p does). The mode comes after
// the owner, which may clear those bits, and after the data, whose writing
// clears them for users other than root.
void takeOver(int fd, const struct stat &old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed to give the file away: keep at least the group, where
        // this user belongs to it.
        [[maybe_unused]] const int ignored = ::fchown(fd, uid_t(-1), old.st_gid);
    }
    mode_t mode = old.st_mode & 07777;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    ::fchmod(fd, mode);
}

// The folder's descriptor: readable where possible, so that it can be
// synchronised after the rename.
int openFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the folder is append-only (chattr +a): a file can be created
// there but never renamed or removed, so a temporary file would stay for
// good. False where the flags cannot be read (a file system without them).
bool appendOnly(int folder)
{
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
}

bool appendOnly(const QByteArray &folder)
{
    const Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    return fd && appendOnly(fd.get());
}

} // namespace

Result check(const QByteArray &path)
{
    if (path.isEmpty())
        return { Status::CannotCreate, ENOENT };
    if (path.contains('\0'))
        return { Status::CannotCreate, EINVAL };
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return { Status::CannotCreate, errno };
        // The name is free: its folder must be there.
        const QByteArray folder = split(path).folder;
        if (::stat(folder.constData(), &st) != 0)
            return { Status::CannotCreate, errno };
        if (!S_ISDIR(st.st_mode))
            return { Status::CannotCreate, ENOTDIR };
        if (appendOnly(folder))
            return { Status::CannotCreate, EPERM, true };
        return {};
    }
    // A link counts as what it leads to; a dangling link (ENOENT) and a loop
    // of links (ELOOP) are left as they are.
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.constData(), &st) != 0)
        return { Status::CannotCreate, errno };
    if (!S_ISREG(st.st_mode))
        return { Status::CannotCreate, S_ISDIR(st.st_mode) ? EISDIR : EINVAL };
    // The folder the file is replaced in: the link's target's.
    QByteArray folder = split(path).folder;
    if (link) {
        if (char *real = ::realpath(path.constData(), nullptr)) {
            folder = split(QByteArray(real)).folder;
            std::free(real);
        }
    }
    if (appendOnly(folder))
        return { Status::CannotCreate, EPERM, true };
    return {};
}

bool isReplaceable(const QByteArray &path)
{
    // Nothing under the name (or no way to see it): nothing to keep.
    struct stat st {};
    if (path.isEmpty() || path.contains('\0') || ::lstat(path.constData(), &st) != 0)
        return true;
    return check(path).ok();
}

Result save(const QByteArray &path, const Writer &write, const std::atomic<bool> *cancel)
{
    const Result checked = check(path);
    if (!checked.ok())
        return checked;

    // A link has its target replaced, not the link itself.
    QByteArray target = path;
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char *real = ::realpath(path.constData(), nullptr);
        if (!real)
            return { Status::CannotCreate, errno };
        target = real;
        std::free(real);
    }
    const Place place = split(target);
    const Descriptor folder(openFolder(place.folder));
    if (!folder)
        return { Status::CannotCreate, errno };
    if (appendOnly(folder.get()))
        return { Status::CannotCreate, EPERM, true };

    struct stat old {};
    const bool replacing = ::fstatat(folder.get(), place.name.constData(), &old,
                                     AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(old.st_mode);

    // A new file gets the mode any new file gets here (0666 less the umask,
    // which the system applies); a replacement stays private to this user
    // until it has the mode of the file it replaces.
    TemporaryFile temporary;
    if (const int error = temporary.create(folder.get(), replacing ? 0600 : 0666))
        return { Status::CannotCreate, error };

    DescriptorDevice device(temporary.descriptor());
    const bool written = write(device);
    const bool flushed = device.flushBuffer();
    if (!written || !flushed) {
        if (!written && cancel && cancel->load())
            return { Status::Cancelled, 0 };
        return { Status::WriteError, device.error() };
    }

    if (replacing) {
        // The file as it is now, unless it went away meanwhile.
        struct stat now {};
        if (::fstatat(folder.get(), place.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(now.st_mode))
            old = now;
        takeOver(temporary.descriptor(), old);
    }
    if (::fsync(temporary.descriptor()) != 0)
        return { Status::WriteError, errno };
    if (const int error = temporary.close())
        return { Status::WriteError, error };
    if (const int error = temporary.rename(place.name.constData()))
        return { Status::WriteError, error };
    // The new name on disk too, where the folder can be synchronised.
    [[maybe_unused]] const int synced = ::fsync(folder.get());
    return {};
}

void removeTemporaryOnInterrupt()
{
    struct sigaction action {};
    action.sa_sigaction = removeTemporariesAndEnd;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_mask = endingSignals();
    forEachEndingSignal([&action](int s) {
        struct sigaction current {};
        // Signals the process inherited as ignored stay ignored, and a
        // handler someone else installed stays theirs.
        if (::sigaction(s, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
            && current.sa_handler == SIG_DFL)
            ::sigaction(s, &action, nullptr);
    });
}

void setEndingCallback(void (*callback)())
{
    endingCallback.store(callback);
}

#else // Elsewhere: Qt's own atomic save, without the signal handling.

Result check(const QByteArray &path)
{
    const QFileInfo info(QFile::decodeName(path));
    if (info.isSymLink() && !info.exists())
        return { Status::CannotCreate, ENOENT };
    if (info.exists() && !info.isFile())
        return { Status::CannotCreate, info.isDir() ? EISDIR : EINVAL };
    if (!info.absoluteDir().exists())
        return { Status::CannotCreate, ENOENT };
    return {};
}

bool isReplaceable(const QByteArray &path)
{
    const QFileInfo info(QFile::decodeName(path));
    return !(info.exists() || info.isSymLink()) || check(path).ok();
}

Result save(const QByteArray &path, const Writer &write, const std::atomic<bool> *cancel)
{
    const Result checked = check(path);
    if (!checked.ok())
        return checked;
    QSaveFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly))
        return { Status::CannotCreate, EACCES };
    if (!write(file)) {
        file.cancelWriting();
        if (cancel && cancel->load())
            return { Status::Cancelled, 0 };
        return { Status::WriteError, EIO };
    }
    if (!file.commit())
        return { Status::WriteError, EIO };
    return {};
}

void removeTemporaryOnInterrupt() { }
void setEndingCallback(void (*)()) { }

#endif

} // namespace savefile
