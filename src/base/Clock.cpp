#include "base/Clock.h"

#include <time.h>

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::monotonicMs() const
{
    // CLOCK_BOOTTIME rather than CLOCK_MONOTONIC: waits such as the purchase watch are
    // measured in real elapsed time, including a suspended laptop.
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
