#pragma once

#include "recorder/RecorderInbox.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderRecords.h"
#include "recorder/UploadedNotes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <qcoro/qcorotask.h>

template <typename T> class Completion;
class AppEvents;
class AuthStore;
class Clock;
class Defaults;
class RecorderManager;
class SayvoAPI;

// Moves a connected recorder's notes to the service one at a time: copies each into the
// inbox, converts it to AAC, uploads it, and deletes it on the recorder only once the
// service has it. Also uploads inbox notes left by earlier runs. Owned by the recorder
// manager, whose published state it updates; main thread only (the encoder runs off it).
class RecorderNoteSync : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        RecorderManager &manager;
        SayvoAPI &api;
        AuthStore &auth;
        Defaults &defaults;
        AppEvents &events;
        Clock &clock;
    };

    // Notes shorter than this are deleted from the recorder without being copied.
    static constexpr qint64 shortestNoteMs = 2000;

    explicit RecorderNoteSync(Dependencies deps, QObject *parent = nullptr);
    ~RecorderNoteSync() override;

    // Copies a recorder's notes, uploads them and deletes each from the recorder once the
    // service has it. Never fails; at most one run per recorder.
    QCoro::Task<void> syncNotes(QString deviceId);
    const QSet<QString> &syncing() const { return m_syncing; }

    // Uploads the note files still waiting in the inbox, when signed in.
    void scanInbox();
    // Uploads inbox files left by earlier runs, one after another.
    QCoro::Task<void> retryPendingUploads(QStringList files);
    // How an upload ended: the service has the note, the copy is not a whole note (nothing
    // was sent), or it failed otherwise and may be tried again.
    enum class UploadResult { uploaded, damaged, failed };
    // Checks, converts and uploads one inbox note. Never fails. Only one conversion and upload
    // of a key runs at a time: a second caller shares the first's outcome.
    QCoro::Task<UploadResult> uploadChecked(QString file, QString key, std::optional<QString> deviceId,
        std::optional<QDateTime> recordedAt, qint64 durationMs);
    int uploadsInFlight() const { return int(m_uploads.size()); }

    // Writes the conversion of a note's samples to a file; AAC by default. Tests that compare
    // what reached the service with what was recorded, sample for sample, put a lossless one
    // in its place. Runs off the main thread.
    using Encoder = std::function<void(const QList<qint16> &samples, const QString &destination)>;
    void setEncoder(Encoder encoder) { m_encoder = std::move(encoder); }

    RecorderInbox &inbox() { return m_inbox; }
    const RecorderInbox &inbox() const { return m_inbox; }
    const UploadedNotes &uploadedNotes() const { return m_uploaded; }

private:
    QCoro::Task<UploadResult> convertAndUpload(QString file, QString key, std::optional<QString> deviceId,
        std::optional<QDateTime> recordedAt, qint64 durationMs);

    // The steps of a sync. The listed notes in the order they are taken, with the published
    // count set and, from a whole list, the keys of notes no longer listed forgotten.
    QList<RecorderNoteInfo> notesInOrder(const QString &deviceId, const RecorderLink::NoteList &list);
    // One listed note: copied, uploaded unless the service has it, then deleted.
    enum class NoteStep { next, stopped };
    QCoro::Task<NoteStep> syncNote(QString deviceId, RecorderNoteInfo note, int index, int count);
    // Downloads a listed note into the inbox under its key (kept when a proven copy of the same
    // bytes waits there); stopped after the stop line.
    enum class CopyResult { copied, skipped, stopped };
    struct Copy
    {
        CopyResult result;
        QString key;
    };
    QCoro::Task<Copy> copyNote(QString deviceId, RecorderNoteInfo note);
    // Deletes the note on the recorder, then forgets its key (none for a note never copied).
    QCoro::Task<NoteStep> deleteFromRecorder(QString deviceId, RecorderNoteInfo note, QString key);
    void skipNote(const QString &deviceId, const QString &key, const QString &why);
    // Converts on a thread of its own, which is joined once the outcome is back (or when this
    // goes): a thread's teardown, where Qt and the codec libraries free what they keep for
    // it, is over before the program exits, never racing the exit that removes their keys.
    QCoro::Task<void> encodeOffThread(QList<qint16> samples, QString destination);
    void joinConversion(quint64 id);
    void stopSync(const QString &deviceId, const QString &why);
    void setProgress(const QString &deviceId, int note, int of);
    void setUploading(const QString &deviceId);
    void setFraction(const QString &deviceId, qint64 held, qint64 expected);

    RecorderManager &m_manager;
    SayvoAPI &m_api;
    AuthStore &m_auth;
    AppEvents &m_events;
    Clock &m_clock;
    RecorderInbox m_inbox;
    UploadedNotes m_uploaded;
    QSet<QString> m_syncing;
    QHash<QString, std::shared_ptr<Completion<UploadResult>>> m_uploads;
    // Per recorder, the listing keys of notes that failed their checks in this process: the
    // next sync takes them after the others, so one bad note never holds the rest back.
    QHash<QString, QSet<QString>> m_failedKeys;
    Encoder m_encoder;
    // The conversions' threads until joined, by number.
    std::map<quint64, std::thread> m_conversions;
    quint64 m_lastConversion = 0;
};
