#ifndef POOL_POOL_H
#define POOL_POOL_H

// Background work: one pool of threads for the whole program.
//
// Threading model
// ---------------
// - All background work runs on one pool of standard threads, one a core,
//   started on first use (Pool::instance()) and joined when the program ends.
//   The residue core owns it and knows nothing of Qt; the renderer, the
//   explorer's tiles and the exports all run on it. Its threads run a little
//   below the thread that starts the program (nice 5 on Linux), so that the
//   user interface never waits for a core while they compute.
// - A piece of work is a Job: a function, a CancelToken and a callback for
//   failure. Jobs wait in Queues; each client owns its queues (the explorer's
//   tiles one, its exports another, ...). A free thread takes the oldest job
//   of the first queue of the highest priority that has one; queues of one
//   priority take turns. A queue can be replaced as a whole (a view that
//   moved asks for other tiles): the jobs not yet started are dropped, the
//   running ones go on until they look at their tokens.
// - Cancelling: a job whose token is cancelled before it starts is dropped
//   without running; a running job looks at its token itself (render() takes
//   token.flag()) and returns soon. Queue::cancelAll() cancels every job of a
//   queue, waiting or running.
// - Dropping: whatever drops a job (its token, its queue replaced, cancelled
//   or destroyed, the pool stopping), its `dropped` callback is called
//   instead of its work, exactly once, so that an owner waiting for the job
//   hears of its end. Until that callback has returned and the job with its
//   captures is destroyed, the job counts as its queue's: Queue::wait() and
//   the queue's destructor wait for it as for a running job.
// - Failure: an exception that leaves a job (std::bad_alloc, say) is caught
//   at the job's boundary and given, as its message, to the job's `failed`
//   callback on the pool's thread; it never ends the program, and the thread
//   goes on with the next job.
// - Results: a job delivers its result itself, from the pool's thread. A Qt
//   client posts it to its own thread (QMetaObject::invokeMethod with
//   Qt::QueuedConnection); the queue's destructor cancels the queue's jobs
//   and waits for the running ones to return, so a client that destroys its
//   queues first is never reached by a job afterwards.
// - Parallel pieces: Pool::parallelFor() (which render() uses) lets the
//   calling thread work through the pieces itself and asks free pool threads
//   to help, ahead of every queue. It never waits for a piece that no thread
//   has started, so it may be called from a job (a render inside a tile or an
//   export) without any risk of deadlock, even on a pool of one thread; an
//   exception in any piece reaches the caller, after every helper has
//   stopped.
// - Work ahead: a Task runs a function on the pool while its owner does
//   something else (a file writer makes the next strip of a picture while it
//   compresses this one). Its get() waits for the result, and runs the
//   function itself when no thread has started it yet, so that a Task made
//   by a job never waits for a free thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pool {

