#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The desktop's application entries (XDG desktop files), for naming the application behind a
// window as the desktop names it.
class DesktopEntries
{
public:
    struct Entry
    {
        // The desktop-file id: the path below "applications", with "/" written as "-".
        QString id;
        // Name in the user's language where the file has one.
        QString name;
        QString startupWMClass;
        // Icon=: a name in the icon theme, or an absolute path; empty when the file has none.
        QString icon;
        // Categories=, one item each ("TerminalEmulator").
        QStringList categories;
    };

    // applicationDirs: the "applications" folders, the one that wins a tie first.
    // locale: the user's language in the form "de_DE" (or "C").
    DesktopEntries(QStringList applicationDirs, QString locale);
    // The desktop's folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS) and the system language.
    DesktopEntries();

    // The entry of a window whose WM_CLASS is (resName, resClass): the one that names the
    // class as its StartupWMClass, else the one whose id is the class (or the instance name).
    std::optional<Entry> forWindowClass(const QString &resClass, const QString &resName);

    // Every shown application's entry, an earlier folder's winning a tie.
    QList<Entry> all();

    // The entry with the desktop-file id, or nothing when no folder has one that is a shown
    // application. Reads that file alone; the folders are listed again only once they changed.
    std::optional<Entry> byId(const QString &id);

    // Reads one desktop file's main group; nothing for files that are not shown applications.
    static std::optional<Entry> read(const QString &path, const QString &id, const QString &locale);

private:
    void refreshIfChanged();
    QList<QDateTime> folderStamps() const;
    void indexPathsIfChanged();

    QStringList m_dirs;
    QString m_locale;
    QList<QDateTime> m_stamps;
    bool m_loaded = false;
    QList<Entry> m_entries;
    // The path of every desktop-file id, the file that wins a tie (for byId).
    QHash<QString, QString> m_paths;
    QList<QDateTime> m_pathStamps;
    bool m_pathsIndexed = false;
};
