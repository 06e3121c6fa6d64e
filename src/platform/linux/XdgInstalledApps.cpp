#include "platform/linux/XdgInstalledApps.h"

#include "platform/linux/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QStandardPaths>

namespace {

// The hicolor sizes tried for a named icon, the nearest above the wanted size first.
constexpr int iconSizes[] = { 16, 22, 24, 32, 48, 64, 96, 128, 256, 512 };

} // namespace

XdgInstalledApps::XdgInstalledApps(QStringList applicationDirs, QString locale, QObject *parent)
    : InstalledApps(parent)
    , m_dirs(applicationDirs)
    , m_entries(std::move(applicationDirs), std::move(locale))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        forget();
        // A folder made or removed meanwhile is watched from now on.
        watchFolders();
        Q_EMIT changed();
    });
    watchFolders();
}

XdgInstalledApps::XdgInstalledApps(QObject *parent)
    : XdgInstalledApps(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
        QLocale::system().name(), parent)
{
}

void XdgInstalledApps::watchFolders()
{
    QStringList missing;
    for (const QString &dir : std::as_const(m_dirs)) {
        // A folder that does not exist yet is seen through its parent when it appears.
        const QString watched = QFileInfo::exists(dir) ? dir : QFileInfo(dir).absolutePath();
        if (QFileInfo::exists(watched) && !m_watcher.directories().contains(watched))
            missing.append(watched);
    }
    if (!missing.isEmpty())
        m_watcher.addPaths(missing);
}

void XdgInstalledApps::forget()
{
    m_found.clear();
    m_icons.clear();
}

const std::optional<XdgInstalledApps::Found> &XdgInstalledApps::lookup(const QString &id)
{
    auto it = m_found.find(id);
    if (it != m_found.end())
        return *it;
    std::optional<Found> found;
    if (const auto entry = m_entries.byId(id))
        found = Found { App { id, entry->name }, entry->icon };
    return *m_found.insert(id, found);
}

QList<InstalledApps::App> XdgInstalledApps::find(const QStringList &ids)
{
    QList<App> apps;
    for (const QString &id : ids) {
        if (const auto &found = lookup(id))
            apps.append(found->app);
    }
    return apps;
}

QImage XdgInstalledApps::icon(const QString &id, const QSize &size)
{
    const QString key = id + u'@' + QString::number(size.width()) + u'x' + QString::number(size.height());
    const auto cached = m_icons.constFind(key);
    if (cached != m_icons.constEnd())
        return *cached;
    const auto &found = lookup(id);
    const QImage image = found && !found->icon.isEmpty() ? loadIcon(found->icon, size) : QImage();
    m_icons.insert(key, image);
    return image;
}

QImage XdgInstalledApps::loadIcon(const QString &icon, const QSize &size) const
{
    QImage image;
    if (QDir::isAbsolutePath(icon)) {
        image = imageFromFile(icon, size);
    } else if (!icon.contains(u'/')) {
        const QIcon themed = QIcon::fromTheme(icon);
        if (!themed.isNull() && !themed.availableSizes().isEmpty()) {
            image = themed.pixmap(size).toImage();
        } else {
            const QString file = iconFileBesideApplications(icon, qMax(size.width(), size.height()));
            if (!file.isEmpty())
                image = imageFromFile(file, size);
        }
    }
    if (image.isNull())
        return {};
    // Icons smaller than asked are scaled up so every icon of a row has the same size.
    if (image.size() != size)
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage XdgInstalledApps::imageFromFile(const QString &path, const QSize &size)
{
    // Whatever an entry names is read only when it is a regular file of icon size.
    const std::optional<QByteArray> content = readRegularFile(path, maxIconFileBytes);
    if (!content)
        return {};
    QBuffer buffer;
    buffer.setData(*content);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
    if (reader.format() == "svg" || reader.format() == "svgz")
        reader.setScaledSize(size);
    return reader.read();
}

QString XdgInstalledApps::iconFileBesideApplications(const QString &name, int pixels) const
{
    // Without a platform theme (or with a theme that lacks the icon) the files that packages
    // install into the hicolor theme and "pixmaps" are still there.
    QList<int> sizes;
    for (int s : iconSizes)
        if (s >= pixels)
            sizes.append(s);
    for (int i = int(std::size(iconSizes)) - 1; i >= 0; --i)
        if (iconSizes[i] < pixels)
            sizes.append(iconSizes[i]);
    const QStringList suffixes { QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm") };
    for (const QString &dir : m_dirs) {
        const QString data = QFileInfo(dir).absolutePath();
        const QString scalable
            = data + QStringLiteral("/icons/hicolor/scalable/apps/") + name + QStringLiteral(".svg");
        if (QFileInfo::exists(scalable))
            return scalable;
        for (int s : std::as_const(sizes)) {
            const QString base = data + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(s) + name;
            for (const QString &suffix : suffixes)
                if (QFileInfo::exists(base + suffix))
                    return base + suffix;
        }
        for (const QString &suffix : suffixes) {
            const QString pixmap = data + QStringLiteral("/pixmaps/") + name + suffix;
            if (QFileInfo::exists(pixmap))
                return pixmap;
        }
    }
    return {};
}
