// Atomic saves: a save either replaces the file completely or leaves it as it
// was, writes exactly the name it was given (bytes, not text), keeps the
// replaced file's mode, owner and group as far as the user may, never
// replaces what is not a regular file, reports the system's reason for a
// failure, and leaves no temporary file behind, even when the process is
// ended by a signal in the middle of a save.
//
// Files and folders are looked at with the system's own calls (lstat,
// readdir), never through the code under test or Qt's name conversion.

#include "savefile/SaveFile.h"
#include "savefile/SaveFileHooks.h"

#include <QtTest>

#include <clocale>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using savefile::Result;
using savefile::Status;

namespace {

QByteArray contents(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QByteArray data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

bool writeFile(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

// Every name in a folder as the bytes the system gives, hidden ones
// included, sorted.
QList<QByteArray> entries(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *d = ::opendir(folder.constData())) {
        while (const dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat statOf(const QByteArray &path)
{
    struct stat st {};
    ::lstat(path.constData(), &st);
    return st;
}

// The process's umask as the kernel reports it, without changing it.
QByteArray umaskOfProcess()
{
    const QByteArray status = contents("/proc/self/status");
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("Umask:"))
            return line.mid(6).trimmed();
    return "<none>";
}

auto writes(const QByteArray &data)
{
    return [data](QIODevice &device) { return device.write(data) == data.size(); };
}

// The signals' actions as a program finds them when it starts (QtTest has
// its own handlers), for a child process that then runs as the program would.
void startAfresh()
{
    for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE, SIGALRM, SIGXCPU,
                         SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                         SIGILL, SIGTRAP, SIGSYS })
        std::signal(s, SIG_DFL);
}

// A pipe to or from a child process, closed at the end of the scope.
class Pipe
{
public:
    Pipe()
    {
        if (::pipe(fds) != 0)
            fds[0] = fds[1] = -1;
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool isOpen() const { return fds[0] >= 0; }
    void send(char byte) const { [[maybe_unused]] const auto sent = ::write(fds[1], &byte, 1); }
    void send(const QByteArray &bytes) const
    {
        [[maybe_unused]] const auto sent = ::write(fds[1], bytes.constData(), size_t(bytes.size()));
    }
    // A byte, or 0 where every writing end is closed.
    char receive() const
    {
        char byte = 0;
        while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return byte;
    }
    // Everything until every writing end is closed.
    QByteArray receiveAll() const
    {
        QByteArray all;
        while (const char byte = receive())
            all += byte;
        return all;
    }
    // The test's own writing end, closed once the child has its copy, so
    // that the test sees the end when the child ends.
    void closeWriting() { closeEnd(1); }

private:
    void closeEnd(int end)
    {
        if (fds[end] >= 0)
            ::close(fds[end]);
        fds[end] = -1;
    }
    int fds[2];
};

// A child process running `body`; killed and reaped if the test ends
// before it does.
class Child
{
public:
    template <typename Body>
    explicit Child(Body body) : pid(::fork())
    {
        if (pid == 0) {
            body();
            ::_exit(0);
        }
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid > 0; }
    bool signal(int s) const { return ::kill(pid, s) == 0; }
    // Whether signal s, sent to the whole process, is no longer pending:
    // one of its threads has taken it (its handler has begun).
    bool taken(int s) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("ShdPnd:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (s - 1) & 1) == 0;
        return false;
    }
    // The wait status once it has ended.
    int wait()
    {
        int status = -1;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

private:
    pid_t pid;
};

// Between a test and a save stopped in the hook.
const Pipe *toTest = nullptr;
const Pipe *toSave = nullptr;

// Stops a save right after its temporary file is created, before it is
// registered for removal: tells the test, then waits for its word.
void stopAfterCreate(const char *)
{
    toTest->send('c');
    toSave->receive();
}

// How a command run as an ordinary user (uid and gid 65534, no other
// groups) ended, and what it wrote.
struct Run
{
    int status = -1;
    QByteArray output;
    QByteArray error;
};

Run asOrdinaryUser(const QString &setpriv, const QStringList &command)
{
    QProcess process;
    process.start(setpriv, QStringList { "--reuid", "65534", "--regid", "65534", "--clear-groups" }
                               + command);
    Run run;
    if (process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.error = process.readAllStandardError();
    return run;
}

// The save run by `tst_savefile --save PATH TEXT` (as another user).
int saveFromCommandLine(const char *path, const char *text)
{
    const Result r = savefile::save(QByteArray(path), writes(QByteArray(text)));
    std::printf("%d %d\n", int(r.status), r.error);
    return r.ok() ? 0 : 1;
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        folder = QFile::encodeName(dir.path());
    }
    void cleanup() { dir.remove(); dir = QTemporaryDir(); }

    void newFileGetsTheUsualMode();
    void writerMaySeekAndReadBack();
    void replacementKeepsModeOwnerAndGroup();
    void replacementAsOrdinaryUser_data();
    void replacementAsOrdinaryUser();
    void linkHasItsTargetReplaced();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void missingFolder();
    void namesAreBytes();
    void namesQtCannotRepresent();
    void longNames_data();
    void longNames();
    void failedWriteLeavesTheOldFile_data();
    void failedWriteLeavesTheOldFile();
    void fileSizeLimitIsAWriteError();
    void fullFileSystem();
    void signalLeavesNoTemporaryFile_data();
    void signalLeavesNoTemporaryFile();
    void signalBetweenCreateAndRegister_data();
    void signalBetweenCreateAndRegister();
    void ignoredSignalStaysIgnored();
    void concurrentSaves();
    void printable_data();
    void printable();
    void messages();

private:
    QByteArray path(const QByteArray &name) const { return folder + '/' + name; }
    QTemporaryDir dir;
    QByteArray folder;
};

void TestSaveFile::newFileGetsTheUsualMode()
{
    const mode_t mask = ::umask(022);
    const QByteArray name = path("new.bmp");
    QCOMPARE(savefile::save(name, writes("picture")).status, Status::Saved);
    ::umask(mask);
    QCOMPARE(contents(name), QByteArray("picture"));
    QCOMPARE(statOf(name).st_mode & 07777, mode_t(0644));
    QCOMPARE(entries(folder), QList<QByteArray> { "new.bmp" });
}

// A muxer writes a placeholder, goes back to fill it in, and reads what it
// wrote to move its index to the front.
void TestSaveFile::writerMaySeekAndReadBack()
{
    const QByteArray name = path("movie.mp4");
    const QByteArray big(200000, 'b'); // past the device's buffer
    QByteArray readBack;
    const auto result = savefile::save(name, [&](QIODevice &device) {
        if (device.isSequential() || device.write("aaaa") != 4 || device.write(big) != big.size())
            return false;
        if (!device.seek(1) || device.write("XY") != 2 || device.pos() != 3)
            return false;
        if (!device.seek(0))
            return false;
        readBack = device.read(6);
        return device.seek(device.size()) && device.write("end") == 3;
    });
    QCOMPARE(result.status, Status::Saved);
    QCOMPARE(readBack, QByteArray("aXYabb"));
    QCOMPARE(contents(name), "aXYa" + big + "end");
}

void TestSaveFile::replacementKeepsModeOwnerAndGroup()
{
    if (::geteuid() != 0)
        QSKIP("Giving a file to another user needs root");
    // An owner and a group that are neither root's nor need to exist.
    const uid_t owner = 4321;
    const gid_t group = 8765;
    const QByteArray name = path("shared.bmp");
    QVERIFY(writeFile(name, "old"));
    QCOMPARE(::chown(name.constData(), owner, group), 0);
    QCOMPARE(::chmod(name.constData(), 06750), 0);

    QCOMPARE(savefile::save(name, writes("new")).status, Status::Saved);
    const struct stat st = statOf(name);
    QCOMPARE(contents(name), QByteArray("new"));
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 07777, mode_t(06750));
    QCOMPARE(entries(folder), QList<QByteArray> { "shared.bmp" });
}

void TestSaveFile::replacementAsOrdinaryUser_data()
{
    // The file's owner and group before, and its mode before and after an
    // ordinary user (uid and gid 65534, no other groups) replaced it.
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("before");
    QTest::addColumn<uint>("after");
    QTest::newRow("own file, own group: everything kept") << 65534u << 65534u << 06755u << 06755u;
    QTest::newRow("own file, plain mode") << 65534u << 65534u << 0640u << 0640u;
    QTest::newRow("own file, another group: set-ID bits go")
        << 65534u << 4321u << 06775u << 0775u;
    QTest::newRow("another user's file: set-ID bits go") << 4321u << 4321u << 06775u << 0775u;
}

void TestSaveFile::replacementAsOrdinaryUser()
{
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, before);
    QFETCH(uint, after);
    if (::geteuid() != 0)
        QSKIP("Running as another user needs root");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is missing");

    // A folder anyone may write to, and this program where that user may
    // run it (a copy, where the build is out of reach).
    QCOMPARE(::chmod(folder.constData(), 0755), 0);
    const QByteArray shared = path("shared");
    QCOMPARE(::mkdir(shared.constData(), 0777), 0);
    QCOMPARE(::chmod(shared.constData(), 0777), 0);
    QString self = QCoreApplication::applicationFilePath();
    if (asOrdinaryUser(setpriv, { "/bin/sh", "-c", "test -x \"$0\"", self }).status != 0) {
        self = QFile::decodeName(path("tst_savefile"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), self));
        QVERIFY(QFile::setPermissions(self, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadOther | QFile::ExeOther));
    }
    const QByteArray name = shared + "/picture.bmp";
    QVERIFY(writeFile(name, "old picture"));
    QCOMPARE(::chown(name.constData(), owner, group), 0);
    QCOMPARE(::chmod(name.constData(), before), 0);

    const Run user = asOrdinaryUser(setpriv, { self, "--save", QFile::decodeName(name),
                                               "new picture" });
    QCOMPARE(user.error, QByteArray());
    QCOMPARE(user.output, QByteArray("0 0\n"));
    QCOMPARE(user.status, 0);

    const struct stat st = statOf(name);
    QCOMPARE(contents(name), QByteArray("new picture"));
    // The owner is kept where it is the user's own; the group where the
    // user is in it.
    QCOMPARE(uint(st.st_uid), 65534u);
    QCOMPARE(uint(st.st_gid), 65534u);
    QCOMPARE(uint(st.st_mode & 07777), after);
    QCOMPARE(entries(shared), QList<QByteArray> { "picture.bmp" });
}

void TestSaveFile::linkHasItsTargetReplaced()
{
    QVERIFY(::mkdir(path("elsewhere").constData(), 0755) == 0);
    const QByteArray target = path("elsewhere/target.bmp");
    QVERIFY(writeFile(target, "old"));
    QCOMPARE(::symlink("elsewhere/target.bmp", path("link.bmp").constData()), 0);
    QCOMPARE(::symlink("link.bmp", path("link to link.bmp").constData()), 0);

    for (const QByteArray &link : { path("link.bmp"), path("link to link.bmp") }) {
        const QByteArray data = "new through " + link;
        QCOMPARE(savefile::save(link, writes(data)).status, Status::Saved);
        QCOMPARE(contents(target), data);
    }
    QVERIFY(S_ISLNK(statOf(path("link.bmp")).st_mode));
    QVERIFY(S_ISLNK(statOf(path("link to link.bmp")).st_mode));
    QCOMPARE(entries(folder), (QList<QByteArray> { "elsewhere", "link to link.bmp", "link.bmp" }));
    QCOMPARE(entries(path("elsewhere")), QList<QByteArray> { "target.bmp" });
}

void TestSaveFile::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("fifo") << "fifo" << EINVAL;
    QTest::newRow("device node") << "device" << EINVAL;
    QTest::newRow("folder") << "folder" << EISDIR;
    QTest::newRow("link to a fifo") << "link" << EINVAL;
    QTest::newRow("dangling link") << "dangling" << ENOENT;
    QTest::newRow("link into a missing folder") << "missing" << ENOENT;
    QTest::newRow("loop of links") << "loop" << ELOOP;
}

