#include "recorder/RecorderNoteSync.h"

#include "base/AppEvents.h"
#include "base/Attempt.h"
#include "base/Clock.h"
#include "base/Completion.h"
#include "base/Log.h"
#include "recorder/NoteAudio.h"
#include "recorder/NoteEncoder.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderLog.h"
#include "recorder/RecorderManager.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/ServiceErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <variant>

namespace {

// The transfer's own total and CRC found the note damaged, or the recorder refused it: this
// note waits for the next sync, the others go on. A time-out or a lost connection ends the
// run (the next sync fetches the note whole).
bool skipsTheNote(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RecorderError &error) {
        return error.kind() == RecorderError::Kind::corrupt || error.kind() == RecorderError::Kind::device;
    } catch (...) {
    }
    return false;
}

} // namespace

RecorderNoteSync::RecorderNoteSync(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_manager(deps.manager)
    , m_api(deps.api)
    , m_auth(deps.auth)
    , m_events(deps.events)
    , m_clock(deps.clock)
    , m_uploaded(deps.defaults)
{
}

RecorderNoteSync::~RecorderNoteSync()
{
    // A conversion still running is waited for, as quitting always did; its outcome still
    // reaches the upload that waits for it, which finds its owner gone.
    for (auto &[id, thread] : m_conversions)
        thread.join();
}

// ---- the published progress

void RecorderNoteSync::setProgress(const QString &deviceId, int note, int of)
{
    m_manager.updateState(deviceId, [&](RecorderState::DeviceState &state) {
        state.sync = RecorderState::SyncProgress { note, of, 0, false };
    });
}

void RecorderNoteSync::setUploading(const QString &deviceId)
{
    m_manager.updateState(deviceId, [](RecorderState::DeviceState &state) {
        if (state.sync)
            state.sync->uploading = true;
    });
}

void RecorderNoteSync::setFraction(const QString &deviceId, qint64 held, qint64 expected)
{
    m_manager.updateState(deviceId, [&](RecorderState::DeviceState &state) {
        if (state.sync)
            state.sync->fraction = double(held) / double(expected < 1 ? 1 : expected);
    });
}

// ---- upload

QCoro::Task<void> RecorderNoteSync::encodeOffThread(QList<qint16> samples, QString destination)
{
    auto done = std::make_shared<Completion<std::monostate>>();
    Encoder encoder = m_encoder ? m_encoder : Encoder(&NoteEncoder::encode);
    const quint64 id = ++m_lastConversion;
    QPointer<RecorderNoteSync> owner(this);
    m_conversions.emplace(
        id, std::thread([samples = std::move(samples), destination, done, encoder, owner, id] {
            std::exception_ptr failure;
            try {
                encoder(samples, destination);
            } catch (...) {
                failure = std::current_exception();
            }
            // The outcome goes back to the main thread, where the waiting upload resumes and
            // checks that its owner is still there. The thread has nothing left to do but end:
            // its owner joins it there, or joined it already when it went.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [done, failure, owner, id] {
                    if (owner)
                        owner->joinConversion(id);
                    if (failure)
                        done->fail(failure);
                    else
                        done->resolve(std::monostate {});
                },
                Qt::QueuedConnection);
        }));
    co_await Completion<std::monostate>::wait(done);
}

void RecorderNoteSync::joinConversion(quint64 id)
{
    const auto it = m_conversions.find(id);
    if (it == m_conversions.end())
        return;
    it->second.join();
    m_conversions.erase(it);
}

QCoro::Task<RecorderNoteSync::UploadResult> RecorderNoteSync::uploadChecked(QString file, QString key,
    std::optional<QString> deviceId, std::optional<QDateTime> recordedAt, qint64 durationMs)
{
    // A reload's retry and a sync can reach the same note: the later one waits for the
    // earlier's outcome rather than converting or sending it a second time.
    if (const auto running = m_uploads.value(key)) {
        const UploadResult result = co_await Completion<UploadResult>::wait(running);
        co_return result;
    }
    auto mine = std::make_shared<Completion<UploadResult>>();
    m_uploads.insert(key, mine);
    QPointer self(this);
    const UploadResult result = co_await convertAndUpload(file, key, deviceId, recordedAt, durationMs);
    if (self && m_uploads.value(key) == mine)
        m_uploads.remove(key);
    mine->resolve(result);
    co_return result;
}

