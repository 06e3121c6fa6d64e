/*
 * Stores downloaded note audio as plain files in one folder, without an index in memory: names,
 * sizes and play times are read back from the file system. An id becomes a path through fileFor(),
 * the caller writes the file there, and played() stamps it and trims the folder by age.
 */
#include "pages/notes/NoteAudioCache.h"

#include "pages/common/PagesLog.h"
#include "service/AuthStore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

NoteAudioCache::NoteAudioCache(QString folder, qint64 limit)
    : m_folder(std::move(folder))
    , m_limit(limit)
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/')
            + QLatin1String(folderName);
}

void NoteAudioCache::prepare()
{
    if (m_prepared)
        return;
    // Set before the attempt, so a failed mkpath is logged once and this object doesn't try again.
    m_prepared = true;
    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcPages) << "Couldn't make the note audio folder";
        return;
    }
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool NoteAudioCache::isFileName(const QString &id)
{
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(QLatin1Char('/'))
        && !id.contains(QChar(u'\0'));
}

std::optional<QString> NoteAudioCache::fileFor(const QString &id) const
{
    if (!isFileName(id))
        return std::nullopt;
    return m_folder + QLatin1Char('/') + id + QLatin1String(extension);
}

void NoteAudioCache::makePrivate(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void NoteAudioCache::played(const QString &path)
{
    // The modification time is the last play: the player only reads the file.
    QFile file(path);
    // setFileTime() works on an open file only.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    file.close();

    // Hidden files count too, so an id that starts with a dot is still measured and trimmed.
    QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    std::sort(files.begin(), files.end(),
        [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    const QString kept = QFileInfo(path).absoluteFilePath();
    // With a limit of 100 and files of 50, 40 and 30 from oldest to newest, the total of 120 drops
    // to 70 after the first removal and the loop ends.
    for (const QFileInfo &f : files) {
        if (total <= m_limit)
            break;
        if (f.absoluteFilePath() == kept)
            continue;
        // A file that could not be removed still counts, so the loop goes on to newer ones.
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
    }
}

void NoteAudioCache::remove(const QString &id)
{
    if (const auto path = fileFor(id))
        QFile::remove(*path);
}

void NoteAudioCache::clear()
{
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext())
        QFile::remove(it.next());
}

QMetaObject::Connection NoteAudioCache::clearAtSignOut(AuthStore &auth) const
{
    // The folder is captured by value, so this cache object may be gone when the sign-out comes.
    return QObject::connect(&auth, &AuthStore::isSignedInChanged, &auth, [&auth, folder = m_folder] {
        if (!auth.isSignedIn())
            NoteAudioCache(folder).clear();
    });
}
