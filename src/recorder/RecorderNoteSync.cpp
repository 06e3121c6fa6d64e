// The note side of the recorder manager: copying notes off a recorder, converting them to
// AAC, uploading them, and deleting them on the recorder once the service has them.

#include "recorder/RecorderManager.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "recorder/Completion.h"
#include "recorder/NoteAudio.h"
#include "recorder/NoteEncoder.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderLog.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/ServiceErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <variant>

namespace {

QString convertedPath(const QString &sayFile)
{
    const QFileInfo info(sayFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".m4a"));
}

} // namespace

// ---- names, dates and the uploaded-notes list

QString RecorderManager::noteKey(const QString &deviceId, const RecorderNoteInfo &note)
{
    const qint64 created = note.created ? note.created->toSecsSinceEpoch() : 0;
    return QStringLiteral("%1-%2-%3").arg(deviceId).arg(note.id).arg(created);
}

std::optional<RecorderManager::InboxName> RecorderManager::parseInboxName(const QString &baseName)
{
    const QStringList pieces = baseName.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    InboxName name { baseName, pieces[0], std::nullopt };
    bool ok = false;
    const qint64 seconds = pieces[2].toLongLong(&ok, 10);
    if (ok && seconds > 0)
        name.recordedAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return name;
}

qint64 RecorderManager::noteFileDurationMs(qint64 fileSize)
{
    return std::max<qint64>(0, 20 * ((fileSize - NoteAudio::headerLength) / NoteAudio::blockLength));
}

QString RecorderManager::defaultInboxPath()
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

QString RecorderManager::inboxPath() const
{
    return m_inboxPath.isEmpty() ? defaultInboxPath() : m_inboxPath;
}

QSet<QString> RecorderManager::uploadedNotes() const
{
    const QVariant stored = m_defaults.value(QString::fromLatin1(DefaultsKey::recorderUploadedNotes));
    QSet<QString> keys;
    if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QVariantList)
        return keys;
    const QVariantList list = stored.toList();
    for (const QVariant &item : list) {
        if (item.typeId() != QMetaType::QString)
            return {};
        keys.insert(item.toString());
    }
    return keys;
}

void RecorderManager::writeUploadedNotes(const QSet<QString> &keys)
{
    QStringList list;
    for (const QString &key : keys) {
        if (list.size() >= uploadedNotesMax)
            break;
        list.append(key);
    }
    m_defaults.setValue(QString::fromLatin1(DefaultsKey::recorderUploadedNotes), list);
}

void RecorderManager::rememberUploaded(const QString &key)
{
    QSet<QString> keys = uploadedNotes();
    keys.insert(key);
    writeUploadedNotes(keys);
}

void RecorderManager::forgetUploaded(const QString &key)
{
    QSet<QString> keys = uploadedNotes();
    keys.remove(key);
    writeUploadedNotes(keys);
}

void RecorderManager::forgetUploadedNotListed(const QString &deviceId, const QList<RecorderNoteInfo> &listed)
{
    // A delete whose reply was lost may still have happened on the recorder; once the note is
    // no longer listed its key has nothing left to do and would otherwise stay for good.
    QSet<QString> keys = uploadedNotes();
    QSet<QString> onRecorder;
    for (const RecorderNoteInfo &note : listed)
        onRecorder.insert(noteKey(deviceId, note));
    const QString prefix = deviceId + QLatin1Char('-');
    const qsizetype before = keys.size();
    keys.removeIf([&](const QString &key) { return key.startsWith(prefix) && !onRecorder.contains(key); });
    if (keys.size() != before)
        writeUploadedNotes(keys);
}

std::optional<QDateTime> RecorderManager::correctedDate(
    const QString &deviceId, const RecorderNoteInfo &note) const
{
    const auto fix = m_clockFixes.constFind(deviceId);
    return correctedDate(note, fix == m_clockFixes.cend() ? std::nullopt : std::optional<ClockFix>(*fix));
}

std::optional<QDateTime> RecorderManager::correctedDate(
    const RecorderNoteInfo &note, const std::optional<ClockFix> &fix)
{
    if (!note.created)
        return std::nullopt;
    const QDateTime created = *note.created;
    // A note numbered above the fix's highest was made after the recorder's clock was set right.
    if (!fix || fix->maxNote < note.id)
        return created;
    const double offsetMs = double(fix->deviceNow.msecsTo(fix->macNow));
    if (!fix->setAt || !(*fix->setAt < fix->deviceNow))
        return created.addMSecs(qint64(std::llround(offsetMs)));
    // The clock is taken to have drifted evenly since it was set.
    double share = double(fix->setAt->msecsTo(created)) / double(fix->setAt->msecsTo(fix->deviceNow));
    if (std::isnan(share) || share < 0)
        share = 0;
    share = std::min(share, 1.0);
    return created.addMSecs(qint64(std::llround(offsetMs * share)));
}

