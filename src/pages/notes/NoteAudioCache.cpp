#include "pages/notes/NoteAudioCache.h"

#include "pages/common/PagesLog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

NoteAudioCache::NoteAudioCache(QString folder)
    : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/')
            + QLatin1String(folderName);
}

void NoteAudioCache::prepare()
{
    if (m_prepared)
        return;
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