void TestSaveFile::refusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    const QByteArray name = path("node");
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else if (kind == "device") {
        // A copy of /dev/full: writing to it always fails, and replacing it
        // would destroy the node.
        if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            QSKIP("Making a device node needs root");
    } else if (kind == "folder") {
        QCOMPARE(::mkdir(name.constData(), 0755), 0);
    } else if (kind == "link") {
        QCOMPARE(::mkfifo(path("fifo").constData(), 0666), 0);
        QCOMPARE(::symlink("fifo", name.constData()), 0);
    } else if (kind == "dangling") {
        QCOMPARE(::symlink("nothing.bmp", name.constData()), 0);
    } else if (kind == "missing") {
        QCOMPARE(::symlink("no folder/nothing.bmp", name.constData()), 0);
    } else {
        QCOMPARE(::symlink("other", name.constData()), 0);
        QCOMPARE(::symlink("node", path("other").constData()), 0);
    }
    const struct stat before = statOf(name);
    const QList<QByteArray> namesBefore = entries(folder);
    char linkBefore[256] = {};
    [[maybe_unused]] const auto lengthBefore =
        ::readlink(name.constData(), linkBefore, sizeof linkBefore - 1);

    QVERIFY(!savefile::isReplaceable(name));
    QCOMPARE(savefile::check(name).error, error);
    const Result result = savefile::save(name, writes("picture"));
    QCOMPARE(result.status, Status::CannotCreate);
    QCOMPARE(result.error, error);
    const struct stat after = statOf(name);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
    char linkAfter[256] = {};
    [[maybe_unused]] const auto lengthAfter =
        ::readlink(name.constData(), linkAfter, sizeof linkAfter - 1);
    QCOMPARE(QByteArray(linkAfter), QByteArray(linkBefore));
    QCOMPARE(entries(folder), namesBefore);
}

