/*
 * Asks Qt afresh on every call and caches nothing, so a screen added, removed or resized shows in
 * the next answer; primary() gives nullopt while Qt reports no primary screen.
 */
#include "platform/linux/QtScreenGeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QList<ScreenGeometry::Screen> QtScreenGeometry::screens() const
{
    QList<Screen> list;
    for (const QScreen *screen : QGuiApplication::screens())
        list.append({ screen->geometry(), screen->availableGeometry() });
    return list;
}

std::optional<ScreenGeometry::Screen> QtScreenGeometry::primary() const
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return Screen { screen->geometry(), screen->availableGeometry() };
    return std::nullopt;
}

QPoint QtScreenGeometry::cursorPosition() const
{
    return QCursor::pos();
}
