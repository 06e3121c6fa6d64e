#pragma once

#include "dictation/learning/FieldWatchQueue.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

// The field-watch thread's time, moved by the test. The watch keeps running on its own
// thread: advance() hands every call that falls due to that thread in deadline order and waits
// for each, with the clock set to the call's own deadline while it runs, so what a call
// schedules within the advanced time runs too.
class ManualWatchTicks final : public WatchTicks
{
public:
    qint64 nowMs() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_now;
    }

    void callAt(qint64 dueMs, QObject *context, std::function<void()> fn) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({ dueMs, m_sequence++, context, std::move(fn) });
    }

    // Lets the queue finish what was posted to it, then moves time by ms. Never from the queue.
    void advance(FieldWatchQueue &queue, qint64 ms)
    {
        queue.flush();
        const qint64 target = nowMs() + ms;
        for (;;) {
            Call call;
            {
                QMutexLocker lock(&m_mutex);
                qsizetype next = -1;
                for (qsizetype i = 0; i < m_calls.size(); ++i) {
                    const Call &c = m_calls[i];
                    if (c.dueMs > target)
                        continue;
                    if (next < 0 || c.dueMs < m_calls[next].dueMs
                        || (c.dueMs == m_calls[next].dueMs && c.sequence < m_calls[next].sequence))
                        next = i;
                }
                if (next < 0) {
                    m_now = target;
                    return;
                }
                call = m_calls.takeAt(next);
                m_now = qMax(m_now, call.dueMs);
            }
            if (call.context)
                QMetaObject::invokeMethod(call.context, call.fn, Qt::BlockingQueuedConnection);
        }
    }

    int pendingCalls() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_calls.size());
    }

private:
    struct Call
    {
        qint64 dueMs = 0;
        quint64 sequence = 0;
        QPointer<QObject> context;
        std::function<void()> fn;
    };

    mutable QMutex m_mutex;
    qint64 m_now = 5'000'000;
    quint64 m_sequence = 0;
    QList<Call> m_calls;
};
