// Atomic saves: a save either replaces the file completely or leaves it as it
// was, keeps the replaced file's mode, owner and group, never replaces what is
// not a regular file, and leaves no temporary file behind, even when the
// process is ended by a signal in the middle of a save.

#include "SaveFile.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using savefile::Result;
using savefile::Status;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// Every name in a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

auto writes(const QByteArray &data)
{
    return [data](QIODevice &device) { return device.write(data) == data.size(); };
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void cleanup() { dir.remove(); dir = QTemporaryDir(); }

    void newFileGetsTheUsualMode();
    void replacementKeepsModeOwnerAndGroup();
    void linkHasItsTargetReplaced();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void missingFolder();
    void failedWriteLeavesTheOldFile_data();
    void failedWriteLeavesTheOldFile();
    void signalLeavesNoTemporaryFile_data();
    void signalLeavesNoTemporaryFile();

private:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

void TestSaveFile::newFileGetsTheUsualMode()
{
    const mode_t mask = ::umask(022);
    const QString name = path("new.bmp");
    QCOMPARE(savefile::save(name, writes("picture")).status, Status::Saved);
    ::umask(mask);
    QCOMPARE(contents(name), QByteArray("picture"));
    QCOMPARE(statOf(name).st_mode & 07777, mode_t(0644));
    QCOMPARE(entries(dir.path()), QStringList { "new.bmp" });
}

void TestSaveFile::replacementKeepsModeOwnerAndGroup()
{
    if (::geteuid() != 0)
        QSKIP("Giving a file to another user needs root");
    // An owner and a group that are neither root's nor need to exist.
    const uid_t owner = 4321;
    const gid_t group = 8765;
    const QString name = path("shared.bmp");
    writeFile(name, "old");
    QCOMPARE(::chown(QFile::encodeName(name).constData(), owner, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(name).constData(), 02660), 0);

    QCOMPARE(savefile::save(name, writes("new")).status, Status::Saved);
    const struct stat st = statOf(name);
    QCOMPARE(contents(name), QByteArray("new"));
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 07777, mode_t(02660));
    QCOMPARE(entries(dir.path()), QStringList { "shared.bmp" });
}

void TestSaveFile::linkHasItsTargetReplaced()
{
    const QString target = path("target.bmp");
    const QString link = path("link.bmp");
    writeFile(target, "old");
    QVERIFY(QFile::link(target, link));

    QCOMPARE(savefile::save(link, writes("new")).status, Status::Saved);
    QVERIFY(S_ISLNK(statOf(link).st_mode));
    QCOMPARE(contents(target), QByteArray("new"));
    QCOMPARE(entries(dir.path()), (QStringList { "link.bmp", "target.bmp" }));
}

void TestSaveFile::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("device node") << "device";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a fifo") << "link";
}

void TestSaveFile::refusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    const QString fifo = path("fifo");
    QString name = path("node");
    const QByteArray local = QFile::encodeName(name);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(local.constData(), 0666), 0);
    } else if (kind == "device") {
        // A copy of /dev/full: writing to it always fails, and replacing it
        // would destroy the node.
        if (::mknod(local.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            QSKIP("Making a device node needs root");
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("node"));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
        QVERIFY(QFile::link(fifo, name));
    }
    const struct stat before = statOf(name);
    const QStringList namesBefore = entries(dir.path());

    QVERIFY(!savefile::isReplaceable(name));
    QCOMPARE(savefile::save(name, writes("picture")).status, Status::CannotCreate);
    const struct stat after = statOf(name);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(entries(dir.path()), namesBefore);
}

void TestSaveFile::missingFolder()
{
    QCOMPARE(savefile::save(path("no such folder/picture.bmp"), writes("picture")).status,
             Status::CannotCreate);
    QVERIFY(entries(dir.path()).isEmpty());
}

void TestSaveFile::failedWriteLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("fileSizeLimit");
    QTest::newRow("writer fails") << false;
    QTest::newRow("file size limit") << true;
}

void TestSaveFile::failedWriteLeavesTheOldFile()
{
    QFETCH(bool, fileSizeLimit);
    const QString name = path("old.bmp");
    writeFile(name, "the old picture");

    Result result;
    if (fileSizeLimit) {
        // A limit that holds for root too; with SIGXFSZ ignored, a write past
        // it fails with EFBIG instead of ending the process.
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 1000;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        result = savefile::save(name, writes(QByteArray(100000, 'x')));
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    } else {
        result = savefile::save(name, [](QIODevice &device) {
            device.write("half a picture");
            return false;
        });
    }
    QCOMPARE(result.status, Status::WriteError);
    QCOMPARE(contents(name), QByteArray("the old picture"));
    QCOMPARE(entries(dir.path()), QStringList { "old.bmp" });
}

void TestSaveFile::signalLeavesNoTemporaryFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestSaveFile::signalLeavesNoTemporaryFile()
{
    QFETCH(int, signal);
    const QString name = path("old.bmp");
    writeFile(name, "the old picture");

    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // In the middle of a save: part written, then waiting to be ended.
        savefile::removeTemporaryOnInterrupt();
        savefile::save(name, [&](QIODevice &device) {
            device.write("part of a new picture");
            static_cast<QFileDevice &>(device).flush();
            [[maybe_unused]] const auto sent = ::write(ready[1], "x", 1);
            for (;;)
                ::pause();
            return true;
        });
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(entries(dir.path()).size(), 2); // the old file and the temporary one

    QCOMPARE(::kill(child, signal), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(entries(dir.path()), QStringList { "old.bmp" });
    QCOMPARE(contents(name), QByteArray("the old picture"));
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
