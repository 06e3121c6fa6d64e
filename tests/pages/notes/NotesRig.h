/*
 * Gives a test a notes model over a fake service and timers that it moves by hand. A test sets its
 * routes, calls make() or open(), acts on the model, and lets answers come in with settle() or
 * advance() before it reads ids() or role(). The routing methods only store replies, and one
 * handler picks among them at each request, so an answer can be changed between two loads. The
 * model is built from the rig's other members, so the destructor ends its calls and drops it
 * before they go.
 */
#pragma once

#include "base/Formats.h"
#include "pages/notes/NoteAudioCache.h"
#include "pages/notes/NotePlayer.h"
#include "pages/notes/NotesModel.h"
#include "support/DictationFakes.h"
#include "support/FakeAudioPlayers.h"
#include "support/FakeRecorderState.h"
#include "support/StoreEnv.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

// The Notes page's model against the fake service, signed in, on manual time, in en_US and
// New York's zone, with fake recorders, fake players and a cache folder of its own.
struct NotesRig
{
    using Reply = FakeService::Reply;

    // Members are built in the order they stand here: cache takes its folder from env.dir, and
    // formats takes zone, so env and zone must stay ahead of them.
    StoreEnv env;
    FakeClipboard clipboard;
    FakeRecorderState recorders;
    FakeAudioPlayers audio;
    NoteAudioCache cache { env.dir.filePath(QStringLiteral("cache/NoteAudio")) };
    QTimeZone zone { "America/New_York" };
    Formats formats { QLocale(QLocale::English, QLocale::UnitedStates), zone };
    std::unique_ptr<NotesModel> model;
    // Checks every change the model tells its views against the rules of a list model.
    std::unique_ptr<QAbstractItemModelTester> tester;

    static inline const QString notesPath = QStringLiteral("/v1/notes");

