#pragma once

#include "support/TaskOutcome.h"

#include <QCoreApplication>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

// Runs a task to its end on a nested event loop and keeps what it returned or threw:
// QCoro::waitFor alone does not rethrow.
template <typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;

    bool ok() const { return !error; }
    template <typename E> std::optional<E> errorAs() const { return exceptionAs<E>(error); }
};

template <> struct Outcome<void>
{
    bool done = false;
    std::exception_ptr error;

    bool ok() const { return !error; }
    template <typename E> std::optional<E> errorAs() const { return exceptionAs<E>(error); }
};

template <typename T> QCoro::Task<Outcome<T>> captureOutcome(QCoro::Task<T> task)
{
    Outcome<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out.done = true;
        } else {
            out.value = co_await std::move(task);
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

template <typename T> Outcome<T> runTask(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(captureOutcome(std::move(task)));
}

// Starts a task and keeps its outcome in *into when it ends, without waiting for it.
template <typename T> QCoro::Task<void> startTask(QCoro::Task<T> task, std::optional<Outcome<T>> *into)
{
    *into = co_await captureOutcome(std::move(task));
}

template <typename T> QCoro::Task<void> discardResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}
