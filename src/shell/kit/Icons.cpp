/*
 * Turns a symbol name and a colour into SVG text, then into an image for QML. A request's id is
 * split into name and query, Icons::svg puts the colour into the file's text, and the SVG renderer
 * paints the result onto a transparent image.
 */
#include "shell/kit/Icons.h"

#include "base/SymbolIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace {
constexpr int defaultIconSize = 24;
} // namespace

bool Icons::contains(const QString &name) const
{
    return SymbolIcons::exists(name);
}

QString Icons::file(const QString &name) const
{
    return SymbolIcons::path(name);
}

QStringList Icons::names() const
{
    return SymbolIcons::names();
}

QByteArray Icons::svg(const QString &name, const QColor &color) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = f.readAll();
    // HexRgb leaves out alpha, so a translucent colour is drawn opaque.
    text.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return text;
}

IconProvider::IconProvider(const Icons &icons)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_icons(icons)
{
}

QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype query = id.indexOf(u'?');
    const QString name = query < 0 ? id : id.left(query);
    QColor color(Qt::black);
    if (query >= 0) {
        const QUrlQuery params(id.mid(query + 1));
        // Puts back the "#" that the address leaves out; a missing or unreadable colour keeps
        // black.
        const QColor asked(u'#' + params.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
        if (asked.isValid())
            color = asked;
    }
    // Each side falls back separately: 48 by 0 becomes 48 by 24.
    const QSize out(requestedSize.width() > 0 ? requestedSize.width() : defaultIconSize,
        requestedSize.height() > 0 ? requestedSize.height() : defaultIconSize);
    if (size)
        *size = out;
    QImage image(out, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(m_icons.svg(name, color));
    // An unknown name leaves the image transparent.
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return image;
}