    explicit NotesRig(
        const QDateTime &now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone("America/New_York")))
    {
        env.clock.setNow(now);
        // An empty first page is the standing answer, so a test that routes nothing gets an empty
        // list.
        routePage({}, {});
    }

    ~NotesRig()
    {
        // Calls still out are answered (or refused) before the objects they touch go.
        settle();
        // The tester watches the model, so it goes first, here and in make().
        tester.reset();
        model.reset();
        // Handling one event can post another, so the queue is run several times.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    NotesServices services()
    {
        // Matched to the fields of NotesServices by position, so the order here must follow its
        // own.
        return { env.api, env.events, recorders, env.clock, env.timers, clipboard, audio, cache };
    }
    // Makes the model without starting it; open() does that through componentComplete. A second
    // call destroys the earlier model, so references to it must not be kept.
    NotesModel &make()
    {
        tester.reset();
        model = std::make_unique<NotesModel>(services(), &formats);
        // In this mode a broken rule is reported as a failure of the running test.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        return *model;
    }
    // Made, shown and loaded.
    NotesModel &open()
    {
        make().componentComplete();
        settle();
        return *model;
    }

    // Waits until the model neither loads nor is busy, for at most timeoutMs. It returns nothing,
    // so callers check the state they need themselves. Without a model it has nothing to wait for,
    // as in the destructor of a rig that never made one.
    void settle(int timeoutMs = 5000)
    {
        StoreEnv::spinUntil(
            [this] { return !model || (!model->loads()->isLoading() && !model->isBusy()); }, timeoutMs);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Moves manual time by ms and lets whatever it started finish.
    void advance(qint64 ms)
    {
        env.timers.advance(ms);
        settle();
    }

    // The year is fixed to that of the default now: local(3, 10, 9, 41) is 9:41 in New York, 13:41
    // UTC.
    QDateTime local(int month, int day, int hour, int minute = 0) const
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), zone);
    }

    // Values that are not set are left out, not sent as null. Times go out in UTC with
    // milliseconds, so 9:41 in New York on 10 March becomes 2026-03-10T13:41:00.000Z.
    static QJsonObject noteJson(const RemoteNote &n)
    {
        QJsonObject o { { "id", n.id }, { "recorded_at", n.recordedAt.toUTC().toString(Qt::ISODateWithMs) },
            { "duration_ms", n.durationMs }, { "status", n.status } };
        if (n.audioBytes)
            o.insert("audio_bytes", *n.audioBytes);
        if (n.title)
            o.insert("title", *n.title);
        if (n.transcript)
            o.insert("transcript", *n.transcript);
        if (n.error)
            o.insert("error", *n.error);
        return o;
    }
    static QByteArray pageJson(const QList<RemoteNote> &list, const QString &cursor)
    {
        QJsonArray items;
        for (const RemoteNote &n : list)
            items.append(noteJson(n));
        QJsonObject page { { "notes", items } };
        // The last page has no cursor, and then the key is missing altogether.
        if (!cursor.isEmpty())
            page.insert("next_before", cursor);
        return QJsonDocument(page).toJson(QJsonDocument::Compact);
    }
    static Reply noteReply(const RemoteNote &n, int delayMs = 0)
    {
        Reply r = Reply::json(
            200, QJsonDocument(QJsonObject { { "note", noteJson(n) } }).toJson(QJsonDocument::Compact));
        r.delayMs = delayMs;
        return r;
    }

    RemoteNote note(
        const QString &id, const QDateTime &at, const QString &status = QStringLiteral("done")) const
    {
        RemoteNote n;
        n.id = id;
        n.recordedAt = at.toUTC();
        n.durationMs = 12000;
        n.audioBytes = 4000;
        n.status = status;
        // Only a finished note has a text: id "a" gives "Text of a", while other statuses leave
        // the transcript unset.
        if (status == u"done")
            n.transcript = QStringLiteral("Text of ") + id;
        return n;
    }
    // Notes named by ids, a minute apart going back from the clock's now.
    QList<RemoteNote> notes(const QStringList &ids, const QString &status = QStringLiteral("done")) const
    {
        QList<RemoteNote> list;
        // Newest first: with now at 12:00, ids a, b and c get 11:59, 11:58 and 11:57.
        QDateTime at = env.clock.now().addSecs(-60);
        for (const QString &id : ids) {
            list.append(note(id, at, status));
            at = at.addSecs(-60);
        }
        return list;
    }

    // The standing first page (a request without a cursor) and older pages by cursor.
    void routePage(const QList<RemoteNote> &first, const QString &cursor, int delayMs = 0)
    {
        firstPage = Reply::json(200, pageJson(first, cursor));
        firstPage.delayMs = delayMs;
        installNotesRoute();
    }
    // Answers the request that carries before as its cursor. To chain two pages, call
    // routePage(first, "c1") and then routeOlder("c1", rest, "").
    void routeOlder(
        const QString &before, const QList<RemoteNote> &list, const QString &cursor, int delayMs = 0)
    {
        Reply reply = Reply::json(200, pageJson(list, cursor));
        reply.delayMs = delayMs;
        older.insert(before, reply);
        installNotesRoute();
    }
    void failFirstPage(const QString &message, int delayMs = 0)
    {
        firstPage = Reply::error(500, QStringLiteral("server_error"), message);
        firstPage.delayMs = delayMs;
        installNotesRoute();
    }
    void installNotesRoute()
    {
        env.service.route("GET", notesPath, [this](const FakeService::Request &request) {
            // Decoded in full, so that it equals the plain cursor used as key in older: "a%2Bb" in
            // the query is looked up as "a+b".
            const QString before = request.query.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded);
            if (before.isEmpty())
                return firstPage;
            // A cursor no test has routed gets an error, so a wrong one shows as a failed load and
            // not as an empty page.
            return older.value(before, Reply::error(500, QStringLiteral("x"), QStringLiteral("No page")));
        });
    }
    // For id "a" these give /v1/notes/a and /v1/notes/a/audio.
    static QString notePath(const QString &id) { return notesPath + QLatin1Char('/') + id; }
    static QString audioPath(const QString &id) { return notePath(id) + QStringLiteral("/audio"); }
    static Reply audioReply(const QByteArray &bytes, int delayMs = 0)
    {
        Reply r;
        r.status = 200;
        r.body = bytes;
        r.headers = { { "Content-Type", "audio/mp4" } };
        r.delayMs = delayMs;
        return r;
    }

    QStringList ids() const
    {
        QStringList list;
        for (const RemoteNote &n : model->notes())
            list.append(n.id);
        return list;
    }
    QVariant role(int row, int role) const { return model->data(model->index(row), role); }
    // Gives -1 for a note that is not in the list.
    int rowOf(const QString &id) const { return int(ids().indexOf(id)); }

    Reply firstPage;
    // Keyed by the cursor of the request, not by the one the page itself hands on.
    QHash<QString, Reply> older;
};
