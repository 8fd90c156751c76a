// The explorer's motion: the sweep's keys step through the moduli chosen,
// every picture on the screen during a sweep is one modulus's whole frame,
// a pause is told to screen readers once, Fly To ends exactly on its target
// (at any scale) and Esc stops it on the way, an exported GIF holds the
// sweep's frames, and a cancelled animation leaves no file.

#include "explorer/AnimationDialog.h"
#include "explorer/Explorer.h"
#include "explorer/ExplorerView.h"
#include "motion/Motion.h"
#include "explorer/Player.h"
#include "tests/explorer/mask.h"
#include "tests/explorer/process.h"
#include "tests/support.h"

#include <QtTest>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

#include <map>
#include <set>

using explorer::ExplorerView;
using explorer::ExplorerWindow;
using explorer::Player;
using view::Scale;
using view::Viewport;
using view::Wide;

namespace {

constexpr QRgb Fg = 0xFF102030;
constexpr QRgb Bg = 0xFFF0E0D0;

// The view's state for modulus m in the mask colours, one sample a pixel:
// what a still export of that view shows.
view::ViewState maskState(std::uint32_t m, const Viewport &viewport)
{
    view::ViewState state;
    state.style.colours = picture::Colours(picture::Mode::Mask, m, 0, Fg, Bg);
    state.style.colours.setOutside(view::outsideColour(Fg, Bg));
    state.style.samples = 1;
    state.style.numbers = true;
    state.style.zeros = true;
    state.viewport = viewport;
    return state;
}

// A sweep frame as Export View would give it, with the modulus label.
QImage labelledFrame(std::uint32_t m, const Viewport &viewport)
{
    QImage image = view::viewImage(residue::Modulus(m), maskState(m, viewport));
    motion::drawModulusLabel(image, m);
    return image;
}

// The frames of a GIF and their delays (hundredths), read by the animation
// tests' own decoder.
struct Gif
{
    QSize size;
    QList<QImage> frames;
    QList<int> delays;
};

// An export dialog's file name field, found by the name screen readers say.
QLineEdit *fileField(QDialog &dialog)
{
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>())
        if (field->accessibleName() == QLatin1String("File"))
            return field;
    return nullptr;
}

Gif readGif(const QString &path)
{
    const Ran python = runProgram(QStringLiteral("python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral(
                       "import sys\n"
                       "sys.path.insert(0, sys.argv[1])\n"
                       "import gif\n"
                       "g = gif.read(open(sys.argv[2], 'rb').read())\n"
                       "out = sys.stdout.buffer\n"
                       "out.write(b'%d %d %d\\n' % (g.width, g.height, len(g.frames)))\n"
                       "for pixels, delay in g.frames:\n"
                       "    out.write(b'%d\\n' % delay)\n"
                       "    out.write(bytes(c for row in pixels for p in row\n"
                       "                    for c in (p if p is not None else (1, 2, 3))))\n"),
                   QStringLiteral(VELMORA_GIF_READER_DIR), path }, 120000);
    Gif gif;
    if (!python.finished || python.exitCode != 0)
        return gif;
    QBuffer out;
    out.setData(python.out);
    out.open(QIODevice::ReadOnly);
    const QList<QByteArray> head = out.readLine().trimmed().split(' ');
    if (head.size() != 3)
        return gif;
    gif.size = QSize(head[0].toInt(), head[1].toInt());
    const int w = gif.size.width(), h = gif.size.height();
    for (int i = 0; i < head[2].toInt(); ++i) {
        gif.delays.append(out.readLine().trimmed().toInt());
        const QByteArray rgb = out.read(qint64(w) * h * 3);
        if (rgb.size() != w * h * 3)
            return {};
        QImage decoded(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const char *c = rgb.constData() + 3 * (y * w + x);
                decoded.setPixel(x, y, qRgb(uchar(c[0]), uchar(c[1]), uchar(c[2])));
            }
        gif.frames.append(decoded);
    }
    return gif;
}

} // namespace

Q_DECLARE_METATYPE(animation::Chroma)

