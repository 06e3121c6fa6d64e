/*
 * Sets up a named look of the Notes page for a picture in two steps. prepare() builds the fakes,
 * hands them to the page's services and registers the fake service's replies. drive() then works
 * on the loaded page through its model, using the state name that prepare() stored. The service
 * structure gets raw pointers to objects owned by NotesShot, so the NotesShot must outlive the
 * page that uses them.
 */
#include "notes_shot.h"

#include "pages/common/PageServices.h"
#include "pages/notes/NoteAudioCache.h"
#include "pages/notes/NotePlayer.h"
#include "pages/notes/NotesModel.h"
#include "support/FakeAudioPlayers.h"
#include "support/FakeRecorderState.h"
#include "support/StoreEnv.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

namespace {

using Reply = FakeService::Reply;

// Builds one note as the service's JSON. Empty or zero optional values leave their key out instead
// of sending a blank. The age is counted back from now: 35 minutes gives now.addSecs(-2100).
QJsonObject note(const QDateTime &now, const QString &id, qint64 minutesAgo, qint64 durationMs,
    const QString &status, const QString &title = {}, const QString &transcript = {},
    const QString &error = {}, qint64 audioBytes = 48000)
{
    QJsonObject o { { "id", id }, { "recorded_at", now.addSecs(-60 * minutesAgo).toString(Qt::ISODate) },
        { "duration_ms", durationMs }, { "status", status } };
    if (audioBytes > 0)
        o.insert("audio_bytes", audioBytes);
    if (!title.isEmpty())
        o.insert("title", title);
    if (!transcript.isEmpty())
        o.insert("transcript", transcript);
    if (!error.isEmpty())
        o.insert("error", error);
    return o;
}

// Runs from newest to oldest, 6 minutes to 16 hours back. n1 must stay first, since prepare()
// takes element 0 as the reply for /v1/notes/n1.
QJsonArray notesOf(const QDateTime &now)
{
    QJsonArray list;
    list.append(note(now, "n1", 6, 42000, "processing"));
    // drive() expands, edits and plays this note, so it has both a title and a transcript.
    list.append(note(now, "n2", 35, 192400, "transcribed", "Call with the landlord",
        "The landlord agreed to fix the boiler before Friday, and the plumber will come between nine and "
        "eleven. Ask him about the window in the back room too, it still does not close properly when it "
        "rains. Rent for April goes out on the first as usual, but keep the receipt this time, because the "
        "agency lost the last one and wanted proof."));
    list.append(note(now, "n3", 80, 9800, "failed", {}, {}, "The audio was too short."));
    // Failed like n3 but without an error text, so both forms are in the list.
    list.append(note(now, "n4", 95, 12000, "failed"));
    list.append(note(now, "n5", 120, 31000, "no_words"));
    list.append(note(now, "n6", 150, 4000, "empty"));
    list.append(note(now, "n7", 60 * 14, 61000, "transcribed", {},
        "Idea for the talk: start with the broken kettle story, then the three lessons."));
    // 3725000 ms is 1 h 2 min 5 s, the one duration here above an hour.
    list.append(note(now, "n8", 60 * 16, 3725000, "transcribed", "Reading list",
        "Finish the chapter on tides, then the essay on lighthouses."));
    return list;
}

// Spins a nested event loop, so timers, replies and painting go on during the wait; a plain sleep
// would hold them up.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Defined here because the header only forward-declares the types its unique_ptrs hold, and
// deleting them needs the full types.
NotesShot::NotesShot() = default;
NotesShot::~NotesShot() = default;

bool NotesShot::prepare(const QString &state, StoreEnv &rig, PageServices &services)
{
    // The separator includes the space, so entries in states must be joined by exactly a comma and
    // a space to be recognised.
    static const QStringList known = QString::fromLatin1(states).split(QStringLiteral(", "));
    if (!known.contains(state))
        return false;
    m_state = state;
    m_recorders = std::make_unique<FakeRecorderState>();
    m_players = std::make_unique<FakeAudioPlayers>();
    m_cache = std::make_unique<NoteAudioCache>(m_dir.filePath(QStringLiteral("NoteAudio")));
    services.recorderState = m_recorders.get();
    services.audio = m_players.get();
    services.noteAudio = m_cache.get();

    const QDateTime now = rig.clock.now();
    QJsonObject page { { "notes", notesOf(now) }, { "next_before", "p2" } };
    Reply reply = Reply::json(200, QJsonDocument(page).toJson(QJsonDocument::Compact));
    // Both get an empty list; what tells them apart is the recorder that setup goes without,
    // further down.
    if (state == u"setup" || state == u"empty") {
        reply = Reply::json(200, "{\"notes\":[]}");
    } else if (state == u"loading") {
        reply.hang = true;
    } else if (state == u"error") {
        reply = Reply::error(503, QStringLiteral("unavailable"),
            QStringLiteral("Sayvo is down for maintenance. Try again in a few minutes."));
    }
    rig.service.route("GET", QStringLiteral("/v1/notes"), reply);
    // n1 fetched by itself is still processing, in agreement with the list.
    Reply processing = Reply::json(200, QJsonDocument(QJsonObject { { "note", notesOf(now)[0] } }).toJson());
    rig.service.route("GET", QStringLiteral("/v1/notes/n1"), processing);
    Reply audio;
    audio.body = "audio";
    audio.headers = { { "Content-Type", "audio/mp4" } };
    // playing and fetching make the same call in drive(); this flag alone separates them.
    audio.hang = state == u"fetching";
    rig.service.route("GET", QStringLiteral("/v1/notes/n2/audio"), audio);

    if (state != u"setup")
        m_recorders->setDevices({ FakeRecorderState::device(QStringLiteral("SAYVO-4F2A")) });
    RecorderState::DeviceState a;
    a.connection = RecorderState::Connection::connected;
    // Copied before a gets its sync or waiting notes, so b is merely connected unless
    // banner-waiting gives it 2 notes beside a's 1.
    RecorderState::DeviceState b = a;
    if (state == u"banner-copying")
        a.sync = RecorderState::SyncProgress { 2, 5, 0.4, false };
    else if (state == u"banner-uploading")
        a.sync = RecorderState::SyncProgress { 2, 5, 1, true };
    else if (state == u"banner-waiting") {
        a.notesWaiting = 1;
        b.notesWaiting = 2;
    }
    m_recorders->setStates({ { QStringLiteral("SAYVO-4F2A"), a }, { QStringLiteral("SAYVO-9C01"), b } });
    return true;
}

// Finds the page by object name below root, then its model through the model_ property; if either
// is missing it returns at once without waiting. States with no branch here only get the final
// wait.
void NotesShot::drive(QQuickItem *root)
{
    QQuickItem *pageItem = root ? root->findChild<QQuickItem *>(QStringLiteral("notesPage")) : nullptr;
    auto *notes = pageItem ? pageItem->property("model_").value<NotesModel *>() : nullptr;
    if (!notes)
        return;
    if (m_state == u"expanded")
        notes->toggleExpanded(QStringLiteral("n2"));
    if (m_state == u"editing") {
        // Editing is begun before the draft is set. The draft is left open, so the picture shows
        // an unfinished title.
        notes->beginTitleEdit(QStringLiteral("n2"));
        notes->setTitleDraft(QStringLiteral("n2"), QStringLiteral("Call with the landlord about the boi"));
    }
    if (m_state == u"playing" || m_state == u"fetching")
        notes->togglePlayback(QStringLiteral("n2"));
    wait(300);
}
