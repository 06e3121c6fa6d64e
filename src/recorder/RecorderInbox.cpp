/*
 * Keeps copied notes on disk as a note file, its conversion and a record of its length and CRC-32,
 * all sharing one base name built from the key. Keys are composed from the listing and the note's
 * bytes, and can be taken apart again from a file name alone. Writing goes through a temporary
 * file that is flushed, measured and renamed, with the record finished before the note. Checking
 * reads the copy back and compares it with the record and the name before decoding it. The helpers
 * at the top hold the record's text format and the folder flush shared by writing and setting
 * aside.
 */
#include "recorder/RecorderInbox.h"

#include "recorder/Crc32.h"
#include "recorder/NoteAudio.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderRecords.h"
#include "service/ServiceErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr auto noteSuffix = "say";
constexpr auto damagedFolder = "Damaged";
constexpr auto temporarySuffix = ".part";
constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions privateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes a folder's entries, so a rename inside it survives a crash.
void syncFolder(const QString &folder)
{
    // Best effort: by now the rename has been done, so a folder that cannot be opened is not
    // reported.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

struct Sum
{
    qint64 bytes = 0;
    quint32 crc = 0;
};

// One line, the decimal size and the CRC in hexadecimal without leading zeros: 4096 bytes with CRC
// 0x0badf00d give "4096 badf00d".
QByteArray sumText(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size()) + ' ' + QByteArray::number(crc32(bytes), 16) + '\n';
}

// Absent means the record could not be opened, and checkCopy then relies on the CRC in the name. A
// record with unusable content gives length -1 instead, which no copy can match.
std::optional<Sum> readSum(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = file.read(64).trimmed().split(' ');
    if (fields.size() != 2)
        return Sum { -1, 0 }; // a record that does not read proves nothing: the copy fails
    bool sizeOk = false;
    bool crcOk = false;
    const Sum sum { fields[0].toLongLong(&sizeOk), fields[1].toUInt(&crcOk, 16) };
    if (!sizeOk || !crcOk)
        return Sum { -1, 0 };
    return sum;
}

} // namespace

QString RecorderInbox::listingKey(const QString &deviceId, const RecorderNoteInfo &note)
{
    // A note without a creation time gets 0, which parseName turns back into no time.
    const qint64 created = note.created ? note.created->toSecsSinceEpoch() : 0;
    return QStringLiteral("%1-%2-%3_%4").arg(deviceId).arg(note.id).arg(created).arg(note.bytes);
}

QString RecorderInbox::noteKey(const QString &listingKey, const QByteArray &bytes)
{
    // Padded to eight digits because parseName accepts a CRC of exactly that width.
    return listingKey + QLatin1Char('_') + QStringLiteral("%1").arg(crc32(bytes), 8, 16, QLatin1Char('0'));
}

// Splits "A1-7-1700000000_4096_0badf00d" into device "A1", the time 1700000000 and CRC 0x0badf00d,
// with "A1-7-1700000000_4096" as the listing key. A name that does not give three pieces between
// hyphens is no note key.
std::optional<RecorderInbox::Name> RecorderInbox::parseName(const QString &baseName)
{
    const QStringList pieces = baseName.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    Name name { baseName, pieces[0], std::nullopt, {}, std::nullopt };
    // The time, then the listed length and the CRC in keys of this version.
    const QStringList tail = pieces[2].split(QLatin1Char('_'));
    bool ok = false;
    const qint64 seconds = tail[0].toLongLong(&ok, 10);
    if (ok && seconds > 0)
        name.recordedAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    if (tail.size() == 3 && tail[2].size() == 8) {
        const quint32 crc = tail[2].toUInt(&ok, 16);
        if (ok) {
            name.crc = crc;
            // Nine characters go: the underscore and the eight digits of the CRC.
            name.listingKey = baseName.left(baseName.size() - 9);
        }
    }
    return name;
}

qint64 RecorderInbox::noteFileDurationMs(qint64 fileSize)
{
    // Integer division drops a block cut short: a header, two whole blocks and part of a third
    // give 40 ms. A file shorter than its header gives 0, not a negative length.
    return std::max<qint64>(0, 20 * ((fileSize - NoteAudio::headerLength) / NoteAudio::blockLength));
}

void RecorderInbox::makePrivate(const QString &folder)
{
    QDir().mkpath(folder); // a failure shows at the first write into it
    QFile::setPermissions(folder, privateFolder);
}

QString RecorderInbox::defaultPath()
{
    // Not under the application's own data folder, whose name follows the organisation and
    // application names: notes waiting here must still be found if those ever change.
    static const QString path = [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString folder = QDir(base).filePath(QStringLiteral("sayvo/RecorderInbox"));
        makePrivate(folder);
        return folder;
    }();
    return path;
}

QString RecorderInbox::path() const
{
    return m_path.isEmpty() ? defaultPath() : m_path;
}

QString RecorderInbox::damagedPath() const
{
    return QDir(path()).filePath(QLatin1String(damagedFolder));
}

QString RecorderInbox::noteFile(const QString &key) const
{
    return QDir(path()).filePath(key + QLatin1Char('.') + QLatin1String(noteSuffix));
}

QString RecorderInbox::convertedFile(const QString &noteFile)
{
    // Only the last extension is replaced, so a dot inside the key stays part of the name.
    const QFileInfo info(noteFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".m4a"));
}

QString RecorderInbox::sumFile(const QString &noteFile)
{
    const QFileInfo info(noteFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".sum"));
}

