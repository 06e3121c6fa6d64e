#pragma once

#include "platform/ProcessTree.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

// Parent links set by the test; a process without one has no readable parent (gone). Safe to
// read from the field watch's thread while the test changes it.
class FakeProcessTree final : public ProcessTree
{
public:
    void setParent(qint64 pid, qint64 parent)
    {
        QMutexLocker lock(&m_mutex);
        m_parents.insert(pid, parent);
    }
    void remove(qint64 pid)
    {
        QMutexLocker lock(&m_mutex);
        m_parents.remove(pid);
    }
    int reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }

    std::optional<qint64> parentOf(qint64 pid) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_reads;
        const auto it = m_parents.constFind(pid);
        if (it == m_parents.constEnd())
            return std::nullopt;
        return *it;
    }

private:
    mutable QMutex m_mutex;
    QHash<qint64, qint64> m_parents;
    int m_reads = 0;
};