QCoro::Task<RecorderNoteSync::UploadResult> RecorderNoteSync::convertAndUpload(QString file, QString key,
    std::optional<QString> deviceId, std::optional<QDateTime> recordedAt, qint64 durationMs)
{
    QPointer self(this);
    const auto failed = [&key](const QString &why) {
        qCCritical(lcRecorder).noquote()
            << QStringLiteral("Upload of %1 failed: %2").arg(key, Log::outside(why));
    };
    // Nothing goes to the service that is not proven to be the whole note, whoever asks:
    // its checked copy decodes to the end even when a finished conversion is waiting.
    RecorderInbox::Check check = RecorderInbox::checkCopy(file);
    if (check.verdict != RecorderInbox::Check::Verdict::whole) {
        if (check.verdict == RecorderInbox::Check::Verdict::damaged)
            qCWarning(lcRecorder).noquote()
                << QStringLiteral("Inbox copy of %1 is not whole: %2").arg(key, check.problem);
        failed(check.verdict == RecorderInbox::Check::Verdict::damaged
                ? RecorderError::corrupt().description()
                : check.problem);
        co_return check.verdict == RecorderInbox::Check::Verdict::damaged ? UploadResult::damaged
                                                                          : UploadResult::failed;
    }
    const QString converted = RecorderInbox::convertedFile(file);
    if (!QFileInfo::exists(converted)) {
        const auto encoded = co_await attempt(encodeOffThread(std::move(check.samples), converted));
        if (!self)
            co_return UploadResult::failed;
        if (!encoded) {
            failed(encoded.description());
            co_return UploadResult::failed;
        }
    }
    const QDateTime sentTime = recordedAt ? *recordedAt : m_clock.now().addMSecs(-durationMs);
    const auto note = co_await attempt(m_api.uploadNote(converted, key, durationMs, sentTime, deviceId));
    if (!self)
        co_return UploadResult::failed;
    if (!note) {
        failed(note.description());
        co_return UploadResult::failed;
    }
    // The key must be on the disk before the copy goes: otherwise a process that dies now
    // finds neither and fetches and sends the note a second time. Unsaved, the copy stays
    // and is sent again under the same key.
    if (!m_uploaded.remember(key)) {
        failed(QStringLiteral("The settings file could not be written."));
        co_return UploadResult::failed;
    }
    RecorderInbox::removeNote(file);
    m_events.postNoteAdded(QVariant::fromValue(*note));
    qCInfo(lcRecorder).noquote() << QStringLiteral("Note %1 uploaded as %2").arg(key, Log::outside(note->id));
    co_return UploadResult::uploaded;
}

void RecorderNoteSync::scanInbox()
{
    const QStringList files = m_inbox.waitingFiles();
    if (files.isEmpty() || !m_auth.isSignedIn())
        return;
    retryPendingUploads(files);
}

QCoro::Task<void> RecorderNoteSync::retryPendingUploads(QStringList files)
{
    QPointer self(this);
    for (const QString &file : std::as_const(files)) {
        const std::optional<RecorderInbox::Name> name
            = RecorderInbox::parseName(QFileInfo(file).completeBaseName());
        if (!name)
            continue;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const qint64 size = in.size();
        in.close();
        const UploadResult result = co_await uploadChecked(
            file, name->key, name->deviceId, name->recordedAt, RecorderInbox::noteFileDurationMs(size));
        if (!self)
            co_return;
        // Whether the recorder still holds this note is not known here: a copy that is not
        // whole is kept aside, never deleted. (If the recorder has the note, its next sync
        // copies it afresh.)
        if (result == UploadResult::damaged && QFileInfo::exists(file)) {
            const QString aside = m_inbox.moveToDamaged(file);
            qCWarning(lcRecorder).noquote()
                << QStringLiteral("Inbox copy of %1 moved to %2")
                       .arg(name->key, aside.isEmpty() ? QStringLiteral("nowhere") : aside);
        }
    }
}

