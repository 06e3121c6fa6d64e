#pragma once

#include "support/FakeTime.h"

#include <QCoreApplication>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>

// The error held in e as a typed error, or nothing when it holds another type or none.
template <typename E> std::optional<E> exceptionAs(const std::exception_ptr &e)
{
    if (!e)
        return std::nullopt;
    try {
        std::rethrow_exception(e);
    } catch (const E &typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

// What a coroutine under test ended with, kept so a test can assert on it after driving
// manual time (QCoro::waitFor neither rethrows nor runs on fake time).
template <typename T> struct TaskOutcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool done = false;
    int order = 0; // when it finished, among the outcomes of one test
    std::optional<Value> value;
    std::exception_ptr error;

    bool ok() const { return done && !error; }

    // The failure as a typed error, or nothing when the task did not fail with that type.
    template <typename E> std::optional<E> errorAs() const { return exceptionAs<E>(error); }
};

namespace TaskOutcomeDetail {
inline int &finishCounter()
{
    static int counter = 0;
    return counter;
}

template <typename T> QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = std::monostate {};
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->order = ++finishCounter();
    out->done = true;
}
} // namespace TaskOutcomeDetail

// Starts watching a task; the task runs on its own (QCoro tasks start at once).
template <typename T> std::shared_ptr<TaskOutcome<T>> watch(QCoro::Task<T> task)
{
    auto out = std::make_shared<TaskOutcome<T>>();
    TaskOutcomeDetail::collect(std::move(task), out);
    return out;
}

// Advances manual time timer by timer until done() holds or limitMs have passed.
inline void advanceUntil(FakeTimers &timers, const std::function<bool()> &done, qint64 limitMs)
{
    const qint64 end = timers.clock().monotonicMs() + limitMs;
    timers.runDue();
    while (!done()) {
        const qint64 next = timers.nextDueInMs();
        if (next < 0 || timers.clock().monotonicMs() + next > end)
            break;
        timers.advance(next);
    }
}

// Runs a task to its end on a nested event loop (real time) and returns its outcome.
template <typename T> TaskOutcome<T> runTask(QCoro::Task<T> &&task)
{
    auto out = std::make_shared<TaskOutcome<T>>();
    QCoro::waitFor(TaskOutcomeDetail::collect(std::move(task), out));
    return *out;
}

// A task's result thrown away, for tables of calls with different result types.
template <typename T> QCoro::Task<void> discardResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}
