#include "cli/ProgressBar.h"

#include "savefile/SaveFile.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// Work this short shows no bar on a terminal; a bar is redrawn at most this
// often.
constexpr auto Delay = std::chrono::seconds(1);
constexpr auto Redraw = std::chrono::milliseconds(100);

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_UNIX
    return ::isatty(::fileno(stream)) == 1;
#else
    // No terminal is reported here, so the constructor turns Show::Terminal into Show::Never.
    Q_UNUSED(stream);
    return false;
#endif
}

int columnsOf(std::FILE *stream)
{
#ifdef Q_OS_UNIX
    struct winsize size {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    Q_UNUSED(stream);
#endif
    return 80;
}

// Rounds to whole seconds first: 125 gives "2 min 05 s left" and 3725 gives "1 h 02 min left".
QString timeLeft(double seconds)
{
    const long long s = std::llround(std::max(0.0, seconds));
    if (s < 60)
        return QCoreApplication::translate("cli", "%1 s left").arg(s);
    if (s < 3600)
        return QCoreApplication::translate("cli", "%1 min %2 s left")
            .arg(s / 60)
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QCoreApplication::translate("cli", "%1 h %2 min left")
        .arg(s / 3600)
        .arg(s % 3600 / 60, 2, 10, QLatin1Char('0'));
}

void put(std::FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text), stream);
    // The text may lack a line end, so a buffered stream could hold it back.
    std::fflush(stream);
}

// The bar shown on a terminal, for a signal that ends the program (Ctrl+C):
// the descriptor and the characters on the line, 0 where none is shown.
std::atomic<int> shownOn { -1 };
std::atomic<int> shownWidth { 0 };

// Erases the bar from the terminal; called from a signal handler, so only
// write() (the bar's text went out with a flush, nothing is buffered).
void eraseShownBar()
{
#ifdef Q_OS_UNIX
    const int fd = shownOn.load();
    // Two more for the "^C" the terminal echoes after the bar.
    int left = shownWidth.load() + 2;
    if (fd < 0 || left <= 2)
        return;
    static const char blanks[] = "                                ";
    [[maybe_unused]] ssize_t written = ::write(fd, "\r", 1);
    for (; left > 0; left -= int(sizeof blanks - 1))
        written = ::write(fd, blanks, size_t(std::min(left, int(sizeof blanks - 1))));
    written = ::write(fd, "\r", 1);
#endif
}

} // namespace

ProgressBar::ProgressBar(std::FILE *stream, Show show)
    : m_stream(stream), m_show(show), m_terminal(isTerminal(stream)), m_start(Clock::now())
{
    if (m_show == Show::Terminal && !m_terminal)
        m_show = Show::Never;
    if (m_show != Show::Never && m_terminal)
        savefile::setEndingCallback(eraseShownBar);
}

void ProgressBar::update(double done)
{
    if (m_show == Show::Never)
        return;
    const auto now = Clock::now();
    if (m_show == Show::Terminal && now - m_start < Delay)
        return;
    // The first drawing and a completed one are not held back.
    if (m_shown && now - m_drawn < Redraw && done < 1)
        return;
    draw(done);
}

void ProgressBar::draw(double done)
{
    done = std::clamp(done, 0.0, 1.0);
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    QString text = QStringLiteral("%1 %").arg(int(done * 100), 3);
    if (done > 0 && done < 1 && elapsed >= 1)
        text += QStringLiteral(", ") + timeLeft(elapsed * (1 - done) / done);

    // [#########---------]  42 %, 12 s left, within the line.
    const int bar = std::min(40, columnsOf(m_stream) - 1 - int(text.size()) - 3);
    QString line = text;
    if (bar >= 10) {
        const int filled = int(done * bar);
        line = QLatin1Char('[') + QString(filled, QLatin1Char('#'))
               + QString(bar - filled, QLatin1Char('-')) + QStringLiteral("] ") + text;
    }
    m_drawn = now;
    if (m_shown && line == m_last)
        return;
    const int padding = std::max(0, m_width - int(line.size()));
    if (m_terminal) {
        // Known to a signal's handler before it is drawn, which may be cut
        // short at any point.
        shownOn.store(::fileno(m_stream));
        shownWidth.store(std::max(m_width, int(line.size())));
    }
    put(m_stream, QLatin1Char('\r') + line + QString(padding, QLatin1Char(' ')));
    m_width = int(line.size());
    m_last = line;
    m_shown = true;
}

void ProgressBar::finish(bool done)
{
    if (!m_shown)
        return;
    if (m_terminal) {
        put(m_stream, QLatin1Char('\r') + QString(m_width, QLatin1Char(' ')) + QLatin1Char('\r'));
    } else {
        if (done)
            draw(1);
        put(m_stream, QStringLiteral("\n"));
    }
    m_shown = false;
    m_width = 0;
    m_last.clear();
    shownWidth.store(0);
}

} // namespace cli