// ---- sync

void RecorderNoteSync::stopSync(const QString &deviceId, const QString &why)
{
    qCCritical(lcRecorder).noquote()
        << QStringLiteral("Sync with %1 stopped: %2").arg(deviceId, Log::outside(why));
    m_syncing.remove(deviceId);
    m_manager.updateState(deviceId, [](RecorderState::DeviceState &state) { state.sync.reset(); });
}

void RecorderNoteSync::skipNote(const QString &deviceId, const QString &key, const QString &why)
{
    qCCritical(lcRecorder).noquote() << QStringLiteral("Note %1 skipped: %2").arg(key, why);
    m_failedKeys[deviceId].insert(key);
}

QCoro::Task<RecorderNoteSync::Copy> RecorderNoteSync::copyNote(QString deviceId, RecorderNoteInfo note)
{
    QPointer self(this);
    const QString listing = RecorderInbox::listingKey(deviceId, note);
    QPointer<RecorderLink> link = m_manager.connectedLink(deviceId);
    if (!link) {
        stopSync(deviceId, RecorderError::disconnected().description());
        co_return Copy { CopyResult::stopped, {} };
    }
    // Always the whole note: the end frame's CRC covers only the bytes of its own transfer,
    // so bytes kept from an interrupted one would go up unchecked (a byte damaged on the way
    // in them, or bytes of an earlier note under the same number, would pass).
    const qint64 expected = note.bytes;
    auto progress = [guard = QPointer(this), deviceId, expected](qint64 held) {
        if (guard)
            guard->setFraction(deviceId, held, expected);
    };
    auto downloaded = co_await attempt(link->download(note, {}, progress));
    if (!self)
        co_return Copy { CopyResult::stopped, {} };
    if (!downloaded) {
        if (skipsTheNote(downloaded.error())) {
            skipNote(deviceId, listing, downloaded.description());
            co_return Copy { CopyResult::skipped, {} };
        }
        stopSync(deviceId, downloaded.description());
        co_return Copy { CopyResult::stopped, {} };
    }
    const QByteArray &bytes = *downloaded;
    const QString key = RecorderInbox::noteKey(listing, bytes);
    qCInfo(lcRecorder).noquote()
        << QStringLiteral("Note %1 downloaded (%2 bytes)").arg(note.id).arg(bytes.size());
    // The service has these very bytes already: no copy is needed (one left by a process
    // that ended before removing it goes now).
    if (m_uploaded.contains(key)) {
        RecorderInbox::removeNote(m_inbox.noteFile(key));
        co_return Copy { CopyResult::copied, key };
    }
    // A copy of these very bytes may wait already (an upload that failed, or one under way):
    // it is the same note, and is kept. One that does not prove itself is written afresh.
    if (m_uploads.contains(key)
        || RecorderInbox::checkCopy(m_inbox.noteFile(key)).verdict == RecorderInbox::Check::Verdict::whole)
        co_return Copy { CopyResult::copied, key };
    try {
        m_inbox.writeNote(key, bytes);
    } catch (const FileError &error) {
        stopSync(deviceId, error.description());
        co_return Copy { CopyResult::stopped, {} };
    }
    co_return Copy { CopyResult::copied, key };
}

QList<RecorderNoteInfo> RecorderNoteSync::notesInOrder(
    const QString &deviceId, const RecorderLink::NoteList &list)
{
    QList<RecorderNoteInfo> notes = list.items;
    m_manager.updateState(
        deviceId, [&](RecorderState::DeviceState &state) { state.notesWaiting = int(notes.size()); });
    // Only a list known to be whole tells which notes are no longer on the recorder.
    if (list.whole) {
        if (const QStringList dropped = m_uploaded.forgetNotListed(deviceId, notes); !dropped.isEmpty())
            qCInfo(lcRecorder).noquote()
                << QStringLiteral("No longer on %1: %2").arg(deviceId, dropped.join(u", "));
    }
    // Notes that failed before go after the others.
    const QSet<QString> failedBefore = m_failedKeys.take(deviceId);
    std::stable_partition(notes.begin(), notes.end(), [&](const RecorderNoteInfo &note) {
        return !failedBefore.contains(RecorderInbox::listingKey(deviceId, note));
    });
    return notes;
}

