#include "pool/Pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pool {

namespace {

// Set by work() on each worker thread; holding the pool's address rather than a bool keeps threads
// of different pools apart.
thread_local const Pool *currentPool = nullptr;

// Tells a job's owner that its work failed with `what`. Where even that
// needs memory there is none of, the message goes to standard error.
void reportFailure(Job &job, const char *what)
{
    try {
        if (job.failed)
            job.failed(what);
        else
            std::fprintf(stderr, "A background job failed: %s\n", what);
    } catch (...) {
        std::fprintf(stderr, "A background job failed: %s\n", what);
    }
}

// Runs a job's work; an exception that leaves it goes to its failed callback.
void runGuarded(Job &job)
{
    try {
        if (job.work)
            job.work();
    } catch (const std::exception &e) {
        reportFailure(job, e.what());
    } catch (...) {
        reportFailure(job, "unknown error");
    }
}

// Tells a dropped job's owner; an exception that leaves the callback goes to
// standard error.
void reportDropped(Job &job)
{
    try {
        if (job.dropped)
            job.dropped();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "A dropped job's callback failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "A dropped job's callback failed: unknown error\n");
    }
}

} // namespace

// A job that a thread runs now.
struct Pool::Running
{
    const Queue *queue = nullptr;
    std::optional<CancelToken> token; // a copy of the job's: copying allocates nothing
    std::thread::id thread;
};

// The shared state of one parallelFor call. `active` and `done` belong to the
// pool's mutex.
struct Pool::Helper
{
    // Points at the caller's function, so no helper may touch it once parallelFor() has returned.
    const std::function<void(std::size_t, std::size_t)> *body = nullptr;
    std::size_t count = 0;
    std::size_t grain = 1;
    const std::atomic<bool> *cancel = nullptr;
    // Start of the next unclaimed piece; whoever adds `grain` to it owns the piece at the old
    // value.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    // Counts pool threads inside loop(), not the calling thread.
    unsigned active = 0;
    std::condition_variable done;

    // Claims pieces until none is left or something stops the loop. With count 10 and grain 4 the
    // claims give 0, 4 and 8, so the pieces are [0,4), [4,8) and [8,10); the next claim gives 12
    // and ends the loop.
    void loop()
    {
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return;
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                stop = true;
                return;
            }
            const std::size_t b = next.fetch_add(grain);
            if (b >= count)
                return;
            try {
                (*body)(b, std::min(count, b + grain));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorMutex);
                // The first exception is kept for the caller; later ones from pieces already under
                // way are discarded.
                if (!error)
                    error = std::current_exception();
                stop = true;
                return;
            }
        }
    }
};

Pool::Pool(unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    try {
        // A thread's entry in m_running then never needs memory.
        m_running.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (...) {
        // Fewer threads than asked for; none at all only leaves callers of
        // parallelFor working alone and queues waiting.
    }
}

Pool::~Pool()
{
    std::vector<Dropped> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        for (Queue *queue : m_queues) {
            for (Job &job : queue->m_jobs)
                job.token.cancel();
            queue->takeWaiting(dropped);
        }
        for (Running *running : m_running)
            running->token->cancel();
    }
    m_wake.notify_all();
    drop(dropped);
    for (std::thread &thread : m_threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // the program ends from one of the jobs
        else
            thread.join();
    }
}

Pool &Pool::instance()
{
    static Pool pool;
    return pool;
}

bool Pool::onPoolThread() const
{
    return currentPool == this;
}

bool Pool::takeJob(std::optional<Job> &job, Queue *&from, std::vector<Dropped> &dropped)
{
    std::size_t begin = 0;
    for (int level = 0; level < 3; ++level) {
        std::size_t end = begin;
        while (end < m_queues.size() && int(m_queues[end]->m_priority) == level)
            ++end;
        const std::size_t size = end - begin;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t at = begin + (m_turn[level] + i) % size;
            Queue *queue = m_queues[at];
            while (!queue->m_jobs.empty()) {
                Job &next = queue->m_jobs.front();
                if (next.token.cancelled()) {
                    // Room first: where `dropped` cannot grow, the job stays
                    // where it is.
                    if (dropped.size() == dropped.capacity())
                        dropped.reserve(std::max<std::size_t>(8, 2 * dropped.capacity()));
                    dropped.push_back({ queue, std::move(next) });
                    queue->m_jobs.pop_front();
                    ++queue->m_dropping;
                    continue;
                }
                job.emplace(std::move(next));
                queue->m_jobs.pop_front();
                from = queue;
                m_turn[level] = (at - begin + 1) % size;
                return true;
            }
        }
        begin = end;
    }
    return false;
}

