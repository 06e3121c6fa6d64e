#include "recorder/RecorderNoteSync.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "recorder/Attempt.h"
#include "recorder/Completion.h"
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
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>
#include <variant>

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

RecorderNoteSync::~RecorderNoteSync() = default;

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
    QThreadPool::globalInstance()->start([samples = std::move(samples), destination, done]() {
        std::exception_ptr failure;
        try {
            NoteEncoder::encode(samples, destination);
        } catch (...) {
            failure = std::current_exception();
        }
        // The outcome goes back to the main thread, where the waiting upload resumes and checks
        // that its owner is still there.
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

QCoro::Task<bool> RecorderNoteSync::upload(QString file, QString key, std::optional<QString> deviceId,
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

QCoro::Task<bool> RecorderNoteSync::convertAndUpload(QString file, QString key,
    std::optional<QString> deviceId, std::optional<QDateTime> recordedAt, qint64 durationMs)
{
    QPointer self(this);
    const QString converted = RecorderInbox::convertedFile(file);
    if (!QFileInfo::exists(converted)) {
        QFile in(file);
        std::optional<QList<qint16>> samples;
        std::exception_ptr failure;
        try {
            if (!in.open(QIODevice::ReadOnly))
                throw FileError(in.errorString());
            const QByteArray bytes = in.readAll();
            if (in.error() != QFileDevice::NoError)
                throw FileError(in.errorString());
            samples = decodeNoteAudio(bytes);
        } catch (const RecorderError &) {
            // Bytes kept from an interrupted transfer are not covered by the check of the
            // transfer that finished the copy, so a damaged copy can get here. It goes, and
            // the note, still on the recorder, is copied afresh at the next sync.
            QFile::remove(file);
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        Outcome<void> encoded = Outcome<void>::failure(failure);
        if (!failure)
            encoded = co_await attempt(encodeOffThread(std::move(*samples), converted));
        if (!self)
            co_return false;
        if (!encoded) {
            qCCritical(lcRecorder).noquote()
                << QStringLiteral("Upload of %1 failed: %2").arg(key, Log::outside(encoded.description()));
            co_return false;
        }
    }
    const QDateTime sentTime = recordedAt ? *recordedAt : m_clock.now().addMSecs(-durationMs);
    const auto note = co_await attempt(m_api.uploadNote(converted, key, durationMs, sentTime, deviceId));
    if (!self)
        co_return false;
    if (!note) {
        qCCritical(lcRecorder).noquote()
            << QStringLiteral("Upload of %1 failed: %2").arg(key, Log::outside(note.description()));
        co_return false;
    }
    m_uploaded.remember(key);
    QFile::remove(file);
    QFile::remove(converted);
    m_events.postNoteAdded(QVariant::fromValue(*note));
    qCInfo(lcRecorder).noquote() << QStringLiteral("Note %1 uploaded as %2").arg(key, Log::outside(note->id));
    co_return true;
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
        co_await upload(
            file, name->key, name->deviceId, name->recordedAt, RecorderInbox::noteFileDurationMs(size));
        if (!self)
            co_return;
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

QCoro::Task<void> RecorderNoteSync::syncNotes(QString deviceId)
{
    if (m_syncing.contains(deviceId))
        co_return;
    QPointer<RecorderLink> link = m_manager.connectedLink(deviceId);
    if (!link)
        co_return;
    m_syncing.insert(deviceId);
    QPointer self(this);

    const auto listed = co_await attempt(link->listNotes());
    if (!self)
        co_return;
    if (!listed)
        co_return stopSync(deviceId, listed.description());
    const QList<RecorderNoteInfo> notes = *listed;
    m_manager.updateState(
        deviceId, [&](RecorderState::DeviceState &state) { state.notesWaiting = int(notes.size()); });
    QSet<QString> listedKeys;
    for (const RecorderNoteInfo &note : notes)
        listedKeys.insert(RecorderInbox::noteKey(deviceId, note));
    m_uploaded.forgetNotListed(deviceId, listedKeys);

    const int count = int(notes.size());
    for (int i = 0; i < count; ++i) {
        const RecorderNoteInfo note = notes[i];
        const QString key = RecorderInbox::noteKey(deviceId, note);
        bool deleteOnly = m_uploaded.contains(key) || note.durationMs < shortestNoteMs;

        if (!deleteOnly) {
            setProgress(deviceId, i + 1, count);
            const QString file = m_inbox.noteFile(key);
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
                    QFile::remove(RecorderInbox::convertedFile(file));
                }
            }
            if (!have) {
                if (!link)
                    co_return stopSync(deviceId, RecorderError::disconnected().description());
                const QByteArray resume = link->partial().value(note.id);
                const qint64 expected = note.bytes;
                auto progress = [guard = QPointer(this), deviceId, expected](qint64 held) {
                    if (guard)
                        guard->setFraction(deviceId, held, expected);
                };
                auto downloaded = co_await attempt(link->download(note, resume, progress));
                if (!self)
                    co_return;
                if (downloaded && downloaded->size() != note.bytes)
                    downloaded
                        = Outcome<QByteArray>::failure(std::make_exception_ptr(RecorderError::corrupt()));
                if (!downloaded)
                    co_return stopSync(deviceId, downloaded.description());
                const QByteArray &bytes = *downloaded;
                // Written whole under a temporary name and renamed, so a file under the note's
                // name is always a complete copy.
                QFile::remove(RecorderInbox::convertedFile(file));
                // The folder may have been removed since it was made at start-up.
                QDir().mkpath(m_inbox.path());
                QSaveFile out(file);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
                    co_return stopSync(deviceId, out.errorString());
                qCInfo(lcRecorder).noquote()
                    << QStringLiteral("Note %1 downloaded (%2 bytes)").arg(note.id).arg(bytes.size());
            }
            setUploading(deviceId);
            const bool uploaded = co_await upload(
                file, key, deviceId, m_manager.correctedDate(deviceId, note), note.durationMs);
            if (!self)
                co_return;
            if (!uploaded)
                continue;
            deleteOnly = true;
        }

        Outcome<void> deleted
            = Outcome<void>::failure(std::make_exception_ptr(RecorderError::disconnected()));
        if (link)
            deleted = co_await attempt(link->deleteNote(note.id));
        if (!self)
            co_return;
        if (!deleted)
            co_return stopSync(deviceId, deleted.description());
        m_uploaded.forget(key);
        m_manager.updateState(deviceId, [](RecorderState::DeviceState &state) {
            state.notesWaiting = std::max(0, state.notesWaiting - 1);
        });
    }

    co_await m_manager.refreshStatus(deviceId);
    if (!self)
        co_return;
    m_syncing.remove(deviceId);
    m_manager.updateState(deviceId, [](RecorderState::DeviceState &state) { state.sync.reset(); });
}