class TestExplorerMotion : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stepsThroughASelection_data();
    void stepsThroughASelection();
    void sweepShowsWholeFrames();
    void pauseIsAnnouncedOnce();
    void flightEndsOnTarget_data();
    void flightEndsOnTarget();
    void escapeStopsAFlight();
    void exportedGifIsTheSweep();
    void cancelledAnimationLeavesNothing();
    void animationDefaults_data();
    void animationDefaults();
    void animationChroma_data();
    void animationChroma();
    void exportedChromaIsTheFiles();
    void flightAnimationIsTheLastFlight();
    void framedForAnotherSize_data();
    void framedForAnotherSize();

private:
    void setSweep(const QString &from, const QString &to, motion::Selection selection,
                  const QString &frameTime);
    QImage shown();
    void waitComplete() { QTRY_VERIFY_WITH_TIMEOUT(view->isComplete() && !view->holding(), 30000); }

    std::unique_ptr<ExplorerWindow> window;
    ExplorerView *view = nullptr;
    QLineEdit *modulus = nullptr;
};

void TestExplorerMotion::init()
{
    window = std::make_unique<ExplorerWindow>(2, Fg, Bg);
    window->resize(760, 620);
    QVERIFY(showExposed(*window));
    view = window->view();
    modulus = window->findChild<QLineEdit *>(QStringLiteral("Modulus"));
    QVERIFY(view && modulus);
    view->setFocus();
    waitComplete();
}

void TestExplorerMotion::cleanup()
{
    window.reset();
}

