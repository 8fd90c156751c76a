#include "deliver/Deliver.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace deliver {

namespace {

// Tells ThreadSanitizer that what one thread wrote before handOver(at)
// happens before what another reads after takeOver(at). Nothing otherwise.
void handOver([[maybe_unused]] void *at)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(at);
#endif
}

void takeOver([[maybe_unused]] void *at)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(at);
#endif
}

// A call on its way to the main thread. Everything the pool thread wrote
// before posting it happens before the call runs, or before it is destroyed
// unrun with its receiver: Qt's event queue guarantees that, under a lock of
// its own. ThreadSanitizer cannot see that lock in a Qt built without it, so
// the event tells it of the hand-over itself.
class Call final : public QEvent
{
public:
    explicit Call(std::function<void()> call)
        : QEvent(type()), m_call(std::move(call))
    {
        handOver(this);
    }
    ~Call() override { takeOver(this); }

    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }

    void run() { std::exchange(m_call, {})(); }

private:
    std::function<void()> m_call;
};

// Runs the calls that reach objects of the main thread. It filters the
// application's events, so it sees a call before its receiver does, whatever
// the receiver's class.
class Courier final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        takeOver(event); // before reading its type, which a pool thread wrote
        if (event->type() != Call::type())
            return false;
        static_cast<Call *>(event)->run();
        return true;
    }
};

void startCourier()
{
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new Courier(application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startCourier)

void post(QObject *receiver, std::function<void()> call)
{
    QCoreApplication::postEvent(receiver, new Call(std::move(call)));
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