QCoro::Task<RecorderNoteSync::NoteStep> RecorderNoteSync::syncNote(
    QString deviceId, RecorderNoteInfo note, int index, int count)
{
    if (note.durationMs < shortestNoteMs)
        co_return co_await deleteFromRecorder(deviceId, note, {});
    QPointer self(this);
    setProgress(deviceId, index, count);
    // Which note this is shows only in its bytes (two notes may share number, time and
    // length), so even a note uploaded before, or one with a copy waiting, is copied first.
    const Copy copy = co_await copyNote(deviceId, note);
    if (!self || copy.result == CopyResult::stopped)
        co_return NoteStep::stopped;
    if (copy.result == CopyResult::skipped)
        co_return NoteStep::next;
    if (!m_uploaded.contains(copy.key)) {
        const QString file = m_inbox.noteFile(copy.key);
        setUploading(deviceId);
        const UploadResult uploaded = co_await uploadChecked(
            file, copy.key, deviceId, m_manager.correctedDate(deviceId, note), note.durationMs);
        if (!self)
            co_return NoteStep::stopped;
        if (uploaded == UploadResult::damaged) {
            // Proven by its transfer and still not a note file: the recorder keeps it, the
            // copy goes, and the next sync tries it after the others.
            RecorderInbox::removeNote(file);
            skipNote(
                deviceId, RecorderInbox::listingKey(deviceId, note), RecorderError::corrupt().description());
            co_return NoteStep::next;
        }
        if (uploaded == UploadResult::failed)
            co_return NoteStep::next;
    }
    co_return co_await deleteFromRecorder(deviceId, note, copy.key);
}

QCoro::Task<RecorderNoteSync::NoteStep> RecorderNoteSync::deleteFromRecorder(
    QString deviceId, RecorderNoteInfo note, QString key)
{
    QPointer self(this);
    QPointer<RecorderLink> link = m_manager.connectedLink(deviceId);
    Outcome<void> deleted = Outcome<void>::failure(std::make_exception_ptr(RecorderError::disconnected()));
    if (link)
        deleted = co_await attempt(link->deleteNote(note.id));
    if (!self)
        co_return NoteStep::stopped;
    if (!deleted) {
        stopSync(deviceId, deleted.description());
        co_return NoteStep::stopped;
    }
    if (!key.isEmpty())
        m_uploaded.forget(key);
    m_manager.updateState(deviceId,
        [](RecorderState::DeviceState &state) { state.notesWaiting = std::max(0, state.notesWaiting - 1); });
    co_return NoteStep::next;
}

QCoro::Task<void> RecorderNoteSync::syncNotes(QString deviceId)
{
    if (m_syncing.contains(deviceId))
        co_return;
    QPointer<RecorderLink> link = m_manager.connectedLink(deviceId);
    if (!link)
        co_return;
    m_syncing.insert(deviceId);
    QPointer self(this);

    const auto listed = co_await attempt(link->listNotesChecked());
    if (!self)
        co_return;
    if (!listed)
        co_return stopSync(deviceId, listed.description());
    const QList<RecorderNoteInfo> notes = notesInOrder(deviceId, *listed);
    const int count = int(notes.size());
    for (int i = 0; i < count; ++i) {
        const NoteStep step = co_await syncNote(deviceId, notes[i], i + 1, count);
        if (!self || step == NoteStep::stopped)
            co_return;
    }

    co_await m_manager.refreshStatus(deviceId);
    if (!self)
        co_return;
    m_syncing.remove(deviceId);
    m_manager.updateState(deviceId, [](RecorderState::DeviceState &state) { state.sync.reset(); });
}
