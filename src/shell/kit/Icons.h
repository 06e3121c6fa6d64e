#pragma once

#include <QQuickImageProvider>
#include <QString>
#include <QStringList>

// The program's symbol set (SymbolIcons) as the views draw it. QML asks the image provider
// "image://sayvoicon/<name>?color=<rrggbb>" (no "#", which would start a fragment), which draws the icon in
// that colour (the software renderer cannot tint).
class Icons
{
public:
    static constexpr auto providerId = "sayvoicon";

    bool contains(const QString &name) const;
    QString file(const QString &name) const;
    QStringList names() const;

    // The SVG text of the icon with its colour put in, or empty when the name is unknown.
    QByteArray svg(const QString &name, const QColor &color) const;
};

class IconProvider : public QQuickImageProvider
{
public:
    explicit IconProvider(const Icons &icons);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    const Icons &m_icons;
};
