/*
 * Sets up a HomeModel with a fake service, clock, timers and clipboard, and offers helpers to
 * script replies and read the model's rows. A test routes its pages and totals, calls open, or
 * make and then load, and uses settle to let replies arrive before it looks at the model. The
 * recordings route answers from firstPage and older, which the routing helpers change, so replies
 * can be swapped while a model is alive.
 */
#pragma once

#include "base/Formats.h"
#include "pages/home/HomeModel.h"
#include "support/DictationFakes.h"
#include "support/StoreEnv.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

// The Home page's model against the fake service, signed in, on manual time, in en_US and
// New York's zone (daylight saving time begins on 8 March 2026 and ends on 1 November).
struct HomeRig
{
    using Reply = FakeService::Reply;

    StoreEnv env;
    FakeClipboard clipboard;
    // Declared before formats, whose initializer uses it; local builds its times in the same zone.
    QTimeZone zone { "America/New_York" };
    Formats formats { QLocale(QLocale::English, QLocale::UnitedStates), zone };
    std::unique_ptr<HomeModel> model;
    // Checks every change the model tells its views against the rules of a list model.
    std::unique_ptr<QAbstractItemModelTester> tester;

    static inline const QString recordingsPath = QStringLiteral("/v1/recordings");
    static inline const QString statsPath = QStringLiteral("/v1/recordings/stats");

    // The clock is set before any model exists, and empty replies stand ready, so a test only
    // routes what it cares about.
    explicit HomeRig(const QDateTime &now)
    {
        env.clock.setNow(now);
        routeStats(0, 0, 0);
        routePage({}, {});
    }

    ~HomeRig()
    {
        // Calls still out are answered (or refused) before the objects they touch go.
        settle();
        // The tester watches the model, so it goes first. The settle after the reset finds no
        // model and only runs the remaining events.
        tester.reset();
        model.reset();
        settle();
    }

    HomeModel &make()
    {
        // The tester of an earlier model is dropped before that model is replaced. A reference
        // returned by an earlier call is invalid from then on.
        tester.reset();
        model = std::make_unique<HomeModel>(
            HomeServices { env.api, *env.auth, env.events, env.defaults, env.clock, env.timers, clipboard },
            &formats);
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        return *model;
    }

    // Made and loaded: the first page and today's totals have arrived.
    HomeModel &open()
    {
        make().load();
        settle();
        return *model;
    }

