// The pool's threads where memory has run out: they go on running jobs, and a
// cancelled job that cannot be set aside yet waits in its queue until it can,
// so that its owner still hears of it. The allocator here fails every
// allocation of the pool's threads while armed; the test's own thread
// allocates as usual.

#include "pool/Pool.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> armed{ false };
std::atomic<std::thread::id> allowed;
std::atomic<int> refused{ 0 };

void *allocate(std::size_t size)
{
    if (armed.load() && std::this_thread::get_id() != allowed.load()) {
        ++refused;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Fails the pool's allocations while it lives.
struct NoMemory
{
    NoMemory()
    {
        refused = 0;
        allowed = std::this_thread::get_id();
        armed = true;
    }
    ~NoMemory() { armed = false; }
};

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

using pool::CancelToken;
using pool::Job;
using pool::Pool;
using pool::Queue;

class TestPoolMemory : public QObject
{
    Q_OBJECT

private slots:
    void jobsRunWithoutMemory();
    void cancelledJobsWaitForMemory();
};

void TestPoolMemory::jobsRunWithoutMemory()
{
    Pool pool(2);
    Queue queue(pool::Priority::Normal, pool);
    std::atomic<int> ran{ 0 };
    {
        const NoMemory none;
        for (int i = 0; i < 20; ++i)
            queue.post({ [&ran] { ++ran; }, nullptr, CancelToken(), nullptr });
        queue.wait();
    }
    QCOMPARE(ran.load(), 20);
}

void TestPoolMemory::cancelledJobsWaitForMemory()
{
    Pool pool(1);
    Queue queue(pool::Priority::Normal, pool);
    std::atomic<int> ran{ 0 };
    std::atomic<int> dropped{ 0 };
    {
        const NoMemory none;
        CancelToken cancelled;
        cancelled.cancel();
        queue.post({ [&ran] { ++ran; }, nullptr, cancelled, [&dropped] { ++dropped; } });
        queue.post({ [&ran] { ++ran; }, nullptr, CancelToken(), nullptr });
        // The thread has met the cancelled job and could not set it aside.
        QTRY_VERIFY(refused.load() > 0);
        QCOMPARE(dropped.load(), 0);
    }
    queue.wait();
    QCOMPARE(dropped.load(), 1);
    QCOMPARE(ran.load(), 1);
}

QTEST_APPLESS_MAIN(TestPoolMemory)
#include "tst_pool_memory.moc"
