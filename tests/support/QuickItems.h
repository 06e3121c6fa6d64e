#pragma once

#include <QList>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

// A drawn view's items by object name, and clicks on them, for view tests and benchmarks.
// List rows and popups are items of their views, not QObject children, so these walk the
// item tree.
namespace QuickItems {

inline void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (!item)
        return;
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

// Every item of that name at or below item, depth first.
inline QList<QQuickItem *> all(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> found;
    collect(item, name, found);
    return found;
}

// The first item of that name at or below item, or null.
inline QQuickItem *first(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = first(child, name))
            return found;
    return nullptr;
}

// A point of the item in its window: at, or its centre. The window is laid out first: an item
// that has just appeared, or whose row or column has just changed, is moved by the next polish,
// and a point read before it lands where the item is not (seen on a loaded machine).
inline QPoint scenePoint(QQuickItem *item, QPointF at = {})
{
    if (item->window() && !QQuickTest::qWaitForPolish(item->window()))
        qWarning("QuickItems: the window was not laid out in time");
    const QPointF local = at.isNull() ? QPointF(item->width() / 2, item->height() / 2) : at;
    return item->mapToScene(local).toPoint();
}

// The pointer moves there, then clicks.
inline void click(QQuickWindow &window, QQuickItem *item, QPointF at = {})
{
    const QPoint point = scenePoint(item, at);
    QTest::mouseMove(&window, point);
    QTest::mouseClick(&window, Qt::LeftButton, {}, point);
}

} // namespace QuickItems