// ---- upload

QCoro::Task<void> RecorderManager::encodeOffThread(QList<qint16> samples, QString destination)
{
    auto done = std::make_shared<Completion<std::monostate>>();
    QThreadPool::globalInstance()->start([samples = std::move(samples), destination, done]() {
        std::exception_ptr failure;
        try {
            NoteEncoder::encode(samples, destination);
        } catch (...) {
            failure = std::current_exception();
        }
        // The outcome goes back to the main thread, where the waiting upload resumes and checks
        // that its manager is still there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, failure] {
                if (failure)
                    done->fail(failure);
                else
                    done->resolve(std::monostate {});
            },
            Qt::QueuedConnection);
    });
    co_await Completion<std::monostate>::wait(done);
}

QCoro::Task<bool> RecorderManager::upload(QString file, QString key, std::optional<QString> deviceId,
    std::optional<QDateTime> recordedAt, qint64 durationMs)
{
    // A reload's retry and a sync can reach the same note: the later one waits for the
    // earlier's outcome rather than converting or sending it a second time.
    if (const auto running = m_uploads.value(key)) {
        const bool result = co_await Completion<bool>::wait(running);
        co_return result;
    }
    auto mine = std::make_shared<Completion<bool>>();
    m_uploads.insert(key, mine);
    QPointer self(this);
    const bool result = co_await convertAndUpload(file, key, deviceId, recordedAt, durationMs);
    if (self && m_uploads.value(key) == mine)
        m_uploads.remove(key);
    mine->resolve(result);
    co_return result;
}

QCoro::Task<bool> RecorderManager::convertAndUpload(QString file, QString key,
    std::optional<QString> deviceId, std::optional<QDateTime> recordedAt, qint64 durationMs)
{
    QPointer self(this);
    const QString converted = convertedPath(file);
    std::exception_ptr failure;
    std::optional<RemoteNote> note;
    try {
        if (!QFileInfo::exists(converted)) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                throw FileError(in.errorString());
            const QByteArray bytes = in.readAll();
            if (in.error() != QFileDevice::NoError)
                throw FileError(in.errorString());
            QList<qint16> samples;
            try {
                samples = decodeNoteAudio(bytes);
            } catch (const RecorderError &) {
                // Bytes kept from an interrupted transfer are not covered by the check of the
                // transfer that finished the copy, so a damaged copy can get here. It goes, and
                // the note, still on the recorder, is copied afresh at the next sync.
                QFile::remove(file);
                throw;
            }
            co_await encodeOffThread(std::move(samples), converted);
            if (!self)
                co_return false;
        }
        const QDateTime sentTime = recordedAt ? *recordedAt : m_clock.now().addMSecs(-durationMs);
        note = co_await m_api.uploadNote(converted, key, durationMs, sentTime, deviceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        qCCritical(lcRecorder).noquote()
            << QStringLiteral("Upload of %1 failed: %2").arg(key, failureDescription(failure));
        co_return false;
    }
    rememberUploaded(key);
    QFile::remove(file);
    QFile::remove(converted);
    m_events.postNoteAdded(QVariant::fromValue(*note));
    qCInfo(lcRecorder).noquote() << QStringLiteral("Note %1 uploaded as %2").arg(key, note->id);
    co_return true;
}

void RecorderManager::scanInbox()
{
    const QDir inbox(inboxPath());
    QStringList files;
    const QStringList names = inbox.entryList(QDir::Files);
    for (const QString &name : names) {
        if (QFileInfo(name).suffix() == QLatin1String("say"))
            files.append(inbox.filePath(name));
    }
    if (files.isEmpty() || !m_auth.isSignedIn())
        return;
    retryPendingUploads(files);
}

QCoro::Task<void> RecorderManager::retryPendingUploads(QStringList files)
{
    QPointer self(this);
    for (const QString &file : std::as_const(files)) {
        const std::optional<InboxName> name = parseInboxName(QFileInfo(file).completeBaseName());
        if (!name)
            continue;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const qint64 size = in.size();
        in.close();
        co_await upload(file, name->key, name->deviceId, name->recordedAt, noteFileDurationMs(size));
        if (!self)
            co_return;
    }
}

