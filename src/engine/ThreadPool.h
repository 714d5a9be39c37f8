#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tellwick::engine {

// Fixed worker threads for the engine's own parallel loops. Parallel loops never overlap BLAS
// calls, so the engine's threads and OpenBLAS's threads do not compete for cores.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int size() const { return m_threads; }

    // Runs fn(begin, end, worker) over [0, n) split into contiguous chunks, one per worker, and
    // returns when all are done. worker is in [0, size()).
    void parallelFor(std::int64_t n, const std::function<void(std::int64_t, std::int64_t, int)> &fn);

private:
    void run(int worker);

    int m_threads;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(std::int64_t, std::int64_t, int)> *m_job = nullptr;
    std::int64_t m_n = 0;
    std::uint64_t m_generation = 0;
    int m_pending = 0;
    bool m_stop = false;
};

} // namespace tellwick::engine
