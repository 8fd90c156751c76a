// The flight path against the paper's closed forms worked by hand and its
// own metric, the encoder's handling of settings, cancellation and failure,
// and the loading of video modules. The files' contents are checked by
// test_animation.py.

#include "animation/Encoder.h"
#include "animation/Flight.h"
#include "animation/VideoModuleLoader.h"

#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <sys/resource.h>

using animation::Flight;
using animation::FlightPoint;
using animation::Format;
using animation::Result;
using animation::Settings;

Q_DECLARE_METATYPE(Format)

namespace {

// Every name in a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QImage stripes(QSize size, int shift)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x + y + shift) / 4) % 2 ? 0xFFFF8000u : 0xFF0040C0u);
    return image;
}

QByteArray fileName(Format format)
{
    switch (format) {
    case Format::Mp4: return "out.mp4";
    case Format::WebM: return "out.webm";
    case Format::Gif: return "out.gif";
    }
    return {};
}

bool close(long double a, long double b, long double relative)
{
    return std::fabs(a - b) <= relative * std::fabs(b);
}

// Whether the library at `path` is loaded in this process, asked of the
// dynamic linker without loading it.
bool isLoaded(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

class TestAnimation : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void cleanup() { dir.remove(); dir = QTemporaryDir(); }

    void flightHasConstantSpeed_data();
    void flightHasConstantSpeed();
    void flightZoomsOutBetweenFarViews();
    void flightLength_data();
    void flightLength();

    void formatsAndSizes();
    void refusesSettings_data();
    void refusesSettings();
    void chromaFor444();
    void writesWithProgress_data();
    void writesWithProgress();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();
    void failureLeavesNoFile_data();
    void failureLeavesNoFile();
    void loadsOnlyModulesOfItsOwnIdentity_data();
    void loadsOnlyModulesOfItsOwnIdentity();

private:
    QByteArray path(const QByteArray &name) const
    {
        return QFile::encodeName(dir.path()) + '/' + name;
    }
    QTemporaryDir dir;
};

// The path of van Wijk and Nuij is a geodesic of the metric
// ds^2 = (rho^2 du^2 + dw^2 / rho^2) / w^2 (u the distance travelled, w the
// width), here with rho^2 = 2, and s is its arc length: equal steps in t are
// equal steps of that metric, S / n each, and they add up to S. The ends are
// the views given, the centre never turns back, and the steps next to the
// ends are no longer than the others (no jump onto the end view).
void TestAnimation::flightHasConstantSpeed_data()
{
    QTest::addColumn<double>("w0");
    QTest::addColumn<double>("w1");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::newRow("far apart, same zoom") << 1.0 << 1.0 << 1000.0 << 0.0;
    QTest::newRow("pan and zoom in") << 500.0 << 2.0 << 3000.0 << -4000.0;
    QTest::newRow("pan and zoom out") << 2.0 << 500.0 << -300.0 << 10.0;
    QTest::newRow("near, zoom in") << 100.0 << 1.0 << 3.0 << 4.0;
    QTest::newRow("pure zoom out") << 1.0 << 8.0 << 0.0 << 0.0;
    QTest::newRow("pure zoom in") << 1024.0 << 1.0 / 128 << 0.0 << 0.0;
    QTest::newRow("apex to row 10^18") << 1920.0 << 1920.0 << 0.0 << 1e18;
    QTest::newRow("finest zoom, 10^18 apart") << 1.0 / 128 << 1.0 / 128 << 1e18 << 7e17;
    QTest::newRow("whole to finest") << 1e18 << 1.0 / 128 << 3e17 << 1e18;
}

