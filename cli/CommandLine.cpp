#include "cli/CommandLine.h"

#include "cli/Exports.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Stats.h"
#include "cli/Usage.h"

#include "savefile/SaveFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <new>

namespace cli {

std::optional<int> runCommandLine(int argc, char **argv)
{
    if (argc <= 1)
        return std::nullopt;
    // The arguments as bytes: a file name goes to the file system exactly as
    // it came, whatever its encoding.
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));

    const bool help = args.contains("--help");
    if (help || args.contains("--version")) {
        const QString text = help ? usage()
                                  : QStringLiteral("Velmora %1").arg(QStringLiteral(VELMORA_VERSION));
        if (!printLine(stdout, text)) {
            const int error = errno;
            printLine(stderr, (help ? tr("Cannot write the help to standard output: %1.")
                                    : tr("Cannot write the version to standard output: %1."))
                                  .arg(savefile::reason(error)));
            return ExitFailed;
        }
        return ExitOk;
    }

    // The command line reports what went wrong in one line of its own.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            printLine(stderr, text);
    });

    Options options;
    // What is said where memory runs out, made while there is some.
    QByteArray outOfMemory;
    try {
        options = parse(args);
        outOfMemory = lineBytes(savefile::message({ savefile::Status::WriteError, ENOMEM }, options.file));
        if (options.stats)
            return printStats(options);
        // An export cut short by a signal leaves no temporary file, and a
        // file size limit makes the write fail instead of ending the program.
        savefile::removeTemporaryOnInterrupt();
        return exportPicture(options);
    } catch (const BadInput &bad) {
        printLine(stderr, bad.message);
        return ExitBadInput;
    } catch (const std::bad_alloc &) {
        if (outOfMemory.isEmpty())
            printBytes(stderr, QByteArrayLiteral("out of memory\n"));
        else
            printBytes(stderr, outOfMemory);
        return ExitFailed;
    }
}

} // namespace cli
