// The pool of threads that runs all background work: failures reported to
// the job's owner and never ending the program, queues replaced as a whole,
// priorities and turns, cancelling, dropped jobs told to their owners and
// waited for, queues that wait for their jobs, and parallel pieces that may
// be started from a job (a render inside a tile) without a deadlock, even on
// a pool of one thread.

#include "pool/Pool.h"
#include "residue/Residue.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using pool::CancelToken;
using pool::Job;
using pool::Pool;
using pool::Priority;
using pool::Queue;

namespace {

// Holds a pool's threads until opened, so that jobs queue up behind it.
class Gate
{
public:
    // Posts one job a thread that waits for open(), and waits until every one
    // of them runs.
    Gate(Pool &pool, unsigned threads) : queue(Priority::High, pool)
    {
        for (unsigned i = 0; i < threads; ++i)
            queue.post({ [this] {
                            std::unique_lock<std::mutex> lock(mutex);
                            ++inside;
                            changed.notify_all();
                            changed.wait(lock, [this] { return opened; });
                        },
                         nullptr, CancelToken(), {} });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inside == threads; });
    }
    ~Gate() { open(); }

    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    unsigned inside = 0;
    bool opened = false;
    Queue queue;
};

// What the jobs did, in order.
struct Log
{
    std::mutex mutex;
    std::vector<std::string> lines;

    void add(const std::string &line)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    QStringList list()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        QStringList l;
        for (const std::string &s : lines)
            l << QString::fromStdString(s);
        return l;
    }
};

Job logged(Log &log, const std::string &name)
{
    return { [&log, name] { log.add(name); }, nullptr, CancelToken(), {} };
}

// A job that holds its thread until it is released or its token cancelled,
// so that the jobs behind it in its queue wait.
struct Blocker
{
    std::atomic<bool> started{ false };
    std::atomic<bool> released{ false };

    Job job()
    {
        Job job;
        job.work = [this, token = job.token] {
            started = true;
            while (!released && !token.cancelled())
                std::this_thread::yield();
        };
        return job;
    }
    void waitUntilStarted()
    {
        while (!started)
            std::this_thread::yield();
    }
};

// What became of one job.
struct Ends
{
    std::mutex mutex;
    int ran = 0;
    int dropped = 0;
    std::thread::id droppedOn;
    bool droppedOnPool = false;
};

// A job that counts its ends. Its dropped callback asks the queue how many
// jobs wait, which takes the pool's lock: a drop that held it would hang.
Job counted(Ends &ends, Pool &pool, Queue &queue)
{
    Job job;
    job.work = [&ends] {
        const std::lock_guard<std::mutex> lock(ends.mutex);
        ++ends.ran;
    };
    job.dropped = [&ends, &pool, &queue] {
        queue.waiting();
        const std::lock_guard<std::mutex> lock(ends.mutex);
        ++ends.dropped;
        ends.droppedOn = std::this_thread::get_id();
        ends.droppedOnPool = pool.onPoolThread();
    };
    return job;
}

} // namespace

class TestPool : public QObject
{
    Q_OBJECT

private slots:
    void failuresReported();
    void replaceDropsWaiting();
    void priorities();
    void cancelling();
    void droppedJobsTold();
    void waitOutlastsDroppedJobs();
    void queueWaitsForItsJobs();
    void parallelFor();
    void nestedRenders();
    void tasks();
};

// An exception leaving a job reaches its owner's callback; the thread goes
// on with the next job. Without the catch the program would end here.
void TestPool::failuresReported()
{
    Pool pool(2);
    Log log;
    {
        Queue queue(Priority::Normal, pool);
        auto failed = [&log](const std::string &what) { log.add("failed: " + what); };
        queue.post({ [] { throw std::runtime_error("no tiles today"); }, failed, CancelToken(), {} });
        queue.post({ [] { throw std::bad_alloc(); }, failed, CancelToken(), {} });
        queue.post({ [] { throw 42; }, failed, CancelToken(), {} });
        queue.post({ [] { throw std::runtime_error("nobody listens"); }, nullptr, CancelToken(), {} });
        queue.wait();
        queue.post(logged(log, "still running"));
        queue.wait();
    }
    QStringList lines = log.list();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.last(), QStringLiteral("still running"));
    lines.removeLast();
    lines.sort();
    QCOMPARE(lines, QStringList({ "failed: no tiles today", "failed: std::bad_alloc",
                                  "failed: unknown error" }));
}

