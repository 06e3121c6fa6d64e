#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Items in rows, each at its own size, a row broken before an item that would pass the
// offered width (an item at the start of a row stays there, however wide). The layout is as
// wide as its widest row, not as wide as the offer.
class FlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    // The width the parent offers; negative for none (one row).
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
public:
    struct Arrangement
    {
        QList<QPointF> positions; // top-left corner of each item
        QSizeF size;
    };

    static Arrangement arrange(const QList<QSizeF> &sizes, std::optional<qreal> offeredWidth, qreal spacing);

    explicit FlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);

Q_SIGNALS:
    void spacingChanged();
    void availableWidthChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    qreal m_spacing = 0;
    qreal m_availableWidth = -1;
};
