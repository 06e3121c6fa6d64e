/*
 * Turns symbol names into coloured pictures for QML. A request enters at requestImage, which
 * splits the id into name and colour; Icons::svg then reads the mapped file and puts the colour
 * into its text, and the result is drawn into a fresh image. The provider keeps a reference to the
 * map, so names added after its construction are found too, and the map must outlive it.
 */
#include "shell/Icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace {
constexpr auto iconDir = ":/sayvo/icons/";

// The shell's symbols; pages add theirs with Icons::add.
constexpr const char *shellIcons[][2] = {
    { "house", "house.svg" },
    { "note.text", "note-text.svg" },
    { "textformat", "textformat.svg" },
    { "character.book.closed", "book-closed.svg" },
    { "gearshape", "gearshape.svg" },
    { "rectangle.portrait", "rectangle-portrait.svg" },
    { "plus.circle", "plus-circle.svg" },
    { "checkmark", "checkmark.svg" },
    { "exclamationmark.triangle.fill", "warning-fill.svg" },
};
constexpr int defaultIconSize = 24;
} // namespace

Icons::Icons()
{
    for (const auto &entry : shellIcons)
        add(QString::fromLatin1(entry[0]), QString::fromLatin1(iconDir) + QString::fromLatin1(entry[1]));
}

void Icons::add(const QString &name, const QString &file)
{
    // A name added twice keeps the later file, so a page can replace a shell symbol.
    m_files.insert(name, file);
}

QByteArray Icons::svg(const QString &name, const QColor &color) const
{
    // An unknown name gives an empty path, which fails to open just as an unreadable file does.
    QFile f(m_files.value(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = f.readAll();
    // Drawings take the colour only where they say currentColor; HexRgb leaves out alpha.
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
        // The "#" left out of the id is put back: "house?color=ff0000" asks for "#ff0000". A
        // missing or malformed value leaves the icon black.
        const QColor asked(u'#' + params.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
        if (asked.isValid())
            color = asked;
    }
    // Each side falls back by itself: a request for 48 by 0 gives 48 by 24.
    const QSize out(requestedSize.width() > 0 ? requestedSize.width() : defaultIconSize,
        requestedSize.height() > 0 ? requestedSize.height() : defaultIconSize);
    if (size)
        *size = out;
    QImage image(out, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. Cleared first, an unknown icon comes out as an
    // empty picture.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(m_icons.svg(name, color));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return image;
}