void TestSaveFile::missingFolder()
{
    QVERIFY(writeFile(path("file"), "a file"));
    for (const QByteArray &name : { path("no such folder/picture.bmp"), path("file/picture.bmp") }) {
        const int error = name.contains("no such") ? ENOENT : ENOTDIR;
        QVERIFY(savefile::isReplaceable(name));
        QCOMPARE(savefile::check(name).error, error);
        const Result result = savefile::save(name, writes("picture"));
        QCOMPARE(result.status, Status::CannotCreate);
        QCOMPARE(result.error, error);
    }
    QCOMPARE(entries(folder), QList<QByteArray> { "file" });
}

void TestSaveFile::namesAreBytes()
{
    // Latin-1 "café", not UTF-8: Qt would read it as "caf\uFFFD", whose
    // UTF-8 form is the name of another file here.
    const QByteArray latin1 = "caf\xe9.bmp";
    const QByteArray replacement = "caf\xef\xbf\xbd.bmp";
    QVERIFY(writeFile(path(replacement), "someone else's"));

    QCOMPARE(savefile::check(path(latin1)).status, Status::Saved);
    QCOMPARE(savefile::save(path(latin1), writes("first")).status, Status::Saved);
    QCOMPARE(savefile::save(path(latin1), writes("second")).status, Status::Saved);
    QCOMPARE(contents(path(latin1)), QByteArray("second"));
    QCOMPARE(contents(path(replacement)), QByteArray("someone else's"));
    QCOMPARE(entries(folder), (QList<QByteArray> { latin1, replacement }));
}

