#include "cli/Exports.h"

#include "cli/CommandLine.h"
#include "cli/Messages.h"
#include "cli/ProgressBar.h"

#include "animation/Encoder.h"
#include "motion/Motion.h"
#include "picture/Picture.h"
#include "residue/Residue.h"
#include "savefile/SaveFile.h"
#include "view/Headroom.h"
#include "view/ViewPicture.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace cli {

namespace {

QString cellCount(std::uint64_t count)
{
    return count == 1 ? tr("1 cell") : tr("%1 cells").arg(count);
}

// The band of cells the picture shows, refused when the picture would be
// larger than the limit.
residue::Band bandOf(const Options &o)
{
    const std::uint64_t a = o.rows->first;
    const std::uint64_t b = o.rows->last;
    const std::uint64_t s = o.step;
    const std::uint64_t down = (b - a) / s + 1;
    const Range columns = o.columns.value_or(Range{ 0, b });
    const std::uint64_t across = (columns.last - columns.first) / s + 1;
    const std::uint64_t side = std::uint64_t(picture::MaxPictureSide / o.cell);
    if (across > side || down > side) {
        const QString which = down > side  ? QStringLiteral("--rows")
                              : o.columns ? QStringLiteral("--columns")
                                          : QStringLiteral("--rows");
        refuse(tr("%1: the picture would be %2 x %3 cells of %4 x %4 pixels; a picture is at "
                  "most %5 x %5 pixels (--cell %4 allows at most %6 each way).")
                   .arg(which)
                   .arg(across)
                   .arg(down)
                   .arg(o.cell)
                   .arg(picture::MaxPictureSide)
                   .arg(cellCount(side)));
    }

    residue::Band band;
    band.firstRow = a;
    band.rows = std::uint32_t(down);
    band.columns = std::uint32_t(across);
    band.step = s;
    band.centred = o.centred;
    // Centred: picture column j is layout column C - floor((B + 1) / 2) + j * S.
    band.firstPos = o.centred ? std::int64_t((a + 1) / 2) - std::int64_t((b + 1) / 2)
                                    + std::int64_t(columns.first)
                              : std::int64_t(columns.first);
    return band;
}

// Whether the file can be written, said before the work: false, with the
// reason printed, where it cannot.
bool writable(const QByteArray &file)
{
    const savefile::Result checked = savefile::check(file);
    if (!checked.ok())
        printLine(stderr, savefile::message(checked, file));
    return checked.ok();
}

ProgressBar::Show progressShown(const Options &o)
{
    return o.quiet ? ProgressBar::Show::Never
           : o.progress ? ProgressBar::Show::Always
                        : ProgressBar::Show::Terminal;
}

// The pictures' colours for modulus m.
picture::Colours coloursOf(const Options &o, std::uint32_t m)
{
    picture::Colours colours(o.mode, m, o.prime, o.foreground, o.background);
    if (o.outside)
        colours.setOutside(*o.outside);
    colours.setPalette(o.palette);
    colours.setClasses(classesFor(o, m));
    return colours;
}

// The pictures' style for modulus m.
view::Style styleOf(const Options &o, std::uint32_t m)
{
    view::Style style;
    style.colours = coloursOf(o, m);
    // Jittered samples unless a regular grid is asked for.
    style.samples = o.haveSamples ? o.samples : view::MaxSamples;
    style.jittered = !o.haveSamples;
    style.render = o.exact ? view::Render::Exact : view::Render::Sampled;
    if (o.logContrast)
        style.contrast = *o.logContrast ? view::Contrast::Log : view::Contrast::Linear;
    style.numbers = o.numbers;
    style.zeros = !o.noZeros;
    return style;
}

// Standard error caught in a file of its own while this lives, its text
// then in `text` (the first 4 KB).
class CaughtOutput
{
public:
    explicit CaughtOutput(QByteArray &text) : m_text(text)
    {
        std::fflush(stderr);
        m_file = ::memfd_create("velmora-caught", MFD_CLOEXEC);
        m_saved = m_file >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (m_saved >= 0 && ::dup2(m_file, STDERR_FILENO) < 0) {
            ::close(m_saved);
            m_saved = -1;
        }
    }
    ~CaughtOutput()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            char buffer[4096];
            const ssize_t got = ::pread(m_file, buffer, sizeof buffer, 0);
            if (got > 0)
                m_text = QByteArray(buffer, qsizetype(got));
        }
        if (m_file >= 0)
            ::close(m_file);
    }
    CaughtOutput(const CaughtOutput &) = delete;
    CaughtOutput &operator=(const CaughtOutput &) = delete;

