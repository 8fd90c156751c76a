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
// and round (with --pixel-run-ms), the scales taking turns.

#include "Application.h"
#include "benches.h"
#include "Unit1.h"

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

constexpr const char *PixelRunFlag = "--pixel-run-ms";

// The times of Pixel-mode runs for factor 997 in a child process on a screen
// scaled by percent / 100 (none when the child failed).
std::vector<double> pixelRunsAtScale(int percent)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(percent / 100.0));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QLatin1String(PixelRunFlag) });
    std::vector<double> times;
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        return times;
    const QStringList words = QString::fromLatin1(child.readAllStandardOutput())
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        bool ok = false;
        const double ms = word.toDouble(&ok);
        if (!ok)
            return {};
        times.push_back(ms);
    }
    return times;
}

// The median Pixel-mode run for factor 997 at 100 %, 125 % and 175 %: the
// scales take turns, a child process each, three runs a child.
void reportScales()
{
    const int percents[] = { 100, 125, 175 };
    std::vector<double> times[3];
    for (int round = 0; round < 3; ++round) {
        for (int s = 0; s < 3; ++s) {
            const std::vector<double> runs = pixelRunsAtScale(percents[s]);
            if (runs.empty()) {
                std::printf("pixel-mode run for factor 997 at %d %%: failed\n", percents[s]);
                return;
            }
            times[s].insert(times[s].end(), runs.begin(), runs.end());
        }
    }
    const double atFull = median(times[0]);
    for (int s = 0; s < 3; ++s) {
        const double at = median(times[s]);
        std::printf("pixel-mode run for factor 997 at %d %%: %.1f ms", percents[s], at);
        if (s > 0)
            std::printf(" (%.2fx the time at 100 %%)", at / atFull);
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
    QApplication app(argc, argv);
    SetUpApplication();

    TMainForm form;
    showAndWait(form);
    PaintCount paints(form.findChild<QWidget *>(QStringLiteral("PaintBox")));

    if (argc > 1 && std::strcmp(argv[1], PixelRunFlag) == 0) {
        for (int i = 0; i < 3; ++i)
            std::printf("%.3f ", timeRun(form, 997, Mode::Pixel));
        return 0;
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
    reportScales();

    runResidueBench();
    runExplorerBench();
    return 0;
}