void TestAnimation::flightHasConstantSpeed()
{
    QFETCH(double, w0);
    QFETCH(double, w1);
    QFETCH(double, dx);
    QFETCH(double, dy);
    const Flight flight(w0, w1, dx, dy);
    const long double u1 = std::hypot((long double)dx, (long double)dy);

    const FlightPoint start = flight.at(0);
    const FlightPoint end = flight.at(1);
    QCOMPARE(double(start.along), 0.0);
    QVERIFY(start.width == (long double)w0);
    QCOMPARE(double(end.along), 1.0);
    QVERIFY(end.width == (long double)w1);

    constexpr int Steps = 4000;
    const long double S = flight.length();
    QVERIFY(S > 0);
    long double total = 0;
    FlightPoint previous = start;
    for (int i = 1; i <= Steps; ++i) {
        const FlightPoint p = flight.at((long double)i / Steps);
        QVERIFY2(p.along >= previous.along, qPrintable(QString::number(i)));
        QVERIFY(std::isfinite(p.width) && p.width > 0);
        const long double du = (p.along - previous.along) * u1;
        const long double dw = p.width - previous.width;
        const long double w = std::sqrt(p.width * previous.width);
        const long double ds = std::sqrt(2 * du * du + dw * dw / 2) / w;
        QVERIFY2(close(ds, S / Steps, 0.01L),
                 qPrintable(QStringLiteral("step %1: %2 against %3")
                                .arg(i)
                                .arg(double(ds))
                                .arg(double(S / Steps))));
        total += ds;
        previous = p;
    }
    QVERIFY(close(total, S, 1e-4L));
}

// Two views at the same zoom, 1000 widths apart: by symmetry the middle of
// the path is halfway across, where the width is w0 sqrt(1 + b0^2) with
// b0 = rho^2 u1 / (2 w0) = 1000; the path zooms out and back in.
void TestAnimation::flightZoomsOutBetweenFarViews()
{
    const Flight flight(1, 1, 600, 800);
    const FlightPoint middle = flight.at(0.5L);
    QVERIFY(close(middle.along, 0.5L, 1e-15L));
    QVERIFY(close(middle.width, std::sqrt(1000001.0L), 1e-15L));

    long double previous = 1;
    for (int i = 1; i <= 100; ++i) {
        const long double width = flight.at(i / 100.0L).width;
        if (i <= 50)
            QVERIFY(width > previous);
        else
            QVERIFY(width < previous);
        previous = width;
    }
}

// S by hand. Same zoom, one width apart: b0 = rho^2 u1 / (2 w0) = 1 and
// b1 = -1, so S = 2 asinh(1) / rho = sqrt(2) ln(1 + sqrt(2)). Pure zoom:
// S = |ln(w1 / w0)| / rho, and the width halfway is the geometric mean.
void TestAnimation::flightLength_data()
{
    QTest::addColumn<double>("w0");
    QTest::addColumn<double>("w1");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("S");
    QTest::addColumn<double>("middleWidth"); // 0: not worked out
    QTest::newRow("one width apart") << 1.0 << 1.0 << 1.0 << 1.2464504802804610 << 0.0;
    QTest::newRow("zoom out 8x") << 1.0 << 8.0 << 0.0 << 1.4703872152028206 << 2.8284271247461901;
    QTest::newRow("zoom in 8x") << 8.0 << 1.0 << 0.0 << 1.4703872152028206 << 2.8284271247461901;
    QTest::newRow("no move") << 3.0 << 3.0 << 0.0 << 0.0 << 0.0;
}

void TestAnimation::flightLength()
{
    QFETCH(double, w0);
    QFETCH(double, w1);
    QFETCH(double, dx);
    QFETCH(double, S);
    QFETCH(double, middleWidth);
    const Flight flight(w0, w1, dx, 0);
    QVERIFY2(std::fabs(flight.length() - S) < 1e-15,
             qPrintable(QString::number(double(flight.length()), 'g', 17)));
    if (middleWidth > 0)
        QVERIFY(close(flight.at(0.5L).width, middleWidth, 1e-15L));
    const FlightPoint middle = flight.at(0.5L);
    QVERIFY(std::isfinite(middle.along) && std::isfinite(middle.width));
}

