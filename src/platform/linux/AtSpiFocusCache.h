#pragma once

#include "platform/Accessibility.h"

#include <QMutex>
#include <optional>

// The element that last reported taking the keyboard focus. Focus events arrive on the main
// thread; the correction watch reads from its own thread, hence the lock.
//
// A search of an application's tree takes a while and may finish after newer focus events; it
// therefore seeds the cache only when no event arrived since the search began (its generation).
class AtSpiFocusCache
{
public:
    void focusChanged(const AccessibleElement &element, bool focused);
    // The application left the bus: none of its elements can hold the focus any more.
    void serviceGone(const QString &service);
    void clear();

    quint64 generation() const;
    bool seed(const AccessibleElement &element, quint64 generationAtStart);

    std::optional<AccessibleElement> current() const;

private:
    mutable QMutex m_mutex;
    std::optional<AccessibleElement> m_focused;
    quint64 m_generation = 0;
};
