/*
 * Blocks the calling test on a QCoro task by spinning a local QEventLoop until a wrapper coroutine
 * has finished awaiting the task. The wrapper catches any exception into an exception_ptr, stores
 * the value for non-void tasks, then sets done and quits the loop. result() then rethrows the
 * exception or returns the value.
 */
#pragma once
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a coroutine to its end in a nested event loop and hands back its result or rethrows its
// exception. (QCoro::waitFor of QCoro 0.8 never returns when the coroutine throws.)
class TestAwait
{
public:
    template <typename T>
    static T result(QCoro::Task<T> &&task)
    {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            auto driver = drive(task, loop, done, error);
            // A task that finished synchronously has already set done and called quit() before the
            // loop ran. quit() on a loop that is not running does nothing, so exec() is skipped
            // here.
            if (!done)
                loop.exec();
            if (error)
                std::rethrow_exception(error);
        } else {
            std::optional<T> value;
            auto driver = driveValue(task, loop, done, error, value);
            if (!done)
                loop.exec();
            if (error)
                std::rethrow_exception(error);
            // value is set whenever no exception was caught.
            return std::move(*value);
        }
    }

private:
    static QCoro::Task<void> drive(QCoro::Task<void> &task, QEventLoop &loop, bool &done,
                                   std::exception_ptr &error)
    {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }

    template <typename T>
    static QCoro::Task<void> driveValue(QCoro::Task<T> &task, QEventLoop &loop, bool &done,
                                        std::exception_ptr &error, std::optional<T> &value)
    {
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }
};