void TestSaveFile::namesQtCannotRepresent()
{
    QVERIFY(writeFile(path("caf\xef\xbf\xbd.bmp"), "someone else's"));
    const QString folderName = dir.path() + QLatin1Char('/');
    // As Qt shows "caf\xe9.bmp"; and a lone surrogate, which has no UTF-8 form.
    for (const QString &name : { folderName + QStringLiteral("caf\uFFFD.bmp"),
                                 folderName + QStringLiteral("caf") + QChar(0xD800)
                                     + QStringLiteral(".bmp") }) {
        QVERIFY(!savefile::exactName(name));
        QVERIFY(!savefile::isReplaceable(name));
        QCOMPARE(savefile::check(name).error, EILSEQ);
        const Result result = savefile::save(name, writes("picture"));
        QCOMPARE(result.status, Status::CannotCreate);
        QCOMPARE(result.error, EILSEQ);
    }
    QCOMPARE(contents(path("caf\xef\xbf\xbd.bmp")), QByteArray("someone else's"));
    QCOMPARE(entries(folder), QList<QByteArray> { "caf\xef\xbf\xbd.bmp" });

    // Names Qt does represent exactly are its UTF-8 bytes.
    QCOMPARE(savefile::exactName(QStringLiteral("caf\u00e9 \u20ac.bmp")).value_or("<none>"),
             QByteArray("caf\xc3\xa9 \xe2\x82\xac.bmp"));
    const QString text = folderName + QStringLiteral("caf\u00e9.bmp");
    QCOMPARE(savefile::save(text, writes("picture")).status, Status::Saved);
    QCOMPARE(contents(path("caf\xc3\xa9.bmp")), QByteArray("picture"));
}

