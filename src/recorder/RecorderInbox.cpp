#include "recorder/RecorderInbox.h"

#include "recorder/NoteAudio.h"
#include "recorder/RecorderRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace {
constexpr auto noteSuffix = "say";
}

QString RecorderInbox::noteKey(const QString &deviceId, const RecorderNoteInfo &note)
{
    const qint64 created = note.created ? note.created->toSecsSinceEpoch() : 0;
    return QStringLiteral("%1-%2-%3").arg(deviceId).arg(note.id).arg(created);
}

std::optional<RecorderInbox::Name> RecorderInbox::parseName(const QString &baseName)
{
    const QStringList pieces = baseName.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    Name name { baseName, pieces[0], std::nullopt };
    bool ok = false;
    const qint64 seconds = pieces[2].toLongLong(&ok, 10);
    if (ok && seconds > 0)
        name.recordedAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return name;
}

qint64 RecorderInbox::noteFileDurationMs(qint64 fileSize)
{
    return std::max<qint64>(0, 20 * ((fileSize - NoteAudio::headerLength) / NoteAudio::blockLength));
}

QString RecorderInbox::defaultPath()
{
    // Not under the application's own data folder, whose name follows the organisation and
    // application names: notes waiting here must still be found if those ever change.
    static const QString path = [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString folder = QDir(base).filePath(QStringLiteral("sayvo/RecorderInbox"));
        QDir().mkpath(folder); // a failure shows at the first write into it
        return folder;
    }();
    return path;
}

QString RecorderInbox::path() const
{
    return m_path.isEmpty() ? defaultPath() : m_path;
}

QString RecorderInbox::noteFile(const QString &key) const
{
    return QDir(path()).filePath(key + QLatin1Char('.') + QLatin1String(noteSuffix));
}

QString RecorderInbox::convertedFile(const QString &noteFile)
{
    const QFileInfo info(noteFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".m4a"));
}

QStringList RecorderInbox::waitingFiles() const
{
    const QDir inbox(path());
    QStringList files;
    const QStringList names = inbox.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (QFileInfo(name).suffix() == QLatin1String(noteSuffix))
            files.append(inbox.filePath(name));
    }
    return files;
}
