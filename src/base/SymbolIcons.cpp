/*
 * Looks up symbols among the compiled-in SVG resources and paints them in a single colour.
 * Rendering goes through path(), which registers the resources and yields an empty string for an
 * unknown name, so that case ends in a null image.
 */
#include "base/SymbolIcons.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

// The resource file is compiled into this library; referencing it here keeps the linker
// from dropping it out of the static archive.
static void loadIconResources()
{
    // A function-local static runs the registration once. The function stays outside the namespace
    // because Q_INIT_RESOURCE does not work inside one.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace SymbolIcons {

QString path(const QString &name)
{
    loadIconResources();
    // A slash would let the name address another folder of the resource tree.
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    const QString file = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    return QFile::exists(file) ? file : QString();
}

bool exists(const QString &name)
{
    return !path(name).isEmpty();
}

QStringList names()
{
    loadIconResources();
    QStringList out;
    for (const QString &file :
        QDir(QStringLiteral(":/icons")).entryList({ QStringLiteral("*.svg") }, QDir::Files))
        out.append(file.chopped(4));
    return out;
}

QImage render(const QString &name, const QColor &colour, double size, double devicePixelRatio)
{
    const QString file = path(name);
    if (file.isEmpty())
        return {};
    QSvgRenderer svg(file);
    if (!svg.isValid())
        return {};
    // Rounded up so a fractional size is not cut short: 15 at ratio 1.5 is 22.5, giving 23 pixels.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Scaled to touch the square's nearer limit, then centred: a 24 by 12 drawing in 48 pixels
    // becomes 48 by 24, with 12 empty rows above and below.
    QSizeF fitted = svg.defaultSize();
    fitted.scale(pixels, pixels, Qt::KeepAspectRatio);
    const QRectF box(
        (pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2, fitted.width(), fitted.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, box);
    // The drawing's own colours only shape the symbol; it takes the one colour it is given.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the alpha already drawn, so transparent parts stay clear and smoothed edges
    // stay soft.
    painter.fillRect(image.rect(), colour);
    painter.end();
    // Set after painting, because the box above is in device pixels and the painter would
    // otherwise scale it again.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QStringList overlaySymbols()
{
    return {
        QStringLiteral("character.book.closed.fill"),
        QStringLiteral("person.crop.circle.badge.exclamationmark"),
        QStringLiteral("exclamationmark.circle.fill"),
        QStringLiteral("mic.slash"),
        QStringLiteral("timer"),
        QStringLiteral("hourglass"),
        QStringLiteral("wifi.slash"),
        QStringLiteral("clock.badge.exclamationmark"),
        QStringLiteral("doc.on.clipboard"),
    };
}

} // namespace SymbolIcons
