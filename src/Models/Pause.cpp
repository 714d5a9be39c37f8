/*
 * Suspends a coroutine on a single-shot timer, and the owner's destruction can cut the wait short.
 */
#include "Pause.h"

Pause::Pause(QObject *owner, std::chrono::milliseconds duration) : m_state(std::make_shared<State>())
{
    m_state->owner = owner;
    m_state->duration = duration;
    m_state->timer.setSingleShot(true);
}

void Pause::await_suspend(std::coroutine_handle<> waiting)
{
    // whichever comes first resumes the coroutine, once
    State *state = m_state.get();
    // Disconnecting and stopping before resuming keep the other trigger from resuming the same
    // coroutine a second time.
    const auto resume = [state, waiting] {
        QObject::disconnect(state->ownerGone);
        state->timer.stop();
        waiting.resume();
    };
    QObject::connect(&state->timer, &QTimer::timeout, &state->timer, resume);
    state->ownerGone = QObject::connect(state->owner, &QObject::destroyed, &state->timer, resume);
    state->timer.start(state->duration);
}
