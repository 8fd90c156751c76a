#ifndef DELIVER_DELIVER_H
#define DELIVER_DELIVER_H

// The one way for the pool's work to reach a window.
//
// A job runs on a pool thread; what it has to tell its owner (a result, a
// failure, or that it was dropped before it started) runs on the owner's
// thread, the application's main thread, later, and only while the owner
// exists: a call posted to an object
// that is destroyed first is discarded with it. Owners keep the rule of
// pool/Pool.h: their queues are destroyed before them, so no job still runs
// when an owner goes.

#include "pool/Pool.h"

#include <QObject>
#include <QString>

#include <functional>

namespace deliver {

// Runs call on the main thread, where receiver lives, later, unless receiver
// is destroyed first (then call is destroyed there, unrun). Needs the
// application object, as every window does.
void post(QObject *receiver, std::function<void()> call);

// What a job's work gives back: the call that delivers its result on the
// owner's thread, or an empty function when there is nothing to deliver.
using Delivery = std::function<void()>;

// A job for a pool queue whose every end reaches receiver on its thread:
// work runs on a pool thread and returns its delivery; failed gets the
// message of an exception that left work; dropped is told that the job was
// dropped without running. Empty callbacks are not called (a failure
// without `failed` goes to standard error, as the pool does).
pool::Job job(QObject *receiver, std::function<Delivery()> work,
              std::function<void(const QString &)> failed = {},
              std::function<void()> dropped = {}, pool::CancelToken token = {});

} // namespace deliver

#endif
