// Long exports from the command line: the same picture as PNG and as BMP,
// side by side, each export a process of its own (the program itself, as a
// user runs it), timed from start to exit; its largest resident size is what
// the system reports for it.

#include "bench/benches.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run
{
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
};

// Runs the program with these arguments, its output thrown away.
Run runExport(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string program = VELMORA_EXECUTABLE;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string &arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Three PNG and three BMP exports of the picture, taking turns, so that a
// passing load on the machine falls on both alike.
void measure(const char *what, const std::vector<std::string> &picture, const QTemporaryDir &dir)
{
    std::vector<double> png, bmp;
    long peakKb = 0;
    for (int round = 0; round < 3; ++round) {
        for (const char *extension : { "png", "bmp" }) {
            std::vector<std::string> args = { "--export",
                                              dir.filePath(QStringLiteral("bench.")
                                                           + QLatin1String(extension))
                                                  .toStdString(),
                                              "--quiet" };
            args.insert(args.end(), picture.begin(), picture.end());
            const Run run = runExport(args);
            if (!run.ok) {
                std::printf("export %s: the %s export failed\n", what, extension);
                return;
            }
            (extension[0] == 'p' ? png : bmp).push_back(run.seconds);
            peakKb = std::max(peakKb, run.peakKb);
        }
    }
    const double p = median(png), b = median(bmp);
    std::printf("export %s: PNG %.2f s, BMP %.2f s (PNG %.2fx BMP), peak memory %ld MB\n", what,
                p, b, p / b, (peakKb + 512) / 1024);
    std::fflush(stdout);
}

} // namespace

void runExportBench()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("export: no temporary folder\n");
        return;
    }
    const std::vector<std::string> square = { "--layout", "aligned", "--rows", "0..16383",
                                              "--columns", "0..16383" };
    std::vector<std::string> mask = { "--modulus", "2" };
    mask.insert(mask.end(), square.begin(), square.end());
    std::vector<std::string> residues = { "--modulus", "999983", "--mode", "residues" };
    residues.insert(residues.end(), square.begin(), square.end());
    measure("16384x16384 mask mod 2", mask, dir);
    measure("16384x16384 residues mod 999983", residues, dir);
}