void Pool::drop(std::vector<Dropped> &jobs)
{
    if (jobs.empty())
        return;
    for (Dropped &dropped : jobs) {
        reportDropped(dropped.job);
        // Its captures go here, before its queue stops counting it.
        const Job gone = std::move(dropped.job);
    }
    {
        // Lowered only after all callbacks have returned and the jobs are destroyed; from then on
        // a waiting ~Queue() may finish.
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const Dropped &dropped : jobs)
            --dropped.queue->m_dropping;
    }
    // The queues may be gone from here on.
    jobs.clear();
    m_idle.notify_all();
}

void Pool::work()
{
    currentPool = this;
#ifdef __linux__
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 5);
#endif
    // Nothing here allocates but `dropped`, which keeps what it has grown
    // to, so a thread goes on where memory has run out. Where `dropped`
    // cannot grow, the thread leaves the cancelled jobs in their queues and
    // tries again a moment later.
    std::vector<Dropped> dropped;
    for (;;) {
        std::shared_ptr<Helper> helper;
        std::optional<Job> job;
        Running running;
        try {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                if (m_stopping)
                    return;
                if (!m_helpers.empty()) {
                    helper = std::move(m_helpers.front());
                    m_helpers.pop_front();
                    ++helper->active;
                    break;
                }
                Queue *from = nullptr;
                if (takeJob(job, from, dropped)) {
                    running.queue = from;
                    running.token = job->token;
                    running.thread = std::this_thread::get_id();
                    m_running.push_back(&running); // room reserved
                    break;
                }
                if (!dropped.empty()) {
                    // Told and destroyed outside the lock: a job's callback
                    // and captures may use the pool.
                    lock.unlock();
                    drop(dropped);
                    lock.lock();
                    continue;
                }
                m_wake.wait(lock);
            }
        } catch (const std::bad_alloc &) {
            drop(dropped);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        drop(dropped);
        if (helper) {
            helper->loop();
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (--helper->active == 0)
                helper->done.notify_all();
            continue;
        }
        runGuarded(*job);
        job.reset(); // its captures go before the queue hears that it returned
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_running.erase(std::find(m_running.begin(), m_running.end(), &running));
        }
        m_idle.notify_all();
    }
}

bool Pool::parallelFor(std::size_t count, std::size_t grain, unsigned threads,
                       const std::atomic<bool> *cancel,
                       const std::function<void(std::size_t, std::size_t)> &body)
{
    if (grain == 0)
        grain = 1;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t pieces = (count + grain - 1) / grain;
    const std::size_t helpers = std::min<std::size_t>(
        { std::size_t(threads) - 1, pieces > 0 ? pieces - 1 : 0, m_threads.size() });

    auto state = std::make_shared<Helper>();
    state->body = &body;
    state->count = count;
    state->grain = grain;
    state->cancel = cancel;
    std::size_t asked = 0;
    if (helpers > 0) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            try {
                for (; asked < helpers; ++asked)
                    m_helpers.push_back(state);
            } catch (...) {
                // Fewer helpers: this thread does the rest.
            }
        }
        if (asked == 1)
            m_wake.notify_one();
        else if (asked > 1)
            m_wake.notify_all();
    }
    state->loop();
    if (asked > 0) {
        // Helpers no thread has taken are withdrawn; the others are waited for.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_helpers.erase(std::remove(m_helpers.begin(), m_helpers.end(), state), m_helpers.end());
        state->done.wait(lock, [&] { return state->active == 0; });
    }
    // The error leaves the shared state, so that the exception is destroyed
    // where it is caught, not by a helper that lets the state go later.
    if (std::exception_ptr error = std::exchange(state->error, nullptr))
        std::rethrow_exception(error);
    return !state->stop && !(cancel && cancel->load());
}