// Typed into the sweep's fields as a user would, each taken with Enter.
void TestExplorerMotion::setSweep(const QString &from, const QString &to,
                                  motion::Selection selection, const QString &frameTime)
{
    for (const auto &[name, text] : { std::pair{ "SweepFrom", from }, std::pair{ "SweepTo", to },
                                      std::pair{ "FrameTime", frameTime } }) {
        auto *field = window->findChild<QLineEdit *>(QLatin1String(name));
        QVERIFY(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    auto *kind = window->findChild<QComboBox *>(QStringLiteral("Selection"));
    kind->setCurrentIndex(kind->findData(int(selection)));
    view->setFocus();
}

QImage TestExplorerMotion::shown()
{
    const QImage all = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage picture = all.copy(QRect(view->pictureOrigin(), view->deviceSize()));
    picture.setDevicePixelRatio(1);
    return picture;
}

// ] and [ in the view go to the next and the previous modulus of the kind
// chosen, within the range; Space plays and pauses on a modulus of it.
void TestExplorerMotion::stepsThroughASelection_data()
{
    QTest::addColumn<int>("selection");
    QTest::addColumn<uint>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<uint>>("moduli");
    QTest::newRow("primes") << int(motion::Selection::Primes) << 2u << "]]][" << QList<uint>{ 3, 5, 7, 5 };
    QTest::newRow("prime powers") << int(motion::Selection::PrimePowers) << 6u << "]]][["
                                  << QList<uint>{ 7, 8, 9, 8, 7 };
    QTest::newRow("composites") << int(motion::Selection::Composites) << 4u << "]]]["
                                << QList<uint>{ 6, 8, 9, 8 };
    QTest::newRow("square-free") << int(motion::Selection::SquareFree) << 3u << "]]]]"
                                 << QList<uint>{ 5, 6, 7, 10 };
    // The end of the range without loop: the last stays.
    QTest::newRow("primes, at the end") << int(motion::Selection::Primes) << 17u << "]][["
                                        << QList<uint>{ 19, 19, 17, 13 };
}

void TestExplorerMotion::stepsThroughASelection()
{
    QFETCH(int, selection);
    QFETCH(uint, start);
    QFETCH(QString, keys);
    QFETCH(QList<uint>, moduli);
    setSweep(QStringLiteral("2"), QStringLiteral("20"), motion::Selection(selection),
             QStringLiteral("16"));
    window->setModulus(start);
    for (int i = 0; i < keys.size(); ++i) {
        QTest::keyClick(view, keys[i].toLatin1());
        QCOMPARE(window->modulus(), moduli[i]);
        QCOMPARE(modulus->text(), QString::number(moduli[i]));
    }
    // Played and paused: the explorer stays at a modulus of the kind.
    QSignalSpy played(window->player(), &Player::modulusPlayed);
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(window->player()->sweeping());
    QVERIFY(played.wait(10000));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!window->player()->sweeping());
    QVERIFY(motion::selected(window->modulus(), motion::Selection(selection)));
    QCOMPARE(modulus->text(), QString::number(window->modulus()));
}

// Whenever the screen is looked at during a sweep it shows one modulus's
// frame whole: the still export of the view in that modulus with its label,
// which for a prime agrees with Lucas's theorem.
void TestExplorerMotion::sweepShowsWholeFrames()
{
    setSweep(QStringLiteral("2"), QStringLiteral("12"), motion::Selection::Primes,
             QStringLiteral("40"));
    auto *loop = window->findChild<QCheckBox *>(QStringLiteral("Loop"));
    loop->setChecked(true);
    const Viewport viewport = view->viewport();
    std::map<std::uint32_t, QImage> frames;
    for (const std::uint32_t m : { 2u, 3u, 5u, 7u, 11u }) {
        frames[m] = labelledFrame(m, viewport);
        QImage blank(viewport.size(), QImage::Format_RGB32);
        const QRect label = motion::drawModulusLabel(blank, m);
        QVERIFY2(label.width() > 20 && label.height() > 10, "a label to read");
        const QString lucas = compareMask(frames[m], viewport, m, Fg, Bg, label);
        QVERIFY2(lucas.isEmpty(), qPrintable(lucas));
    }

    QSignalSpy played(window->player(), &Player::modulusPlayed);
    QTest::keyClick(view, Qt::Key_Space);
    std::set<std::uint32_t> seen;
    int looks = 0;
    qsizetype counted = 0; // the frames played at the last look
    // At each new frame, and between frames. A look waits for a frame newer
    // than the last look's (one may have come while it waited between
    // frames); a sweep that stops playing fails the test.
    while (seen.size() < 5 || looks < 40) {
        if (played.size() == counted)
            QVERIFY2(played.wait(10000), "a new frame of the sweep");
        counted = played.size();
        const auto m = played.last().at(0).value<std::uint32_t>();
        QCOMPARE(modulus->text(), QString::number(m));
        const QImage now = shown();
        QVERIFY2(now == frames[m], qPrintable(QStringLiteral("modulus %1").arg(m)));
        seen.insert(m);
        QTest::qWait(7 * (looks % 3));
        const QImage between = shown();
        QVERIFY2(std::any_of(frames.begin(), frames.end(),
                             [&](const auto &frame) { return frame.second == between; }),
                 "the screen between frames is one whole frame");
        ++looks;
    }
    QVERIFY(window->player()->sweeping());
}

// A sweep says nothing to screen readers while it plays; its pause says the
// modulus, and the view then shows that modulus as usual.
void TestExplorerMotion::pauseIsAnnouncedOnce()
{
    setSweep(QStringLiteral("2"), QStringLiteral("50"), motion::Selection::All,
             QStringLiteral("16"));
    const QString plain = view->accessibleDescription();
    QStringList described; // the view's description at each frame
    connect(window->player(), &Player::modulusPlayed, view,
            [&] { described << view->accessibleDescription(); });
    QSignalSpy played(window->player(), &Player::modulusPlayed);
    QTest::keyClick(view, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(played.size() >= 8, 20000);
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(described.size(), played.size());
    QCOMPARE(described.count(plain), described.size());
    const std::uint32_t m = window->modulus();
    QCOMPARE(played.last().at(0).value<std::uint32_t>(), m);
    QVERIFY(view->accessibleDescription().startsWith(
        QStringLiteral("Sweep paused at modulus %1.").arg(m)));
    waitComplete();
    QCOMPARE(view->shownModulus()->value(), m);
    QCOMPARE(shown(), view::viewImage(*view->shownModulus(), view->state()));
}

// A flight ends exactly on its target, whatever the target's scale: whole
// pixels per cell, whole cells per pixel, or any fraction between; the view
// then shows the target as Export View would, and Back returns.
void TestExplorerMotion::flightEndsOnTarget_data()
{
    QTest::addColumn<qulonglong>("n");
    QTest::addColumn<qulonglong>("k");
    QTest::addColumn<qulonglong>("pixels");
    QTest::addColumn<qulonglong>("cells");
    QTest::newRow("7/3, near") << 300ull << 100ull << 7ull << 3ull;
    QTest::newRow("3/7, near") << 1000ull << 400ull << 3ull << 7ull;
    QTest::newRow("12, deep") << 999999999999999999ull << 3ull << 12ull << 1ull;
    QTest::newRow("1/1000 + a bit, deep") << 123456789012345678ull << 6789ull << 1000ull
                                          << 1000001ull;
}

void TestExplorerMotion::flightEndsOnTarget()
{
    QFETCH(qulonglong, n);
    QFETCH(qulonglong, k);
    QFETCH(qulonglong, pixels);
    QFETCH(qulonglong, cells);
    window->setModulus(7);
    waitComplete();
    const Viewport start = view->viewport();
    const view::Cell cell = view::cellOf(Wide(n), Wide(k));
    Viewport target;
    QVERIFY(target.setCentre(start.size(), Scale::of(pixels, cells),
                             view::Fraction::of(2 * cell.column + 1, 2),
                             view::Fraction::of(2 * cell.row + 1, 2)));
    QSignalSpy ended(window->player(), &Player::flightEnded);
    window->flyTo(target, 0.4);
    QVERIFY(window->player()->flying());
    QVERIFY(ended.wait(30000));
    QVERIFY(ended.at(0).at(1).toBool());
    QVERIFY(!window->player()->flying());
    QVERIFY(view->viewport() == target);
    waitComplete();
    QCOMPARE(shown(), view::viewImage(*view->shownModulus(), view->state()));
    QVERIFY(view->back());
    QVERIFY(view->viewport() == start);
}

// Esc stops a flight where it is: neither at its start nor at its target,
// at one of its frames, and the view stays there.
void TestExplorerMotion::escapeStopsAFlight()
{
    const Viewport start = view->viewport();
    Viewport target = start;
    target.goToRow(1000000000000000000ull);
    QSignalSpy ended(window->player(), &Player::flightEnded);
    window->flyTo(target, 60);
    QTRY_VERIFY_WITH_TIMEOUT(view->holding(), 10000);
    QTest::qWait(300);
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(ended.size(), 1);
    QVERIFY(!ended.at(0).at(1).toBool());
    QVERIFY(!window->player()->flying());
    const Viewport stopped = view->viewport();
    QVERIFY(stopped != start && stopped != target);
    const motion::FlightPlan plan(start, target, Player::flightFrames(60, Player::FlightFps));
    bool onThePath = false;
    for (int i = 1; i < plan.frames() - 1 && !onThePath; ++i)
        onThePath = plan.at(i) == stopped;
    QVERIFY(onThePath);
    waitComplete();
    QVERIFY(view->viewport() == stopped);
}

// An exported GIF of a sweep, decoded by the tests' own reader: one frame
// for each modulus, each the still export of the view in that modulus at
// the file's size, with the label.
void TestExplorerMotion::exportedGifIsTheSweep()
{
    setSweep(QStringLiteral("2"), QStringLiteral("6"), motion::Selection::Primes,
             QStringLiteral("100"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sweep.gif"));
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    ExplorerWindow::AnimationOptions options;
    options.sweep = true;
    options.size = QSize(160, 120);
    options.fps = 10;
    options.label = true;
    options.sharper = false; // the view's own scale
    window->startAnimationExport(path, options);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(0).at(1).toString(), QString());

    const Gif gif = readGif(path);
    QCOMPARE(gif.size, QSize(160, 120));
    QCOMPARE(gif.frames.size(), 3);

    Viewport viewport = view->viewport();
    viewport.resize(QSize(160, 120));
    const std::uint32_t primes[] = { 2, 3, 5 };
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t p = primes[i];
        QCOMPARE(gif.delays[i], 10); // hundredths
        const QImage &decoded = gif.frames[i];
        QVERIFY2(decoded == labelledFrame(p, viewport), qPrintable(QStringLiteral("mod %1").arg(p)));
        QImage blank(160, 120, QImage::Format_RGB32);
        const QString lucas = compareMask(decoded, viewport, p, Fg, Bg, motion::drawModulusLabel(blank, p));
        QVERIFY2(lucas.isEmpty(), qPrintable(lucas));
    }
}

// Cancel in the progress dialog of a long animation leaves the folder as it
// was: no file, no temporary file.
void TestExplorerMotion::cancelledAnimationLeavesNothing()
{
    // 199 moduli of 25 frames each.
    setSweep(QStringLiteral("2"), QStringLiteral("200"), motion::Selection::All,
             QStringLiteral("1000"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sweep.mp4"));
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    ExplorerWindow::AnimationOptions options;
    options.size = QSize(640, 480);
    window->startAnimationExport(path, options);
    auto *progress = window->findChild<QProgressDialog *>();
    QVERIFY(progress);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() > 0, 30000);
    QVERIFY(finished.isEmpty());
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("The export was cancelled: %1 was not written.").arg(path));
    window.reset();
    QVERIFY(folderIsEmpty(dir.path()));
}

void TestExplorerMotion::animationDefaults_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("fps");
    // The command line's defaults (cli/Options.cpp): 30, for a GIF 25.
    QTest::newRow("MP4") << "film.mp4" << 30;
    QTest::newRow("WebM") << "film.webm" << 30;
    QTest::newRow("GIF") << "film.gif" << 25;
}

// Export Animation's dialog, taken as it opens but for the file: the
// command line's frame rate, the same picture at another size.
void TestExplorerMotion::animationDefaults()
{
    QFETCH(QString, file);
    QFETCH(int, fps);
    QTemporaryDir dir;
    explorer::AnimationDialog dialog(QSize(300, 200), 5000, window.get());
    QLineEdit *name = fileField(dialog);
    QVERIFY(name);
    name->setText(dir.filePath(file));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.options().fps, fps);
    QVERIFY(dialog.options().sharper);
    QCOMPARE(ExplorerWindow::AnimationOptions().fps, 30);
}

