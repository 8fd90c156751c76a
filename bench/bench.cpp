// Measures how long runs take with their copies of the picture to the
// screen, in every update mode, on the display it is started on (a real X
// server when DISPLAY is set, otherwise Qt's offscreen platform).
//
// For factors 2, 3 and 997 and each mode it reports the median time of a run,
// the copies the run made and the time per copy; the generator alone with no
// copies, as the floor; and, as the baseline, the same Pixel and Line runs
// copying the whole raster each time. Last, the Pixel-mode run for factor 997
// on screens scaled by 125 % and 175 % against the same run at 100 %: the
// scale is fixed for a process, so the program runs itself once per scale
// (with --pixel-runs), the scales taking turns run by run.
//
// Then the residue core, the explorer and long exports (benches.h). With
// --core it prints only the residue core's and the explorer's lines; with
// --motion only the sweep's and the flight's (--sweep-video only the sweep
// videos'); with --export only the
// exports and with --count only the counts, without a window.

#include "app/Application.h"
#include "bench/benches.h"
#include "app/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Mode = TMainForm::TUpdateMode;

class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

struct Result
{
    double runMs = 0;
    int copies = 0;
};

// Waits until the display has carried out everything asked of it so far, so
// that a run's time includes the work its copies cause there.
void settle()
{
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1, 1);
}

// One run, timed until the display has caught up with it.
double timeRun(TMainForm &form, int factor, Mode mode)
{
    settle();
    QElapsedTimer timer;
    timer.start();
    form.DrawTriangle(factor, 0x000000, 0xFFFFFF, mode);
    settle();
    const double ms = timer.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of repeated runs, copying only what changed and, when whole
// is given, alternately copying the whole raster: alternating keeps a
// passing load on the machine from favouring either side.
Result measure(TMainForm &form, PaintCount &paints, int factor, Mode mode, int repeats,
               Result *whole = nullptr)
{
    std::vector<double> changed, full;
    Result result;
    for (int i = 0; i < repeats; ++i) {
        form.setWholeRasterCopies(false);
        paints.count = 0;
        changed.push_back(timeRun(form, factor, mode));
        result.copies = paints.count;
        if (whole) {
            form.setWholeRasterCopies(true);
            paints.count = 0;
            full.push_back(timeRun(form, factor, mode));
            whole->copies = paints.count;
        }
    }
    form.setWholeRasterCopies(false);
    result.runMs = median(changed);
    if (whole)
        whole->runMs = median(full);
    return result;
}

const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::Pixel: return "Pixel";
    case Mode::Line: return "Line";
    case Mode::CompleteTriangle: return "Complete";
    }
    return "?";
}

void report(const char *what, int factor, Mode mode, const Result &r)
{
    std::printf("%-22s %6d  %-8s %8d %12.3f %12.2f\n", what, factor, modeName(mode), r.copies,
                r.runMs, r.copies ? r.runMs * 1000 / r.copies : 0.0);
}

constexpr const char *PixelRunFlag = "--pixel-runs";

// A copy of this program on a screen scaled by percent / 100 (QT_SCALE_FACTOR
// is read once per process), its window at device pixel x of the top edge,
// that makes a Pixel-mode run for factor 997 each time it is asked to.
class ScaledRunner
{
public:
    ScaledRunner(int percent, int x)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(percent / 100.0));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    { QLatin1String(PixelRunFlag), QString::number(x * 100 / percent) });
    }
    ~ScaledRunner()
    {
        child.closeWriteChannel();
        if (!child.waitForFinished(10000))
            child.kill();
        child.waitForFinished();
    }

    // The next line the child writes, or an empty string when it fails.
    QByteArray line()
    {
        while (!child.canReadLine())
            if (!child.waitForReadyRead(300000))
                return {};
        return child.readLine().trimmed();
    }
    // The time of one run in ms, or a negative number when the child fails.
    double run()
    {
        child.write("run\n");
        bool ok = false;
        const double ms = line().toDouble(&ok);
        return ok ? ms : -1;
    }

private:
    QProcess child;
};

