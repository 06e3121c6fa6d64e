/*
 * Answers image requests with an application's icon. The request's id is decoded to a desktop-file
 * id and looked up in the installed applications, and a drawn tile takes over when no icon comes
 * back. Installing is repeatable: an engine that already has the provider keeps it.
 */
#include "pages/style/AppIconProvider.h"

#include "pages/style/StyleModel.h"
#include "platform/InstalledApps.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QUrl>

namespace {

// Twice the 20-point icon, for sharp icons on high-density screens.
constexpr int defaultPixels = 40;

} // namespace

AppIconProvider::AppIconProvider(InstalledApps &apps)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_apps(&apps)
{
}

void AppIconProvider::installOn(QQmlEngine &engine, InstalledApps &apps)
{
    const QString name = QString::fromLatin1(StyleModel::iconProvider);
    // The engine takes ownership of the provider, so nothing here deletes it.
    if (!engine.imageProvider(name))
        engine.addImageProvider(name, new AppIconProvider(apps));
}

QImage AppIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Width and height fall back separately: a request of 24 by 0 gives 24 by 40.
    const QSize wanted(requestedSize.width() > 0 ? requestedSize.width() : defaultPixels,
        requestedSize.height() > 0 ? requestedSize.height() : defaultPixels);
    const QString desktopId = QUrl::fromPercentEncoding(id.toUtf8());
    QImage image = m_apps ? m_apps->icon(desktopId, wanted) : QImage();
    if (image.isNull())
        image = genericIcon(wanted);
    if (size)
        *size = image.size();
    return image;
}

QImage AppIconProvider::genericIcon(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 40 by 40 the tile starts at 3.2 and is 33.6 wide; the bar starts at 8 and measures 24 by
    // 4.8.
    const qreal side = qMin(size.width(), size.height());
    const QRectF outer(0.08 * side, 0.08 * side, 0.84 * side, 0.84 * side);
    painter.setPen(QPen(QColor(0x9a, 0x9a, 0x92), side / 20.0));
    painter.setBrush(QColor(0xee, 0xed, 0xe8));
    painter.drawRoundedRect(outer, side * 0.2, side * 0.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xb8, 0xb7, 0xb0));
    const qreal bar = side * 0.12;
    painter.drawRoundedRect(
        QRectF(outer.left() + bar, outer.top() + bar, outer.width() - 2 * bar, bar), bar / 2, bar / 2);
    return image;
}
