#include "platform/linux/AtSpiFocusCache.h"

#include <QMutexLocker>

void AtSpiFocusCache::focusChanged(const AccessibleElement &element, bool focused)
{
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    if (focused)
        m_focused = element;
    else if (m_focused == element) // the loss of an older focus may arrive after the new gain
        m_focused.reset();
}

void AtSpiFocusCache::serviceGone(const QString &service)
{
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    if (m_focused && m_focused->service == service)
        m_focused.reset();
}

void AtSpiFocusCache::clear()
{
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    m_focused.reset();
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
    m_focused = element;
    return true;
}

std::optional<AccessibleElement> AtSpiFocusCache::current() const
{
    QMutexLocker lock(&m_mutex);
    return m_focused;
}
