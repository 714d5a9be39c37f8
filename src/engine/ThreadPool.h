#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tellwick::engine {

// Fixed worker threads for the engine's parallel loops; the engine's only threading layer
// (OpenBLAS runs single-threaded inside the workers). Workers spin briefly between loops, as
// a decoder step runs dozens of short loops, then sleep.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int size() const { return m_threads; }

    // Runs fn(begin, end, worker) over [0, n) in contiguous chunks that idle workers take in
    // turn (a worker may get several), and returns when all are done. worker is in
    // [0, size()). Not reentrant.
    void parallelFor(std::int64_t n, const std::function<void(std::int64_t, std::int64_t, int)> &fn);

private:
    void run(int worker);
    void work(int worker);

    int m_threads;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const std::function<void(std::int64_t, std::int64_t, int)> *m_job = nullptr;
    std::int64_t m_n = 0;
    std::int64_t m_chunk = 1;
    std::atomic<std::int64_t> m_next{0};
    std::atomic<std::uint64_t> m_generation{0};
    std::atomic<int> m_pending{0};
    std::atomic<int> m_sleeping{0};
    std::atomic<bool> m_stop{false};
};

} // namespace tellwick::engine
