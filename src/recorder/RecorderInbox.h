#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct RecorderNoteInfo;

// The folder of notes copied off a recorder but not yet uploaded, and the names of their
// files: key + ".say" is the note file as the recorder sent it, key + ".m4a" its conversion,
// key + ".sum" the length and CRC-32 the copy was written with. Files here survive restarts
// and are readable by the user alone. Copies that cannot be proven whole, and whose note
// the recorder may no longer hold, are moved to the "Damaged" folder inside it.
class RecorderInbox
{
public:
    // Identifies a note off the recorder: "<device>-<number>-<created seconds or 0>_<bytes>".
    // The listed length keeps apart two notes that share a number and a time (a recorder
    // whose clock was never set numbers its notes afresh after a reset).
    static QString noteKey(const QString &deviceId, const RecorderNoteInfo &note);
    // The key as earlier versions made it, without the length; still honoured where stored.
    static QString legacyNoteKey(const QString &deviceId, const RecorderNoteInfo &note);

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
    QString damagedPath() const;

    QString noteFile(const QString &key) const;
    // The conversion of a note file: the same name with the extension "m4a".
    static QString convertedFile(const QString &noteFile);
    // The record of the length and CRC-32 a note file was written with.
    static QString sumFile(const QString &noteFile);
    // The note files waiting, in name order.
    QStringList waitingFiles() const;

    // Writes a downloaded note under the key's name so that a file under that name is always
    // the whole copy: its record first, then the bytes under a temporary name, flushed to the
    // disk and read back, renamed into place, and the folder flushed. Throws FileError with
    // the file system's description.
    void writeNote(const QString &key, const QByteArray &bytes) const;

    // What a copy in the inbox proves about itself.
    struct Check
    {
        enum class Verdict { whole, damaged, unreadable };
        Verdict verdict = Verdict::unreadable;
        QList<qint16> samples; // the decoded audio, when whole
        QString problem; // why not, for the log
    };
    // A copy is whole when it matches the record it was written with (or, for a copy made by
    // an earlier version without one, the length the recorder lists, when known) and its
    // audio decodes to the end.
    static Check checkCopy(const QString &noteFile, std::optional<qint64> listedBytes);

    // Removes a note file with its conversion and record.
    static void removeNote(const QString &noteFile);
    // Moves a note file the recorder may no longer hold out of the way, never deleting it.
    // Returns its new place, or an empty string when it could not be moved.
    QString moveToDamaged(const QString &noteFile) const;

    // Makes the folder (and Damaged beside the notes) private to the user.
    static void makePrivate(const QString &folder);

    // Writes to a file descriptor; the file system's own write unless a test puts a disk of
    // its own making in its place. Returns the bytes written or -1 with errno set.
    using WriteFunction = std::function<qint64(int fd, const char *data, qint64 size)>;
    void setWriteFunction(WriteFunction write) { m_write = std::move(write); }

private:
    void writeWhole(const QString &destination, const QByteArray &bytes) const;

    QString m_path;
    WriteFunction m_write;
};
