#ifndef EXPLORER_EXPORTS_H
#define EXPLORER_EXPORTS_H

// The explorer window's exports, stills and animations alike: each has a
// number, a progress dialog (shown once it takes more than a second, with
// Cancel) and a job on a queue of the pool, and ends exactly once, written,
// failed or cancelled. While any runs, the window's export commands wait.
//
// Everything a job tells (its progress, its end, its failure, that it was
// dropped before it started) reaches this object on its own thread; an end
// told twice (a cancelled job that still reports) counts once. A job that is
// dropped before it starts ends its export as cancelled, as Cancel does; an
// export cancelled before its job was posted ends at once.
//
// The progress dialogs are not modal, so that closing the window (which
// cancels every export) works while they are up.

#include "pool/Pool.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QProgressDialog;
class QWidget;
QT_END_NAMESPACE

namespace explorer {

class Exports : public QObject
{
    Q_OBJECT

public:
    // window: the parent of the progress dialogs and of the message boxes.
    explicit Exports(QWidget *window, QObject *parent = nullptr);
    // Cancels every job and waits for the ones that still run (each stops
    // at its next look at its token); nothing more is reported.
    ~Exports() override;

    // An export registered with its progress dialog; finish() ends it.
    struct Started
    {
        quint64 id = 0;
        pool::CancelToken token;
    };
    // title names the export in its dialogs ("Export View"); written is the
    // status bar's message once the file is written, with %1 for its name.
    Started begin(const QString &path, const QString &title, const QString &written);
    // The next export begun tells its failure in a message box too (one
    // started from a dialog, where the user waits for the answer).
    void showNextErrors() { m_showErrors = true; }
    // True while an export has not ended.
    bool busy() const { return !m_running.empty(); }
    std::size_t running() const { return m_running.size(); }
    // The last file written as a picture (PNG, BMP or SVG).
    QString lastPicturePath() const { return m_lastPicturePath; }

    // How an export's work ended: the message of its failure (empty when the
    // file was written, or when it was cancelled), or cancelled.
    struct Outcome
    {
        QString error;
        bool cancelled = false;
    };
    // Tells the export's progress, from 0 to 1; called on the pool's thread.
    using Report = std::function<void(double)>;
    // Runs work for the export begun as `started` on the export queue (or
    // nothing, if it has ended: cancelled while it waited). Its
    // progress and its outcome end the export; so does an exception that
    // leaves work (a failure) and the job dropped before it started
    // (cancelled).
    void run(const Started &started, std::function<Outcome(const Report &)> work);
    // Other work of the window that waits and is cancelled with the exports
    // (a copy of the view); its own results go where it sends them.
    void post(pool::Job job);

    void progress(quint64 id, double done);
    // Ends the export: its dialog goes, the status bar and finished() tell
    // how it went. Nothing happens for an export already ended.
    void finish(quint64 id, const QString &error, bool cancelled);
    // Cancels every job, waiting or running, without waiting for any.
    void cancelJobs();
    // Cancels every job and every export, and ends each export as
    // cancelled.
    void cancelAll();

signals:
    // An export began or ended: busy() may have changed.
    void busyChanged(bool busy);
    // For the status bar: the message and how many milliseconds it stays.
    void message(const QString &text, int timeout);
    // error: empty when the file was written, otherwise the message shown to
    // the user (also when the export was cancelled).
    void finished(const QString &path, const QString &error);

private:
    struct Export
    {
        quint64 id = 0;
        QString path;
        QString title;
        QString written;
        pool::CancelToken token;
        QPointer<QProgressDialog> progress;
        bool showErrors = false;
        bool posted = false; // its job is on the queue
    };
    // The export under way with this number, if any.
    Export *find(quint64 id) const;

    QWidget *m_window;
    std::vector<std::unique_ptr<Export>> m_running;
    quint64 m_last = 0;
    bool m_showErrors = false;
    QString m_lastPicturePath;
    // Last, so that it goes first: its destructor waits for the jobs that
    // still run, so none outlives this object.
    pool::Queue m_queue{ pool::Priority::High };
};

} // namespace explorer

#endif