    // The year comes last so that most calls can omit it: local(3, 8, 12) is noon in New York on 8
    // March 2026, which is 16:00 UTC as daylight saving time has begun.
    QDateTime local(int month, int day, int hour, int minute = 0, int year = 2026) const
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), zone);
    }

    // Waits until every request made so far has been answered and its coroutine has run.
    void settle(int timeoutMs = 5000)
    {
        // Without a model there is nothing to wait for, and that test must come first because the
        // others use the model. Loads and deletions both count as work still out.
        StoreEnv::spinUntil(
            [this] { return !model || (!model->loads()->isLoading() && pendingDeletes() == 0); }, timeoutMs);
        // The model's flags can clear before everything queued behind them has run, so a few more
        // rounds follow.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Counts the listed recordings whose deletion is still running; it needs a model.
    int pendingDeletes() const
    {
        int n = 0;
        for (const RemoteRecording &r : model->recordings())
            n += model->isDeleting(r.id) ? 1 : 0;
        return n;
    }

    static QJsonObject recordingJson(const RemoteRecording &r)
    {
        // Qt::ISODate writes whole seconds, so milliseconds in a recording's time are lost on the
        // way through the service.
        QJsonObject o { { "id", r.id }, { "created_at", r.createdAt.toUTC().toString(Qt::ISODate) },
            { "duration_ms", r.durationMs }, { "transcript", r.transcript }, { "words", r.words },
            { "output_script", "native" }, { "model", "m" } };
        // Optional values that are not set are left out of the object instead of being sent as
        // null.
        if (r.latencyMs)
            o.insert("latency_ms", *r.latencyMs);
        if (r.appName)
            o.insert("app_name", *r.appName);
        if (r.rawTranscript)
            o.insert("raw_transcript", *r.rawTranscript);
        return o;
    }
    static QByteArray pageJson(const QList<RemoteRecording> &list, const QString &cursor)
    {
        QJsonArray items;
        for (const RemoteRecording &r : list)
            items.append(recordingJson(r));
        QJsonObject page { { "recordings", items } };
        // A page without next_before is the last one, so an empty cursor is not written.
        if (!cursor.isEmpty())
            page.insert("next_before", cursor);
        return QJsonDocument(page).toJson(QJsonDocument::Compact);
    }
    static QByteArray statsJson(qint64 dictations, qint64 words, qint64 durationMs)
    {
        return QStringLiteral("{\"dictations\":%1,\"words\":%2,\"duration_ms\":%3}")
            .arg(dictations)
            .arg(words)
            .arg(durationMs)
            .toUtf8();
    }

    // Leaves the optional fields unset, so a test that needs a latency, app name or raw transcript
    // sets it on the result.
    RemoteRecording rec(
        const QString &id, const QDateTime &at, qint64 words = 3, qint64 durationMs = 1000) const
    {
        RemoteRecording r;
        r.id = id;
        r.createdAt = at.toUTC();
        r.transcript = QStringLiteral("Text of ") + id;
        r.words = words;
        r.durationMs = durationMs;
        r.outputScript = QStringLiteral("native");
        r.model = QStringLiteral("m");
        return r;
    }
    // Dictations named by ids, a minute apart going back from the clock's now.
    QList<RemoteRecording> recs(const QStringList &ids) const
    {
        QList<RemoteRecording> list;
        // The first id is the newest. With the clock at 12:00, three ids are dated 11:59, 11:58
        // and 11:57.
        QDateTime at = env.clock.now().addSecs(-60);
        for (const QString &id : ids) {
            list.append(rec(id, at));
            at = at.addSecs(-60);
        }
        return list;
    }

    // The standing first page (a request without a cursor) and older pages by cursor.
    void routePage(const QList<RemoteRecording> &first, const QString &cursor, int delayMs = 0)
    {
        firstPage = Reply::json(200, pageJson(first, cursor));
        firstPage.delayMs = delayMs;
        installRecordingsRoute();
    }
    void routeOlder(const QString &before, const Reply &reply)
    {
        // A second reply for the same cursor replaces the first, which lets a test fail a page and
        // then let it succeed.
        older.insert(before, reply);
        installRecordingsRoute();
    }
    void routeOlder(
        const QString &before, const QList<RemoteRecording> &list, const QString &cursor, int delayMs = 0)
    {
        Reply reply = Reply::json(200, pageJson(list, cursor));
        reply.delayMs = delayMs;
        routeOlder(before, reply);
    }
    void failFirstPage(const QString &message)
    {
        // Older pages keep their replies; only requests without a cursor fail.
        firstPage = Reply::error(500, QStringLiteral("server_error"), message);
        installRecordingsRoute();
    }
    void installRecordingsRoute()
    {
        // The handler reads the stored replies when a request arrives, not when it is installed.
        // It holds a pointer to this rig, so the rig must stay in place while the service can call
        // it.
        env.service.route("GET", recordingsPath, [this](const FakeService::Request &request) {
            // The cursor is decoded so that it matches the key as the test wrote it.
            const QString before = request.query.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded);
            if (before.isEmpty())
                return firstPage;
            // A cursor that was never routed gets a 404, so a wrong one shows up as a failed load,
            // not as an empty page.
            return older.value(
                before, Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No page")));
        });
    }

    void routeStats(qint64 dictations, qint64 words, qint64 durationMs, int delayMs = 0)
    {
        Reply reply = Reply::json(200, statsJson(dictations, words, durationMs));
        reply.delayMs = delayMs;
        env.service.route("GET", statsPath, reply);
    }

    QStringList ids() const
    {
        QStringList list;
        for (const RemoteRecording &r : model->recordings())
            list.append(r.id);
        return list;
    }
    QVariant role(int row, int role) const { return model->data(model->index(row), role); }
    QList<bool> column(int role) const
    {
        QList<bool> list;
        for (int i = 0; i < model->rowCount(); ++i)
            list.append(role_(i, role));
        return list;
    }
    // Exists for column, where the parameter named role hides the method of that name.
    bool role_(int row, int r) const { return role(row, r).toBool(); }

    Reply firstPage;
    QHash<QString, Reply> older;
};
