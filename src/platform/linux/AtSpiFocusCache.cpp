#include "platform/linux/AtSpiFocusCache.h"

#include <QMutexLocker>

void AtSpiFocusCache::putFirst(const AccessibleElement &element)
{
    m_reports.removeAll(element);
    m_reports.prepend(element);
    if (m_reports.size() > depth)
        m_reports.resize(depth);
}

void AtSpiFocusCache::focusChanged(const AccessibleElement &element, bool focused)
{
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    if (focused)
        putFirst(element);
    else if (!m_reports.isEmpty() && m_reports.constFirst() == element)
        m_reports.clear(); // the focus is leaving for somewhere that may say nothing
    else // the loss of an older focus may arrive after the new gain
        m_reports.removeAll(element);
}

void AtSpiFocusCache::serviceGone(const QString &service)
{
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    m_reports.removeIf([&service](const AccessibleElement &e) { return e.service == service; });
}

void AtSpiFocusCache::clear()
{
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    m_reports.clear();
}

quint64 AtSpiFocusCache::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

bool AtSpiFocusCache::seed(const AccessibleElement &element, quint64 generationAtStart)
{
    QMutexLocker lock(&m_mutex);
    if (m_generation != generationAtStart)
        return false;
    putFirst(element);
    return true;
}

std::optional<AccessibleElement> AtSpiFocusCache::current() const
{
    QMutexLocker lock(&m_mutex);
    if (m_reports.isEmpty())
        return std::nullopt;
    return m_reports.constFirst();
}

QList<AccessibleElement> AtSpiFocusCache::reports() const
{
    QMutexLocker lock(&m_mutex);
    return m_reports;
}