void TestExplorerMotion::animationChroma_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<animation::Chroma>("chroma");
    QTest::newRow("MP4, as it opens") << "film.mp4" << false << true << animation::Chroma::Yuv420;
    QTest::newRow("MP4, full colour") << "film.mp4" << true << true << animation::Chroma::Yuv444;
    QTest::newRow("WebM, full colour") << "film.webm" << true << true << animation::Chroma::Yuv444;
    QTest::newRow("GIF: no choice") << "film.gif" << true << false << animation::Chroma::Yuv420;
}

// Full colour resolution: off as the dialog opens (the command line's
// default, 4:2:0), 4:4:4 for MP4 and WebM once checked, and nothing to
// choose for a GIF, whose colours are exact.
void TestExplorerMotion::animationChroma()
{
    QFETCH(QString, file);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(animation::Chroma, chroma);
    QTemporaryDir dir;
    explorer::AnimationDialog dialog(QSize(300, 200), 5000, window.get());
    QLineEdit *name = fileField(dialog);
    QCheckBox *full = nullptr;
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>())
        if (box->accessibleName() == QLatin1String("Full colour resolution (4:4:4)"))
            full = box;
    QVERIFY(name && full);
    QVERIFY(!full->isChecked());
    QVERIFY(full->accessibleDescription().contains(QLatin1String("fewer players")));
    full->setChecked(checked);
    name->setText(dir.filePath(file));
    QCOMPARE(full->isEnabled(), enabled);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.options().chroma, chroma);
}