void TestAnimation::formatsAndSizes()
{
    QCOMPARE(animation::formatForName("a/b.mp4"), std::optional(Format::Mp4));
    QCOMPARE(animation::formatForName("B.WebM"), std::optional(Format::WebM));
    QCOMPARE(animation::formatForName("x.gif.GIF"), std::optional(Format::Gif));
    QCOMPARE(animation::formatForName("x.png"), std::nullopt);
    QCOMPARE(animation::formatForName("mp4"), std::nullopt);
    QCOMPARE(animation::formatForName("x.mp4 "), std::nullopt);

    QCOMPARE(animation::frameSize({ Format::Mp4, QSize(321, 241), 30 }), QSize(320, 240));
    QCOMPARE(animation::frameSize({ Format::WebM, QSize(3, 2), 30 }), QSize(2, 2));
    QCOMPARE(animation::frameSize({ Format::Gif, QSize(321, 241), 25 }), QSize(321, 241));
}

// Settings that cannot make a file are refused before a frame is made and
// before the file is touched.
void TestAnimation::refusesSettings_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("cause"); // empty: accepted
    const QString gifRates = QStringLiteral("GIF frame rates are 10, 20, 25 or 50 per second");
    const QString videoSizes = QStringLiteral("the size must be from 2x2 to 3840x2160 pixels");
    QTest::newRow("GIF at 30") << Format::Gif << QSize(8, 8) << 30 << 1 << gifRates;
    QTest::newRow("GIF at 24") << Format::Gif << QSize(8, 8) << 24 << 1 << gifRates;
    QTest::newRow("GIF at 50") << Format::Gif << QSize(8, 8) << 50 << 1 << QString();
    QTest::newRow("GIF 1x1") << Format::Gif << QSize(1, 1) << 10 << 1 << QString();
    QTest::newRow("MP4 3x3") << Format::Mp4 << QSize(3, 3) << 30 << 1 << QString();
    QTest::newRow("MP4 1x8") << Format::Mp4 << QSize(1, 8) << 30 << 1 << videoSizes;
    // The largest size is the one asked for, not the even size it is rounded to.
    QTest::newRow("MP4 3841x2161") << Format::Mp4 << QSize(3841, 2161) << 30 << 1 << videoSizes;
    QTest::newRow("MP4 3840x2161") << Format::Mp4 << QSize(3840, 2161) << 30 << 1 << videoSizes;
    QTest::newRow("WebM 3842x100") << Format::WebM << QSize(3842, 100) << 30 << 1 << videoSizes;
    QTest::newRow("GIF 3841x10")
        << Format::Gif << QSize(3841, 10) << 10 << 1
        << QStringLiteral("the size must be from 1x1 to 3840x2160 pixels");
    QTest::newRow("MP4 at 0") << Format::Mp4 << QSize(8, 8) << 0 << 1
                              << QStringLiteral("the frame rate must be from 1 to 120 per second");
    QTest::newRow("WebM at 121") << Format::WebM << QSize(8, 8) << 121 << 1
                                 << QStringLiteral("the frame rate must be from 1 to 120 per second");
    QTest::newRow("no frames") << Format::Gif << QSize(8, 8) << 10 << 0
                               << QStringLiteral("an animation needs at least one frame");
}

void TestAnimation::refusesSettings()
{
    QFETCH(Format, format);
    QFETCH(QSize, size);
    QFETCH(int, fps);
    QFETCH(int, frames);
    QFETCH(QString, cause);
    const Settings settings { format, size, fps };
    QCOMPARE(animation::problem(settings, frames), cause);
    if (cause.isEmpty())
        return;
    const QByteArray name = path(fileName(format));
    bool asked = false;
    const Result result = animation::write(name, settings, frames, [&](int) {
        asked = true;
        return QImage();
    });
    QCOMPARE(result.status, Result::Status::Failed);
    QCOMPARE(result.message, QStringLiteral("Cannot write file %1: %2.").arg(QFile::decodeName(name), cause));
    QVERIFY(!asked);
    QCOMPARE(entries(dir.path()), QStringList());
}

