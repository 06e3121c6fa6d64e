/*
 * Finds applications by their .desktop files in a list of folders, where an earlier folder takes
 * precedence. Two caches work side by side, each rebuilt when the folders' modification times
 * differ from the stamps it kept: refreshIfChanged() parses every file for all() and
 * forWindowClass(), while indexPathsIfChanged() only maps ids to paths, and byId() then parses the
 * one file it needs. Both caches must build ids the same way, or the lookups would disagree.
 */
#include "platform/linux/DesktopEntries.h"

#include "platform/linux/RegularFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

namespace {

// A desktop entry is a few kilobytes; anything far larger is not one.
constexpr qint64 maxEntryBytes = 1024 * 1024;

// The value escapes of the desktop entry format.
QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(u' ');
            break;
        case 'n':
            out.append(u'\n');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'r':
            out.append(u'\r');
            break;
        // Any other character stands for itself without its backslash: a doubled backslash gives
        // one, and an escaped semicolon gives a plain semicolon.
        default:
            out.append(next);
        }
    }
    return out;
}

// Keys to try for a localized value, most specific first: de_DE@euro gives Name[de_DE@euro],
// Name[de_DE], Name[de@euro], Name[de], Name.
QStringList localizedKeys(const QString &key, const QString &locale)
{
    QString lang = locale;
    QString modifier;
    const qsizetype at = lang.indexOf(u'@');
    if (at >= 0) {
        // The modifier keeps its @, so it can be appended as it is to the long and the short
        // language.
        modifier = lang.mid(at);
        lang.truncate(at);
    }
    // Drops the encoding: de_DE.UTF-8 becomes de_DE. The modifier must be cut off before this,
    // since in de_DE.UTF-8@euro it follows the dot and would be lost.
    const qsizetype dot = lang.indexOf(u'.');
    if (dot >= 0)
        lang.truncate(dot);
    const QString shortLang = lang.section(u'_', 0, 0);
    QStringList keys;
    auto add = [&](const QString &tag) {
        const QString k = key + u'[' + tag + u']';
        // For a locale without a country, such as de, the long and short forms are equal and the
        // key is added once.
        if (!tag.isEmpty() && !keys.contains(k))
            keys.append(k);
    };
    if (!modifier.isEmpty())
        add(lang + modifier);
    add(lang);
    if (!modifier.isEmpty())
        add(shortLang + modifier);
    add(shortLang);
    keys.append(key);
    return keys;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList applicationDirs, QString locale)
    : m_dirs(std::move(applicationDirs))
    , m_locale(std::move(locale))
{
}

DesktopEntries::DesktopEntries()
    : DesktopEntries(
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation), QLocale::system().name())
{
}

