#include "engine/ThreadPool.h"

#include <algorithm>

namespace tellwick::engine {

ThreadPool::ThreadPool(int threads) : m_threads(std::max(1, threads))
{
    for (int i = 1; i < m_threads; ++i)
        m_workers.emplace_back([this, i] { run(i); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto &t : m_workers)
        t.join();
}

void ThreadPool::parallelFor(std::int64_t n,
                             const std::function<void(std::int64_t, std::int64_t, int)> &fn)
{
    if (n <= 0)
        return;
    if (m_threads == 1 || n == 1) {
        fn(0, n, 0);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_job = &fn;
        m_n = n;
        m_pending = m_threads - 1;
        ++m_generation;
    }
    m_wake.notify_all();
    const std::int64_t chunk = (n + m_threads - 1) / m_threads;
    fn(0, std::min(n, chunk), 0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_job = nullptr;
}

void ThreadPool::run(int worker)
{
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(std::int64_t, std::int64_t, int)> *job;
        std::int64_t n;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            job = m_job;
            n = m_n;
        }
        const std::int64_t chunk = (n + m_threads - 1) / m_threads;
        const std::int64_t begin = std::min(n, chunk * worker), end = std::min(n, begin + chunk);
        if (begin < end)
            (*job)(begin, end, worker);
        {
            std::lock_guard lock(m_mutex);
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }
}

} // namespace tellwick::engine
