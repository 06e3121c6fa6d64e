/*
 * Starts the real program as a child process and follows one note from a simulated recorder to a
 * fake web service. The Bluetooth side, the service replies and the signed-in profile must all be
 * ready before the program starts. After that the test only watches from outside: it looks at the
 * requests the service received, the recorder's notes and the inbox folder, and shows the
 * program's standard error when a wait fails. The recorder key and the note key tie the two sides
 * together, as both fakes are set up from the same values.
 */
#include <QtTest>

#include "recorder/Crc32.h"
#include "service/KeychainSecretStore.h"
#include "service/SecretBackend.h"
#include "support/FakeBluez.h"
#include "support/FakeService.h"
#include "support/NoteFiles.h"
#include "support/SignedInApp.h"
#include "support/SimRecorder.h"

#include <QDir>
#include <QProcess>
#include <QSettings>

#include <csignal>

// The real program with a paired recorder behind a BlueZ of the test's own: the note on the
// recorder is copied, converted, uploaded and then deleted from the recorder.
class TestRecorderEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noteOnThePairedRecorderReachesTheService()
    {
        // Comes before anything else because the test later writes a profile and deletes a folder
        // under the XDG directories, which must be the test environment's own.
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs scripts/with-test-env");
        PrivateSystemBus bus;
        QString error;
        QVERIFY2(bus.start(&error), qPrintable(error));
        FakeBluez bluez(bus.address());
        QVERIFY(bluez.isServing());

        const QString address = QStringLiteral("C0:FF:EE:00:00:07");
        const QByteArray key(32, char(0x42));
        const QByteArray noteBytes = toneNoteFile(100); // 2 s
        QString deviceId;
        // deviceId is filled in inside the lambda and read right after, so this relies on run()
        // returning only when the lambda is done.
        bluez.run([&](FakeBluezServer &s) {
            SimRecorder &recorder = s.addRecorder(address);
            recorder.secret = key;
            recorder.addNote(1, 0, 1'700'000'000, 2000).file = noteBytes;
            deviceId = recorder.deviceIdText();
        });
        // Device, note number, the recorder's time, the note's length and its CRC-32.
        const QString noteKey = deviceId
            + QStringLiteral("-1-1700000000_%1_%2")
                  .arg(noteBytes.size())
                  .arg(crc32(noteBytes), 8, 16, QLatin1Char('0'));

        FakeService service;
        SignedInApp::routeAccount(service);
        // This reply gives the program the recorder's id and key. The secret is the same 32 bytes
        // set on the simulated recorder, written as 64 hex digits.
        service.route("GET", QStringLiteral("/v1/devices"),
            FakeService::Reply::json(200,
                QStringLiteral(R"({"devices":[{"id":"%1","secret":"%2","name":"Desk"}]})")
                    .arg(deviceId, QString::fromLatin1(key.toHex()))
                    .toUtf8()));
        service.route("PUT", QStringLiteral("/v1/devices/") + deviceId,
            FakeService::Reply::json(200, QStringLiteral(R"({"id":"%1"})").arg(deviceId).toUtf8()));
        // recorded_at is 1700000000 seconds after the Unix epoch, the time given to addNote, and
        // duration_ms is its 2000.
        service.route("POST", QStringLiteral("/v1/notes"),
            FakeService::Reply::json(201,
                QStringLiteral(
                    R"({"note":{"id":"srv-1","client_key":"%1","recorded_at":"2023-11-14T22:13:20Z",)"
                    R"("duration_ms":2000,"status":"processing"}})")
                    .arg(noteKey)
                    .toUtf8()));

        QVERIFY(!qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
        // The token written here is the one the upload's authorization header is compared with
        // further down.
        QVERIFY(SignedInApp::writeProfile(
            service, QStringLiteral("tok-rec"), { .soundOff = true, .fromScratch = true }));
        const QString inbox = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/sayvo/RecorderInbox");
        // A file left by an earlier run could be taken for this note or keep the inbox from ending
        // up empty.
        QDir(inbox).removeRecursively();

        // Declared after the bus and the fakes, so it is destroyed before them. If a check fails
        // early, the QProcess destructor kills the program.
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(SAYVO_APP), { QStringLiteral("--autostart") });
        QVERIFY(app.waitForStarted());
        QByteArray log;
        // Each read drains the pipe, so the text is added to log and a failure message shows
        // everything since the start.
        const auto readLog = [&] { return (log += app.readAllStandardError()).constData(); };

        // The account's recorder list starts the radio; the recorder advertises until it is
        // connected (the program has never met it, so it has to hear it first).
        QTRY_VERIFY2_WITH_TIMEOUT(
            !service.requests("GET", QStringLiteral("/v1/devices")).isEmpty(), readLog(), 20000);
        // One advertisement could come before the program is listening, so it is repeated about
        // every 200 ms until the connection is there or 20 seconds have passed.
        QDeadlineTimer connectDeadline(20000);
        while (!bluez.get<bool>([&](FakeBluezServer &s) { return s.isConnected(address); })) {
            QVERIFY2(!connectDeadline.hasExpired(), readLog());
            bluez.run([&](FakeBluezServer &s) { s.advertise(address, -55); });
            QTest::qWait(200);
        }

        QTRY_VERIFY2_WITH_TIMEOUT(
            !service.requests("POST", QStringLiteral("/v1/notes")).isEmpty(), readLog(), 20000);
        const FakeService::Request upload = service.requests("POST", QStringLiteral("/v1/notes")).first();
        // The key includes the file's size and CRC-32, padded to eight digits: 0xBEEF would be
        // written 0000beef.
        QCOMPARE(upload.query.queryItemValue(QStringLiteral("client_key")), noteKey);
        QCOMPARE(upload.headers.value("authorization"), QByteArray("Bearer tok-rec"));
        // An MP4 file opens with a four-byte box size followed by the box type, hence the offset
        // of 4.
        QVERIFY2(upload.body.mid(4, 4) == "ftyp", "an MP4 file");

        // Deleted on the recorder only now, and nothing left waiting in the inbox.
        QTRY_VERIFY2_WITH_TIMEOUT(
            bluez.get<bool>([&](FakeBluezServer &s) { return s.recorder(address)->notes.isEmpty(); }),
            readLog(), 20000);
        // Polled, since the file may go a little later than the note on the recorder. Each try
        // makes a new QDir and so reads the folder afresh.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(inbox).entryList(QDir::Files).isEmpty(), 5000);

        ::kill(pid_t(app.processId()), SIGTERM);
        // SIGTERM has to lead to an orderly exit with code 0 within ten seconds.
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_MAIN(TestRecorderEndToEnd)
#include "tst_recorderendtoend.moc"
