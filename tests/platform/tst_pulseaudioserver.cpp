/*
 * Runs the sound server client and the microphone list built on it against a live PulseAudio
 * server, and the client alone against sockets that are absent or mute. PulseControl changes the
 * server from outside; the change then travels through the client's cache and signals to the list,
 * so the checks wait on the event loop for it. Tests that load a source unload it again, because
 * later tests share the same server. A failing record reaches the caller as a thrown
 * AudioServerError.
 */
#include <QtTest>

#include <QLocalServer>
#include <QLocalSocket>

#include "base/Defaults.h"
#include "dictation/audio/MicrophoneList.h"
#include "platform/linux/PulseAudioServer.h"
#include "support/PulseControl.h"

namespace {

// Matches the server's own name, such as "testmic", and not the description that a user sees. The
// source is returned by value, so it stays usable after the server's list changes.
std::optional<AudioSource> find(const AudioServer &server, const QString &name)
{
    for (const AudioSource &s : server.sources())
        if (s.name == name)
            return s;
    return std::nullopt;
}

QStringList names(const MicrophoneList &list)
{
    QStringList out;
    for (const Microphone &m : list.devices())
        out.append(m.name);
    return out;
}

} // namespace

// The device cache against the test environment's real PulseAudio server.
class TestPulseAudioServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A skip in init skips the test about to run, and this runs before each of them, including
        // those that bring their own socket.
        if (!PulseControl::available())
            QSKIP("needs the PulseAudio server of scripts/with-test-env");
    }

    void listsTheServersSources()
    {
        PulseAudioServer server;
        QVERIFY(server.isConnected());
        const auto mic = find(server, QStringLiteral("testmic"));
        QVERIFY(mic);
        QCOMPARE(mic->description, QStringLiteral("Test-Microphone"));
        QVERIFY(!mic->monitor);
        QCOMPARE(mic->sampleRate, 16000);
        QCOMPARE(mic->channels, 1);
        const auto monitor = find(server, QStringLiteral("speakers.monitor"));
        QVERIFY(monitor);
        QVERIFY(monitor->monitor);
        QCOMPARE(server.defaultSourceName(), QStringLiteral("testmic"));
    }

    // A source plugged in and out, and the default moved: an open list follows by itself,
    // and never shows an output's monitor.
    void microphoneListFollowsTheServer()
    {
        PulseAudioServer server;
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("sayvo.conf")));
        MicrophoneList list(server, defaults);
        QCOMPARE(names(list), QStringList { QStringLiteral("Test-Microphone") });
        QCOMPARE(list.defaultName(), QStringLiteral("Test-Microphone"));
        // The spies start after the list has its first contents, so they count only what the test
        // changes from here on.
        QSignalSpy devicesChanged(&list, &MicrophoneList::devicesChanged);
        QSignalSpy defaultChanged(&list, &MicrophoneList::defaultNameChanged);

        const int module
            = PulseControl::loadNullSource(QStringLiteral("plugged"), QStringLiteral("Plugged-Mic"));
        QVERIFY(module >= 0);
        // A failing check returns early from the test, so the restoring sits in a guard. Otherwise
        // the moved default and the extra source would carry over into the next test.
        const auto cleanup = qScopeGuard([module] {
            PulseControl::setDefaultSource(QStringLiteral("testmic"));
            PulseControl::unload(module);
        });
        QTRY_COMPARE(
            names(list), (QStringList { QStringLiteral("Test-Microphone"), QStringLiteral("Plugged-Mic") }));
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.data(list.index(1), MicrophoneList::UidRole).toString(), QStringLiteral("plugged"));
        // Plugging in a source must leave the default alone. It also makes the count of 1 below
        // belong to the move of the default and nothing else.
        QCOMPARE(defaultChanged.size(), 0);

        QVERIFY(PulseControl::setDefaultSource(QStringLiteral("plugged")));
        QTRY_COMPARE(list.defaultName(), QStringLiteral("Plugged-Mic"));
        QCOMPARE(defaultChanged.size(), 1);

        // Choosing a row stores it; the system default removes the choice again.
        list.select(1);
        // The choice is stored as a pair: the server's name identifies the source, the description
        // is kept for showing.
        QCOMPARE(defaults.stringValue(DefaultsKey::microphoneUID), QStringLiteral("plugged"));
        QCOMPARE(defaults.stringValue(DefaultsKey::microphoneName), QStringLiteral("Plugged-Mic"));
        list.selectSystemDefault();
        QVERIFY(!defaults.contains(DefaultsKey::microphoneUID));
        QVERIFY(!defaults.contains(DefaultsKey::microphoneName));

        // The number of signals so far is not fixed by the test, so the removal is measured
        // against the count just before it.
        const qsizetype before = devicesChanged.size();
        QVERIFY(PulseControl::unload(module));
        QTRY_COMPARE(names(list), QStringList { QStringLiteral("Test-Microphone") });
        QCOMPARE(devicesChanged.size(), before + 1);
        // The server falls back to another default on its own.
        QTRY_COMPARE(list.defaultName(), QStringLiteral("Test-Microphone"));
    }

    void volumeChangesAreNoDeviceChanges()
    {
        PulseAudioServer server;
        QSignalSpy sources(&server, &AudioServer::sourcesChanged);
        QSignalSpy defaults(&server, &AudioServer::defaultSourceChanged);
        QVERIFY(PulseControl::setSourceVolume(QStringLiteral("testmic"), QStringLiteral("40%")));
        QVERIFY(PulseControl::setSourceVolume(QStringLiteral("testmic"), QStringLiteral("100%")));
        // A real change afterwards: the server reports in order, so by the time it arrives any
        // report of the volume changes would have arrived too.
        const int module = PulseControl::loadNullSource(QStringLiteral("barrier"), QStringLiteral("Barrier"));
        QVERIFY(module >= 0);
        QTRY_VERIFY(find(server, QStringLiteral("barrier")).has_value());
        // Exactly one signal, for the barrier's arrival. Had the volume changes counted, this
        // would be higher.
        QCOMPARE(sources.size(), 1);
        QCOMPARE(defaults.size(), 0);
        QVERIFY(PulseControl::unload(module));
        QTRY_COMPARE(sources.size(), 2);
    }

    void serverNotRunningFailsAtOnce()
    {
        QTemporaryDir dir;
        // PulseAudio reads "unix:" followed by a path as the address of a socket. Nothing listens
        // at this one.
        PulseAudioServer server(QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-such-socket")));
        QVERIFY(!server.isConnected());
        QVERIFY(server.sources().isEmpty());
        QVERIFY(server.defaultSourceName().isEmpty());
        // Kept outside the try block so that a call that throws nothing is caught too: the
        // optional then stays empty and the check on it fails.
        std::optional<AudioServerError> error;
        try {
            server.record({}, 20, {});
        } catch (const AudioServerError &e) {
            error = e;
        }
        QVERIFY(error);
        QVERIFY2(!error->message.isEmpty(), "the server's error has words");
        // An absent server must not be reported as a refused permission.
        QVERIFY(!error->accessDenied);
    }

    // A socket that takes the connection and never says a word must not hang the app.
    void silentServerIsGivenUp()
    {
        QTemporaryDir dir;
        QLocalServer silent;
        QVERIFY(silent.listen(dir.filePath(QStringLiteral("native"))));
        // The accepted sockets stay open and unanswered. They are children of the local server and
        // go with it, so the list only refers to them.
        QList<QLocalSocket *> held;
        connect(&silent, &QLocalServer::newConnection, this, [&] {
            while (auto *s = silent.nextPendingConnection())
                held.append(s);
        });
        PulseAudioServer server(QStringLiteral("unix:") + silent.fullServerName(), nullptr, 200);
        QVERIFY(!server.isConnected());
        std::optional<AudioServerError> error;
        try {
            server.record({}, 20, {});
        } catch (const AudioServerError &e) {
            error = e;
        }
        QVERIFY(error);
        QCOMPARE(error->message, QStringLiteral("The sound server did not answer."));
    }

    void recordingFromAMissingSourceFails()
    {
        PulseAudioServer server;
        std::optional<AudioServerError> error;
        try {
            // This goes to the environment's server, so the name is what is missing here and not
            // the server.
            server.record(QStringLiteral("no-such-source"), 20, {});
        } catch (const AudioServerError &e) {
            error = e;
        }
        QVERIFY(error);
        QVERIFY(!error->message.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPulseAudioServer)
#include "tst_pulseaudioserver.moc"
