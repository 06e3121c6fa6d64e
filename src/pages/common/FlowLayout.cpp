/*
 * Lays out the visible children in wrapped rows during the polish step. A new spacing or offered
 * width, or a child's changed implicit size or visibility, only requests a polish, so several
 * changes before a frame share one pass. That pass measures the children, gets their positions
 * from arrange, which touches no item, and publishes the total as the implicit size.
 */
#include "pages/common/FlowLayout.h"

#include <algorithm>

FlowLayout::Arrangement FlowLayout::arrange(
    const QList<QSizeF> &sizes, std::optional<qreal> offeredWidth, qreal spacing)
{
    Arrangement out;
    out.positions.reserve(sizes.size());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    qreal widest = 0;
    for (const QSizeF &size : sizes) {
        // With 100 offered and spacing 10, widths 40, 50 and 30 go to x 0, x 50 (ending at exactly
        // 100, which still fits) and, since 110 + 30 passes 100, to x 0 of a second row.
        if (x > 0 && offeredWidth && x + size.width() > *offeredWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        out.positions << QPointF(x, y);
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
        // x already includes the gap after this item, which must not count towards the row's
        // width.
        widest = std::max(widest, x - spacing);
    }
    out.size = sizes.isEmpty() ? QSizeF(0, 0) : QSizeF(widest, y + rowHeight);
    return out;
}

FlowLayout::FlowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void FlowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayout::setAvailableWidth(qreal width)
{
    if (m_availableWidth == width)
        return;
    m_availableWidth = width;
    Q_EMIT availableWidthChanged();
    polish();
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        QQuickItem *child = value.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void FlowLayout::updatePolish()
{
    QList<QQuickItem *> items;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        // A hidden child leaves no gap; its visibleChanged connection brings it back into the
        // layout.
        if (!child->isVisible())
            continue;
        items << child;
        sizes << QSizeF(child->implicitWidth(), child->implicitHeight());
    }
    const Arrangement a = arrange(
        sizes, m_availableWidth >= 0 ? std::optional<qreal>(m_availableWidth) : std::nullopt, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(a.positions[i]);
        items[i]->setSize(sizes[i]);
    }
    setImplicitSize(a.size.width(), a.size.height());
}
