#pragma once
#include <pulse/pulseaudio.h>

#include <QString>

#include <chrono>
#include <functional>

// One connection to the sound server on its own threaded main loop. Every call into libpulse
// happens with the loop locked (Lock); callbacks run on the loop's thread and wake waiters with
// signal().
class PulseConnection
{
public:
    // Connects or throws PulseAudioError(Connection); gives up after `timeout`.
    explicit PulseConnection(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    class Lock
    {
    public:
        explicit Lock(PulseConnection &c) : m_loop(c.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *loop() const { return m_loop; }
    // With the loop locked: waits for the next signal().
    void wait() { pa_threaded_mainloop_wait(m_loop); }
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }
    // With the loop locked: waits until `done` holds (true) or `timeout` has passed (false).
    bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    // With the loop locked: runs an operation to its end (false when it was cancelled, for
    // example because the server went away).
    bool complete(pa_operation *op);
    // The server's last error as text.
    const char *lastError() const;

private:
    QString connect(std::chrono::milliseconds timeout);
    void release();

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
};
