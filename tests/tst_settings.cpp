// Nothing carries over from one start of the program to the next: the colour
// dialog's custom colours are neither read from nor written to the user's
// settings. The test runs the program's set-up in child processes, each with
// a throwaway home folder, and looks at what they leave there.
//
//   tst_settings              the test itself
//   tst_settings --child M    one child: M is "program" (the program's own
//                             set-up) or "plain" (Qt's defaults, as a check
//                             that the test would see a leak)

#include "app/Application.h"
#include "app/Unit1.h"

#include <QColorDialog>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QRgb Planted = 0xFF00FF00;   // a custom colour left by an earlier start
const QRgb Added = 0xFF123456;     // a custom colour defined in this start

int child(const QString &mode)
{
    int argc = 1;
    char name[] = "tst_settings";
    char *argv[] = { name, nullptr };
    Application app(argc, argv);
    if (mode == QLatin1String("program"))
        SetUpApplication();
    {
        TMainForm form;
        // What the dialog offers as custom colours at start.
        std::printf("custom0=%u\n", QColorDialog::customColor(0).rgba());
        // The user adds a custom colour.
        QColorDialog::setCustomColor(1, QColor::fromRgba(Added));
    }
    return 0;
}

// Every file below dir, with its contents.
QMap<QString, QByteArray> filesBelow(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/.cache/")))   // font caches and the like
            continue;
        QFile file(path);
        files.insert(QDir(dir).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return files;
}

struct Start
{
    QMap<QString, QByteArray> before, after;
    QRgb offered = 0;
    bool ran = false;
};

Start startIn(const QString &self, const QString &mode)
{
    Start start;
    QTemporaryDir home;
    if (!home.isValid())
        return start;
    QDir(home.path()).mkpath(QStringLiteral(".config"));
    QFile planted(home.filePath(QStringLiteral(".config/QtProject.conf")));
    if (!planted.open(QIODevice::WriteOnly))
        return start;
    planted.write(QStringLiteral("[Qt]\ncustomColors\\0=%1\n").arg(Planted).toLatin1());
    planted.close();
    start.before = filesBelow(home.path());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *var : { "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        env.remove(QLatin1String(var));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(self, { QStringLiteral("--child"), mode });
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return start;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
        if (line.startsWith("custom0="))
            start.offered = line.mid(8).toUInt();
    start.after = filesBelow(home.path());
    start.ran = true;
    return start;
}

bool contains(const QMap<QString, QByteArray> &files, QRgb colour)
{
    for (const QByteArray &content : files)
        if (content.contains(QByteArray::number(colour)))
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]));

    const QString self = QString::fromLocal8Bit(argv[0]);
    int passed = 0, failed = 0;
    auto check = [&](bool ok, const char *what) {
        std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
        ++(ok ? passed : failed);
    };

    // Qt on its own reads the planted colour and writes the added one: the
    // test can see a leak.
    const Start plain = startIn(self, QStringLiteral("plain"));
    check(plain.ran, "plain Qt start ran");
    check(plain.offered == Planted, "plain Qt reads custom colours from the user's settings");
    check(contains(plain.after, Added), "plain Qt writes custom colours to the user's settings");

    // The program does neither.
    const Start program = startIn(self, QStringLiteral("program"));
    check(program.ran, "program start ran");
    check(program.offered != Planted, "the program offers no custom colour from an earlier start");
    check(program.after == program.before, "the program leaves the home folder as it found it");
    check(!contains(program.after, Added), "no file holds the custom colour added");

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
