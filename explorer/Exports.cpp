/*
 * Carries each export from its registration to its single end. begin() makes the record, the
 * dialog and the token; run() wraps the work as a job whose reports and outcome are sent back to
 * this object's thread, where m_running is read and changed. Success, failure, cancelling and
 * dropping meet in finish(), which takes the record out of m_running. Jobs hold an export's number
 * rather than a pointer, so what arrives after the end looks the number up and finds nothing.
 */
#include "explorer/Exports.h"

#include "deliver/Deliver.h"
#include "picture/Picture.h"
#include "savefile/SaveFile.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>

#include <algorithm>
#include <utility>

namespace explorer {

Exports::Exports(QWidget *window, QObject *parent) : QObject(parent), m_window(window) {}

Exports::~Exports()
{
    // The queue's cancelAll(), not the one of this class: finish() is not called, so no signal is
    // sent from a half-destroyed object.
    m_queue.cancelAll();
}

Exports::Started Exports::begin(const QString &path, const QString &title,
                                const QString &written)
{
    auto started = std::make_unique<Export>();
    Export &exported = *started;
    // Numbers start at 1, so a default Started, with id 0, matches no export.
    exported.id = ++m_last;
    exported.path = path;
    exported.title = title;
    exported.written = written;
    // Reads the flag and clears it in one step: showNextErrors() holds for a single export.
    exported.showErrors = std::exchange(m_showErrors, false);

    auto *progress = new QProgressDialog(
        tr("Exporting %1...").arg(savefile::printable(QFile::encodeName(path))), tr("Cancel"), 0,
        1000, m_window);
    progress->setWindowTitle(title);
    // Not modal: the window stays free to close (Close, its title bar's
    // button), which cancels the export; so does Close in the dialog.
    progress->setWindowModality(Qt::NonModal);
    auto *close = new QAction(tr("Close the Window"), progress);
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, m_window, &QWidget::close);
    progress->addAction(close);
    // Without these two the dialog would reset and hide itself on reaching 1000, while the job may
    // still be at work; finish() takes it down instead.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(1000);
    progress->setValue(0);
    const pool::CancelToken token = exported.token;
    // An export whose job has not been posted yet (one that waits for the
    // view's modulus) has nothing to stop: it ends at once.
    connect(progress, &QProgressDialog::canceled, this, [this, id = exported.id, token] {
        token.cancel();
        if (Export *waiting = find(id); waiting && !waiting->posted)
            finish(id, QString(), true);
    });
    exported.progress = progress;
    // The vector takes over the pointer, not the Export itself, so the reference `exported` still
    // holds in the lines below. The record goes in before the signal, so that busy() is already
    // true for its receivers.
    m_running.push_back(std::move(started));
    emit busyChanged(true);
    return { exported.id, token };
}

void Exports::run(const Started &started, std::function<Outcome(const Report &)> work)
{
    const quint64 id = started.id;
    const pool::CancelToken token = started.token;
    Export *exported = find(id);
    if (!exported)
        return; // ended (cancelled) while it waited
    // From here on the Cancel handler leaves the ending to the job, which reports its outcome or
    // that it was dropped.
    exported->posted = true;
    m_queue.post(deliver::job(
        this,
        [this, id, work = std::move(work)]() -> deliver::Delivery {
            // work calls this on the pool's thread; the post moves the call to this object's
            // thread, where dialogs may be touched.
            const Report report = [this, id](double done) {
                deliver::post(this, [this, id, done] { progress(id, done); });
            };
            const Outcome outcome = work(report);
            return [this, id, outcome] { finish(id, outcome.error, outcome.cancelled); };
        },
        [this, id](const QString &what) {
            finish(id, tr("The export failed: %1.").arg(what), false);
        },
        [this, id] { finish(id, QString(), true); }, token));
}

Exports::Export *Exports::find(quint64 id) const
{
    for (const std::unique_ptr<Export> &exported : m_running)
        if (exported->id == id)
            return exported.get();
    return nullptr;
}

void Exports::post(pool::Job job)
{
    m_queue.post(std::move(job));
}

void Exports::progress(quint64 id, double done)
{
    for (const std::unique_ptr<Export> &exported : m_running) {
        // A report still on its way when the user cancels is ignored, and the dialog is left
        // alone.
        if (exported->id == id && exported->progress && !exported->token.cancelled()) {
            // The dialog counts in thousandths, cut off rather than rounded: 0.25 gives 250 and
            // 0.9996 gives 999.
            exported->progress->setValue(int(done * 1000));
            return;
        }
    }
}

// Reports that come later for the same export (from a job cancelled while
// it ran, or dropped after it was cancelled) find it gone.
void Exports::finish(quint64 id, const QString &error, bool cancelled)
{
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [id](const auto &exported) { return exported->id == id; });
    if (it == m_running.end())
        return;
    // The record leaves the list before any signal or message box: busy() is then right for the
    // receivers, and a second finish() for this number, called from a slot or from the message
    // box's event loop, returns at once.
    const std::unique_ptr<Export> exported = std::move(*it);
    m_running.erase(it);
    if (exported->progress) {
        exported->progress->hide();
        // finish() can be running inside this dialog's own canceled signal, so the dialog must not
        // be deleted before control is back in the event loop.
        exported->progress->deleteLater();
    }
    emit busyChanged(busy());

    const QString name = savefile::printable(QFile::encodeName(exported->path));
    QString text = error;
    if (cancelled)
        text = tr("The export was cancelled: %1 was not written.").arg(name);
    if (text.isEmpty()) {
        // A file whose name is not a picture's leaves the earlier picture path in place.
        if (picture::formatOf(QFile::encodeName(exported->path)))
            m_lastPicturePath = exported->path;
        emit message(exported->written.arg(name), 5000);
    } else {
        emit message(text, 10000);
        if (exported->showErrors && !cancelled)
            QMessageBox::warning(m_window, exported->title, text);
    }
    emit finished(exported->path, text);
}

void Exports::cancelJobs()
{
    m_queue.cancelAll();
}

void Exports::cancelAll()
{
    cancelJobs();
    // Reaches the exports that have no job on the queue yet as well.
    for (const std::unique_ptr<Export> &exported : m_running)
        exported->token.cancel();
    // Takes the front each time instead of iterating: finish() erases from this list, which would
    // invalidate an iterator.
    while (!m_running.empty())
        finish(m_running.front()->id, QString(), true);
}

} // namespace explorer
