#pragma once

#include <QHash>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>

// Our own drawings for the symbol names the views use. One map from symbol name to SVG
// file; pages add their names to the same map. QML asks the image provider
// "image://sayvoicon/<name>?color=<rrggbb>" (no "#", which would start a fragment), which draws the icon in
// that colour (the software renderer cannot tint).
class Icons
{
public:
    static constexpr auto providerId = "sayvoicon";

    Icons();

    void add(const QString &name, const QString &file);
    bool contains(const QString &name) const { return m_files.contains(name); }
    QString file(const QString &name) const { return m_files.value(name); }
    QStringList names() const { return m_files.keys(); }

    // The SVG text of the icon with its colour put in, or empty when the name is unknown.
    QByteArray svg(const QString &name, const QColor &color) const;

private:
    QHash<QString, QString> m_files;
};

class IconProvider : public QQuickImageProvider
{
public:
    explicit IconProvider(const Icons &icons);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    const Icons &m_icons;
};