QStringList RecorderInbox::waitingFiles() const
{
    const QDir inbox(path());
    QStringList files;
    // Lists plain files of this folder only, so copies in the damaged folder are not picked up.
    // The order is that of text, not of note numbers.
    const QStringList names = inbox.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (QFileInfo(name).suffix() == QLatin1String(noteSuffix))
            files.append(inbox.filePath(name));
    }
    return files;
}

// ---- writing

void RecorderInbox::writeWhole(const QString &destination, const QByteArray &bytes) const
{
    // Beside the destination, so the rename stays within one file system and replaces the old file
    // in a single step.
    const QString temporary = destination + QLatin1String(temporarySuffix);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Takes the reason as finished text, so errno is read before the unlink can change it.
    const auto fail = [&](const QString &why) {
        ::unlink(temporaryName.constData());
        throw FileError(why);
    };
    // Truncation clears what an interrupted earlier write may have left under the temporary name.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(errnoText(errno));
    qint64 done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes: if 600 of 1000 are taken, the next round offers
        // the 400 from position 600.
        const qint64 wrote = m_write
            ? m_write(fd, bytes.constData() + done, bytes.size() - done)
            : qint64(::write(fd, bytes.constData() + done, size_t(bytes.size() - done)));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // Saved before the close can overwrite errno. A write that takes nothing sets no errno
            // and is reported as a full disk, which also keeps the loop from spinning.
            const int error = wrote < 0 ? errno : ENOSPC;
            ::close(fd);
            fail(errnoText(error));
        }
        done += wrote;
    }
    // Must come before the rename, or a crash could leave the final name on bytes that never
    // reached the disk.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail(errnoText(error));
    }
    if (::close(fd) != 0)
        fail(errnoText(errno));
    // What the disk holds, not what the writes reported: a full disk has been seen to take
    // fewer bytes than a write said it took.
    struct stat written
    {
    };
    if (::stat(temporaryName.constData(), &written) != 0)
        fail(errnoText(errno));
    if (qint64(written.st_size) != bytes.size())
        fail(QStringLiteral("Only %1 of %2 bytes reached the disk.").arg(written.st_size).arg(bytes.size()));
    if (::rename(temporaryName.constData(), QFile::encodeName(destination).constData()) != 0)
        fail(errnoText(errno));
    syncFolder(QFileInfo(destination).absolutePath());
}

void RecorderInbox::writeNote(const QString &key, const QByteArray &bytes) const
{
    // The folder may have been removed since it was made at start-up.
    makePrivate(path());
    const QString file = noteFile(key);
    // A conversion left under this key was made from an earlier copy and must not pass for one of
    // the new bytes.
    QFile::remove(convertedFile(file));
    // The record goes first: a note file under its name always has the record it was
    // written with beside it.
    writeWhole(sumFile(file), sumText(bytes));
    // A failure before this point leaves at most a record or a temporary file, neither of which
    // waitingFiles returns.
    writeWhole(file, bytes);
}

// ---- checking

RecorderInbox::Check RecorderInbox::checkCopy(const QString &noteFile)
{
    // Starts as unreadable, so a failed open or read is never mistaken for proof of damage.
    Check check;
    QFile in(noteFile);
    if (!in.open(QIODevice::ReadOnly)) {
        check.problem = in.errorString();
        return check;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        check.problem = in.errorString();
        return check;
    }
    // The bytes have been read, so each return from here until the audio has decoded reports
    // damage.
    check.verdict = Check::Verdict::damaged;
    const auto name = parseName(QFileInfo(noteFile).completeBaseName());
    const auto sum = readSum(sumFile(noteFile));
    if (sum && (bytes.size() != sum->bytes || crc32(bytes) != sum->crc)) {
        check.problem = QStringLiteral("the copy holds %1 bytes that do not match the %2 it was written with")
                            .arg(bytes.size())
                            .arg(sum->bytes);
        return check;
    }
    // Checked even when the record matches: the record proves what was written, the name which
    // note it should be.
    if (name && name->crc && crc32(bytes) != *name->crc) {
        check.problem
            = QStringLiteral("the copy's %1 bytes do not match the CRC-32 of its name").arg(bytes.size());
        return check;
    }
    if (!sum && !(name && name->crc)) {
        // A file cut short mid-write still decodes, block by block.
        check.problem = QStringLiteral("nothing records the length of its %1 bytes").arg(bytes.size());
        return check;
    }
    try {
        check.samples = decodeNoteAudio(bytes);
    } catch (const RecorderError &error) {
        check.problem = error.description();
        return check;
    }
    check.verdict = Check::Verdict::whole;
    return check;
}

// ---- removing and setting aside

void RecorderInbox::removeNote(const QString &noteFile)
{
    // The note goes first: if the rest is not reached, the leftovers are not listed as waiting
    // notes.
    QFile::remove(noteFile);
    QFile::remove(convertedFile(noteFile));
    QFile::remove(sumFile(noteFile));
}

QString RecorderInbox::moveToDamaged(const QString &noteFile) const
{
    const QString folder = damagedPath();
    makePrivate(folder);
    const QFileInfo info(noteFile);
    QString target = QDir(folder).filePath(info.fileName());
    // Renaming onto an existing file would replace it, so a taken "key.say" becomes "key.2.say",
    // then "key.3.say".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(
            QStringLiteral("%1.%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
    // On failure nothing else has been touched, so the note keeps its record and can still be
    // checked where it is.
    if (::rename(QFile::encodeName(noteFile).constData(), QFile::encodeName(target).constData()) != 0)
        return {};
    // Both folders changed: one gained the entry, the other lost it.
    syncFolder(folder);
    syncFolder(info.absolutePath());
    QFile::remove(convertedFile(noteFile));
    QFile::remove(sumFile(noteFile));
    return target;
}
