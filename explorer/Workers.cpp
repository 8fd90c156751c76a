/*
 * Runs jobs on a fixed set of threads that share two queues, a stop flag and a condition variable,
 * all under one mutex. Each thread loops in work(), taking from m_first before m_queue and running
 * the job with the mutex released. A job must not let an exception out, as that would end the
 * program.
 */
#include "Workers.h"

#include <algorithm>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace explorer {

Workers::Workers(unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

Workers::~Workers()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Waiting jobs go, but one already running is finished before join() returns.
        m_first.clear();
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void Workers::runFirst(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_first.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void Workers::replaceQueue(std::vector<std::function<void()>> jobs)
{
    std::deque<std::function<void()>> old;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_queue);
        for (auto &job : jobs)
            m_queue.push_back(std::move(job));
    }
    m_wake.notify_all();
    // The jobs dropped are destroyed here, outside the lock.
}

void Workers::work()
{
#ifdef __linux__
    // A little below the user-interface thread, so that it never waits for
    // a core while the tiles compute.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 5);
#endif
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition is tested before sleeping too, so a job queued while every thread was
            // busy isn't missed.
            m_wake.wait(lock, [this] { return m_stopping || !m_first.empty() || !m_queue.empty(); });
            if (m_stopping)
                return;
            auto &from = m_first.empty() ? m_queue : m_first;
            job = std::move(from.front());
            from.pop_front();
        }
        job();
    }
}

} // namespace explorer
