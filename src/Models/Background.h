#pragma once
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs blocking work on a thread pool and awaits it from a coroutine on the main thread. Any
// exception the work throws is rethrown to the awaiting coroutine as it was (QtConcurrent alone
// would wrap it in QUnhandledException), and move-only results are handed over.
//
// g++ 12 destroys a temporary of a co_await expression twice (a closure, a QString argument, a
// QNetworkRequest...): name such values before the co_await, as in
//     auto work = [..] { .. };
//     auto task = Background::run(&pool, std::move(work));
//     auto result = co_await task;
class Background
{
public:
    template <typename F>
    static QCoro::Task<std::invoke_result_t<F>> run(QThreadPool *pool, F work)
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            auto error = std::make_shared<std::exception_ptr>();
            auto job = [work = std::move(work), error]() mutable {
                try {
                    work();
                } catch (...) {
                    *error = std::current_exception();
                }
            };
            const QFuture<void> done = QtConcurrent::run(pool, std::move(job));
            co_await done;
            if (*error)
                std::rethrow_exception(*error);
        } else {
            struct Outcome
            {
                std::optional<R> value;
                std::exception_ptr error;
            };
            auto outcome = std::make_shared<Outcome>();
            auto job = [work = std::move(work), outcome]() mutable {
                try {
                    outcome->value.emplace(work());
                } catch (...) {
                    outcome->error = std::current_exception();
                }
            };
            const QFuture<void> done = QtConcurrent::run(pool, std::move(job));
            co_await done;
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            co_return std::move(*outcome->value);
        }
    }
};