// The child's side: a run each time the parent writes a line, its time in ms
// written back.
int serveRuns(TMainForm &form)
{
    std::printf("ready\n");
    std::fflush(stdout);
    char request[16];
    while (std::fgets(request, sizeof request, stdin)) {
        std::printf("%.3f\n", timeRun(form, 997, Mode::Pixel));
        std::fflush(stdout);
    }
    return 0;
}

// The median Pixel-mode run for factor 997 at 100 %, 125 % and 175 %, each
// scale in a process of its own with its window beside the others; the
// scales take turns run by run, so that a passing load on the machine falls
// on all of them alike.
void reportScales()
{
    const int percents[] = { 100, 125, 175 };
    const int at[] = { 0, 270, 600 }; // device x of each window: none overlaps
    constexpr int Rounds = 15;
    std::vector<std::unique_ptr<ScaledRunner>> runners;
    for (int s = 0; s < 3; ++s) {
        runners.push_back(std::make_unique<ScaledRunner>(percents[s], at[s]));
        if (runners.back()->line() != "ready") {
            std::printf("pixel-mode run for factor 997 at %d %%: failed\n", percents[s]);
            return;
        }
    }
    std::vector<double> times[3];
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            const int s = (round + i) % 3;
            const double ms = runners[s]->run();
            if (ms < 0) {
                std::printf("pixel-mode run for factor 997 at %d %%: failed\n", percents[s]);
                return;
            }
            times[s].push_back(ms);
        }
    }
    const double full = median(times[0]);
    for (int s = 0; s < 3; ++s) {
        const double ms = median(times[s]);
        std::printf("pixel-mode run for factor 997 at %d %%: %.1f ms", percents[s], ms);
        if (s > 0)
            std::printf(" (%.2fx the time at 100 %%)", ms / full);
        std::printf("\n");
    }
}

// Waits until the window is on the screen.
void showAndWait(QWidget &form)
{
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--export") == 0) {
        runExportBench();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--count") == 0) {
        runCountBench();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--density") == 0) {
        runDensityBench();
        return 0;
    }

    QApplication app(argc, argv);
    SetUpApplication();

    if (argc > 1 && std::strcmp(argv[1], "--motion") == 0) {
        runMotionBench();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--sweep-video") == 0) {
        runSweepVideoBench();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--core") == 0) {
        runResidueBench();
        runExplorerBench();
        return 0;
    }

    TMainForm form;
    showAndWait(form);
    PaintCount paints(form.findChild<QWidget *>(QStringLiteral("PaintBox")));

    if (argc > 2 && std::strcmp(argv[1], PixelRunFlag) == 0) {
        form.move(QString::fromLatin1(argv[2]).toInt(), 0);
        QCoreApplication::processEvents();
        return serveRuns(form);
    }

    // A window never shown: its copies go nowhere, which leaves the generator.
    TMainForm hidden;
    PaintCount none(hidden.findChild<QWidget *>(QStringLiteral("PaintBox")));

    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%-22s %6s  %-8s %8s %12s %12s\n", "", "factor", "mode", "copies", "run ms",
                "us per copy");

    const int factors[] = { 2, 3, 997 };
    const Mode modes[] = { Mode::Pixel, Mode::Line, Mode::CompleteTriangle };
    Result changed[3][3], whole[3][2];
    for (int f = 0; f < 3; ++f) {
        report("generator alone", factors[f], Mode::Pixel,
               measure(hidden, none, factors[f], Mode::Pixel, 9));
        for (int m = 0; m < 3; ++m) {
            changed[f][m] = measure(form, paints, factors[f], modes[m], m == 2 ? 9 : 5,
                                    m < 2 ? &whole[f][m] : nullptr);
            report("changes only", factors[f], modes[m], changed[f][m]);
        }
        for (int m = 0; m < 2; ++m)
            report("whole raster", factors[f], modes[m], whole[f][m]);
    }

    std::printf("pixel-mode speedup over whole-raster copies: %.1fx\n",
                whole[2][0].runMs / changed[2][0].runMs);
    std::printf("line-mode speedup over whole-raster copies: %.1fx\n",
                whole[0][1].runMs / changed[0][1].runMs);
    std::fflush(stdout);
    form.hide();
    reportScales();

    runResidueBench();
    runCountBench();
    runExplorerBench();
    benchAnimationEncode();
    runMotionBench();
    runExportBench();
    return 0;
}