// The window's export writes the chroma asked for, as ffprobe reads it.
void TestExplorerMotion::exportedChromaIsTheFiles()
{
    setSweep(QStringLiteral("5"), QStringLiteral("6"), motion::Selection::All,
             QStringLiteral("100"));
    QTemporaryDir dir;
    for (const auto chroma : { animation::Chroma::Yuv444, animation::Chroma::Yuv420 }) {
        const QString path = dir.filePath(QStringLiteral("sweep.mp4"));
        QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
        ExplorerWindow::AnimationOptions options;
        options.size = QSize(96, 64);
        options.fps = 10;
        options.chroma = chroma;
        window->startAnimationExport(path, options);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(1).toString(), QString());
        const Ran probe = runProgram(
            QStringLiteral("ffprobe"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
              QStringLiteral("stream=pix_fmt"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path },
            60000);
        QVERIFY(probe.finished);
        QCOMPARE(probe.out.trimmed(),
                 QByteArray(chroma == animation::Chroma::Yuv444 ? "yuv444p" : "yuv420p"));
        QVERIFY(QFile::remove(path));
    }
}

// After Fly To, with no marks, the flight animated is the flight flown:
// from where it began to its target, not a still of the target.
void TestExplorerMotion::flightAnimationIsTheLastFlight()
{
    const Viewport start = view->viewport();
    Viewport target = start;
    target.centreOn(view::cellOf(1000000, 500000));
    QSignalSpy ended(window->player(), &Player::flightEnded);
    window->flyTo(target, 0.2);
    QVERIFY(ended.wait(30000));
    QVERIFY(view->viewport() == target);
    waitComplete();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flight.gif"));
    QSignalSpy finished(window.get(), &ExplorerWindow::exportFinished);
    ExplorerWindow::AnimationOptions options;
    options.sweep = false;
    options.size = QSize(160, 120);
    options.fps = 10;
    options.milliseconds = 500;
    options.sharper = false;
    window->startAnimationExport(path, options);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    const Gif gif = readGif(path);
    QVERIFY(gif.frames.size() >= 2);
    Viewport first = start, last = target;
    first.resize(QSize(160, 120));
    last.resize(QSize(160, 120));
    QCOMPARE(compareMask(gif.frames.first(), first, 2, Fg, Bg), QString());
    QCOMPARE(compareMask(gif.frames.last(), last, 2, Fg, Bg), QString());
    QVERIFY(gif.frames.first() != gif.frames.last());
}