// ---- sync

void RecorderManager::stopSync(const QString &deviceId, const QString &why)
{
    qCCritical(lcRecorder).noquote() << QStringLiteral("Sync with %1 stopped: %2").arg(deviceId, why);
    m_syncing.remove(deviceId);
    updateState(deviceId, [](DeviceState &state) { state.sync.reset(); });
}

QCoro::Task<void> RecorderManager::syncNotes(QString deviceId)
{
    if (m_syncing.contains(deviceId))
        co_return;
    QPointer<RecorderLink> link = connectedLink(deviceId);
    if (!link)
        co_return;
    m_syncing.insert(deviceId);
    QPointer self(this);

    QList<RecorderNoteInfo> notes;
    std::exception_ptr failure;
    try {
        notes = co_await link->listNotes();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        stopSync(deviceId, failureDescription(failure));
        co_return;
    }
    updateState(deviceId, [&](DeviceState &state) { state.notesWaiting = int(notes.size()); });
    forgetUploadedNotListed(deviceId, notes);

    const int count = int(notes.size());
    for (int i = 0; i < count; ++i) {
        const RecorderNoteInfo note = notes[i];
        const QString key = noteKey(deviceId, note);
        bool deleteOnly = uploadedNotes().contains(key) || note.durationMs < 2000;

        if (!deleteOnly) {
            updateState(deviceId, [&](DeviceState &state) {
                state.sync = SyncProgress { i + 1, count, 0, false };
            });
            const QString file = QDir(inboxPath()).filePath(key + QStringLiteral(".say"));
            bool have = m_uploads.contains(key);
            if (!have && QFileInfo::exists(file)) {
                // A file of the wrong length is an earlier copy that did not finish whole: it
                // is fetched again rather than uploaded cut short.
                if (QFileInfo(file).size() == note.bytes) {
                    have = true;
                } else {
                    qCWarning(lcRecorder).noquote()
                        << QStringLiteral("Inbox copy of %1 has the wrong length; copying it again").arg(key);
                    QFile::remove(file);
                    QFile::remove(convertedPath(file));
                }
            }
            if (!have) {
                if (!link) {
                    stopSync(deviceId, RecorderError::disconnected().description());
                    co_return;
                }
                const QByteArray resume = link->partial().value(note.id);
                const qint64 expected = note.bytes;
                auto progress = [guard = QPointer(this), deviceId, expected](qint64 held) {
                    if (!guard)
                        return;
                    guard->updateState(deviceId, [&](DeviceState &state) {
                        if (state.sync)
                            state.sync->fraction = double(held) / double(expected < 1 ? 1 : expected);
                    });
                };
                QByteArray bytes;
                try {
                    bytes = co_await link->download(note, resume, progress);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!self)
                    co_return;
                if (!failure && bytes.size() != note.bytes)
                    failure = std::make_exception_ptr(RecorderError::corrupt());
                if (failure) {
                    stopSync(deviceId, failureDescription(failure));
                    co_return;
                }
                // Written whole under a temporary name and renamed, so a file under the note's
                // name is always a complete copy.
                QFile::remove(convertedPath(file));
                // The folder may have been removed since it was made at start-up.
                QDir().mkpath(inboxPath());
                QSaveFile out(file);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
                    stopSync(deviceId, out.errorString());
                    co_return;
                }
                qCInfo(lcRecorder).noquote()
                    << QStringLiteral("Note %1 downloaded (%2 bytes)").arg(note.id).arg(bytes.size());
            }
            updateState(deviceId, [](DeviceState &state) {
                if (state.sync)
                    state.sync->uploading = true;
            });
            const bool uploaded
                = co_await upload(file, key, deviceId, correctedDate(deviceId, note), note.durationMs);
            if (!self)
                co_return;
            if (!uploaded)
                continue;
            deleteOnly = true;
        }

        try {
            if (!link)
                throw RecorderError::disconnected();
            co_await link->deleteNote(note.id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            stopSync(deviceId, failureDescription(failure));
            co_return;
        }
        forgetUploaded(key);
        updateState(
            deviceId, [](DeviceState &state) { state.notesWaiting = std::max(0, state.notesWaiting - 1); });
    }

    co_await refreshStatus(deviceId);
    if (!self)
        co_return;
    m_syncing.remove(deviceId);
    updateState(deviceId, [](DeviceState &state) { state.sync.reset(); });
}
