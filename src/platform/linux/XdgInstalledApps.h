#pragma once

#include "platform/InstalledApps.h"
#include "platform/linux/DesktopEntries.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QImage>
#include <optional>

// The installed applications as the desktop's entries (XDG desktop files) describe them,
// their icons from the icon theme. Every answer is kept until one of the application folders
// changes; the views may ask as often as they draw.
class XdgInstalledApps final : public InstalledApps
{
    Q_OBJECT
public:
    // applicationDirs: the "applications" folders, the one that wins a tie first; icons are
    // looked for in the icon theme and then beside them (the hicolor theme and "pixmaps" of
    // each folder's parent).
    XdgInstalledApps(QStringList applicationDirs, QString locale, QObject *parent = nullptr);
    // The desktop's folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS) and the system language.
    explicit XdgInstalledApps(QObject *parent = nullptr);

    QList<App> find(const QStringList &ids) override;
    QImage icon(const QString &id, const QSize &size) override;

    // An icon file larger than this is not read.
    static constexpr qint64 maxIconFileBytes = 4 * 1024 * 1024;

private:
    struct Found
    {
        App app;
        QString icon; // Icon= as written
    };

    const std::optional<Found> &lookup(const QString &id);
    QImage loadIcon(const QString &icon, const QSize &size) const;
    static QImage imageFromFile(const QString &path, const QSize &size);
    QString iconFileBesideApplications(const QString &name, int pixels) const;
    void watchFolders();
    void forget();

    QStringList m_dirs;
    DesktopEntries m_entries;
    QFileSystemWatcher m_watcher;
    QHash<QString, std::optional<Found>> m_found;
    QHash<QString, QImage> m_icons; // by id and size
};
