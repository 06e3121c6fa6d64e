#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <qcoro/qcorotask.h>

// The user-facing description of a failure. Every error type of the program (service,
// recorder, Bluetooth, encoder, removal) keeps its description as UTF-8 in what().
inline QString failureDescription(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// What one awaited step ended with: its value, or the error it failed with. C++ forbids
// co_await inside a catch, so a coroutine that reacts to a failure by awaiting something
// else, or that must check its owner before anything else, awaits attempt() and looks at
// the outcome.
template <typename T> class Outcome
{
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    explicit operator bool() const { return !m_error; }
    bool failed() const { return bool(m_error); }
    const std::exception_ptr &error() const { return m_error; }
    // The failure as the user reads it; empty when it succeeded.
    QString description() const { return m_error ? failureDescription(m_error) : QString(); }

    Value &operator*() { return *m_value; }
    const Value &operator*() const { return *m_value; }
    Value *operator->() { return &*m_value; }
    const Value *operator->() const { return &*m_value; }

    static Outcome success(Value value)
    {
        Outcome out;
        out.m_value = std::move(value);
        return out;
    }
    static Outcome failure(std::exception_ptr error)
    {
        Outcome out;
        out.m_error = std::move(error);
        return out;
    }

private:
    std::optional<Value> m_value;
    std::exception_ptr m_error;
};

// Awaits task and keeps what it ended with instead of throwing.
template <typename T> QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return Outcome<T>::success(std::monostate {});
        } else {
            co_return Outcome<T>::success(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return Outcome<T>::failure(error);
}
