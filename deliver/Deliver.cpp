/*
 * Wraps a caller's functions into a pool job whose own callbacks only queue them to the receiver's
 * event loop.
 */
#include "deliver/Deliver.h"

#include <QMetaObject>

#include <utility>

namespace deliver {

void post(QObject *receiver, std::function<void()> call)
{
    // Queued even when the caller is already on the receiver's thread, so call does not run inside
    // post.
    QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}

pool::Job job(QObject *receiver, std::function<Delivery()> work,
              std::function<void(const QString &)> failed, std::function<void()> dropped,
              pool::CancelToken token)
{
    pool::Job job;
    job.token = std::move(token);
    job.work = [receiver, work = std::move(work)] {
        if (Delivery delivery = work())
            post(receiver, std::move(delivery));
    };
    // Wrapped only when given: a wrapper around an empty function would make job.failed look set
    // and then throw std::bad_function_call on the receiver's thread.
    if (failed) {
        job.failed = [receiver, failed = std::move(failed)](const std::string &message) {
            post(receiver, [failed, text = QString::fromStdString(message)] { failed(text); });
        };
    }
    if (dropped) {
        job.dropped = [receiver, dropped = std::move(dropped)] { post(receiver, dropped); };
    }
    return job;
}

} // namespace deliver
