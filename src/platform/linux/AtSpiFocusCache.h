#pragma once

#include "platform/Accessibility.h"

#include <QList>
#include <QMutex>
#include <optional>

// The elements that last reported taking the keyboard focus, newest first. Focus events arrive
// on the main thread; the correction watch reads from its own thread, hence the lock.
//
// Older reports are kept because a toolkit may report a text element and then, a moment later,
// an element around it that holds no text (an office suite's document pane): the field is still
// the text element. The newest element losing the focus ends them all.
//
// A search of an application's tree takes a while and may finish after newer focus events; it
// therefore seeds the cache only when no event arrived since the search began (its generation).
class AtSpiFocusCache
{
public:
    static constexpr qsizetype depth = 8;

    void focusChanged(const AccessibleElement &element, bool focused);
    // The application left the bus: none of its elements can hold the focus any more.
    void serviceGone(const QString &service);
    void clear();

    quint64 generation() const;
    bool seed(const AccessibleElement &element, quint64 generationAtStart);

    // The newest report.
    std::optional<AccessibleElement> current() const;
    // Every report kept, newest first.
    QList<AccessibleElement> reports() const;

private:
    void putFirst(const AccessibleElement &element);

    mutable QMutex m_mutex;
    QList<AccessibleElement> m_reports; // newest first
    quint64 m_generation = 0;
};