private:
    QByteArray &m_text;
    int m_file = -1;
    int m_saved = -1;
};

// Fonts (digits in cells, the modulus of a sweep) need an application of the
// GUI kind: one on the offscreen platform, made only where text is written.
// Nothing, with the message printed, where the digits' font is missing.
std::optional<std::unique_ptr<QGuiApplication>> fontApplication(bool digits)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "Velmora";
    static char *argv[] = { name, nullptr };
    // Qt ends the process where its platform plugin cannot be mapped: the
    // room for it (and for the libraries it maps) is asked for first.
    bool outOfMemory = !view::roomToSpare(std::size_t(16) << 20);
    // Fontconfig writes its own complaints to standard error (one a file it
    // cannot read, where memory runs out): caught, and said in one line.
    QByteArray complaints;
    std::unique_ptr<QGuiApplication> app;
    QString missing;
    if (!outOfMemory) {
        const CaughtOutput caught(complaints);
        app = std::make_unique<QGuiApplication>(argc, argv);
        try {
            missing = view::loadDigitFont();
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
    }
    outOfMemory = outOfMemory
        || (!missing.isEmpty()
            && (complaints.contains("parse buffer") || complaints.contains("emory")
                || !view::roomToSpare(std::size_t(64) << 20)));
    if (outOfMemory) {
        // The application's destructor asks for memory (Qt's font cache) and
        // cannot say that there is none: the process ends now, and the
        // application is left to the system.
        (void)app.release();
        printLine(stderr, digits ? tr("--numbers: the font Liberation Sans cannot be loaded: out of memory.")
                                 : tr("The font Liberation Sans cannot be loaded: out of memory."));
        return std::nullopt;
    }
    if (digits && !missing.isEmpty()) {
        printLine(stderr, tr("--numbers: %1").arg(missing));
        return std::nullopt;
    }
    return app;
}

// Writes the cells, each a cellSize x cellSize square, with the progress
// bar; whatever can be said about the file is said before the work. `fewer`:
// what makes a picture that is too large smaller.
int writeCells(const Options &o, const picture::Cells &cells, int cellSize, picture::Format format,
               const QString &fewer)
{
    const qint64 width = qint64(cells.width()) * cellSize;
    const qint64 height = qint64(cells.height()) * cellSize;
    if (format == picture::Format::Bmp) {
        const qint64 size = picture::bmpFileSize(width, height, int(cells.colourTable().size()));
        if (size > picture::MaxBmpFileSize)
            refuse(tr("--export: a BMP file of %1 x %2 pixels would take %3 bytes; a BMP file "
                      "holds less than 4 GiB (4294967296 bytes); write a .png file, or %4.")
                       .arg(width)
                       .arg(height)
                       .arg(size)
                       .arg(fewer));
    }
    if (!writable(o.file))
        return ExitFailed;

    ProgressBar bar(stderr, progressShown(o));
    picture::Progress progress;
    progress.report = [&bar](double done) { bar.update(done); };
    std::optional<picture::SvgRuns> runs;
    picture::Progress writing = progress;
    if (format == picture::Format::Svg) {
        // Counting the elements takes a pass over the cells; it stops as
        // soon as they pass the limit. Digits written as text add theirs.
        // The labels first, without making them: a cell each at most, they
        // are quick to count, and where they alone pass the limit the
        // squares need no counting. The squares then within what is left.
        const qint64 labels = cells.svgLabelCount(picture::MaxSvgElements);
        if (labels <= picture::MaxSvgElements)
            runs = picture::countSvgRuns(cells, picture::MaxSvgElements - labels,
                                         progress.part(0, 1.0 / 3));
        else
            runs = picture::SvgRuns{};
        if (runs && (labels > picture::MaxSvgElements || !runs->complete
                     || runs->elements + labels > picture::MaxSvgElements)) {
            bar.clear();
            refuse(tr("--export: this SVG file would hold more than %1 elements, the limit; "
                      "write a .png or .bmp file, or %2.")
                       .arg(picture::MaxSvgElements)
                       .arg(fewer));
        }
        writing = progress.part(1.0 / 3, 1);
    }
    savefile::Result result =
        picture::writePicture(cells, cellSize, format, o.file, writing, runs ? &*runs : nullptr);
    // The writer fails on its own, with no error of the system's, only where
    // memory ran out (a strip's pixels, the PNG library's buffers).
    if (result == savefile::Status::WriteError && result.error == 0)
        result.error = ENOMEM;
    bar.finish(result.ok());
    if (!result.ok()) {
        printLine(stderr, savefile::message(result, o.file));
        return ExitFailed;
    }
    return ExitOk;
}

