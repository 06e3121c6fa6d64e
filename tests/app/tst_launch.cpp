#include <QtTest>

#include "app/LaunchSequence.h"
#include "app/LoginItems.h"
#include "app/SingleInstance.h"
#include "app/TrayMenu.h"
#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "platform/linux/XdgAutostart.h"
#include "service/Services.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"
#include "support/LogCapture.h"

#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QProcess>
#include <unistd.h>

#include <qcoro/qcorosignal.h>

namespace {

// A step that completes when the test says so, recording when it ran.
struct Gate : QObject
{
    Q_OBJECT
public:
    // Borrowed from the test and dereferenced by run() without a check, so it must be set before
    // the gate is used as a step.
    QStringList *order = nullptr;
    QString name;
    bool open = false;
    // The name is recorded before any waiting, so the list shows the order in which steps began,
    // not the order in which they ended. A closed gate suspends here until opened() is emitted; an
    // open one completes without suspending.
    QCoro::Task<void> run()
    {
        order->append(name);
        if (!open)
            co_await qCoro(this, &Gate::opened);
    }
    void release()
    {
        // Set before the signal so that a run() started after this point passes straight through.
        // The signal wakes only a run() that is already waiting, and a later one would otherwise
        // wait for an emission that has already happened.
        open = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// Keeps the login setting in memory and counts the calls made to it. With fail set, both
// operations report the same error text and leave enabled as it was, which lets a test tell an
// attempt from a success.
class FakeAutostart final : public Autostart
{
public:
    bool enabled = false;
    bool fail = false;
    int writes = 0;
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool on, QString *error) override
    {
        // Counted before the failure check, so writes is the number of attempts, including refused
        // ones.
        ++writes;
        if (fail) {
            *error = QStringLiteral("read-only folder");
            return false;
        }
        enabled = on;
        return true;
    }
    bool followProgram(QString *error) override
    {
        // Counted apart from writes, so a test can prove that following the program did not go
        // through setEnabled().
        ++follows;
        if (fail) {
            *error = QStringLiteral("read-only folder");
            return false;
        }
        return true;
    }
    int follows = 0;
};

// An executable file standing in for a copy of the program.
QString makeProgram(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n");
    file.close();
    // The execute bit matters because a search of the PATH passes over files that cannot be run.
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    // Resolved only after the file exists, since canonicalFilePath() gives an empty string for a
    // missing file. The resolved form keeps comparisons valid when the temporary folder is reached
    // through a symbolic link.
    return QFileInfo(path).canonicalFilePath();
}

// Returns the raw text after "key=" on the first matching line, with its escapes still in place.
// The match is at the start of the line, so asking for "Exec" does not find "TryExec=". A missing
// file and a missing key both give an empty string.
QString valueOf(const QString &entryPath, const QString &key)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return {};
}

// Reads an Exec value back the way a desktop launcher does: string escapes, then quoting.
QStringList parseExec(QString value)
{
    // First pass: undo the file format's string escapes. A backslash inside a quoted path is
    // written as four: this pass turns a\\\\b into a\\b, and the quoting pass below turns that
    // into a\b. Swapping the passes would give a different result.
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            // Any other escaped character stands for itself and loses its backslash. A quote that
            // has to stay escaped for the second pass therefore needs two backslashes in the file:
            // \\" becomes \" here and " below.
            unescaped += n == u's' ? QChar(u' ') : n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n;
        } else {
            unescaped += value[i];
        }
    }
    QStringList args;
    QString cur;
    // any remembers that the current argument had quotes, so an empty pair "" still counts as an
    // argument although cur is empty.
    bool inQuotes = false, any = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the quoted part.
            if (c == u'\\' && i + 1 < unescaped.size())
                cur += unescaped[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                cur += c;
        } else if (c == u'"') {
            inQuotes = any = true;
        } else if (c == u' ') {
            // Several spaces in a row add no empty arguments, because nothing has been collected
            // between them.
            if (any || !cur.isEmpty())
                args.append(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // The last argument has no space after it, so it is added here.
    if (any || !cur.isEmpty())
        args.append(cur);
    // Percent signs are undone last, once the arguments are split: /opt/100%%/sayvo becomes
    // /opt/100%/sayvo.
    for (QString &a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

} // namespace

class TestLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loginLaunchClosesTheWindowOnlyAfterOnboarding_data()
    {
        QTest::addColumn<bool>("loginItem");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("closes");
        QTest::newRow("login, onboarded") << true << true << true;
        QTest::newRow("login, onboarding") << true << false << false;
        QTest::newRow("manual, onboarded") << false << true << false;
    }
    void loginLaunchClosesTheWindowOnlyAfterOnboarding()
    {
        QFETCH(bool, loginItem);
        QFETCH(bool, onboarded);
        QFETCH(bool, closes);
        QStringList order;
        // Empty means that set-up has not run yet, which a plain bool could not tell apart from a
        // decision to keep the window open.
        std::optional<bool> closeDecision;
        Gate refresh;
        refresh.order = &order;
        refresh.name = QStringLiteral("refresh");
        // An open gate finishes at once, so the refresh step records its name without holding up
        // the launch.
        refresh.open = true;
        // The callbacks go by position: login launch, onboarded, start at login, set-up, refresh,
        // signed in, settings, recorders. The signed-in check answers false here, so the last two
        // are not reached and can stay empty.
        LaunchSequence launch({ [&] { return loginItem; }, [&] { return onboarded; },
            [&] { order.append(QStringLiteral("startAtLogin")); },
            [&](bool close) {
                order.append(QStringLiteral("setUp"));
                closeDecision = close;
            },
            [&] { return refresh.run(); }, [] { return false; }, {}, {} });
        launch.didFinishLaunching();
        QVERIFY(!closeDecision); // set up on the next turn of the loop
        // Delivers the calls already queued, without running the whole event loop, so set-up
        // happens at a known point in the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(closeDecision, std::optional<bool>(closes));
        QCOMPARE(order,
            (QStringList {
                QStringLiteral("startAtLogin"), QStringLiteral("refresh"), QStringLiteral("setUp") }));
    }

    void launchTaskOrderAndItsSkipWhenSignedOut_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void launchTaskOrderAndItsSkipWhenSignedOut()
    {
        QFETCH(bool, signedIn);
        QStringList order;
        // All three gates start closed, so each step stays pending until the test releases it.
        // They are declared before the sequence and so outlive it.
        Gate refresh, settings, recorders;
        for (auto [g, n] :
            { std::pair { &refresh, "refresh" }, { &settings, "settings" }, { &recorders, "recorders" } }) {
            g->order = &order;
            g->name = QString::fromLatin1(n);
        }
        LaunchSequence launch(
            { [] { return false; }, [] { return true; }, [] {}, [](bool) {}, [&] { return refresh.run(); },
                [&] { return signedIn; }, [&] { return settings.run(); }, [&] { return recorders.run(); } });
        // Runs as far as the closed refresh gate and then returns here, with only the first name
        // recorded.
        launch.launchTask();
        QCOMPARE(order, QStringList { QStringLiteral("refresh") });
        refresh.release();
        // Lets any queued continuation run before the list is compared; without it the check could
        // come too early and pass the signed-out row for the wrong reason.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Signed out, the task ends after the refresh: the list still holds one name, and the
        // other two gates are never entered.
        if (!signedIn) {
            QCOMPARE(order, QStringList { QStringLiteral("refresh") });
            return;
        }
        QCOMPARE(order, (QStringList { QStringLiteral("refresh"), QStringLiteral("settings") }));
        settings.release(); // the recorders wait for the settings
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(order,
            (QStringList {
                QStringLiteral("refresh"), QStringLiteral("settings"), QStringLiteral("recorders") }));
        recorders.release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the launch task ends
    }

    // The secret store answers long after start (a locked keyring): the launch went on
    // without it, and its answer still brings the account, the settings and the recorders,
    // each loaded once.
    void lateSecretStoreAnswerRunsTheLaunchLoads()
    {
        QTemporaryDir dir;
        QNetworkAccessManager network;
        AppEvents events;
        Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
        FakeClock clock;
        // The timers follow the fake clock, so advancing them by 30000 ms passes half a minute
        // without a real wait.
        FakeTimers timers { clock };
        FakeService service;
        defaults.setValue(QString::fromLatin1(DefaultsKey::apiBaseURL), service.baseUrl().toString());
        service.route("GET", QStringLiteral("/v1/me"),
            FakeService::Reply::json(200, R"({"id":"u1","email":"ana@example.com","words_remaining":5})"));
        // The settings request is made to fail on purpose. The load error then shows that the load
        // was tried, and the recorder count reaching 1 shows that a failed settings load does not
        // stop the step after it.
        service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(500, QStringLiteral("down"), QStringLiteral("Down.")));
        auto backend = std::make_unique<FakeBackend>();
        // Services takes ownership of the backend, so this pointer is kept to control it and is
        // valid only while services lives.
        FakeBackend *raw = backend.get();
        Services services(network, events, defaults, clock, timers, std::move(backend));
        // The key under which the token is stored comes from the API object, so the token can be
        // added only after Services has been built.
        raw->items.insert(services.api().tokenAccount(), QStringLiteral("tok"));
        int recorderLoads = 0;
        LaunchSequence launch({ [] { return false; }, [] { return true; }, [] {}, [](bool) {},
            [&] { return services.auth().refresh(); }, [&] { return services.auth().isSignedIn(); },
            [&] { return services.settings().load(); },
            [&]() -> QCoro::Task<void> {
                ++recorderLoads;
                co_return;
            } });
        // Connected before the launch begins, so a session restored at any later moment is
        // noticed.
        launch.followSessionRestores(services.auth());
        launch.didFinishLaunching();
        QCoreApplication::processEvents();
        timers.advance(30000);
        QVERIFY(!services.auth().isSignedIn());
        // Until the store has answered there is no token, and nothing may be sent to the service.
        QVERIFY(service.requests().isEmpty());

        raw->answerAll();
        // The sign-in is visible as soon as the store answers. The loads that follow need network
        // replies, so the checks below keep the event loop running while they wait.
        QVERIFY(services.auth().isSignedIn());
        QTRY_VERIFY(services.auth().hasUser());
        QTRY_VERIFY(services.settings().hasLoadError());
        QTRY_COMPARE(recorderLoads, 1);
        // Both the launch itself and the late restore could start the loads; exactly one request
        // of each kind shows that they do not double up.
        QCOMPARE(service.requests("GET", QStringLiteral("/v1/me")).size(), 1);
        QCOMPARE(service.requests("GET", QStringLiteral("/v1/settings")).size(), 1);
        QCOMPARE(service.requests().first().header("authorization"), QByteArray("Bearer tok"));
    }

    void startAtLoginIsTurnedOnOnce()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
        FakeAutostart autostart;
        LoginItems items(autostart, defaults);
        items.enableStartAtLoginOnFirstLaunch();
        QVERIFY(autostart.enabled);
        items.setStartsAtLogin(false); // the user turns it off
        items.enableStartAtLoginOnFirstLaunch();
        // One write from the first launch and one from the user's choice. The second first-launch
        // call adds none, so it cannot undo that choice.
        QCOMPARE(autostart.writes, 2);
        QVERIFY(!autostart.enabled);
    }

    void aFailedRegistrationIsLoggedAndNotRetried()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
        FakeAutostart autostart;
        autostart.fail = true;
        LoginItems items(autostart, defaults);
        LogCapture log;
        items.enableStartAtLoginOnFirstLaunch();
        items.enableStartAtLoginOnFirstLaunch();
        QCOMPARE(autostart.writes, 1);
        QVERIFY(log.contains(QStringLiteral("Couldn't change start at login: read-only folder")));
        // The choice is recorded even though the registration failed. That is why the second call
        // above makes no new attempt and writes stays at 1.
        QVERIFY(defaults.boolValue(DefaultsKey::startAtLoginChosen));
    }

    void loginLaunchIsToldByItsArgument()
    {
        QVERIFY(LoginItems::wasLaunchedAsLoginItem(
            { QStringLiteral("/usr/bin/sayvo"), QStringLiteral("--autostart") }));
        QVERIFY(!LoginItems::wasLaunchedAsLoginItem({ QStringLiteral("/usr/bin/sayvo") }));
        QVERIFY(!LoginItems::wasLaunchedAsLoginItem({ QStringLiteral("--autostart") })); // the program itself
    }

    // Each row after the first has a character that needs care in an Exec line: a space, a quote,
    // a percent sign, or a backslash with a dollar sign.
    void autostartEntryQuotesTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/sayvo");
        QTest::newRow("space") << QStringLiteral("/home/ana/My Apps/sayvo");
        QTest::newRow("quote") << QStringLiteral("/opt/say\"vo/bin/sayvo");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/sayvo");
        QTest::newRow("backslash and dollar") << QStringLiteral("/opt/a\\b$c/sayvo");
    }
    void autostartEntryQuotesTheProgram()
    {
        QFETCH(QString, program);
        QTemporaryDir dir;
        XdgAutostart autostart(program, dir.path());
        // Creating the object writes nothing; the entry appears only after setEnabled(true).
        QVERIFY(!autostart.isEnabled());
        QString error;
        QVERIFY(autostart.setEnabled(true, &error));
        QVERIFY(autostart.isEnabled());

        QFile file(autostart.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        QVERIFY(content.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QString exec;
        for (const QString &line : content.split(u'\n'))
            if (line.startsWith(QStringLiteral("Exec=")))
                exec = line.mid(5);
        QCOMPARE(parseExec(exec), (QStringList { program, QStringLiteral("--autostart") }));
        // Matches a percent sign with no other beside it. A launcher would take %f as a field code
        // to fill in, while %% is a literal percent sign.
        QVERIFY(!exec.contains(QRegularExpression(QStringLiteral("(?<!%)%(?!%)")))); // no field code
        // Read back the way the next launch compares it with the running program.
        QCOMPARE(XdgAutostart::programOfExecLine(exec), program);
        QCOMPARE(autostart.entryProgram(), program);
        // TryExec is a plain path: only the file format's string escapes apply.
        QCOMPARE(valueOf(autostart.entryPath(), QStringLiteral("TryExec"))
                     .replace(QStringLiteral("\\\\"), QStringLiteral("\\")),
            program);
        QCOMPARE(valueOf(autostart.entryPath(), QStringLiteral("Icon")), QStringLiteral("com.sayvo.app"));

        QVERIFY(autostart.setEnabled(false, &error));
        // Turning the setting off removes the file instead of leaving a disabled entry behind.
        QVERIFY(!QFile::exists(autostart.entryPath()));
    }

    // Which copy of the program an enabled entry starts after a launch of another copy: the
    // installed one (the sayvo on the PATH) takes the entry over, a copy off the PATH (a build
    // tree) takes it only from a program that is gone.
    void autostartEntryFollowsTheProgram_data()
    {
        // The names are keys into the table of programs in the test. "gone" maps to a path where
        // no file is made, and "bare" is not in the table because it stands for a handwritten
        // entry.
        QTest::addColumn<QString>("inEntry");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("installedOnPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed run after a build run") << "build"
                                                         << "installed" << true << "installed";
        QTest::newRow("build run after an install") << "installed"
                                                    << "build" << true << "installed";
        QTest::newRow("build run, the installed one removed") << "gone"
                                                              << "build" << true << "build";
        QTest::newRow("build moved, nothing installed") << "gone"
                                                        << "build" << false << "build";
        QTest::newRow("another build, the first still there") << "build"
                                                              << "build2" << false << "build";
        QTest::newRow("a bare name that is the PATH's program") << "bare"
                                                                << "installed" << true << "bare";
        QTest::newRow("a bare name with nothing on the PATH") << "bare"
                                                              << "build" << false << "build";
    }
    void autostartEntryFollowsTheProgram()
    {
        QFETCH(QString, inEntry);
        QFETCH(QString, running);
        QFETCH(bool, installedOnPath);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QHash<QString, QString> programs {
            { QStringLiteral("installed"), makeProgram(dir.filePath(QStringLiteral("usr/bin/sayvo"))) },
            { QStringLiteral("build"), makeProgram(dir.filePath(QStringLiteral("src/build/src/sayvo"))) },
            { QStringLiteral("build2"), makeProgram(dir.filePath(QStringLiteral("src/build2/src/sayvo"))) },
            { QStringLiteral("gone"), dir.filePath(QStringLiteral("old/bin/sayvo")) },
        };
        const QByteArray oldPath = qgetenv("PATH");
        // A failed check returns from the test early, so the guard is what keeps the changed PATH
        // from reaching later tests.
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
        // The whole PATH is replaced, not extended, so a copy installed on the machine running the
        // tests cannot affect the result. The "none" folder is never created, so a search there
        // finds nothing.
        qputenv("PATH",
            (installedOnPath ? dir.filePath(QStringLiteral("usr/bin")) : dir.filePath(QStringLiteral("none")))
                .toLocal8Bit());

        const QString config = dir.filePath(QStringLiteral("config"));
        QString error;
        if (inEntry == u"bare") {
            // An entry the user wrote by hand, naming the program as on a command line.
            QDir().mkpath(config + QStringLiteral("/autostart"));
            QFile file(config + QStringLiteral("/autostart/sayvo.desktop"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=Sayvo\nExec=sayvo --autostart\n");
        } else {
            // A short-lived object plays the earlier copy and leaves its entry in the config
            // folder for the next one to find.
            QVERIFY(XdgAutostart(programs.value(inEntry), config).setEnabled(true, &error));
        }
        QFile entryFile(config + QStringLiteral("/autostart/sayvo.desktop"));
        QVERIFY(entryFile.open(QIODevice::ReadOnly));
        const QByteArray before = entryFile.readAll();
        entryFile.close();

        XdgAutostart autostart(programs.value(running), config);
        // Success also covers the case where the entry needs no change. In the row "another build,
        // the first still there", the PATH offers nothing and the named program exists, so the
        // entry stays with "build".
        QVERIFY2(autostart.followProgram(&error), qPrintable(error));
        QVERIFY(autostart.isEnabled());
        QVERIFY(entryFile.open(QIODevice::ReadOnly));
        if (expected == u"bare")
            QCOMPARE(entryFile.readAll(), before); // left as the user wrote it
        else
            QCOMPARE(autostart.entryProgram(), programs.value(expected));
    }

    // The three ways an entry can be off: no file, the Hidden key, and GNOME's own key. Both
    // written entries name a program that does not exist, which for an enabled entry would be a
    // reason to rewrite it, so the rows show that being off comes first.
    void anEntryTurnedOffIsNotTurnedOnByAMove_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no entry") << QByteArray();
        QTest::newRow("hidden") << QByteArray(
            "[Desktop Entry]\nType=Application\nExec=/gone/sayvo --autostart\n"
            "Hidden=true\n");
        QTest::newRow("turned off in GNOME")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/gone/sayvo --autostart\n"
                          "X-GNOME-Autostart-enabled=false\n");
    }
    void anEntryTurnedOffIsNotTurnedOnByAMove()
    {
        QFETCH(QByteArray, entry);
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString path = config + QStringLiteral("/autostart/sayvo.desktop");
        if (!entry.isEmpty()) {
            QDir().mkpath(config + QStringLiteral("/autostart"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry);
        }
        XdgAutostart autostart(makeProgram(dir.filePath(QStringLiteral("bin/sayvo"))), config);
        QString error;
        QVERIFY(autostart.followProgram(&error));
        QVERIFY(!autostart.isEnabled());
        QFile file(path);
        if (entry.isEmpty()) {
            QVERIFY(!file.exists());
        } else {
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Compared byte for byte, so neither the program path nor the key that turns the entry
            // off may be touched.
            QCOMPARE(file.readAll(), entry);
        }
    }

    void aFailedMoveOfTheLoginStartIsLogged()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
        FakeAutostart autostart;
        autostart.fail = true;
        LoginItems items(autostart, defaults);
        LogCapture log;
        items.followThisProgram();
        QCOMPARE(autostart.follows, 1);
        // A failed move is only logged; it does not fall back to registering the program again.
        QCOMPARE(autostart.writes, 0);
        QVERIFY(log.contains(QStringLiteral("Couldn't change start at login: read-only folder")));
    }

    void secondInstanceAsksTheFirstToShowItsWindow()
    {
        // The process id keeps test runs going on at the same time from meeting on one socket
        // name.
        const QString name = QStringLiteral("sayvo-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(name);
        QVERIFY(first.claim());
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        // The second launch is another process in real life; a socket client is the same to
        // the first instance, and claim() from a second object plays the later launch.
        SingleInstance second(name);
        QVERIFY(!second.claim());
        // The first instance lives in this same thread, so it can take the second one's connection
        // only while the event loop runs. wait() runs it for at most two seconds.
        QVERIFY(shown.wait(2000));
    }

    void instanceSocketIsTheSessions()
    {
        QTemporaryDir runtime;
        QVERIFY(
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(
            SingleInstance::nameIn(runtime.path()), runtime.filePath(QStringLiteral("com.quorvane.sayvo")));

        // A folder that is missing, relative or open to others is no place for it.
        QCOMPARE(SingleInstance::nameIn(QString()), QString());
        QCOMPARE(SingleInstance::nameIn(runtime.filePath(QStringLiteral("missing"))), QString());
        QCOMPARE(SingleInstance::nameIn(QStringLiteral("relative/run")), QString());
        // Read and enter rights for others are enough to refuse the folder, even without the right
        // to write.
        QVERIFY(QFile::setPermissions(runtime.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QCOMPARE(SingleInstance::nameIn(runtime.path()), QString());

        // Two sessions of one user, each with its own runtime folder, each keep their own Sayvo.
        QTemporaryDir otherRuntime;
        // The check above left this folder open to others, so it has to be made private again
        // before it can give a usable name.
        QVERIFY(
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(
            otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        SingleInstance first(SingleInstance::nameIn(runtime.path()));
        QVERIFY(first.claim());
        SingleInstance other(SingleInstance::nameIn(otherRuntime.path()));
        // The names lie in different folders, so the second claim succeeds while the first is
        // still held.
        QVERIFY(other.claim());
    }

    // Without a private runtime folder from the session, the socket never goes where another
    // user could bind it first: into the private folder Qt makes when the variable is unset,
    // or nowhere (the instance then runs on its own) when the named folder is open to others.
    void instanceSocketIsNeverInAFolderOthersReach_data()
    {
        QTest::addColumn<bool>("variableSet");
        QTest::newRow("unset") << false;
        QTest::newRow("open folder") << true;
    }
    void instanceSocketIsNeverInAFolderOthersReach()
    {
        QFETCH(bool, variableSet);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        // Kept apart from the value because qgetenv() gives an empty result both for an unset
        // variable and for one set to nothing.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        auto restore = qScopeGuard([&] {
            if (wasSet)
                qputenv("XDG_RUNTIME_DIR", saved);
            else
                qunsetenv("XDG_RUNTIME_DIR");
        });
        QTemporaryDir open;
        QVERIFY(QFile::setPermissions(open.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup));
        if (variableSet)
            qputenv("XDG_RUNTIME_DIR", open.path().toLocal8Bit());
        else
            qunsetenv("XDG_RUNTIME_DIR");

        const QString name = SingleInstance::defaultName();
        if (variableSet) {
            QCOMPARE(name, QString());
            // Made without a name while the folder is open to others: the claim succeeds because
            // there is no socket to share.
            SingleInstance alone;
            QVERIFY(alone.claim());
            // Sockets are listed only with QDir::System; without that flag a socket left in the
            // folder would go unnoticed.
            QCOMPARE(QDir(open.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                QStringList());
            return;
        }
        QVERIFY(!name.isEmpty());
        const QFileInfo folder(QFileInfo(name).absolutePath());
        QVERIFY(folder.isDir());
        QCOMPARE(folder.ownerId(), getuid());
        // Qt reports the current user's rights as separate User flags next to the Owner flags, so
        // these are masked out first. A folder with mode 0700 leaves exactly the three Owner
        // flags, and any group or other right makes the comparison fail.
        QCOMPARE(folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SingleInstance first;
        QVERIFY(first.claim());
        QCOMPARE(first.name(), name);
        // The default name is the same for every instance in the session, so a second claim is
        // refused while first holds it.
        QVERIFY(!SingleInstance().claim());
    }

    void staleSocketDoesNotBlockTheFirstInstance()
    {
        const QString name = QStringLiteral("sayvo-stale-%1").arg(QCoreApplication::applicationPid());
        {
            QLocalServer crashed;
            QVERIFY(crashed.listen(name));
            // Leaves the socket file behind, like a crashed instance.
            crashed.setSocketOptions(QLocalServer::UserAccessOption);
        }
        SingleInstance again(name);
        QVERIFY(again.claim());
    }
};

// Creates a QCoreApplication, which the event loop, sockets and network need, without requiring a
// display. The generated moc file is included below because the Q_OBJECT classes are defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