// A replaced queue drops the jobs that have not started, first to last.
void TestPool::replaceDropsWaiting()
{
    Pool pool(1);
    Log log;
    Queue tiles(Priority::Low, pool);
    {
        Gate gate(pool, 1);
        tiles.post(logged(log, "a"));
        tiles.post(logged(log, "b"));
        std::vector<Job> jobs;
        jobs.push_back(logged(log, "c"));
        jobs.push_back(logged(log, "d"));
        tiles.replace(std::move(jobs));
        QCOMPARE(tiles.waiting(), std::size_t(2));
    }
    tiles.wait();
    QCOMPARE(log.list(), QStringList({ "c", "d" }));
}

// Higher priorities first; queues of one priority take turns.
void TestPool::priorities()
{
    Pool pool(1);
    Log log;
    Queue low(Priority::Low, pool), high(Priority::High, pool);
    Queue one(Priority::Normal, pool), two(Priority::Normal, pool);
    {
        Gate gate(pool, 1);
        low.post(logged(log, "low 1"));
        one.post(logged(log, "one 1"));
        one.post(logged(log, "one 2"));
        one.post(logged(log, "one 3"));
        two.post(logged(log, "two 1"));
        two.post(logged(log, "two 2"));
        high.post(logged(log, "high 1"));
        low.post(logged(log, "low 2"));
        high.post(logged(log, "high 2"));
    }
    low.wait();
    one.wait();
    two.wait();
    high.wait();
    const QStringList order = log.list();
    QCOMPARE(order.mid(0, 2), QStringList({ "high 1", "high 2" }));
    QCOMPARE(order.mid(7, 2), QStringList({ "low 1", "low 2" }));
    // one and two alternate while both have jobs.
    const QStringList normal = order.mid(2, 5);
    QVERIFY2(normal == QStringList({ "one 1", "two 1", "one 2", "two 2", "one 3" })
                 || normal == QStringList({ "two 1", "one 1", "two 2", "one 2", "one 3" }),
             qPrintable(normal.join(", ")));
}

// A job cancelled before it starts never runs; cancelAll() reaches running
// jobs through their tokens.
void TestPool::cancelling()
{
    Pool pool(1);
    Log log;
    Queue queue(Priority::Normal, pool);
    {
        Gate gate(pool, 1);
        Job dropped = logged(log, "cancelled before it started");
        dropped.token.cancel();
        queue.post(dropped);
        queue.post(logged(log, "ran"));
    }
    queue.wait();
    QCOMPARE(log.list(), QStringList({ "ran" }));

    // A job that runs until it is cancelled.
    std::mutex mutex;
    std::condition_variable started;
    bool running = false;
    Job endless;
    endless.work = [&, token = endless.token] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            running = true;
        }
        started.notify_all();
        while (!token.cancelled())
            std::this_thread::yield();
        log.add("saw its token cancelled");
    };
    queue.post(endless);
    {
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return running; });
    }
    queue.cancelAll();
    queue.wait();
    QCOMPARE(log.list().last(), QStringLiteral("saw its token cancelled"));
}

// Every way of dropping a job that has not started tells its owner, once,
// on the thread that drops it, and the job never runs. An export cancelled
// before its job starts hears of it this way.
void TestPool::droppedJobsTold()
{
    enum Way { TokenCancelled, QueueReplaced, QueueCancelled, QueueDestroyed, PoolStopping };
    const struct
    {
        const char *name;
        Way way;
    } ways[] = {
        { "token cancelled", TokenCancelled }, { "queue replaced", QueueReplaced },
        { "queue cancelled", QueueCancelled }, { "queue destroyed", QueueDestroyed },
        { "pool stopping", PoolStopping },
    };
    const std::thread::id self = std::this_thread::get_id();
    for (const auto &row : ways) {
        auto pool = std::make_unique<Pool>(1);
        auto queue = std::make_unique<Queue>(Priority::Normal, *pool);
        Blocker blocker;
        queue->post(blocker.job());
        blocker.waitUntilStarted();
        Ends ends;
        Job job = counted(ends, *pool, *queue);
        const CancelToken token = job.token;
        queue->post(std::move(job));
        QCOMPARE(queue->waiting(), std::size_t(1));

        switch (row.way) {
        case TokenCancelled:
            token.cancel();
            blocker.released = true;
            queue->wait(); // the pool's thread drops it: wait() waits for that too
            break;
        case QueueReplaced:
            queue->replace({});
            blocker.released = true;
            break;
        case QueueCancelled:
            queue->cancelAll();
            break;
        case QueueDestroyed:
            queue.reset();
            break;
        case PoolStopping: {
            // A queue that outlives its pool, as one of a window still open
            // when the program ends: never used again, never destroyed.
            static std::vector<Queue *> outlived;
            outlived.push_back(queue.release());
            pool.reset();
            break;
        }
        }
        {
            const std::lock_guard<std::mutex> lock(ends.mutex);
            QVERIFY2(ends.dropped == 1, row.name);
            QVERIFY2(ends.ran == 0, row.name);
            if (row.way == TokenCancelled) {
                QVERIFY2(ends.droppedOnPool, row.name);
                QVERIFY2(ends.droppedOn != self, row.name);
            } else {
                QVERIFY2(ends.droppedOn == self, row.name);
                QVERIFY2(!ends.droppedOnPool, row.name);
            }
        }
        queue.reset();
        pool.reset();
        // Nothing more happens to it.
        const std::lock_guard<std::mutex> lock(ends.mutex);
        QVERIFY2(ends.dropped == 1 && ends.ran == 0, row.name);
    }
}

