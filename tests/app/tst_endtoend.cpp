/*
 * Runs the built program as a separate process and checks it from outside, with a fake service
 * living in the test process, key events sent through X and a pipe as the microphone. Speech goes
 * from the feeder thread into the pipe, reaches the service as stream frames, and the service's
 * fixed answer comes back as a paste that a helper window reports on its standard output. The
 * profile has to be written before the program starts, and a key may be pressed only after the
 * start-up log line and the settings request have been seen. The waits keep Qt events running,
 * because the service and the clipboard are served from this process.
 */
#include <QtTest>

#include "XTestDriver.h"
#include "service/KeychainSecretStore.h"
#include "service/SecretBackend.h"
#include "support/FakeService.h"
#include "support/SignedInApp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>

// After Qt: Xlib defines names Qt uses.
#include "support/AppWindows.h"

#include <X11/Xlib.h>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// An X keycode, which names a physical key and not a symbol. X numbers keys as evdev does plus 8,
// so the right Alt key, 100 there, is 108 here.
constexpr int rightAltKeycode = 108;
// The fake service returns this whatever audio it receives, so the comparisons below do not depend
// on how well the speech is recognised.
const QString dictated = QStringLiteral("hello from sayvo");

// Speech for the pipe microphone: espeak-ng's voice, turned into the microphone's format.
QByteArray speechPcm(const QString &dir)
{
    const QString wav = dir + QStringLiteral("/speech.wav");
    const QString raw = dir + QStringLiteral("/speech.raw");
    // execute() gives a negative value when the tool cannot start or crashes, so the test against
    // 0 covers a missing tool as well as a failed one. The caller sees an empty array either way.
    if (QProcess::execute(
            QStringLiteral("espeak-ng"), { QStringLiteral("-w"), wav, QStringLiteral("hello from say vo") })
        != 0)
        return {};
    // Raw output has no header, so each byte of the file is sample data: 16,000 samples a second,
    // one channel, 2 bytes each, which makes 32,000 bytes a second.
    if (QProcess::execute(QStringLiteral("sox"),
            { wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw })
        != 0)
        return {};
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes audio into the pipe microphone at real-time pace until stopped: the speech once,
// then quiet noise (a pipe source with no writer delivers nothing at all).
class MicFeeder
{
public:
    MicFeeder(QString fifo, QByteArray speech)
        : m_fifo(std::move(fifo))
        , m_speech(std::move(speech))
    {
    }
    // A test that fails a check returns early without reaching its own stop(), and destroying a
    // std::thread that is still joinable would terminate the whole test process.
    ~MicFeeder() { stop(); }

    void start()
    {
        m_thread = std::thread([this] {
            // Opening a pipe for writing blocks until something has it open for reading, so this
            // happens on the feeder's thread and not in start().
            const int fd = ::open(m_fifo.toLocal8Bit().constData(), O_WRONLY);
            if (fd < 0)
                return;
            QByteArray audio = m_speech;
            qsizetype pos = 0;
            // A fixed seed makes the noise the same in every run.
            quint32 seed = 1;
            while (!m_stop.load()) {
                // 640 bytes are 320 samples of 2 bytes, and 320 / 16,000 is 0.02 s, the same time
                // the loop sleeps after each chunk.
                QByteArray chunk(640, Qt::Uninitialized); // 20 ms
                for (int i = 0; i < chunk.size(); i += 2) {
                    qint16 sample;
                    // Both bytes of a sample must be there, so an odd last byte is dropped. Empty
                    // speech fails this at once and the feeder sends noise from the first chunk.
                    if (pos + 1 < audio.size()) {
                        // Low byte first. The casts to quint8 stop a byte of 0x80 or more from
                        // being sign-extended: 0x34 0x12 gives 0x1234, and 0xff 0xff gives 65535,
                        // which becomes -1 as a qint16.
                        sample = qint16(quint8(audio[pos]) | (quint8(audio[pos + 1]) << 8));
                        pos += 2;
                    } else {
                        // A linear congruential step whose unsigned overflow wraps by definition.
                        // From seed 1 it gives 1103527590; shifted right by 16 that is 16838,
                        // modulo 200 it is 38, and the sample is -62. Samples stay between -100
                        // and 99.
                        seed = seed * 1103515245 + 12345;
                        sample = qint16((seed >> 16) % 200) - 100;
                    }
                    chunk[i] = char(sample & 0xff);
                    chunk[i + 1] = char((sample >> 8) & 0xff);
                }
                if (::write(fd, chunk.constData(), chunk.size()) < 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        });
    }
    void stop()
    {
        // The flag goes up before the join, or the loop would never end. A second call finds the
        // thread no longer joinable and does nothing, so stop() may be followed by the destructor.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    QString m_fifo;
    QByteArray m_speech;
    // Written by the test's thread and read by the feeder's, hence atomic.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Collects output in seen until the fragment turns up anywhere in it, not necessarily as a
// complete line. The caller keeps seen between calls, so text that arrived early is not lost, but
// a fragment already seen succeeds at once.
bool waitForLine(QProcess &process, QByteArray &seen, const QByteArray &fragment, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!seen.contains(fragment)) {
        if (deadline.hasExpired())
            return false;
        // Short slices let the loop return to processEvents() about every 50 ms. Without that the
        // fake service and this process's clipboard would not answer while the test waits on
        // another process.
        process.waitForReadyRead(50);
        seen += process.readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    return true;
}

// Returns every match and not just whether there is one, so a caller can tell one paste from two.
// The piece after the last newline counts too, even if the rest of that line has yet to come.
QStringList linesStartingWith(const QByteArray &output, const QByteArray &prefix)
{
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(prefix))
            lines.append(QString::fromUtf8(line));
    }
    return lines;
}

} // namespace

// The class has no members: each test sets up its own service, profile and program process, and
// passes nothing to the next through the object.
class TestEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void holdingTheKeyDictatesIntoTheFocusedWindow()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV")
            || qEnvironmentVariableIsEmpty("SAYVO_TEST_MIC_FIFO"))
            QSKIP("needs scripts/with-test-env");
        QTemporaryDir tmp;
        const QByteArray speech = speechPcm(tmp.path());
        // 16,000 bytes are half a second of speech at this format. The check also catches the
        // empty array speechPcm() returns on failure.
        QVERIFY2(speech.size() > 16000, "espeak-ng and sox must make speech");

        // The service, answering every dictation with a fixed text.
        FakeService service;
        SignedInApp::routeAccount(service);
        service.answerFinishWith({ { QStringLiteral("type"), QStringLiteral("final") },
            { QStringLiteral("text"), dictated }, { QStringLiteral("raw_text"), dictated },
            { QStringLiteral("words_used"), 3 }, { QStringLiteral("words_remaining"), 897 } });

        // The user's settings and the session token for that service.
        QVERIFY(!qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
        // The token written here is expected back in the Authorization header further down, which
        // ties the stream to this profile.
        QVERIFY(SignedInApp::writeProfile(service, QStringLiteral("tok-e2e"), { .soundOff = true }));

        // A window of another process with the focus, and something of the user's on the clipboard.
        QProcess target;
        target.start(QStringLiteral(PASTE_TARGET));
        QVERIFY(target.waitForStarted());
        QByteArray targetOut;
        QVERIFY(waitForLine(target, targetOut, "ready", 5000));
        // This process now owns the clipboard, and under X the owner has to answer each request
        // for its content, so events must keep running while others may read it.
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));

        QProcess app;
        app.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The keys are injected into the X server, so the program has to be an X client even where
        // the session would offer Qt another platform.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.quorvane.sayvo.*.debug=true"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(SAYVO_APP), { QStringLiteral("--autostart") });
        QVERIFY(app.waitForStarted());
        QByteArray appLog;
        // Reading standard error consumes it, so each retry appends to appLog. The line is then
        // found even if it arrives in two parts, and the failure message shows the log so far.
        QTRY_VERIFY2_WITH_TIMEOUT(
            (appLog += app.readAllStandardError()).contains("Sayvo started"), appLog.constData(), 90000);
        // The signed-in account is loaded, then the key monitor is set up.
        QTRY_VERIFY2_WITH_TIMEOUT(!service.requests("GET", QStringLiteral("/v1/settings")).isEmpty(),
            (appLog += app.readAllStandardError()).constData(), 20000);
        // The settings request shows only that the account is loading; no signal tells the test
        // that the key monitor is ready, so it is given a fixed time.
        QTest::qWait(500);
        // Focus is asked for only now, after the program has started, so that the target window
        // has it when the key goes down.
        target.write("focus\n");
        QTest::qWait(200);

        MicFeeder mic(qEnvironmentVariable("SAYVO_TEST_MIC_FIFO"), speech);
        mic.start();
        XTestDriver keys;
        QVERIFY(keys.isOpen());
        keys.press(rightAltKeycode);
        QVERIFY2(service.waitForStreamPeer(1, 10000), appLog + app.readAllStandardError());
        QTest::qWait(2000);
        keys.release(rightAltKeycode);

        auto *peer = service.lastStreamPeer();
        // The frames are read only after the finish message, when the key's release has ended the
        // recording.
        QVERIFY(peer->waitForText(QStringLiteral(R"({"type":"finish"})"), 10000));
        const QList<QByteArray> frames = peer->binaryFrames();
        // 3,200 bytes are 100 ms in the microphone's format, so a hold of 2 seconds should give
        // about 20 frames. Asking for 10 leaves room for a slow start.
        QVERIFY2(frames.size() >= 10, QByteArray::number(frames.size()));
        // The last frame is left out because it holds whatever remained at release and may be
        // shorter. With 10 frames, indexes 0 to 8 are checked.
        for (qsizetype i = 0; i + 1 < frames.size(); ++i)
            QCOMPARE(frames[i].size(), 3200);
        QCOMPARE(peer->requestHeader("authorization"), QByteArray("Bearer tok-e2e"));

        // The text arrives in the other window, and the user's clipboard comes back.
        QVERIFY2(waitForLine(target, targetOut, "paste " + dictated.toUtf8(), 10000), targetOut);
        // The clipboard is put back some time after the paste, so it is polled and not compared
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(
            QGuiApplication::clipboard()->text(), QStringLiteral("the user's own text"), 3000);
        mic.stop();

        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
        target.write("quit\n");
        target.waitForFinished(3000);
    }

    // Quitting never crashes, whatever ran before: each run starts the program with its window
    // open and its cues on, dictates a few times and ends it with SIGTERM, which must end it
    // with status 0. SAYVO_QUIT_RUNS sets the number of runs (a loop of 50, some six seconds a
    // run, is the release check; it needs QTEST_FUNCTION_TIMEOUT above Qt Test's 5 minutes).
    void sigtermAfterDictationsEndsCleanly()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV")
            || qEnvironmentVariableIsEmpty("SAYVO_TEST_MIC_FIFO"))
            QSKIP("needs scripts/with-test-env");
        const int runs = qEnvironmentVariableIsSet("SAYVO_QUIT_RUNS")
            ? qEnvironmentVariableIntValue("SAYVO_QUIT_RUNS")
            : 2;
        FakeService service;
        SignedInApp::routeAccount(service);
        service.answerFinishWith({ { QStringLiteral("type"), QStringLiteral("final") },
            { QStringLiteral("text"), dictated }, { QStringLiteral("raw_text"), dictated },
            { QStringLiteral("words_used"), 3 }, { QStringLiteral("words_remaining"), 897 } });
        // The default sound style: every dictation plays its cues.
        QVERIFY(SignedInApp::writeProfile(service, QStringLiteral("tok-quit"), { .fromScratch = true }));
        // No speech is needed here: the feeder sends noise and the service still answers with its
        // fixed text.
        MicFeeder mic(qEnvironmentVariable("SAYVO_TEST_MIC_FIFO"), QByteArray());
        mic.start();
        XTestDriver keys;
        QVERIFY(keys.isOpen());
        // Counts streams over all the runs, since the service outlives each program: the first run
        // waits for peers 1 and 2, the second for 3 and 4.
        int peers = 0;
        for (int run = 1; run <= runs; ++run) {
            QProcess app;
            app.setProcessChannelMode(QProcess::SeparateChannels);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            // The status is the check: a sanitizer build's leak report at exit would change it
            // (memory errors still end the run with a sanitizer's own status).
            if (env.contains(QStringLiteral("ASAN_OPTIONS")))
                env.insert(QStringLiteral("ASAN_OPTIONS"),
                    env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
            app.setProcessEnvironment(env);
            // The service still holds the requests of earlier runs, so the count is taken before
            // the start and the wait below looks for growth, not merely for a request.
            const qsizetype settingsLoads = service.requests("GET", QStringLiteral("/v1/settings")).size();
            app.start(QStringLiteral(SAYVO_APP), {});
            QVERIFY(app.waitForStarted());
            QByteArray appLog;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (appLog += app.readAllStandardError()).contains("Sayvo started"), appLog.constData(), 90000);
            // The signed-in account is loaded, then the key monitor is set up.
            QTRY_VERIFY2_WITH_TIMEOUT(
                service.requests("GET", QStringLiteral("/v1/settings")).size() > settingsLoads,
                (appLog += app.readAllStandardError()).constData(), 20000);
            QTest::qWait(500);
            for (int dictation = 0; dictation < 2; ++dictation) {
                keys.press(rightAltKeycode);
                QVERIFY2(service.waitForStreamPeer(++peers, 10000), appLog + app.readAllStandardError());
                QTest::qWait(700);
                keys.release(rightAltKeycode);
                QVERIFY(service.lastStreamPeer()->waitForText(QStringLiteral(R"({"type":"finish"})"), 10000));
                // Between the two dictations this is a pause; after the second it is all the time
                // the program gets before SIGTERM.
                QTest::qWait(400);
            }
            app.terminate();
            QVERIFY2(app.waitForFinished(15000), qPrintable(QStringLiteral("run %1 did not end").arg(run)));
            appLog += app.readAllStandardError();
            // An exit code is a status only after a normal exit, so both are checked. The message
            // carries the last 2,000 bytes of the log.
            QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0,
                qPrintable(QStringLiteral("run %1 ended with %2 %3: %4")
                               .arg(run)
                               .arg(app.exitStatus() == QProcess::NormalExit ? "status" : "signal")
                               .arg(app.exitCode())
                               .arg(QString::fromLocal8Bit(appLog.right(2000)))));
        }
        mic.stop();
        qInfo("%d runs ended with status 0", runs);
    }

    // Terminals paste with keys of their own (Ctrl+Shift+V; Shift+Insert from PRIMARY in
    // xterm), and a window whose menu bar opens on a lone Alt never sees the push-to-talk
    // key alone: one dictation lands exactly once in each, and no menu opens.
    void dictatesIntoTerminalsAndMenuBarWindows()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV")
            || qEnvironmentVariableIsEmpty("SAYVO_TEST_MIC_FIFO"))
            QSKIP("needs scripts/with-test-env");
        QTemporaryDir tmp;
        const QByteArray speech = speechPcm(tmp.path());
        QVERIFY2(speech.size() > 16000, "espeak-ng and sox must make speech");
        FakeService service;
        SignedInApp::routeAccount(service);
        service.answerFinishWith({ { QStringLiteral("type"), QStringLiteral("final") },
            { QStringLiteral("text"), dictated }, { QStringLiteral("raw_text"), dictated },
            { QStringLiteral("words_used"), 3 }, { QStringLiteral("words_remaining"), 897 } });
        QVERIFY(SignedInApp::writeProfile(service, QStringLiteral("tok-chords"), { .soundOff = true }));

        QProcess app;
        app.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(SAYVO_APP), { QStringLiteral("--autostart") });
        QVERIFY(app.waitForStarted());
        // Ends the program on early returns too. Declared after app, the guard runs before the
        // QProcess is destroyed, so the program gets SIGTERM first and not a kill.
        auto stop = qScopeGuard([&app] {
            app.terminate();
            app.waitForFinished(10000);
        });
        QByteArray appLog;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (appLog += app.readAllStandardError()).contains("Sayvo started"), appLog.constData(), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests("GET", QStringLiteral("/v1/settings")).isEmpty(), 20000);

        MicFeeder mic(qEnvironmentVariable("SAYVO_TEST_MIC_FIFO"), speech);
        mic.start();
        XTestDriver keys;
        QVERIFY(keys.isOpen());
        // One argument list per target window, all served by the same running program, so the
        // dictation count goes on from one target to the next.
        const QList<QStringList> targets {
            { QStringLiteral("--class"), QStringLiteral("xfce4-terminal"), QStringLiteral("Xfce4-terminal"),
                QStringLiteral("--paste"), QStringLiteral("ctrl-shift-v") },
            { QStringLiteral("--class"), QStringLiteral("xterm"), QStringLiteral("XTerm"),
                QStringLiteral("--paste"), QStringLiteral("shift-insert") },
            { QStringLiteral("--menu-bar") },
        };
        int dictations = 0;
        for (const QStringList &args : targets) {
            QProcess target;
            target.start(QStringLiteral(PASTE_TARGET), args);
            QByteArray out;
            QVERIFY(waitForLine(target, out, "ready", 5000));
            target.write("focus\n");
            QVERIFY(waitForLine(target, out, "focused", 5000));

            keys.press(rightAltKeycode);
            QVERIFY2(service.waitForStreamPeer(++dictations, 10000), appLog + app.readAllStandardError());
            QTest::qWait(1500);
            keys.release(rightAltKeycode);
            QVERIFY2(waitForLine(target, out, "paste " + dictated.toUtf8(), 10000), out);
            // The restore's bound has passed; a key typed now is the last the window gets.
            QTest::qWait(1600);
            // The target reports events in order, so once Escape shows up, a second paste or an
            // opened menu would already be in out. This is what gives the two checks for absence
            // their meaning.
            keys.tap(9); // Esc
            QVERIFY2(waitForLine(target, out, "key Escape", 5000), out);
            // Comparing with a list of one fails on no paste, on a second paste and on different
            // text alike.
            QCOMPARE(linesStartingWith(out, "paste"), QStringList { QStringLiteral("paste ") + dictated });
            QVERIFY2(!out.contains("menu opened"), out);
            target.write("quit\n");
            target.waitForFinished(3000);
        }
        mic.stop();
    }

    // Closed, the main window is torn down rather than hidden; shown again it is built afresh
    // and its sidebar asks the service for the account once more.
    void aClosedWindowIsRebuiltAndRefreshesTheAccount()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs scripts/with-test-env");
        FakeService service;
        SignedInApp::routeAccount(service);
        QVERIFY(SignedInApp::writeProfile(service, QStringLiteral("tok-win")));
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(env);
        // The program's output goes straight to the test's own, so this test follows it through
        // its windows and its requests instead of the log.
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(SAYVO_APP), {});
        QVERIFY(app.waitForStarted());
        auto stop = qScopeGuard([&app] {
            app.terminate();
            app.waitForFinished(10000);
        });
        constexpr int mainWindowWidth = 600;
        QTRY_COMPARE_WITH_TIMEOUT(
            AppWindows::mappedWindowsOf(display, app.processId(), mainWindowWidth).size(), 1, 30000);
        const Window first
            = AppWindows::mappedWindowsOf(display, app.processId(), mainWindowWidth).constFirst();
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests("GET", QStringLiteral("/v1/me")).isEmpty(), 20000);
        // Lets late start-up requests arrive before they are counted, so that one of them is not
        // taken for the refresh.
        QTest::qWait(500);
        const qsizetype accountCalls = service.requests("GET", QStringLiteral("/v1/me")).size();

        AppWindows::closeWindow(display, first);
        // The window id has to disappear from the server; a window that was merely hidden would
        // keep it.
        QTRY_VERIFY_WITH_TIMEOUT(!AppWindows::windowExists(display, first), 10000);
        QCOMPARE(app.state(), QProcess::Running);

        // Starting Sayvo again asks the running one to show its window.
        QCOMPARE(QProcess::execute(QStringLiteral(SAYVO_APP), {}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            AppWindows::mappedWindowsOf(display, app.processId(), mainWindowWidth).size(), 1, 20000);
        // A different id shows that this is a new window and not the first one shown again.
        QVERIFY(AppWindows::mappedWindowsOf(display, app.processId(), mainWindowWidth).constFirst() != first);
        QTRY_VERIFY_WITH_TIMEOUT(
            service.requests("GET", QStringLiteral("/v1/me")).size() > accountCalls, 10000);
    }
};

// The generated main creates the Qt application that the clipboard needs. The .moc file is
// included because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
