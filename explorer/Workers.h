#ifndef WORKERS_H
#define WORKERS_H

// Threads for the explorer's tiles, one a core, with a queue that the view
// replaces as a whole whenever it moves: tiles no longer in view never wait
// in line behind the ones that are.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace explorer {

class Workers
{
public:
    explicit Workers(unsigned threads = 0); // 0: one a core
    ~Workers();                             // drops what waits, joins the threads
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Runs before any queued job.
    void runFirst(std::function<void()> job);
    // Replaces the queued jobs (not the ones running), first to last.
    void replaceQueue(std::vector<std::function<void()>> jobs);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_first;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace explorer

#endif
