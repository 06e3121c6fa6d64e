#pragma once

#include <QPointer>
#include <QQuickImageProvider>

class InstalledApps;
class QQmlEngine;

// The icons of installed applications for the views, as "image://appicon/<desktop-file id>".
// An application without a drawable icon gets a generic one.
class AppIconProvider final : public QQuickImageProvider
{
public:
    explicit AppIconProvider(InstalledApps &apps);

    // Adds the provider to engine unless it has one already.
    static void installOn(QQmlEngine &engine, InstalledApps &apps);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The stand-in drawn for an application without an icon.
    static QImage genericIcon(const QSize &size);

private:
    QPointer<InstalledApps> m_apps;
};
