/*
 * Runs a loop over an index range on a fixed set of threads, with the calling thread taking part
 * as worker 0. parallelFor publishes the job (m_job, m_n, m_chunk), resets the shared chunk
 * counter m_next and bumps m_generation; each worker in run() spins on that generation for up to
 * kSpin, then sleeps on m_wake, and on a new generation claims chunks in work() until the range is
 * used up. m_pending counts the workers of the current generation still working, and the caller
 * spins until it reaches zero, which keeps the borrowed fn alive for as long as any worker can
 * call it.
 */
#include "engine/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <immintrin.h>

namespace tellwick::engine {

namespace {
constexpr auto kSpin = std::chrono::microseconds(200);
}

// The caller is worker 0, so only threads 1 to m_threads - 1 are started.
ThreadPool::ThreadPool(int threads) : m_threads(std::max(1, threads))
{
    for (int i = 1; i < m_threads; ++i)
        m_workers.emplace_back([this, i] { run(i); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a worker between its predicate check and its wait cannot
        // miss the stop.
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
    m_job = &fn;
    m_n = n;
    // Several chunks per worker, so that a worker the system preempts delays little.
    m_chunk = std::max<std::int64_t>(1, n / (std::int64_t(m_threads) * 4));
    m_next.store(0, std::memory_order_relaxed);
    // Each worker other than the caller decrements this once, after work() finds the range
    // exhausted.
    m_pending.store(m_threads - 1, std::memory_order_relaxed);
    {
        // The lock orders the job before the new generation for workers about to sleep.
        std::lock_guard lock(m_mutex);
        m_generation.fetch_add(1, std::memory_order_release);
    }
    if (m_sleeping.load() > 0)
        m_wake.notify_all();
    work(0);
    // Yielding now and then lets a preempted worker finish sooner on a busy machine.
    for (int spins = 1; m_pending.load(std::memory_order_acquire) != 0; ++spins) {
        _mm_pause();
        if (spins % 256 == 0)
            std::this_thread::yield();
    }
    m_job = nullptr;
}

void ThreadPool::work(int worker)
{
    for (;;) {
        // fetch_add can run past m_n; a begin at or past the end stops the worker, and the end of
        // the last chunk is clipped to m_n.
        const std::int64_t begin = m_next.fetch_add(m_chunk, std::memory_order_relaxed);
        if (begin >= m_n)
            return;
        (*m_job)(begin, std::min(m_n, begin + m_chunk), worker);
    }
}

void ThreadPool::run(int worker)
{
    std::uint64_t seen = 0;
    for (;;) {
        const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
        int spins = 0;
        while (m_generation.load(std::memory_order_acquire) == seen && !m_stop.load()) {
            _mm_pause();
            if (++spins % 256 == 0)
                std::this_thread::yield();
            if (spins % 64 == 0 && std::chrono::steady_clock::now() > spinUntil) {
                std::unique_lock lock(m_mutex);
                ++m_sleeping;
                // The predicate also covers a spurious wakeup and a generation bumped before this
                // thread took the lock.
                m_wake.wait(lock, [&] { return m_stop.load() || m_generation.load() != seen; });
                --m_sleeping;
                break;
            }
        }
        if (m_stop.load())
            return;
        // Remembers the generation being served, so that the next pass of the loop waits for a
        // newer one.
        seen = m_generation.load(std::memory_order_acquire);
        work(worker);
        // Release ordering makes this worker's writes visible to the caller's acquire load of
        // m_pending.
        m_pending.fetch_sub(1, std::memory_order_acq_rel);
    }
}

} // namespace tellwick::engine
