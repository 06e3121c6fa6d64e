#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>

// Texts drawn out of place, read from the items' geometry (no pixels): every shown text at or
// below an item whose drawn text runs past the sides of its parent, or out of the window. A
// text wholly hidden by a clipping parent (a row scrolled away) is not drawn, so not checked;
// one a clipping parent cuts is checked on the part that shows.
namespace TextBounds {

inline bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit")
        || item->inherits("QQuickTextInput");
}

inline qreal opacityOf(const QQuickItem *item)
{
    qreal opacity = 1;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        opacity *= at->opacity();
    return opacity;
}

inline QString describe(const QQuickItem *item, const QRectF &drawn, const QString &what)
{
    QString text = item->property("text").toString();
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    QString path;
    for (const QQuickItem *at = item; at && path.size() < 200; at = at->parentItem()) {
        const QString name = at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                        : at->objectName();
        path = path.isEmpty() ? name : name + QStringLiteral("/") + path;
    }
    return QStringLiteral("\"%1\" drawn at %2,%3 %4x%5 %6 (%7)")
        .arg(text)
        .arg(drawn.x())
        .arg(drawn.y())
        .arg(drawn.width())
        .arg(drawn.height())
        .arg(what, path);
}

inline void collect(QQuickItem *item, const QRectF &window, QRectF clip, QStringList &out)
{
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (isText(item) && opacityOf(item) > 0 && !item->property("text").toString().trimmed().isEmpty()
        && !(item->inherits("QQuickTextInput") && item->clip())) {
        QRectF drawn = item->mapRectToScene(item->boundingRect());
        if (item->clip())
            drawn &= box;
        const QRectF shown = drawn & clip;
        // An editor's bounds hold its cursor's width past the text.
        const qreal slack = item->inherits("QQuickText") ? 1 : 4;
        if (!shown.isEmpty()) {
            if (!window.adjusted(-slack, -slack, slack, slack).contains(shown))
                out << describe(item, drawn, QStringLiteral("out of the window"));
            const QQuickItem *parent = item->parentItem();
            if (parent && parent->width() > 0) {
                const QRectF place = parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
                if (drawn.left() < place.left() - slack || drawn.right() > place.right() + slack)
                    out << describe(item, drawn,
                        QStringLiteral("past its parent's sides %1..%2")
                            .arg(place.left())
                            .arg(place.right()));
            }
        }
    }
    if (item->clip())
        clip &= box;
    if (clip.isEmpty())
        return;
    for (QQuickItem *child : item->childItems())
        collect(child, window, clip, out);
}

// Every text of the window drawn out of place, described; empty when all is in place.
inline QStringList outOfPlace(QQuickWindow &window)
{
    QStringList out;
    const QRectF area(0, 0, window.width(), window.height());
    collect(window.contentItem(), area, area, out);
    return out;
}

} // namespace TextBounds
