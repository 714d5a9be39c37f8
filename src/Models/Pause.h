#pragma once
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

// A timed pause of a coroutine on behalf of an object:
//     Pause pause(this, 500ms); // named: g++ 12 may destroy a co_await temporary twice
//     if (!co_await pause)
//         co_return;
// resumes after the time, or at once when the owner is destroyed, and yields whether the owner
// is still there. A coroutine of an object that goes away (the application quits, a window is
// closed) so ends instead of staying suspended on a timer of its own for good. When it yields
// false, the coroutine touches nothing of the owner and returns.
class Pause
{
public:
    Pause(QObject *owner, std::chrono::milliseconds duration);

    bool await_ready() const noexcept { return !m_state->owner; }
    void await_suspend(std::coroutine_handle<> waiting);
    bool await_resume() const noexcept { return !m_state->owner.isNull(); }

private:
    // shared by the copies the compiler may make of the awaiter
    struct State
    {
        QPointer<QObject> owner;
        std::chrono::milliseconds duration;
        QTimer timer;
        QMetaObject::Connection ownerGone;
    };
    std::shared_ptr<State> m_state;
};