// 4:4:4 is for MP4 and WebM; a GIF asked for it is refused before a frame
// is asked for, and leaves no file.
void TestAnimation::chromaFor444()
{
    for (const Format format : { Format::Mp4, Format::WebM, Format::Gif }) {
        const Settings settings { format, QSize(8, 8), animation::defaultFps(format),
                                  animation::Chroma::Yuv444 };
        const QString cause = format == Format::Gif
            ? QStringLiteral("4:4:4 colour is for MP4 and WebM only (GIF keeps every pixel's colour)")
            : QString();
        QCOMPARE(animation::problem(settings, 1), cause);
    }
    const QByteArray name = path(fileName(Format::Gif));
    bool asked = false;
    const Result result = animation::write(
        name, { Format::Gif, QSize(8, 8), 25, animation::Chroma::Yuv444 }, 1, [&](int) {
            asked = true;
            return stripes(QSize(8, 8), 0);
        });
    QCOMPARE(result.status, Result::Status::Failed);
    QVERIFY(!asked);
    QCOMPARE(entries(dir.path()), QStringList());
}

// A small file of each format, with its signature, and progress that grows
// to 1.
void TestAnimation::writesWithProgress_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("signature");
    QTest::newRow("MP4") << Format::Mp4 << 4 << QByteArray("ftyp");
    QTest::newRow("WebM") << Format::WebM << 0 << QByteArray("\x1A\x45\xDF\xA3");
    QTest::newRow("GIF") << Format::Gif << 0 << QByteArray("GIF89a");
}

void TestAnimation::writesWithProgress()
{
    QFETCH(Format, format);
    QFETCH(int, at);
    QFETCH(QByteArray, signature);
    const Settings settings { format, QSize(32, 16), 10 };
    QList<double> progress;
    QList<int> asked;
    const Result result = animation::write(
        path(fileName(format)), settings, 5,
        [&](int i) {
            asked << i;
            return stripes(QSize(32, 16), i);
        },
        [&](double fraction) { progress << fraction; });
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(result.message, QString());
    QCOMPARE(asked, (QList<int> { 0, 1, 2, 3, 4 }));
    QCOMPARE(contents(QFile::decodeName(path(fileName(format)))).mid(at, signature.size()), signature);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1.0);
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i] > progress[i - 1]);
    QCOMPARE(entries(dir.path()), QStringList { QString::fromLatin1(fileName(format)) });
}

// Cancelled while frames are made: no more frames are asked for, and the old
// file stays as it was with nothing beside it.
void TestAnimation::cancelLeavesNoFile_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("MP4") << Format::Mp4;
    QTest::newRow("WebM") << Format::WebM;
    QTest::newRow("GIF") << Format::Gif;
}

void TestAnimation::cancelLeavesNoFile()
{
    QFETCH(Format, format);
    const QByteArray name = path(fileName(format));
    {
        QFile old(QFile::decodeName(name));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old animation");
    }
    std::atomic<bool> cancel { false };
    int asked = 0;
    const Result result = animation::write(
        name, { format, QSize(32, 16), 10 }, 10,
        [&](int i) {
            ++asked;
            if (i == 3)
                cancel = true;
            return stripes(QSize(32, 16), i);
        },
        {}, &cancel);
    QCOMPARE(result.status, Result::Status::Cancelled);
    QCOMPARE(result.message, QString());
    QCOMPARE(asked, 4);
    QCOMPARE(contents(QFile::decodeName(name)), QByteArray("the old animation"));
    QCOMPARE(entries(dir.path()), QStringList { QString::fromLatin1(fileName(format)) });
}