void TestSaveFile::longNames_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("replace");
    QTest::newRow("248 bytes") << 248 << false;
    QTest::newRow("255 bytes") << 255 << false;
    QTest::newRow("255 bytes replacing a file") << 255 << true;
}

void TestSaveFile::longNames()
{
    QFETCH(int, length);
    QFETCH(bool, replace);
    // Up to the longest name the file system takes (255 bytes almost everywhere).
    const QByteArray name = QByteArray(length - 4, 'n') + ".bmp";
    if (long(name.size()) > ::pathconf(folder.constData(), _PC_NAME_MAX))
        QSKIP("the file system here takes shorter names");
    if (replace)
        QVERIFY(writeFile(path(name), "old"));

    const Result result = savefile::save(path(name), writes("picture"));
    QCOMPARE(result.status, Status::Saved);
    QCOMPARE(contents(path(name)), QByteArray("picture"));
    QCOMPARE(entries(folder), QList<QByteArray> { name });

    // 256 bytes is a name no file can have: refused as such.
    const QByteArray tooLong = QByteArray(252, 'n') + ".bmp";
    const Result refused = savefile::save(path(tooLong), writes("picture"));
    QCOMPARE(refused.status, Status::CannotCreate);
    QCOMPARE(refused.error, ENAMETOOLONG);
    QCOMPARE(entries(folder), QList<QByteArray> { name });
}

void TestSaveFile::failedWriteLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("writer fails") << false;
    QTest::newRow("writer cancelled") << true;
}

void TestSaveFile::failedWriteLeavesTheOldFile()
{
    QFETCH(bool, cancelled);
    const QByteArray name = path("old.bmp");
    QVERIFY(writeFile(name, "the old picture"));
    QByteArray temporary;
    std::atomic<bool> cancel { false };
    const Result result = savefile::save(name, [&](QIODevice &device) {
        device.write(QByteArray(200000, 'x'));  // past any buffer: on disk
        const QList<QByteArray> now = entries(folder);
        for (const QByteArray &n : now)
            if (n != "old.bmp")
                temporary = n;
        cancel = cancelled;
        return false;
    }, &cancel);
    QCOMPARE(result.status, cancelled ? Status::Cancelled : Status::WriteError);
    QCOMPARE(result.error, 0);
    QVERIFY(!temporary.isEmpty());
    QCOMPARE(contents(name), QByteArray("the old picture"));
    QCOMPARE(entries(folder), QList<QByteArray> { "old.bmp" });
}

void TestSaveFile::fileSizeLimitIsAWriteError()
{
    // In a process of its own, as the command line runs: with the program's
    // signal set-up, a limit that holds for root too makes the write fail
    // (EFBIG) instead of ending the process.
    const QByteArray name = path("old.bmp");
    QVERIFY(writeFile(name, "the old picture"));
    Pipe report;
    Child child([&] {
        startAfresh();
        savefile::removeTemporaryOnInterrupt();
        struct rlimit small {};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 100000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Result result = savefile::save(name, writes(QByteArray(1000000, 'x')));
        report.send(QByteArray::number(int(result.status)) + ' ' + QByteArray::number(result.error));
    });
    QVERIFY(child.started());
    report.closeWriting();
    const QByteArray seen = report.receiveAll();
    const int status = child.wait();
    QVERIFY2(WIFEXITED(status), "the process was ended by a signal");
    QCOMPARE(seen, QByteArray::number(int(Status::WriteError)) + ' ' + QByteArray::number(EFBIG));
    QCOMPARE(contents(name), QByteArray("the old picture"));
    QCOMPARE(entries(folder), QList<QByteArray> { "old.bmp" });
}