Queue::Queue(Priority priority, Pool &pool)
    : m_pool(pool), m_priority(priority)
{
    const std::lock_guard<std::mutex> lock(m_pool.m_mutex);
    auto &queues = m_pool.m_queues;
    // The first queue of a lower priority marks the place, so a new Normal queue goes after the
    // existing Normal ones and before the Low ones.
    auto at = std::find_if(queues.begin(), queues.end(),
                           [&](const Queue *q) { return int(q->m_priority) > int(priority); });
    queues.insert(at, this);
}

Queue::~Queue()
{
    cancelAll();
    wait();
    std::vector<Pool::Dropped> rest; // posted meanwhile by a job on this thread
    {
        const std::lock_guard<std::mutex> lock(m_pool.m_mutex);
        auto &queues = m_pool.m_queues;
        // Once out of the list, no worker can reach this queue through takeJob().
        queues.erase(std::find(queues.begin(), queues.end(), this));
        takeWaiting(rest);
    }
    m_pool.drop(rest);
}

void Queue::takeWaiting(std::vector<Pool::Dropped> &into)
{
    // Room is made first, so a failed allocation leaves the queue and its count unchanged.
    into.reserve(into.size() + m_jobs.size());
    for (Job &job : m_jobs)
        into.push_back({ this, std::move(job) });
    m_dropping += m_jobs.size();
    m_jobs.clear();
}

void Queue::post(Job job)
{
    std::vector<Pool::Dropped> late;
    {
        const std::lock_guard<std::mutex> lock(m_pool.m_mutex);
        if (m_pool.m_stopping) {
            // No thread will take it.
            late.push_back({ this, std::move(job) });
            // Matches the decrement in drop(), which expects every job it gets to be counted.
            ++m_dropping;
        } else {
            m_jobs.push_back(std::move(job));
        }
    }
    if (late.empty())
        m_pool.m_wake.notify_one();
    else
        m_pool.drop(late);
}

void Queue::replace(std::vector<Job> jobs)
{
    // Whatever may throw happens before the queue changes.
    std::deque<Job> fresh(std::make_move_iterator(jobs.begin()),
                          std::make_move_iterator(jobs.end()));
    std::vector<Pool::Dropped> old;
    {
        const std::lock_guard<std::mutex> lock(m_pool.m_mutex);
        // Enough for both calls of takeWaiting(): 3 old jobs and 2 new ones reserve 5, so neither
        // has to allocate after the queue has changed.
        old.reserve(m_jobs.size() + fresh.size());
        takeWaiting(old);
        m_jobs.swap(fresh);
        if (m_pool.m_stopping)
            takeWaiting(old); // no thread will take them
    }
    m_pool.m_wake.notify_all();
    m_pool.drop(old);
}

void Queue::cancelAll()
{
    std::vector<Pool::Dropped> old;
    {
        const std::lock_guard<std::mutex> lock(m_pool.m_mutex);
        for (Job &job : m_jobs)
            job.token.cancel();
        takeWaiting(old);
        for (Pool::Running *running : m_pool.m_running)
            if (running->queue == this)
                running->token->cancel();
    }
    m_pool.drop(old);
}

void Queue::wait()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_pool.m_mutex);
    // Waiting jobs do not hold the wait once the pool stops, since no thread would take them. Jobs
    // on the calling thread are passed over, or a job waiting for its own queue would wait for
    // itself.
    m_pool.m_idle.wait(lock, [&] {
        if (m_dropping > 0 || (!m_jobs.empty() && !m_pool.m_stopping))
            return false;
        for (const Pool::Running *running : m_pool.m_running)
            if (running->queue == this && running->thread != self)
                return false;
        return true;
    });
}

std::size_t Queue::waiting() const
{
    const std::lock_guard<std::mutex> lock(m_pool.m_mutex);
    return m_jobs.size();
}

} // namespace pool
