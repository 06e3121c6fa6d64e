#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include <qcoro/qcorotask.h>

// One timer that can be started, restarted and stopped; single-shot unless made repeating.
class Timer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start(qint64 ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setRepeating(bool repeating) = 0;

Q_SIGNALS:
    void timeout();
};

// The factory of every timer in the program; the fake in the tests fires them on manual time.
class Timers
{
public:
    virtual ~Timers() = default;

    // A stopped, single-shot timer owned by parent (or by the caller when parent is null).
    virtual Timer *createTimer(QObject *parent = nullptr) = 0;

    // Calls fn once after ms unless the returned timer is stopped or context is destroyed.
    QPointer<Timer> singleShot(qint64 ms, QObject *context, std::function<void()> fn);

    // Completes after ms. A coroutine that must stop waiting early uses its own Timer.
    QCoro::Task<void> sleep(qint64 ms);
};

class QtTimers final : public Timers
{
public:
    Timer *createTimer(QObject *parent = nullptr) override;
};