void TestSaveFile::fullFileSystem()
{
    // A small file system of its own, in a mount namespace of a child
    // process, which reports what it saw.
    const QByteArray small = path("small");
    QCOMPARE(::mkdir(small.constData(), 0755), 0);
    const QByteArray name = small + "/old.bmp";
    Pipe report;
    Child child([&] {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("velmora-test", small.constData(), "tmpfs", 0, "size=256k") != 0) {
            report.send("cannot mount");
            return;
        }
        const bool wrote = writeFile(name, "the old picture");
        const Result result = savefile::save(name, writes(QByteArray(1 << 20, 'x')));
        QByteArray line = QByteArray::number(wrote) + ' ' + QByteArray::number(int(result.status))
            + ' ' + QByteArray::number(result.error) + ' ' + contents(name) + '|';
        for (const QByteArray &n : entries(small))
            line += n + ' ';
        report.send(line);
    });
    QVERIFY(child.started());
    report.closeWriting();
    const QByteArray seen = report.receiveAll();
    QVERIFY(WIFEXITED(child.wait()));
    if (seen == "cannot mount")
        QSKIP("cannot mount a small file system here (needs root)");
    // The old file written, then WriteError with ENOSPC; the old file as it
    // was and nothing else in the folder.
    QCOMPARE(seen, "1 2 " + QByteArray::number(ENOSPC) + " the old picture|old.bmp ");
}

void TestSaveFile::signalLeavesNoTemporaryFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("saves"); // at the same time, each in a thread of its own
    QTest::newRow("SIGINT") << SIGINT << 1;
    QTest::newRow("SIGTERM") << SIGTERM << 1;
    QTest::newRow("SIGHUP") << SIGHUP << 1;
    QTest::newRow("SIGQUIT") << SIGQUIT << 1;
    QTest::newRow("SIGTERM, two saves") << SIGTERM << 2;
    // Every other signal whose default action ends the process.
    QTest::newRow("SIGPIPE") << SIGPIPE << 1;
    QTest::newRow("SIGALRM") << SIGALRM << 1;
    QTest::newRow("SIGXCPU") << SIGXCPU << 1;
    QTest::newRow("SIGXFSZ from another process") << SIGXFSZ << 1;
    QTest::newRow("SIGUSR1") << SIGUSR1 << 1;
    QTest::newRow("SIGUSR2, two saves") << SIGUSR2 << 2;
    QTest::newRow("SIGVTALRM") << SIGVTALRM << 1;
    QTest::newRow("SIGPROF") << SIGPROF << 1;
    QTest::newRow("SIGABRT") << SIGABRT << 1;
    QTest::newRow("SIGSEGV") << SIGSEGV << 1;
    QTest::newRow("SIGRTMIN") << SIGRTMIN << 1;
    QTest::newRow("SIGRTMAX") << SIGRTMAX << 1;
}

void TestSaveFile::signalLeavesNoTemporaryFile()
{
    QFETCH(int, signal);
    QFETCH(int, saves);
    QList<QByteArray> names;
    for (int i = 0; i < saves; ++i) {
        names.append("old" + QByteArray::number(i) + ".bmp");
        QVERIFY(writeFile(path(names.last()), "old picture " + names.last()));
    }

    Pipe ready;
    Child child([&] {
        // In the middle of the saves: part written, then waiting to be ended.
        const struct rlimit noCore {};
        ::setrlimit(RLIMIT_CORE, &noCore);
        startAfresh();
        savefile::removeTemporaryOnInterrupt();
        std::vector<std::thread> threads;
        for (const QByteArray &name : names)
            threads.emplace_back([&] {
                savefile::save(path(name), [&](QIODevice &device) {
                    device.write(QByteArray(200000, 'x'));
                    ready.send('x');
                    for (;;)
                        ::pause();
                    return true;
                });
            });
        for (std::thread &t : threads)
            t.join();
    });
    QVERIFY(child.started());
    ready.closeWriting();
    for (int i = 0; i < saves; ++i)
        QCOMPARE(ready.receive(), 'x');
    QCOMPARE(entries(folder).size(), 2 * saves); // the old files and the temporary ones

    QVERIFY(child.signal(signal));
    const int status = child.wait();
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(entries(folder), names);
    for (const QByteArray &name : names)
        QCOMPARE(contents(path(name)), "old picture " + name);
}

void TestSaveFile::signalBetweenCreateAndRegister_data()
{
    QTest::addColumn<bool>("otherThread");
    QTest::newRow("the saving thread") << false;
    QTest::newRow("another thread takes the signal") << true;
}

