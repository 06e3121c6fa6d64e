/*
 * Builds the window's fonts from pixel sizes and numeric weights. The named variants each choose a
 * family and pass through font(), which converts the size to points and the weight to one of three
 * QFont weights.
 */
#include "shell/kit/Typography.h"

#include "base/QmlInstances.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// QFont takes fractional sizes only in points; the layout's sizes are pixels (13.5, 12.5),
// so convert with the DPI that text rendering itself uses.
qreal pointsForPixels(qreal px)
{
    // Used when there is no primary screen, and keeps the division valid.
    qreal dpi = 96.0;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    // At 96 DPI, 13.5 pixels become 13.5 * 72 / 96 = 10.125 points.
    return px * 72.0 / dpi;
}

QFont::Weight fontWeight(int weight)
{
    // Weights between the steps round down: 550 gives Medium, 700 gives DemiBold.
    if (weight >= Typography::Semibold)
        return QFont::DemiBold;
    if (weight >= Typography::Medium)
        return QFont::Medium;
    return QFont::Normal;
}

} // namespace

QFont Typography::font(const QString &family, qreal px, int weight)
{
    QFont f(family);
    f.setPointSizeF(pointsForPixels(px));
    f.setWeight(fontWeight(weight));
    f.setStyleStrategy(QFont::PreferMatch);
    return f;
}

QFont Typography::ui(qreal px, int weight)
{
    return font(QString::fromLatin1(uiFamilyName), px, weight);
}

QFont Typography::display(qreal px, int weight)
{
    return font(QString::fromLatin1(displayFamilyName), px, weight);
}

QFont Typography::serif(qreal px, int weight)
{
    Q_UNUSED(weight);
    return font(QString::fromLatin1(liningFamilyName), px, Semibold);
}

QFont Typography::tabular(qreal px)
{
    return font(QString::fromLatin1(tabularFamilyName), px, Semibold);
}

Typography *Typography::create(QQmlEngine *engine, QJSEngine *)
{
    return QmlInstances::singleton<Typography>(engine);
}
