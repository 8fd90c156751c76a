#ifndef PROGRESSBAR_H
#define PROGRESSBAR_H

// A one-line progress bar on standard error for a long export: the fraction
// done and the time left, drawn over itself with a carriage return.

#include <QString>

#include <chrono>
#include <cstdio>

namespace cli {

class ProgressBar
{
public:
    enum class Show
    {
        Never,    // --quiet
        Terminal, // by default: only on a terminal, and only once the work takes a while
        Always    // --progress: on anything, from the start
    };

    ProgressBar(std::FILE *stream, Show show);
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // The fraction done, 0 to 1.
    void update(double done);
    // At the end of the work: a bar on a terminal is erased; elsewhere it is
    // completed when the work was done, and its line ended.
    void finish(bool done);
    // Takes the bar off its line, so that a message can be printed there.
    void clear() { finish(false); }

private:
    void draw(double done);

    std::FILE *m_stream;
    Show m_show;
    bool m_terminal;
    bool m_shown = false;
    int m_width = 0; // characters on the line now
    QString m_last;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_drawn;
};

} // namespace cli

#endif