void TestSaveFile::signalBetweenCreateAndRegister()
{
    QFETCH(bool, otherThread);
    const QByteArray name = path("old.bmp");
    QVERIFY(writeFile(name, "the old picture"));
    Pipe created;
    const Pipe go;
    toTest = &created;
    toSave = &go;

    Child child([&] {
        startAfresh();
        savefile::removeTemporaryOnInterrupt();
        savefile::hooks::afterCreate = stopAfterCreate;
        const auto saving = [&] { savefile::save(name, writes("new picture")); };
        if (otherThread) {
            // The main thread takes the signal while the saving thread is
            // stopped between the two steps.
            std::thread thread(saving);
            thread.join();
        } else {
            saving();
        }
    });
    QVERIFY(child.started());
    created.closeWriting();
    QCOMPARE(created.receive(), 'c');
    QCOMPARE(entries(folder).size(), 2); // the old file and the temporary one

    QVERIFY(child.signal(SIGTERM));
    // The saving thread holds the signal off; where another thread takes
    // it, the save goes on only once that thread's handler has begun (the
    // signal is delivered at some moment after kill() returns).
    if (otherThread)
        QTRY_VERIFY_WITH_TIMEOUT(child.taken(SIGTERM), 30000);
    go.send('g');
    const int status = child.wait();
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGTERM);
    QCOMPARE(entries(folder), QList<QByteArray> { "old.bmp" });
    QCOMPARE(contents(name), QByteArray("the old picture"));
}

void TestSaveFile::ignoredSignalStaysIgnored()
{
    // Started with SIGHUP ignored (as under nohup): a hang-up during a save
    // ends nothing.
    const QByteArray name = path("old.bmp");
    QVERIFY(writeFile(name, "the old picture"));
    Pipe writing;
    const Pipe go;
    Child child([&] {
        startAfresh();
        std::signal(SIGHUP, SIG_IGN);
        savefile::removeTemporaryOnInterrupt();
        const Result result = savefile::save(name, [&](QIODevice &device) {
            writing.send('w');
            go.receive();
            return device.write("new picture") == 11;
        });
        ::_exit(result.ok() ? 0 : 1);
    });
    QVERIFY(child.started());
    writing.closeWriting();
    QCOMPARE(writing.receive(), 'w');
    QVERIFY(child.signal(SIGHUP));
    go.send('g');
    const int status = child.wait();
    QVERIFY2(WIFEXITED(status), "ended by the signal");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(contents(name), QByteArray("new picture"));
    QCOMPARE(entries(folder), QList<QByteArray> { "old.bmp" });
}

void TestSaveFile::concurrentSaves()
{
    // Two threads, 1,000 saves between them, each to a new file: every file
    // complete, with the mode the umask gives, no temporary file left, and
    // the process's umask as it was, meanwhile too (a third thread watches).
    const mode_t mask = ::umask(027);
    const QByteArray umask = umaskOfProcess();
    QCOMPARE(umask, QByteArray("0027"));
    constexpr int PerThread = 500;
    std::atomic<int> failures { 0 };
    std::atomic<bool> done { false };
    QByteArray umaskMeanwhile = umask;
    auto saves = [&](char thread) {
        for (int i = 0; i < PerThread; ++i) {
            const QByteArray name = thread + QByteArray::number(i);
            if (!savefile::save(path(name), writes("file " + name)).ok())
                ++failures;
        }
    };
    std::thread watcher([&] {
        while (!done && umaskMeanwhile == umask)
            umaskMeanwhile = umaskOfProcess();
    });
    std::thread a(saves, 'a');
    std::thread b(saves, 'b');
    a.join();
    b.join();
    done = true;
    watcher.join();
    const QByteArray umaskAfter = umaskOfProcess();
    ::umask(mask);

    QCOMPARE(failures.load(), 0);
    QCOMPARE(umaskMeanwhile, umask);
    QCOMPARE(umaskAfter, umask);
    const QList<QByteArray> names = entries(folder);
    QCOMPARE(names.size(), 2 * PerThread);
    for (const QByteArray &n : names) {
        QCOMPARE(contents(path(n)), "file " + n);
        QCOMPARE(statOf(path(n)).st_mode & 07777, mode_t(0640));
    }
}

