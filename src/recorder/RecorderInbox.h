#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct RecorderNoteInfo;

// The folder of notes copied off a recorder but not yet uploaded, and the names of their
// files: key + ".say" is the note file as the recorder sent it, key + ".m4a" its conversion.
// Files here survive restarts.
class RecorderInbox
{
public:
    // Identifies a note off the recorder: "<device>-<number>-<created seconds or 0>".
    static QString noteKey(const QString &deviceId, const RecorderNoteInfo &note);

    // What an inbox file name tells of its note, when it is a note key.
    struct Name
    {
        QString key;
        QString deviceId;
        std::optional<QDateTime> recordedAt;
    };
    static std::optional<Name> parseName(const QString &baseName);
    // The length of a note file of this size: 20 ms per whole block after the header.
    static qint64 noteFileDurationMs(qint64 fileSize);

    // A fixed place under the user's data folder, independent of the application's names.
    static QString defaultPath();
    QString path() const;
    void setPath(const QString &path) { m_path = path; }

    QString noteFile(const QString &key) const;
    // The conversion of a note file: the same name with the extension "m4a".
    static QString convertedFile(const QString &noteFile);
    // The note files waiting, in name order.
    QStringList waitingFiles() const;

private:
    QString m_path;
};
