#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// A result that arrives later, awaited by coroutines: resolved or failed once, by whoever
// gets there first; later attempts do nothing. Awaiting coroutines resume inside the call
// that resolves it, so callers finish changing their own state before they resolve.
template <typename T> class Completion
{
public:
    bool isDone() const { return m_done; }

    void resolve(T value)
    {
        if (m_done)
            return;
        m_value = std::move(value);
        finish();
    }

    void fail(std::exception_ptr error)
    {
        if (m_done)
            return;
        m_error = std::move(error);
        finish();
    }

    struct Awaiter
    {
        std::shared_ptr<Completion> completion;

        bool await_ready() const noexcept { return completion->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { completion->m_waiting.push_back(handle); }
        T await_resume() const
        {
            if (completion->m_error)
                std::rethrow_exception(completion->m_error);
            return *completion->m_value;
        }
    };

    static Awaiter wait(std::shared_ptr<Completion> completion) { return Awaiter { std::move(completion) }; }

private:
    void finish()
    {
        m_done = true;
        const auto waiting = std::exchange(m_waiting, {});
        for (auto handle : waiting)
            handle.resume();
    }

    bool m_done = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiting;
};
