#ifndef TESTS_EXPLORER_PROCESS_H
#define TESTS_EXPLORER_PROCESS_H

// Runs another program to its end and gives what it wrote, by fork() and
// exec, not QProcess. Qt starts a child with clone(CLONE_VM | CLONE_VFORK):
// until it execs, the child runs in this process's memory, on this
// process's stack, through the sanitizers' interceptors, where
// ThreadSanitizer cannot tell it from the thread that started it; what it
// does there garbles what the sanitizer knows of that thread, and races
// that never happened are reported on its stack. fork() is a call the
// sanitizer follows.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

struct Ran
{
    bool finished = false; // ended by itself within the time given
    int exitCode = -1;     // its exit status, -1 where a signal ended it
    QByteArray out, err;
};

inline Ran runProgram(const QString &program, const QStringList &arguments, int timeoutMs)
{
    Ran ran;
    std::vector<std::string> words{ QFile::encodeName(program).toStdString() };
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument).toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return ran;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return ran;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork() in a process with threads.
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (child < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return ran;
    }

    QElapsedTimer clock;
    clock.start();
    pollfd ends[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    QByteArray *into[2] = { &ran.out, &ran.err };
    int open = 2;
    bool late = false;
    while (open > 0 && !late) {
        const qint64 left = timeoutMs - clock.elapsed();
        late = left <= 0;
        if (late || ::poll(ends, 2, int(left)) < 0) {
            if (!late && errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || !(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, qsizetype(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(ends[i].fd);
                ends[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd &end : ends)
        if (end.fd >= 0)
            ::close(end.fd);
    if (open > 0)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ran.finished = open == 0;
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

#endif