void TestExplorerMotion::framedForAnotherSize_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<qulonglong>("pixels"); // the view's scale
    QTest::addColumn<qulonglong>("cells");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<bool>("sharper");
    QTest::addColumn<qulonglong>("wantPixels"); // the picture's scale
    QTest::addColumn<qulonglong>("wantCells");

    QTest::newRow("twice the size, sharper") << QSize(1794, 873) << 3ull << 1ull << QSize(3588, 1746) << true << 6ull << 1ull;
    QTest::newRow("twice the size, same scale") << QSize(1794, 873) << 3ull << 1ull << QSize(3588, 1746) << false << 3ull << 1ull;
    QTest::newRow("half, zoomed out") << QSize(800, 600) << 1ull << 4ull << QSize(400, 300) << true << 1ull << 8ull;
    QTest::newRow("wider: the height's ratio") << QSize(800, 600) << 2ull << 1ull << QSize(1600, 900) << true << 3ull << 1ull;
    QTest::newRow("taller: the width's ratio") << QSize(640, 480) << 1ull << 1ull << QSize(320, 480) << true << 1ull << 2ull;
    QTest::newRow("same size") << QSize(900, 700) << 4ull << 1ull << QSize(900, 700) << true << 4ull << 1ull;
    QTest::newRow("a third, between levels") << QSize(900, 600) << 2ull << 1ull << QSize(300, 200) << true << 2ull << 3ull;
    QTest::newRow("past the widest scale") << QSize(1000, 1000) << 1ull << (1ull << 54) << QSize(500, 500) << true << 1ull << (1ull << 54);
    // 2^54 * 1024 cells is 2^64: no 64-bit product.
    QTest::newRow("past the widest scale, 1024 to 512") << QSize(1024, 1024) << 1ull << (1ull << 54) << QSize(512, 512) << true << 1ull << (1ull << 54);
    QTest::newRow("widest scale, twice the size") << QSize(1000, 1000) << 1ull << (1ull << 54) << QSize(2000, 2000) << true << 1ull << (1ull << 53);
}

// framedFor: the same picture at another size has the view's middle and its
// scale times the sizes' ratio, exactly.
void TestExplorerMotion::framedForAnotherSize()
{
    QFETCH(QSize, from);
    QFETCH(qulonglong, pixels);
    QFETCH(qulonglong, cells);
    QFETCH(QSize, to);
    QFETCH(bool, sharper);
    QFETCH(qulonglong, wantPixels);
    QFETCH(qulonglong, wantCells);
    Viewport v;
    // A middle a third of the way into a cell, deep in the triangle.
    QVERIFY(v.setCentre(from, Scale{ pixels, cells }, view::Fraction::of(3 * Wide(12345) + 1, 3),
                        view::Fraction::of(3 * Wide(987654321) + 1, 3)));
    const Viewport framed = explorer::framedFor(v, to, sharper);
    QCOMPARE(framed.size(), to);
    QVERIFY(framed.scale() == (Scale{ wantPixels, wantCells }));
    if (framed.scale() != v.scale()) {
        QVERIFY(framed.centreX() == v.centreX());
        QVERIFY(framed.centreY() == v.centreY());
    }
}

QTEST_MAIN(TestExplorerMotion)
#include "tst_explorer_motion.moc"