void TestSaveFile::printable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("out.png") << QStringLiteral("out.png");
    QTest::newRow("newline") << QByteArray("a\nb.png") << QStringLiteral("a\\nb.png");
    QTest::newRow("tab and return") << QByteArray("a\tb\r") << QStringLiteral("a\\tb\\r");
    QTest::newRow("other controls") << QByteArray("\x01\x1b[2J\x7f", 6)
                                    << QStringLiteral("\\x01\\x1b[2J\\x7f");
    QTest::newRow("C1 control") << QByteArray("a\xc2\x85z") << QStringLiteral("a\\xc2\\x85z");
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.png") << QStringLiteral("caf\\xe9.png");
    QTest::newRow("cut short") << QByteArray("\xe2\x82") << QStringLiteral("\\xe2\\x82");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80")
                               << QStringLiteral("\\xed\\xa0\\x80");
    QTest::newRow("valid non-ASCII kept")
        << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa8")
        << QStringLiteral("caf\u00e9 \u20ac ") + QString::fromUcs4(U"\U0001F3A8", 1);
    QTest::newRow("backslash") << QByteArray("a\\b") << QStringLiteral("a\\b");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QStringLiteral("a\\x00b");
    // Characters that are not seen but turn the text around it or break its
    // line: Unicode's format characters (Cf) and the line and paragraph
    // separators (Zl, Zp).
    QTest::newRow("right-to-left override") << QByteArray("evil\xe2\x80\xaegnp.exe")
                                            << QStringLiteral("evil\\xe2\\x80\\xaegnp.exe");
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8" "b")
                                    << QStringLiteral("a\\xe2\\x80\\xa8" "b");
    QTest::newRow("paragraph separator") << QByteArray("a\xe2\x80\xa9")
                                         << QStringLiteral("a\\xe2\\x80\\xa9");
    QTest::newRow("zero width space, soft hyphen")
        << QByteArray("a\xe2\x80\x8b" "b\xc2\xad")
        << QStringLiteral("a\\xe2\\x80\\x8b" "b\\xc2\\xad");
    QTest::newRow("byte order mark, isolate") << QByteArray("\xef\xbb\xbf" "a\xe2\x81\xa6")
                                              << QStringLiteral("\\xef\\xbb\\xbf" "a\\xe2\\x81\\xa6");
    QTest::newRow("tag character") << QByteArray("\xf3\xa0\x80\x81")
                                   << QStringLiteral("\\xf3\\xa0\\x80\\x81");
    QTest::newRow("letters beside them kept") << QByteArray("\xd7\x90\xe2\x80\x8e\xd8\xa8")
                                              << QStringLiteral("\u05d0\\xe2\\x80\\x8e\u0628");
}

void TestSaveFile::printable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(savefile::printable(bytes), shown);
}

void TestSaveFile::messages()
{
    // The C library's wording.
    std::setlocale(LC_MESSAGES, "C");
    const QByteArray name = "a\nb\xe9.png";
    QCOMPARE(savefile::message({ Status::CannotCreate, ENOENT }, name),
             QStringLiteral("Cannot create file a\\nb\\xe9.png: No such file or directory."));
    QCOMPARE(savefile::message({ Status::WriteError, ENOSPC }, name),
             QStringLiteral("Cannot write file a\\nb\\xe9.png: No space left on device."));
    QCOMPARE(savefile::message({ Status::WriteError, 0 }, "out.png"),
             QStringLiteral("Cannot write file out.png."));
    QCOMPARE(savefile::message({ Status::Cancelled, 0 }, "out.png"), QString());
    // Memory said as such, not as a fault of the file.
    QCOMPARE(savefile::message({ Status::WriteError, ENOMEM }, "out.png"),
             QStringLiteral("Cannot write file out.png: out of memory."));
    // A folder where the temporary file could be neither renamed nor removed.
    QCOMPARE(savefile::message({ Status::CannotCreate, EPERM, true }, "log/out.png"),
             QStringLiteral("Cannot create file log/out.png: its folder is append-only "
                            "(chattr +a), where a file can be neither replaced nor removed."));

    // What a save's failure says, from the save itself.
    const Result tooLong = savefile::save(path(QByteArray(300, 'n')), writes("x"));
    QCOMPARE(savefile::message(tooLong, "long.png"),
             QStringLiteral("Cannot create file long.png: File name too long."));

    // The main window's two messages.
    QCOMPARE(savefile::windowMessage({ Status::CannotCreate, ENOENT }, "/x/out.bmp"),
             QStringLiteral("Cannot create file /x/out.bmp."));
    QCOMPARE(savefile::windowMessage({ Status::WriteError, EFBIG }, "/x/out.bmp"),
             QStringLiteral("Stream write error."));
    QCOMPARE(savefile::windowMessage({}, "/x/out.bmp"), QString());
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--save") == 0)
        return saveFromCommandLine(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestSaveFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefile.moc"
