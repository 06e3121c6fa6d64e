#include "dictation/learning/FieldWatchQueue.h"

#include "base/Clock.h"

#include <QTimer>

qint64 ClockWatchTicks::nowMs() const
{
    return m_clock.monotonicMs();
}

void ClockWatchTicks::callAt(qint64 dueMs, QObject *context, std::function<void()> fn)
{
    // Precise: the watch's ticks are meant to come every half second, not whenever the
    // system would like to coalesce them.
    const qint64 delay = qMax<qint64>(0, dueMs - nowMs());
    QTimer::singleShot(std::chrono::milliseconds(delay), Qt::PreciseTimer, context, std::move(fn));
}

FieldWatchQueue::FieldWatchQueue(WatchTicks &ticks)
    : m_ticks(ticks)
{
    m_thread.setObjectName(QString::fromLatin1(threadName));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

FieldWatchQueue::~FieldWatchQueue()
{
    m_thread.quit();
    m_thread.wait();
    // The thread has ended, so nothing of the context runs any more; deleting it drops the
    // work still posted to it.
    delete m_context;
}

void FieldWatchQueue::async(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void FieldWatchQueue::at(qint64 dueMs, std::function<void()> work)
{
    Q_ASSERT(isQueueThread());
    m_ticks.callAt(dueMs, m_context, std::move(work));
}

void FieldWatchQueue::sync(const std::function<void()> &work)
{
    Q_ASSERT(!isQueueThread());
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

bool FieldWatchQueue::isQueueThread() const
{
    return QThread::currentThread() == &m_thread;
}
