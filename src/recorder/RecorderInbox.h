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
    // What the recorder's list says of a note: "<device>-<number>-<created seconds or 0>_<bytes>".
    // Two notes may share it (a recorder whose clock was never set numbers its notes afresh
    // after a reset, and two notes may have one length), so it never names a copy or an upload.
    static QString listingKey(const QString &deviceId, const RecorderNoteInfo &note);
    // Identifies one note off the recorder (its inbox files, the uploaded-notes list, the
    // upload's client key): the listing key and "_" with the CRC-32 of the note's bytes in eight
    // hexadecimal digits. Made once the note is copied.
    static QString noteKey(const QString &listingKey, const QByteArray &bytes);

    // What an inbox file name tells of its note, when it is a note key. Names of earlier
    // versions (without the CRC, or without the length too) are keys of their own that match
    // no listed note.
    struct Name
    {
        QString key;
        QString deviceId;
        std::optional<QDateTime> recordedAt;
        QString listingKey; // empty for the names of earlier versions
        std::optional<quint32> crc; // the CRC-32 the key gives, when it gives one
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
    // A copy is whole when it matches the record it was written with and the CRC-32 its name
    // gives, and its audio decodes to the end. A copy without its record (an earlier version's)
    // is whole only when its name gives a CRC it matches: nothing else proves it was not cut.
    static Check checkCopy(const QString &noteFile);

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
