#pragma once

#include <QDateTime>
#include <QtGlobal>

// Wall time and a monotonic clock. Everything that measures or schedules time takes a
// Clock so tests can run minutes of behaviour in microseconds.
class Clock
{
public:
    virtual ~Clock() = default;

    // Current wall-clock time in UTC.
    virtual QDateTime now() const = 0;

    // Milliseconds on a monotonic clock that keeps counting while the machine sleeps.
    virtual qint64 monotonicMs() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
};