// Failures: one line naming the file and the cause, and no file.
void TestAnimation::failureLeavesNoFile_data()
{
    QTest::addColumn<QByteArray>("where");   // in the test's folder
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing folder") << QByteArray("no such folder/out.mp4") << "folder"
                                    << QString::fromLocal8Bit(std::strerror(ENOENT));
    for (const char *name : { "big.mp4", "big.webm", "big.gif" })
        QTest::newRow(name) << QByteArray(name) << "size limit"
                            << QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::newRow("wrong frame size") << QByteArray("odd.gif") << "frame"
                                      << QStringLiteral("frame 1 is 31x16 pixels, not 32x16");
}

void TestAnimation::failureLeavesNoFile()
{
    QFETCH(QByteArray, where);
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    const QByteArray name = path(where);
    const Settings settings { *animation::formatForName(name), QSize(32, 16), 10 };
    // Frames that do not compress well, so that a small file size limit is
    // reached.
    auto noise = [](int i) {
        QImage image(QSize(32, 16), QImage::Format_RGB32);
        quint32 state = 12345u + quint32(i);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                state = state * 1664525u + 1013904223u;
                image.setPixel(x, y, 0xFF000000u | (state >> 8));
            }
        return image;
    };
    Result result;
    if (kind == QLatin1String("size limit")) {
        // A limit that holds for root too; with SIGXFSZ ignored, a write past
        // it fails with EFBIG instead of ending the process.
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 20000;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        result = animation::write(name, settings, 40, noise);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    } else if (kind == QLatin1String("frame")) {
        result = animation::write(name, settings, 3, [&](int i) {
            return i == 1 ? stripes(QSize(31, 16), i) : stripes(QSize(32, 16), i);
        });
    } else {
        result = animation::write(name, settings, 3, noise);
    }
    QCOMPARE(result.status, Result::Status::Failed);
    QVERIFY2(result.message.startsWith(QStringLiteral("Cannot ")), qPrintable(result.message));
    QVERIFY2(result.message.contains(QFile::decodeName(name) + QStringLiteral(": ") + cause),
             qPrintable(result.message));
    QVERIFY(!result.message.contains(QLatin1Char('\n')));
    QCOMPARE(entries(dir.path()), QStringList());
}

// A module is taken only where its identity is this build's; any other is
// refused without a call to its entry point (which would end this test),
// with one clause that names it, and closed again.
void TestAnimation::loadsOnlyModulesOfItsOwnIdentity_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("problem"); // %1 for the module's path; empty: taken
    const QString refused = QStringLiteral("the video writer %1 belongs to another version of the program");
    QTest::newRow("this build's") << "Own" << QString();
    QTest::newRow("another interface") << "OtherInterface" << refused;
    QTest::newRow("another size of the settings") << "OtherSettings" << refused;
    QTest::newRow("no identity") << "NoIdentity" << refused;
}

void TestAnimation::loadsOnlyModulesOfItsOwnIdentity()
{
    QFETCH(QString, module);
    QFETCH(QString, problem);
    const std::string path = VELMORA_TEST_MODULES "/test_video_module_" + module.toStdString() + ".so";
    QVERIFY(QFile::exists(QString::fromStdString(path)));
    QVERIFY(!isLoaded(path));
    const animation::LoadedVideoModule loaded = animation::loadVideoModule(path);
    if (problem.isEmpty()) {
        QCOMPARE(loaded.problem, QString());
        QVERIFY(isLoaded(path));
        // The module's own structure, as its entry point gives it.
        void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY(handle);
        using Entry = const animation::VideoModule *(*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, "velmora_video_module"));
        QVERIFY(entry);
        QCOMPARE(loaded.module, entry());
        dlclose(handle);
    } else {
        QCOMPARE(loaded.module, nullptr);
        QCOMPARE(loaded.problem, problem.arg(QString::fromStdString(path)));
        QVERIFY(!isLoaded(path));
    }
}

QTEST_GUILESS_MAIN(TestAnimation)
#include "tst_animation.moc"