// The view an option gives (N,K@Z), for pictures of `size`.
view::Viewport viewOption(const char *option, const QByteArray &text, QSize size)
{
    view::Viewport viewport;
    const QString wrong = view::parseView(text, size, viewport);
    if (!wrong.isEmpty())
        refuse(tr("%1: expects N,K@Z; %2, not %3.")
                   .arg(QString::fromLatin1(option), wrong, quoted(text)));
    return viewport;
}

// A view, through the same renderer as the explorer's Export View.
int exportView(const Options &o)
{
    const picture::Format format = *picture::formatOf(o.file);
    view::ViewState state;
    state.viewport = viewOption("--view", o.view, *o.size);
    state.style = styleOf(o, o.modulus);
    const qint64 width = qint64(o.size->width()) * o.multiple;
    const qint64 height = qint64(o.size->height()) * o.multiple;
    if (width > picture::MaxPictureSide || height > picture::MaxPictureSide)
        refuse(tr("--multiple: the picture would be %1 x %2 pixels; a picture is at most %3 x %3 "
                  "pixels.")
                   .arg(width)
                   .arg(height)
                   .arg(picture::MaxPictureSide));

    // Digits need fonts, and so an application of the GUI kind: one on the
    // offscreen platform, made only where there are digits to write.
    std::optional<std::unique_ptr<QGuiApplication>> app;
    if (view::writesDigits(state.style, state.viewport.scale())) {
        app = fontApplication(true);
        if (!app)
            return ExitFailed;
    }

    const residue::Modulus modulus(o.modulus);
    const view::ViewCells cells(modulus, state, format == picture::Format::Svg);
    return writeCells(o, cells, cells.cellSize() * o.multiple, format, tr("a smaller --size"));
}

// An animation: a sweep through moduli or a flight between two views,
// every frame the picture of its view, written by animation::write.
int exportAnimation(const Options &o)
{
    const animation::Settings settings{ *animation::formatForName(o.file), *o.size, o.fps,
                                        o.chroma.value_or(animation::Chroma::Yuv420) };
    const QSize size = animation::frameSize(settings);
    const bool sweep = o.animate == Options::Animate::Sweep;
    view::Viewport start;
    start.reset(size);

    motion::Sweep plan;
    std::optional<motion::FlightPlan> flight;
    int frames = 0;
    if (sweep) {
        plan.moduli = motion::moduli(std::uint32_t(o.moduli->first), std::uint32_t(o.moduli->last),
                                     o.selection);
        if (plan.moduli.empty())
            refuse(tr("--select: no modulus from %1 to %2 is of that kind.")
                       .arg(o.moduli->first)
                       .arg(o.moduli->last));
        plan.style = styleOf(o, plan.moduli.front());
        plan.prime = o.prime;
        plan.viewport = o.view.isEmpty() ? start : viewOption("--view", o.view, size);
        plan.rowsFollow = o.rowsFollow;
        frames = int(plan.moduli.size()) * motion::framesPerStep(o.fps, o.frameTime);
    } else {
        const view::Viewport from = o.from.isEmpty() ? start : viewOption("--from", o.from, size);
        const view::Viewport to = viewOption("--to", o.to, size);
        frames = motion::flightFrameCount(o.seconds, o.fps);
        flight.emplace(from, to, frames);
    }

    std::optional<std::unique_ptr<QGuiApplication>> app;
    if (o.numbers || (sweep && !o.noLabel)) {
        app = fontApplication(o.numbers);
        if (!app)
            return ExitFailed;
    }
    const animation::FrameSource source =
        sweep ? motion::sweepFrames(plan, frames / int(plan.moduli.size()), !o.noLabel)
              : motion::flightFrames(residue::Modulus(o.modulus), styleOf(o, o.modulus), *flight);
    if (!writable(o.file))
        return ExitFailed;
    ProgressBar bar(stderr, progressShown(o));
    const animation::Result result = animation::write(
        o.file, settings, frames, source, [&bar](double done) { bar.update(done); });
    bar.finish(result.ok());
    if (!result.ok()) {
        printLine(stderr, result.message);
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace

int exportPicture(const Options &o)
{
    if (o.animate != Options::Animate::None)
        return exportAnimation(o);
    const picture::Format format = *picture::formatOf(o.file);
    if (!o.view.isEmpty())
        return exportView(o);
    const residue::Band band = bandOf(o);
    const residue::Modulus modulus(o.modulus);
    const picture::BandCells cells(modulus, band, coloursOf(o, o.modulus));
    return writeCells(o, cells, o.cell, format, tr("fewer rows"));
}

} // namespace cli