// A flag shared by the copies of a token: the job's owner cancels, the job
// looks.
class CancelToken
{
public:
    CancelToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { m_flag->store(true); }
    bool cancelled() const { return m_flag->load(std::memory_order_relaxed); }
    // For render() and the other functions that take a flag.
    const std::atomic<bool> *flag() const { return m_flag.get(); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

struct Job
{
    std::function<void()> work;
    // Called on the pool's thread with the message of an exception that left
    // work ("unknown error" for one that is not a std::exception). Without
    // it, the message goes to standard error.
    std::function<void(const std::string &)> failed;
    CancelToken token;
    // Called instead of work when the job is dropped before it starts (its
    // token cancelled, its queue replaced, cancelled or destroyed, the pool
    // stopping), on the thread that drops it and never with the pool's lock
    // held, so that an owner waiting for the job always hears of its end.
    std::function<void()> dropped;
};

enum class Priority
{
    High,   // short work someone waits for: a modulus's tables, a picture to save
    Normal,
    Low     // work that may be replaced: tiles of a view
};

class Queue;

class Pool
{
public:
    // threads == 0: one a core.
    explicit Pool(unsigned threads = 0);
    // Cancels every job, drops the waiting ones, joins the threads.
    ~Pool();
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    // The program's pool.
    static Pool &instance();

    unsigned threadCount() const { return unsigned(m_threads.size()); }
    // True on one of this pool's threads.
    bool onPoolThread() const;

    // Runs body(begin, end) over [0, count) in pieces of `grain`, on at most
    // `threads` threads (0: one a core): this one, which always takes part,
    // and free threads of the pool. Returns false, with pieces left undone,
    // when *cancel became true; rethrows the first exception of any piece.
    bool parallelFor(std::size_t count, std::size_t grain, unsigned threads,
                     const std::atomic<bool> *cancel,
                     const std::function<void(std::size_t, std::size_t)> &body);

private:
    friend class Queue;
    struct Running;
    struct Helper;

    // A job taken out of its queue to be dropped; counted in the queue's
    // m_dropping until drop() has told its owner and destroyed it.
    struct Dropped
    {
        Queue *queue;
        Job job;
    };

    void work();
    // With the mutex held: the next job to run, with the queue it came from;
    // cancelled jobs met on the way are moved to `dropped`.
    bool takeJob(std::optional<Job> &job, Queue *&from, std::vector<Dropped> &dropped);
    // Without the mutex: calls the jobs' `dropped` callbacks, destroys the
    // jobs, and then lets their queues' waiters go.
    void drop(std::vector<Dropped> &jobs);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;   // a queue's running job returned
    std::vector<Queue *> m_queues;    // by priority, then oldest first
    std::size_t m_turn[3] = {};       // the next queue of each priority to look at
    std::deque<std::shared_ptr<Helper>> m_helpers;
    std::vector<Running *> m_running; // jobs that threads run now
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// A client's line of jobs in a pool.
class Queue
{
public:
    explicit Queue(Priority priority = Priority::Normal, Pool &pool = Pool::instance());
    // cancelAll(), then waits for the running jobs to return (not for one
    // that runs on the calling thread) and for the dropped ones to be
    // destroyed.
    ~Queue();
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    void post(Job job);
    // Drops every job that has not started and queues these, first to last.
    void replace(std::vector<Job> jobs);
    // Cancels the tokens of every job of the queue, waiting or running, and
    // drops the waiting ones.
    void cancelAll();
    // Waits until none of the queue's jobs waits or runs (not counting one
    // that runs on the calling thread) and every dropped one has been told
    // and destroyed (so a `dropped` callback must not wait for its queue).
    void wait();
    std::size_t waiting() const;

private:
    friend class Pool;
    // With the pool's mutex held: moves the waiting jobs to `into`, counted
    // as being dropped.
    void takeWaiting(std::vector<Pool::Dropped> &into);

    Pool &m_pool;
    Priority m_priority;
    std::deque<Job> m_jobs;      // guarded by the pool's mutex
    std::size_t m_dropping = 0;  // guarded too: jobs taken out, not yet destroyed
};

// A function run ahead on the pool (see "Work ahead" above). The result is
// the function's, or its exception, from get(). Destroying a Task waits for a
// function that has started and drops one that has not. A Task whose job the
// queue drops (cancelAll(), say) still gives its result: get() runs it.
template <typename T>
class Task
{
public:
    Task() = default;
    Task(Queue &queue, std::function<T()> function)
        : m_state(std::make_shared<State>())
    {
        m_state->function = std::move(function);
        queue.post({ [state = m_state] { state->run(); }, {}, {}, {} });
    }
    Task(Task &&) = default;
    Task &operator=(Task &&other)
    {
        settle();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Task() { settle(); }

    bool valid() const { return m_state != nullptr; }

    // The function's result: run here if no thread took it, else waited for.
    T get()
    {
        std::shared_ptr<State> state = std::move(m_state);
        state->run();
        std::unique_lock<std::mutex> lock(state->mutex);
        state->done.wait(lock, [&] { return state->finished; });
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->result);
    }

private:
    struct State
    {
        std::function<T()> function;
        std::atomic<bool> started{ false };
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<T> result;
        std::exception_ptr error;

        // Runs the function unless another thread has.
        void run()
        {
            if (started.exchange(true))
                return;
            std::optional<T> value;
            std::exception_ptr caught;
            try {
                value.emplace(function());
            } catch (...) {
                caught = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            result = std::move(value);
            error = caught;
            finished = true;
            done.notify_all();
        }
    };

    // Nothing may be left running on what the owner is about to free.
    void settle()
    {
        if (!m_state)
            return;
        if (m_state->started.exchange(true)) {
            std::unique_lock<std::mutex> lock(m_state->mutex);
            m_state->done.wait(lock, [&] { return m_state->finished; });
        }
        m_state.reset();
    }

    std::shared_ptr<State> m_state;
};

} // namespace pool

#endif
