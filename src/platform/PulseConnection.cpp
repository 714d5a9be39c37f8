/*
 * Owns a libpulse threaded main loop and the context connected through it. The constructor
 * connects and waits for READY. waitUntil re-checks a condition after each signal() until it holds
 * or a timer on the loop fires, and complete waits the same way for an operation. release() runs
 * both for a failed construction and in the destructor.
 */
#include "PulseConnection.h"

#include "PulseAudioError.h"

#include <QString>

namespace {
void wake(pa_context *, void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}
} // namespace

PulseConnection::PulseConnection(std::chrono::milliseconds timeout)
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop)
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tellwick");
    // Also catches a failed loop, since the context is only made when the loop exists.
    if (!m_context) {
        release();
        throw PulseAudioError(PulseAudioError::Kind::Connection,
                              QStringLiteral("PulseAudio のコンテキストを作成できません"));
    }
    const QString why = connect(timeout);
    if (!why.isEmpty()) {
        release();
        throw PulseAudioError(PulseAudioError::Kind::Connection,
                              QStringLiteral("PulseAudio に接続できません: %1").arg(why));
    }
}

QString PulseConnection::connect(std::chrono::milliseconds timeout)
{
    pa_context_set_state_callback(m_context, wake, m_loop);
    // NOAUTOSPAWN: a missing server is reported, not started.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return QString::fromUtf8(lastError());
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return QStringLiteral("main loop did not start");

    // The loop thread now runs, so the state is read under the lock.
    Lock lock(*this);
    bool failed = false;
    const bool ready = waitUntil(
        [&] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            failed = !PA_CONTEXT_IS_GOOD(state);
            return failed || state == PA_CONTEXT_READY;
        },
        timeout);
    if (failed)
        return QString::fromUtf8(lastError());
    // a server that accepts the socket but never answers must not hang the caller
    return ready ? QString() : QStringLiteral("timed out");
}

bool PulseConnection::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    bool timedOut = false;
    // The timer callback sets timedOut through this pair on the caller's stack; the timer is freed
    // before returning, so the pair outlives it.
    std::pair<PulseConnection *, bool *> target{this, &timedOut};
    pa_time_event *timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
            auto *t = static_cast<std::pair<PulseConnection *, bool *> *>(data);
            *t->second = true;
            t->first->signal();
        },
        &target);
    bool ok = false;
    for (;;) {
        if (done()) {
            ok = true;
            break;
        }
        // done() comes first, so a condition met at the deadline still succeeds.
        if (timedOut)
            break;
        wait();
    }
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return ok;
}

// Stops the loop thread before freeing anything it uses; each step checks its pointer, so a
// half-built object is released too.
void PulseConnection::release()
{
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

PulseConnection::~PulseConnection()
{
    release();
}

bool PulseConnection::complete(pa_operation *op)
{
    if (!op)
        return false;
    pa_operation_state_t state;
    // A cancelled operation also leaves RUNNING, and returns false.
    while ((state = pa_operation_get_state(op)) == PA_OPERATION_RUNNING)
        wait();
    pa_operation_unref(op);
    return state == PA_OPERATION_DONE;
}

const char *PulseConnection::lastError() const
{
    return pa_strerror(pa_context_errno(m_context));
}