// A job dropped on a pool thread counts as its queue's until it has been
// destroyed: wait() does not return while the destructor of one of its
// captures still runs there (one that takes its time once wait() is called).
void TestPool::waitOutlastsDroppedJobs()
{
    struct Probe
    {
        Pool *pool = nullptr;
        std::mutex mutex;
        std::condition_variable changed;
        bool destroying = false;
        bool waitCalled = false;
        std::atomic<bool> destroyed{ false };
        std::atomic<bool> onPool{ false };
    } probe;
    struct Capture
    {
        explicit Capture(Probe *p) : probe(p) {}
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;
        ~Capture()
        {
            probe->onPool = probe->pool->onPoolThread();
            std::unique_lock<std::mutex> lock(probe->mutex);
            probe->destroying = true;
            probe->changed.notify_all();
            probe->changed.wait(lock, [this] { return probe->waitCalled; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            probe->destroyed = true;
        }
        Probe *probe;
    };

    Pool pool(1);
    probe.pool = &pool;
    Queue queue(Priority::Normal, pool);
    {
        Gate gate(pool, 1);
        Job job;
        job.work = [capture = std::make_shared<Capture>(&probe)] { (void)capture; };
        job.token.cancel();
        queue.post(std::move(job));
    }
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        probe.changed.wait(lock, [&] { return probe.destroying; });
        probe.waitCalled = true;
    }
    probe.changed.notify_all();
    queue.wait();
    QVERIFY(probe.destroyed);
    QVERIFY(probe.onPool);
}

// A queue's destructor cancels its running jobs and returns only after they
// have: then nothing of the owner is used any more.
void TestPool::queueWaitsForItsJobs()
{
    Pool pool(2);
    std::atomic<int> returned{0};
    std::atomic<int> started{0};
    {
        Queue queue(Priority::Normal, pool);
        for (int i = 0; i < 2; ++i) {
            Job job;
            job.work = [&, token = job.token] {
                ++started;
                while (!token.cancelled())
                    std::this_thread::yield();
                // A little more work after the cancel, as a renderer does.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++returned;
            };
            queue.post(job);
        }
        while (started < 2)
            std::this_thread::yield();
    }
    QCOMPARE(returned.load(), 2);
}

// Every piece once; cancelling stops it; an exception reaches the caller.
void TestPool::parallelFor()
{
    Pool pool(3);
    const std::size_t count = 100003;
    std::vector<std::atomic<int>> seen(count);
    // Pieces run on this thread or on the pool's, nowhere else.
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> elsewhere{ 0 };
    QVERIFY(!pool.onPoolThread());
    QVERIFY(pool.parallelFor(count, 7, 4, nullptr, [&](std::size_t b, std::size_t e) {
        if (std::this_thread::get_id() != self && !pool.onPoolThread())
            ++elsewhere;
        for (std::size_t i = b; i < e; ++i)
            ++seen[i];
    }));
    for (std::size_t i = 0; i < count; ++i)
        if (seen[i] != 1)
            QFAIL(qPrintable(QStringLiteral("piece %1 ran %2 times").arg(i).arg(seen[i].load())));
    QCOMPARE(elsewhere.load(), 0);

    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> done{0};
    QVERIFY(!pool.parallelFor(count, 10, 4, &cancel, [&](std::size_t b, std::size_t e) {
        done += e - b;
        if (b >= 500)
            cancel = true;
    }));
    QVERIFY(done < count);

    bool caught = false;
    try {
        pool.parallelFor(count, 10, 4, nullptr, [](std::size_t b, std::size_t) {
            if (b == 50000)
                throw std::runtime_error("piece 50000");
        });
    } catch (const std::runtime_error &e) {
        caught = std::string(e.what()) == "piece 50000";
    }
    QVERIFY(caught);
    // And the pool still works.
    QVERIFY(pool.parallelFor(10, 1, 4, nullptr, [](std::size_t, std::size_t) {}));
}

// Renders started from jobs, on the program's pool with every thread busy
// and on a pool of one thread, finish (a deadlock would stop the test here)
// and give what a render from this thread gives.
void TestPool::nestedRenders()
{
    const residue::Modulus modulus(999);
    residue::Band band;
    band.rows = 300;
    band.columns = 400;
    band.step = 16;
    band.centred = true;
    band.firstRow = residue::MaxRow - 16 * 299;
    band.firstPos = -16 * 20;
    std::vector<std::uint32_t> want(std::size_t(band.rows) * band.columns);
    QVERIFY(residue::render(Pool::instance(), modulus, band, want.data()));
    residue::Band every = band;
    every.step = 1;
    std::vector<std::uint32_t> wantEvery(want.size());
    QVERIFY(residue::render(Pool::instance(), modulus, every, wantEvery.data()));

    Pool &shared = Pool::instance();
    const unsigned jobs = 2 * shared.threadCount() + 1;
    std::vector<std::vector<std::uint32_t>> got(jobs, std::vector<std::uint32_t>(want.size()));
    std::atomic<unsigned> onPool{0};
    {
        Queue queue(Priority::Normal, shared);
        for (unsigned i = 0; i < jobs; ++i)
            queue.post({ [&, i] {
                            onPool += shared.onPoolThread();
                            residue::render(shared, modulus, i % 2 ? every : band, got[i].data(), nullptr, 0);
                        },
                         nullptr, CancelToken(), {} });
        queue.wait();
    }
    QCOMPARE(onPool.load(), jobs);
    QVERIFY(!shared.onPoolThread());
    for (unsigned i = 0; i < jobs; ++i)
        QVERIFY(got[i] == (i % 2 ? wantEvery : want));

    Pool single(1);
    std::vector<int> seen(1000);
    bool finished = false;
    std::vector<std::uint32_t> gotSingle(want.size());
    bool rendered = false;
    {
        Queue queue(Priority::Normal, single);
        queue.post({ [&] {
                        finished = single.parallelFor(seen.size(), 3, 8, nullptr,
                                                      [&](std::size_t b, std::size_t e) {
                                                          for (std::size_t x = b; x < e; ++x)
                                                              ++seen[x];
                                                      });
                        rendered = residue::render(single, modulus, band, gotSingle.data(),
                                                   nullptr, 4);
                    },
                     nullptr, CancelToken(), {} });
        queue.wait();
    }
    QVERIFY(finished);
    QVERIFY(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
    QVERIFY(rendered);
    QVERIFY(gotSingle == want);
}

// Work ahead: run by a free thread, or by get() itself where none is free;
// results and exceptions reach get(); a task never started is dropped; a
// task whose job its queue drops runs in get().
void TestPool::tasks()
{
    Pool pool(1);
    Queue queue(Priority::Normal, pool);

    using Where = std::pair<std::thread::id, bool>; // the thread, and whether it is the pool's
    const auto where = [&pool] { return Where(std::this_thread::get_id(), pool.onPoolThread()); };
    pool::Task<Where> ahead(queue, where);
    queue.wait(); // the pool's free thread has run it
    const Where ranOn = ahead.get();
    QVERIFY(ranOn.first != std::this_thread::get_id());
    QVERIFY(ranOn.second);

    {
        Gate gate(pool, 1); // the pool's one thread is busy
        pool::Task<std::thread::id> inline_(queue, [] { return std::this_thread::get_id(); });
        QCOMPARE(inline_.get(), std::this_thread::get_id());

        pool::Task<int> failing(queue, []() -> int { throw std::runtime_error("no memory"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.get());

        std::atomic<bool> ran{ false };
        {
            pool::Task<int> dropped(queue, [&] {
                ran = true;
                return 1;
            });
        }
        gate.open();
        queue.wait();
        QVERIFY(!ran);
    }

    {
        Gate gate(pool, 1);
        pool::Task<Where> cancelled(queue, where);
        queue.cancelAll(); // drops its job: no thread will run it
        QCOMPARE(queue.waiting(), std::size_t(0));
        QCOMPARE(cancelled.get(), Where(std::this_thread::get_id(), false));
    }
}

QTEST_APPLESS_MAIN(TestPool)

#include "tst_pool.moc"