std::optional<DesktopEntries::Entry> DesktopEntries::read(
    const QString &path, const QString &id, const QString &locale)
{
    const std::optional<QByteArray> content = readRegularFile(path, maxEntryBytes);
    if (!content)
        return std::nullopt;
    QHash<QString, QString> values;
    // Other groups, such as those of an application's actions, have a Name of their own, so only
    // keys of the main group count.
    bool inMain = false;
    for (const QByteArray &raw : content->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips a line with no equals sign or with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // When a key is repeated, its first value stays.
        if (!values.contains(key))
            values.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
    if (values.value(QStringLiteral("Type")) != u"Application"
        || values.value(QStringLiteral("Hidden")) == u"true")
        return std::nullopt;
    Entry entry;
    entry.id = id;
    for (const QString &key : localizedKeys(QStringLiteral("Name"), locale)) {
        if (values.contains(key)) {
            entry.name = values.value(key);
            break;
        }
    }
    if (entry.name.isEmpty())
        return std::nullopt;
    entry.startupWMClass = values.value(QStringLiteral("StartupWMClass"));
    entry.icon = values.value(QStringLiteral("Icon"));
    entry.categories = values.value(QStringLiteral("Categories")).split(u';', Qt::SkipEmptyParts);
    return entry;
}

QList<QDateTime> DesktopEntries::folderStamps() const
{
    QList<QDateTime> stamps;
    // One stamp for each folder, in order. A missing folder gives an invalid time, so the list
    // differs once the folder appears.
    for (const QString &dir : m_dirs)
        stamps.append(QFileInfo(dir).lastModified());
    return stamps;
}

void DesktopEntries::refreshIfChanged()
{
    // Installing or removing an application touches its folder; reading every file again
    // only then keeps a dictation's start quick.
    const QList<QDateTime> stamps = folderStamps();
    // The flag is needed beside the stamps: with no folders at all, both lists are empty and equal
    // before the first load.
    if (m_loaded && stamps == m_stamps)
        return;
    m_loaded = true;
    m_stamps = stamps;
    m_entries.clear();
    QSet<QString> seen;
    for (const QString &dir : m_dirs) {
        const QDir base(dir);
        QDirIterator it(dir, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths.append(it.next());
        // Directory iteration has no fixed order. Sorting settles which entry forWindowClass()
        // meets first, and which file wins when two in one folder share an id.
        paths.sort();
        for (const QString &path : paths) {
            QString id = base.relativeFilePath(path);
            // A file in a subfolder takes the folder into its id: kde/viewer.desktop becomes
            // kde-viewer.desktop.
            id.replace(u'/', u'-');
            // An earlier folder's file hides a later one of the same id, even a hidden one.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (std::optional<Entry> entry = read(path, id, m_locale))
                m_entries.append(*entry);
        }
    }
}

void DesktopEntries::indexPathsIfChanged()
{
    const QList<QDateTime> stamps = folderStamps();
    if (m_pathsIndexed && stamps == m_pathStamps)
        return;
    m_pathsIndexed = true;
    // These stamps are separate from m_stamps, since one cache may be rebuilt while the other is
    // still out of date.
    m_pathStamps = stamps;
    m_paths.clear();
    for (const QString &dir : m_dirs) {
        const QDir base(dir);
        QDirIterator it(dir, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = base.relativeFilePath(path);
            id.replace(u'/', u'-');
            // An earlier folder's file hides a later one of the same id, even a hidden one.
            if (!m_paths.contains(id))
                m_paths.insert(id, path);
        }
    }
}

QList<DesktopEntries::Entry> DesktopEntries::all()
{
    refreshIfChanged();
    return m_entries;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byId(const QString &id)
{
    indexPathsIfChanged();
    const auto it = m_paths.constFind(id);
    if (it == m_paths.constEnd())
        return std::nullopt;
    // Parsed anew at each call, so an edit inside the file shows at once, even when its folder's
    // time has not changed. The id must match exactly, with its .desktop ending.
    return read(*it, id, m_locale);
}

std::optional<DesktopEntries::Entry> DesktopEntries::forWindowClass(
    const QString &resClass, const QString &resName)
{
    if (resClass.isEmpty() && resName.isEmpty())
        return std::nullopt;
    refreshIfChanged();
    // A declared window class beats a file name, whichever of the two names it matches. For class
    // Foo and name foo, an entry with StartupWMClass=foo is taken before the file Foo.desktop.
    for (const QString &wmClass : { resClass, resName }) {
        // An empty name would equal the empty startupWMClass of an entry that declares none.
        if (wmClass.isEmpty())
            continue;
        for (const Entry &entry : std::as_const(m_entries)) {
            if (entry.startupWMClass == wmClass)
                return entry;
        }
    }
    for (const QString &wmClass : { resClass, resName }) {
        if (wmClass.isEmpty())
            continue;
        // Here case is ignored, as window classes are often capitalized where file names are not:
        // Gimp finds gimp.desktop.
        const QString id = wmClass + QStringLiteral(".desktop");
        for (const Entry &entry : std::as_const(m_entries)) {
            if (entry.id.compare(id, Qt::CaseInsensitive) == 0)
                return entry;
        }
    }
    return std::nullopt;
}
