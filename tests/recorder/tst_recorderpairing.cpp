/*
 * Runs the recorder manager's pairing and removal flows from start to finish against a simulated
 * Bluetooth central, recorder, service, secret store and clock, all held by a rig. Most tests
 * prepare the rig, inject a fault if they need one, start a flow and run the rig until the watched
 * outcome is done. They then compare two sides: what the manager shows and stores, and which
 * frames and requests the recorder and the service received. The order of arranging matters:
 * routes and faults set before the connection also affect the first sync, while those set after it
 * meet only the flow under test.
 */
#include <QtTest>

#include "ManagerRig.h"
#include "base/Wording.h"
#include "recorder/NoteAudio.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderFrames.h"
#include "recorder/RemoveError.h"
#include "service/ServiceErrors.h"
#include "support/LogCapture.h"
#include "support/TaskOutcome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace F = RecorderFrame;
using Connection = RecorderManager::Connection;
using PairingStep = RecorderManager::PairingStep;
using RemoveStep = RecorderManager::RemoveStep;

namespace {

// The faults pairingFailures injects, one for each data row. A new value needs a row in
// pairingFailures_data and a case in the switch. Without the case, the pairing would run
// undisturbed and the row would fail at its first check of the step.
enum class PairFault {
    ownedByOther,
    refusesPairing,
    otherIdentifier,
    confirmRefused,
    zeroPublicKey,
    helloUnanswered,
    claimFails,
    updateFails,
    updateNamesOtherDevice,
    noToken,
    connectTimeout,
    outOfRange,
};

// The text shown to the user when a failure has no message of its own. It is read from the wording
// table so that the failure tests follow a change there. connectionWaitEndsAfterFifteenSeconds
// spells the sentence out instead, so a changed wording is noticed in that one place.
QString genericFailure()
{
    return QString::fromUtf8(Wording::recorderPairingFailed);
}

// Builds the name under which a recorder's secret lies in the secret store. It must match the
// manager's own naming: with another prefix, the checks that a secret is gone would pass without
// proving anything.
QString secretAccount(const QString &id)
{
    return QStringLiteral("recorder-secret-") + id;
}

// Wraps the fields in the "device" object that surrounds a device in the service's answers. The
// routes for claiming and for updating both build their replies with it.
QByteArray deviceReply(const QJsonObject &device)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("device"), device } }).toJson(QJsonDocument::Compact);
}

// A note file as the recorder writes it: the header and whole blocks of a quiet tone.
QByteArray noteFile(int blocks)
{
    QByteArray file("SAY1");
    // The four letters of the mark count towards the header, so the zeros fill only the remainder.
    // The file's size is then exactly headerLength + blocks * blockLength.
    file.append(QByteArray(NoteAudio::headerLength - 4, '\0'));
    for (int b = 0; b < blocks; ++b) {
        QByteArray block(NoteAudio::blockLength, '\0');
        block[2] = char(20);
        // The byte is chosen by its position in the whole block, header included: even positions
        // get 0xB3 and odd ones 0x37. A changed blockHeaderLength therefore shifts where the
        // pattern starts, but not which position holds which byte.
        for (qsizetype i = NoteAudio::blockHeaderLength; i < block.size(); ++i)
            block[i] = char((i % 2) ? 0x37 : 0xB3);
        file.append(block);
    }
    return file;
}

} // namespace

// Qt Test runs the private slots one by one and calls a slot ending in _data first to supply rows
// to its namesake. The static helpers stand outside the slots section, so they are not run as
// tests. A test that needs a rig builds its own, which keeps routes, secrets and clock from
// leaking into the next one.
class TestRecorderPairing : public QObject
{
    Q_OBJECT

    // Recorder 1 fresh from the box in pairing mode, listed as the only candidate of a search;
    // the service claims and updates it as asked.
    static bool prepareCandidate(ManagerRig &rig)
    {
        // Without a secret and with the pairing flag in its hello, the simulated recorder acts as
        // one that has no owner. The empty device list does the same on the account's side, so
        // nothing tries to connect to it as a known recorder.
        rig.recorder1.secret.reset();
        rig.recorder1.helloFlags = RecorderHello::wantsPairingFlag;
        rig.serveDevices({});
        if (!rig.reload())
            return false;
        // The search starts before the recorder advertises, with a short advance after each step
        // so that the manager handles one before the next arrives.
        rig.manager->startSearching();
        rig.advance(5);
        rig.central.advertiseRecorder(ManagerRig::address1, -50, /*pairingMode*/ true);
        rig.advance(5);
        // The answer to the claim carries only the identifier. The secret, name and firmware go to
        // the service later, in the update.
        rig.service.route("POST", QStringLiteral("/v1/devices"),
            FakeService::Reply::json(201, deviceReply({ { QStringLiteral("id"), ManagerRig::id1 } })));
        serveUpdates(rig);
        // Callers take candidates().first() without looking, so the result must be checked with
        // QVERIFY before going on. The helper returns bool because QVERIFY returns from the
        // function it stands in, and here that would not end the calling test.
        return rig.manager->candidates().size() == 1
            && rig.manager->candidates().first().id == ManagerRig::id1;
    }

    // The service's device update echoes what it was sent.
    static void serveUpdates(ManagerRig &rig, const QString &answerFor = {})
    {
        // The path stays that of recorder 1 even when answerFor names another one, which is how a
        // reply for the wrong recorder is made. The handler keeps answerFor by value because it
        // runs long after this call, when a reference to the default argument would be dangling.
        rig.service.route("PUT", QStringLiteral("/v1/devices/") + ManagerRig::id1,
            [answerFor](const FakeService::Request &request) {
                QJsonObject device = request.json();
                // The identifier is added here because the update's body does not contain one. An
                // empty answerFor stands for recorder 1.
                device.insert(QStringLiteral("id"), answerFor.isEmpty() ? ManagerRig::id1 : answerFor);
                return FakeService::Reply::json(200, deviceReply(device));
            });
    }

    static std::shared_ptr<TaskOutcome<void>> pairFirstCandidate(ManagerRig &rig)
    {
        // Needs a listed candidate, since first() on an empty list is invalid. The returned
        // outcome is shared with the running task and is filled in as the test advances the rig.
        return watch(rig.manager->pairingFlow().pair(rig.manager->candidates().first()));
    }

    // Recorder 1 paired through the account, connected, with its first sync done.
    static bool connectedAndIdle(ManagerRig &rig)
    {
        if (!rig.connectFirst())
            return false;
        // Waiting for the sync to end gives the tests a known start: a removal begun afterwards
        // has its own sync, and frames or steps seen from then on don't stem from the connection.
        return rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); });
    }

    static void serveFailingUploads(ManagerRig &rig)
    {
        // With each upload answered by an error, a sync can't hand its notes over, so they stay on
        // the recorder. That is the state in which a removal must not erase it.
        rig.service.route("POST", QStringLiteral("/v1/notes"),
            FakeService::Reply::error(500, QStringLiteral("server_error"), QStringLiteral("Try later.")));
    }

private Q_SLOTS:
    // Registered once before the tests, so that signals carrying a RemoteNote can be queued and
    // recorded by their type.
    void initTestCase() { qRegisterMetaType<RemoteNote>(); }

    // ---- pairing

    void pairsAndConnects()
    {
        ManagerRig rig;
        QVERIFY(prepareCandidate(rig));
        LogCapture log;
        const auto outcome = pairFirstCandidate(rig);
        // The step is compared before the rig has advanced: pair() must announce it before it
        // returns, so that the page can show progress at once.
        QCOMPARE(rig.manager->pairing(), PairingStep::pairing(ManagerRig::id1));
        QVERIFY(rig.run([&] { return outcome->done; }));
        QVERIFY(outcome->ok());

        QCOMPARE(rig.manager->pairing(), PairingStep::paired(ManagerRig::id1));
        QVERIFY(rig.manager->candidates().isEmpty());
        QVERIFY(rig.recorder1.secret);
        const QString expected = QString::fromLatin1(rig.recorder1.secret->toHex());
        const std::optional<QString> stored = rig.secrets.read(secretAccount(ManagerRig::id1));
        QCOMPARE(stored, expected);
        // 64 hex digits are 32 bytes, two digits to a byte. The expression accepts lower case
        // only, which is what toHex() writes, so the stored text can be compared as it is.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(*stored).hasMatch());
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);

        QCOMPARE(rig.service.requests("POST", QStringLiteral("/v1/devices")).size(), 1);
        // The comparison covers the whole body, so an additional field would fail it. In
        // particular the claim must not carry the secret, which the recorder has not confirmed at
        // that point.
        QCOMPARE(rig.service.requests("POST", QStringLiteral("/v1/devices")).first().json(),
            QJsonObject({ { QStringLiteral("device_id"), ManagerRig::id1 } }));
        const auto updates = rig.service.requests("PUT", QStringLiteral("/v1/devices/") + ManagerRig::id1);
        QCOMPARE(updates.size(), 1);
        // The name ends in the last four digits of the identifier in upper case: a1b2c3d4e5f6
        // gives E5F6. The firmware travels as the text "515", while the state checked below holds
        // the number 515.
        QCOMPARE(updates.first().json(),
            QJsonObject({ { QStringLiteral("secret"), expected },
                { QStringLiteral("name"), QStringLiteral("Sayvo Recorder E5F6") },
                { QStringLiteral("firmware"), QStringLiteral("515") } }));

        QCOMPARE(rig.manager->devices().size(), 1);
        QCOMPARE(rig.manager->devices().first().secret, expected);
        // The same secret exists in two forms: as hex text in the device entry and the store, and
        // as raw bytes here and on the recorder.
        QCOMPARE(rig.manager->secret(ManagerRig::id1), rig.recorder1.secret);
        const auto state = rig.manager->states().value(ManagerRig::id1);
        QCOMPARE(state.connection, Connection::connected);
        QCOMPARE(state.firmware, 515);
        QVERIFY(state.lastSeen && *state.lastSeen <= rig.clock.now());
        QVERIFY(state.status); // read right after the pairing
        QVERIFY(rig.recorder1.hostAuthenticated);
        QVERIFY(rig.recorder1.utcOffsetSet); // clock set

        // The sync followed: the notes were listed once the key was confirmed.
        const QList<quint8> types = rig.recorder1.receivedTypes();
        // indexOf gives -1 for a frame that never arrived, so this also fails when no list request
        // was sent at all.
        QVERIFY(types.indexOf(F::listRequest) > types.indexOf(F::confirmRequest));
        // The key exchange and its confirmation already authenticate this connection, as
        // hostAuthenticated showed. An authenticate request belongs to the ordinary set-up, which
        // must not run on top of the pairing.
        QVERIFY(!types.contains(F::authenticateRequest));
        QVERIFY(log.contains(QStringLiteral("Paired recorder a1b2c3d4e5f6")));
        QVERIFY(!log.contains(QStringLiteral("Pairing failed")));
        // The pairing's own connection is kept for the sync. Cancelling it and connecting again
        // would show up here.
        QVERIFY(rig.central.cancelRequests.isEmpty());
    }

    void pairingFailures_data()
    {
        QTest::addColumn<PairFault>("fault");
        QTest::addColumn<QString>("step"); // empty: the generic text
        // Whether the failure is written to the log. It is false only for a recorder owned by
        // another account, which has an explanation of its own for the user.
        QTest::addColumn<bool>("logged");
        // The start of what follows "Pairing failed: " in the log. Where it is empty and logged is
        // true, only that prefix is checked.
        QTest::addColumn<QString>("logText");
        // Whether the recorder got as far as receiving a key exchange request. Together with
        // claimed it pins down the order: hello, then claim, then key exchange.
        QTest::addColumn<bool>("keyExchange");
        // Whether a claim request reached the service, no matter how the service answered it.
        QTest::addColumn<bool>("claimed");

        const QString other = QStringLiteral("This recorder belongs to another account.");
        // The service's message reaches the user unchanged here, so the same text serves as the
        // reply and as the expected step. The claim comes before the key exchange, so the recorder
        // is not asked for a key.
        QTest::newRow("owned by another account")
            << PairFault::ownedByOther << other << false << QString() << false << true;
        QTest::newRow("refuses pairing") << PairFault::refusesPairing << QString() << true
                                         << QStringLiteral("The recorder reported error 4.") << true << true;
        // The identifier is compared before the claim. Otherwise the account would claim a
        // recorder other than the one that answered.
        QTest::newRow("another identifier")
            << PairFault::otherIdentifier << QString() << true
            << QStringLiteral("This isn't the recorder Sayvo paired with.") << false << false;
        QTest::newRow("confirmation refused")
            << PairFault::confirmRefused << QString() << true
            << QStringLiteral("The recorder refused the connection.") << true << true;
        QTest::newRow("bad public key")
            << PairFault::zeroPublicKey << QString() << true << QString() << true << true;
        QTest::newRow("hello unanswered") << PairFault::helloUnanswered << QString() << true
                                          << QStringLiteral("The recorder didn't answer.") << false << false;
        // The service's "Try later." goes only to the log, while the user sees the generic text.
        // Compare the ownership row, where the message is shown.
        QTest::newRow("claim fails") << PairFault::claimFails << QString() << true
                                     << QStringLiteral("Try later.") << false << true;
        // By now the recorder has confirmed the key, so the secret is already stored. This row and
        // the next are the two that expect to find it in the store afterwards.
        QTest::newRow("update fails")
            << PairFault::updateFails << QString() << true << QStringLiteral("Try later.") << true << true;
        QTest::newRow("update answers for another recorder")
            << PairFault::updateNamesOtherDevice << QString() << true
            << QStringLiteral("The service answered for another recorder.") << true << true;
        // Without a token no claim request goes out, although the connection itself would have
        // worked.
        QTest::newRow("no session token") << PairFault::noToken << QString() << true
                                          << QStringLiteral("Sign in to Sayvo.") << false << false;
        QTest::newRow("never connects") << PairFault::connectTimeout << QString() << true
                                        << QStringLiteral("The recorder didn't answer.") << false << false;
        // Differs from the row before in how the connection fails: there an attempt hangs without
        // an end, here the peripheral is out of range. Both must lead to the same text and the
        // same log entry.
        QTest::newRow("every attempt fails")
            << PairFault::outOfRange << QString() << true << QStringLiteral("The recorder didn't answer.")
            << false << false;
    }
    void pairingFailures()
    {
        QFETCH(PairFault, fault);
        QFETCH(QString, step);
        QFETCH(bool, logged);
        QFETCH(QString, logText);
        QFETCH(bool, keyExchange);
        QFETCH(bool, claimed);

        ManagerRig rig;
        QVERIFY(prepareCandidate(rig));
        const QString devicePath = QStringLiteral("/v1/devices/") + ManagerRig::id1;
        // The faults are set after prepareCandidate because they change what it arranged. A route
        // given here replaces the working one for the same method and path.
        switch (fault) {
        case PairFault::ownedByOther:
            rig.service.route("POST", QStringLiteral("/v1/devices"),
                FakeService::Reply::error(409, QStringLiteral("owned_by_other"), step));
            break;
        case PairFault::refusesPairing:
            rig.recorder1.acceptsPairing = false;
            break;
        case PairFault::otherIdentifier:
            // The recorder was listed under the first identifier and now reports the second, so
            // the mismatch shows only after connecting.
            rig.recorder1.deviceId = QByteArray::fromHex(ManagerRig::id2.toLatin1());
            break;
        case PairFault::confirmRefused:
            // The reply has the right type but a zero as its result byte, which the manager must
            // take as a refusal and not as a missing answer.
            rig.recorder1.replaceReply.insert(F::confirmRequest, QByteArray(1, char(F::confirmReply)) + '\0');
            break;
        case PairFault::zeroPublicKey:
            rig.recorder1.zeroPublicKey = true;
            break;
        case PairFault::helloUnanswered:
            rig.recorder1.dropReplies.insert(F::helloRequest, 1);
            break;
        case PairFault::claimFails:
            rig.service.route("POST", QStringLiteral("/v1/devices"),
                FakeService::Reply::error(500, QStringLiteral("server_error"), QStringLiteral("Try later.")));
            break;
        case PairFault::updateFails:
            rig.service.route("PUT", devicePath,
                FakeService::Reply::error(500, QStringLiteral("server_error"), QStringLiteral("Try later.")));
            break;
        case PairFault::updateNamesOtherDevice:
            serveUpdates(rig, ManagerRig::id2);
            break;
        case PairFault::noToken:
            // Removed only now, because the rig has already loaded the device list by this point.
            rig.secrets.remove(rig.api.tokenAccount());
            break;
        case PairFault::connectTimeout:
            rig.central.hangConnects.insert(ManagerRig::address1);
            break;
        case PairFault::outOfRange:
            rig.central.outOfRange.insert(ManagerRig::address1);
            break;
        }

        LogCapture log;
        const auto outcome = pairFirstCandidate(rig);
        QVERIFY(rig.run([&] { return outcome->done; }));
        QVERIFY(outcome->ok()); // pair itself never fails

        // The step column does two jobs: a text in it must be shown word for word, and an empty
        // one calls for the generic sentence.
        QCOMPARE(rig.manager->pairing(), PairingStep::failed(step.isEmpty() ? genericFailure() : step));
        // The connection is cancelled whatever the fault was, even where it never came up, since a
        // hanging attempt would otherwise stay open in the central.
        QVERIFY(rig.central.cancelRequests.contains(ManagerRig::address1));
        // The candidate stays listed after a failure, so the user can try again without a new
        // search. A successful pairing empties the list instead.
        QCOMPARE(rig.manager->candidates().size(), 1);
        QVERIFY(rig.manager->states().value(ManagerRig::id1).connection != Connection::connected);
        QVERIFY(!log.contains(QStringLiteral("Paired recorder")));
        // Compares the finding with the column, so it checks both directions. In the row that
        // isn't logged logText is empty, and the bare prefix must be absent.
        QCOMPARE(log.contains(QStringLiteral("Pairing failed: ") + logText), logged);
        if (!logged)
            QVERIFY(!log.contains(QStringLiteral("Pairing failed")));
        QCOMPARE(rig.recorder1.receivedTypes().contains(F::keyExchangeRequest), keyExchange);
        QCOMPARE(rig.service.requests("POST", QStringLiteral("/v1/devices")).isEmpty(), !claimed);
        // The secret is kept only once the recorder confirmed it.
        QCOMPARE(rig.secrets.read(secretAccount(ManagerRig::id1)).has_value(),
            fault == PairFault::updateFails || fault == PairFault::updateNamesOtherDevice);
        // A pairing that failed leaves no device behind that would pass for paired.
        QVERIFY(!rig.manager->secret(ManagerRig::id1));

        // The cancelled connection goes down and is not tried again at once.
        const qsizetype attempts = rig.central.connectRequests.count(ManagerRig::address1);
        // Three seconds leave room for the cancelled connection to go down and for an automatic
        // retry to show itself. The count taken just before must still hold afterwards.
        rig.advance(3000);
        QCOMPARE(
            rig.central.peripheralState(ManagerRig::address1), BleCentral::PeripheralState::disconnected);
        QCOMPARE(rig.central.connectRequests.count(ManagerRig::address1), attempts);
    }

    void connectionWaitEndsAfterFifteenSeconds()
    {
        ManagerRig rig;
        QVERIFY(prepareCandidate(rig));
        rig.central.hangConnects.insert(ManagerRig::address1);
        const qint64 start = rig.clock.monotonicMs();
        const auto outcome = pairFirstCandidate(rig);
        QCOMPARE(rig.central.connectRequests, QStringList { ManagerRig::address1 });
        // Stops 100 ms short of the fifteen seconds. Everything up to here must still look like a
        // running pairing.
        advanceUntil(
            rig.timers, [&] { return rig.clock.monotonicMs() - start >= 14'900; }, 14'900);
        // Delivers completions that are queued but not yet handled. Without it, done could be
        // false merely because its event was still waiting.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!outcome->done);
        QCOMPARE(rig.manager->pairing(), PairingStep::pairing(ManagerRig::id1));
        QVERIFY(rig.central.cancelRequests.isEmpty());
        QVERIFY(rig.run([&] { return outcome->done; }));
        QVERIFY(rig.clock.monotonicMs() - start >= RecorderPairing::connectTimeoutMs);
        // Together with the line above this allows the range from connectTimeoutMs up to, but not
        // including, one second more: with 15000 ms, an end at 15000 passes and one at 16000
        // fails.
        QVERIFY(rig.clock.monotonicMs() - start < RecorderPairing::connectTimeoutMs + 1000);
        QCOMPARE(rig.manager->pairing(),
            PairingStep::failed(
                QStringLiteral("Pairing didn't finish. Press the recorder's button so its "
                               "light blinks fast, keep it near your computer, and try again.")));
        QCOMPARE(rig.central.cancelRequests, QStringList { ManagerRig::address1 });
    }

    void connectionWaitEndsWhenTheStepChanges()
    {
        ManagerRig rig;
        QVERIFY(prepareCandidate(rig));
        rig.central.hangConnects.insert(ManagerRig::address1);
        LogCapture log;
        const auto outcome = pairFirstCandidate(rig);
        rig.advance(200);
        // Searching again takes the step away from pairing while the connection attempt hangs. The
        // waiting pairing has to notice that and end, instead of sitting out its full time limit.
        rig.manager->searchAgain();
        QVERIFY(rig.run([&] { return outcome->done; }, 200));
        // The pairing's failure has the last word: it replaces the step that the new search had
        // set.
        QCOMPARE(rig.manager->pairing(), PairingStep::failed(genericFailure()));
        QVERIFY(log.contains(QStringLiteral("Pairing failed: The recorder didn't answer.")));
    }

    void alreadyConnectedWithoutLinkFailsAtOnce()
    {
        ManagerRig rig;
        QVERIFY(prepareCandidate(rig));
        LogCapture log;
        // The stack holds a connection the manager never saw come up.
        QObject::disconnect(&rig.central, &BleCentral::connected, rig.view.get(), nullptr);
        // Connects through the central directly, so the peripheral is up while the manager has no
        // link for it. The signal was cut just before for this purpose.
        rig.central.connectPeripheral(ManagerRig::address1);
        rig.advance(20);
        QCOMPARE(rig.central.peripheralState(ManagerRig::address1), BleCentral::PeripheralState::connected);
        // Counted after the test's own connection, so that any increase could come only from the
        // pairing.
        const qsizetype attempts = rig.central.connectRequests.size();
        const auto outcome = pairFirstCandidate(rig);
        // With the peripheral already connected, no further connected signal would come to end a
        // wait. The short limit shows that the pairing doesn't wait for one.
        QVERIFY(rig.run([&] { return outcome->done; }, 50));
        QCOMPARE(rig.central.connectRequests.size(), attempts);
        QCOMPARE(rig.manager->pairing(), PairingStep::failed(genericFailure()));
        QVERIFY(log.contains(QStringLiteral("Pairing failed: The recorder disconnected.")));
    }

    void pairBeforeBluetoothDoesNothing()
    {
        ManagerRig rig;
        // The candidate is written by hand because no search has run to list one. Pairing must
        // leave everything alone here: the step stays idle, no connection is asked for and the
        // central isn't started.
        const auto outcome
            = watch(rig.manager->pairingFlow().pair({ ManagerRig::id1, ManagerRig::address1, -50 }));
        rig.advance(100);
        QVERIFY(outcome->ok());
        QCOMPARE(rig.manager->pairing(), PairingStep::idle());
        QVERIFY(rig.central.connectRequests.isEmpty());
        QCOMPARE(rig.central.startCalls, 0);
    }

    void pairCandidateFromThePage()
    {
        ManagerRig rig;
        QVERIFY(prepareCandidate(rig));
        rig.manager->pairCandidate(QStringLiteral("ffffffffffff")); // not listed
        QCOMPARE(rig.manager->pairing(), PairingStep::searching());
        rig.manager->pairCandidate(ManagerRig::id1);
        QCOMPARE(rig.manager->pairing(), PairingStep::pairing(ManagerRig::id1));
        // This entry point hands back no outcome to watch, so the end is recognised by the step
        // changing away from pairing.
        QVERIFY(rig.run([&] { return rig.manager->pairing() != PairingStep::pairing(ManagerRig::id1); }));
        QCOMPARE(rig.manager->pairing(), PairingStep::paired(ManagerRig::id1));
    }

    // A recorder this computer knew, reset by hand and paired again: its connection belongs to
    // the pairing, not to a set-up that would find it in pairing mode and drop it.
    void pairsAgainARecorderMetBefore()
    {
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        rig.recorder1.secret.reset();
        rig.recorder1.helloFlags = RecorderHello::wantsPairingFlag;
        rig.recorder1.dropConnection();
        // After the drop the manager reconnects with the old secret, finds a recorder that asks to
        // be paired and marks it so.
        QVERIFY(rig.run([&] { return rig.connection(ManagerRig::id1) == Connection::needsPairing; }));
        // Gives that connection time to go down. The new pairing has to start from a disconnected
        // peripheral, or it would meet the case of alreadyConnectedWithoutLinkFailsAtOnce.
        rig.advance(100);
        QCOMPARE(
            rig.central.peripheralState(ManagerRig::address1), BleCentral::PeripheralState::disconnected);

        rig.manager->startSearching();
        rig.advance(5);
        rig.central.advertiseRecorder(ManagerRig::address1, -50, true);
        rig.advance(5);
        QCOMPARE(rig.manager->candidates().size(), 1);
        rig.service.route("POST", QStringLiteral("/v1/devices"),
            FakeService::Reply::json(201, deviceReply({ { QStringLiteral("id"), ManagerRig::id1 } })));
        serveUpdates(rig);
        const auto outcome = pairFirstCandidate(rig);
        QVERIFY(rig.run([&] { return outcome->done; }));
        QCOMPARE(rig.manager->pairing(), PairingStep::paired(ManagerRig::id1));
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connected);
        // The recorder was in the list already, so pairing it again must replace its entry and not
        // add a second one. The next check shows that the new secret has taken the old one's
        // place.
        QCOMPARE(rig.manager->devices().size(), 1);
        QCOMPARE(rig.manager->secret(ManagerRig::id1), rig.recorder1.secret);
        QVERIFY(rig.manager->connectedLink(ManagerRig::id1));
    }

    // The recorder drops the connection while the service stores its secret: it is paired,
    // but shown as connected only once it is connected again.
    void connectionLostWhileTheServiceIsTold()
    {
        ManagerRig rig;
        QVERIFY(prepareCandidate(rig));
        SimRecorder *recorder = &rig.recorder1;
        rig.service.route("PUT", QStringLiteral("/v1/devices/") + ManagerRig::id1,
            [recorder](const FakeService::Request &request) {
                // Runs inside the service's handler: the recorder has confirmed the key by then,
                // but the pairing still awaits the reply to its update.
                recorder->dropConnection();
                recorder->helloFlags = 0; // paired: out of pairing mode
                QJsonObject device = request.json();
                device.insert(QStringLiteral("id"), ManagerRig::id1);
                return FakeService::Reply::json(200, deviceReply(device));
            });
        const auto outcome = pairFirstCandidate(rig);
        QVERIFY(rig.run([&] { return outcome->done; }));
        QCOMPARE(rig.manager->pairing(), PairingStep::paired(ManagerRig::id1));
        // The step and the connection are separate matters: the step is already paired, while the
        // state must not claim a connection that has gone.
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connecting);
        // It comes back through the ordinary set-up with the new secret.
        QVERIFY(rig.run([&] { return rig.connection(ManagerRig::id1) == Connection::connected; }));
        QVERIFY(rig.manager->connectedLink(ManagerRig::id1));
        // An authenticate request proves that the ordinary set-up ran with the stored secret. In
        // pairsAndConnects the same frame must be absent.
        QVERIFY(rig.recorder1.receivedTypes().contains(F::authenticateRequest));
    }

    void stopPairing_data()
    {
        QTest::addColumn<QString>("reach");
        QTest::addColumn<QString>("after"); // the step's name afterwards
        QTest::addColumn<int>("candidates"); // listed before the panel closes
        QTest::newRow("idle") << "idle"
                              << "idle" << 0;
        QTest::newRow("searching") << "searching"
                                   << "idle" << 1;
        // The only row whose step outlives the closing of the panel: a pairing under way is not
        // broken off, since the recorder may be about to store the secret.
        QTest::newRow("pairing") << "pairing"
                                 << "pairing" << 1;
        // No candidates here, because a successful pairing has emptied the list before the panel
        // closes.
        QTest::newRow("paired") << "paired"
                                << "idle" << 0;
        QTest::newRow("failed") << "failed"
                                << "idle" << 1;
    }
    void stopPairing()
    {
        QFETCH(QString, reach);
        QFETCH(QString, after);
        QFETCH(int, candidates);
        ManagerRig rig;
        std::shared_ptr<TaskOutcome<void>> outcome;
        if (reach == QLatin1String("idle")) {
            rig.manager->startBluetooth();
            rig.advance(5);
        } else {
            QVERIFY(prepareCandidate(rig));
            // Without a token the pairing fails without a wait for the connection limit, which
            // makes it a quick way to reach the failed step.
            if (reach == QLatin1String("failed"))
                rig.secrets.remove(rig.api.tokenAccount());
            // The hanging connection holds the step at pairing. That is also why this case
            // advances a little below instead of waiting for an outcome.
            if (reach == QLatin1String("pairing"))
                rig.central.hangConnects.insert(ManagerRig::address1);
            if (reach != QLatin1String("searching")) {
                outcome = pairFirstCandidate(rig);
                if (reach == QLatin1String("pairing"))
                    rig.advance(100);
                else
                    QVERIFY(rig.run([&] { return outcome->done; }));
            }
        }
        QCOMPARE(rig.manager->pairingStepName(), reach);
        QCOMPARE(rig.manager->candidates().size(), candidates);

        const int stops = rig.central.scanStops;
        rig.manager->stopPairing();
        QCOMPARE(rig.manager->pairingStepName(), after);
        QVERIFY(rig.manager->candidates().isEmpty());
        // One stop while a scan is still running afterwards means that the scan was restarted, now
        // without duplicates. This holds for each row, idle included.
        QCOMPARE(rig.central.scanStops, stops + 1);
        QVERIFY(rig.central.isScanning());
        QVERIFY(!rig.central.scanAllowsDuplicates());
        if (outcome && reach == QLatin1String("pairing")) {
            // The running pairing goes on and ends by its own rules.
            QVERIFY(rig.run([&] { return outcome->done; }));
            QCOMPARE(rig.manager->pairing(), PairingStep::failed(genericFailure()));
        }
    }

    // ---- removal

    void removeErrorTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "1 note couldn't be synced.";
        QTest::newRow("two") << 2 << "2 notes couldn't be synced.";
        QTest::newRow("twelve") << 12 << "12 notes couldn't be synced.";
    }
    void removeErrorTexts()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(RemoveError::notesNotSynced(count).description(), text);
        // The count is kept beside the text, so callers need not read it back out of the sentence.
        QCOMPARE(RemoveError::notesNotSynced(count).count(), count);
        QCOMPARE(RemoveError::notInRange().description(), QStringLiteral("The recorder isn't in range."));
    }

    void removesAndResets()
    {
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        rig.service.route(
            "DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1, FakeService::Reply::json(200, "{}"));
        QList<QMap<QString, RemoveStep>> steps;
        // Takes a copy of the whole map at each change, so the order and the number of steps can
        // be compared at the end, not just the last state.
        QObject::connect(rig.manager.get(), &RecorderManager::removingChanged, rig.manager.get(),
            [&] { steps.append(rig.manager->removing()); });
        LogCapture log;
        const auto outcome = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(rig.run([&] { return outcome->done; }));
        QVERIFY(outcome->ok());

        // Exactly three changes are allowed: syncing, resetting, and the empty map once the
        // recorder is gone. A repeated signal for the same step would lengthen the list and fail.
        const QList<QMap<QString, RemoveStep>> expected { { { ManagerRig::id1, RemoveStep::syncing } },
            { { ManagerRig::id1, RemoveStep::resetting } }, {} };
        QCOMPARE(steps, expected);
        QVERIFY(rig.recorder1.receivedTypes().contains(F::factoryReset));
        QVERIFY(!rig.recorder1.secret);
        QVERIFY(log.contains(QStringLiteral("Recorder a1b2c3d4e5f6 reset")));
        QCOMPARE(rig.service.requests("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1).size(), 1);
        QVERIFY(rig.manager->devices().isEmpty());
        QVERIFY(!rig.manager->states().contains(ManagerRig::id1));
        QVERIFY(!rig.secrets.read(secretAccount(ManagerRig::id1)));
        QVERIFY(!rig.remembered().contains(ManagerRig::id1));
        // The link stays until the recorder goes; then it is not connected again.
        QVERIFY(rig.central.cancelRequests.isEmpty());
        const qsizetype attempts = rig.central.connectRequests.size();
        rig.recorder1.dropConnection();
        // 70 seconds without a new attempt show that no reconnect timer was left behind. The
        // advertisement after it covers the other way back, being noticed by the scan.
        rig.advance(70'000);
        QCOMPARE(rig.central.connectRequests.size(), attempts);
        rig.central.advertiseRecorder(ManagerRig::address1, -50);
        rig.advance(100);
        QCOMPARE(rig.central.connectRequests.size(), attempts);
    }

    // A second removal of a recorder already being removed is refused before it touches
    // anything: the first keeps its steps to the end, resets once and deletes once.
    void aSecondRemovalOfTheSameRecorderIsRefused()
    {
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        rig.service.route(
            "DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1, FakeService::Reply::json(200, "{}"));
        QList<QMap<QString, RemoveStep>> steps;
        QObject::connect(rig.manager.get(), &RecorderManager::removingChanged, rig.manager.get(),
            [&] { steps.append(rig.manager->removing()); });
        QSignalSpy finished(rig.manager.get(), &RecorderManager::removeFinished);
        QSignalSpy failed(rig.manager.get(), &RecorderManager::removeFailed);

        const auto first = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QCOMPARE(rig.manager->removing().value(ManagerRig::id1), RemoveStep::syncing);
        const auto second = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        // Done without the rig being advanced: the refusal comes at once, before any waiting, and
        // so can't disturb the first removal.
        QVERIFY(second->done);
        QCOMPARE(second->errorAs<RemoveError>(), RemoveError::alreadyRemoving());
        // The page's entry point reports the refusal without ending the first one's step.
        rig.manager->removeAndResetNow(ManagerRig::id1);
        // Turns the event loop until the signal arrives but doesn't advance the rig's clock, so
        // the first removal is still at its sync when the step is compared below.
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("The recorder is already being removed."));
        QCOMPARE(rig.manager->removing().value(ManagerRig::id1), RemoveStep::syncing);

        QVERIFY(rig.run([&] { return first->done; }));
        QVERIFY(first->ok());
        const QList<QMap<QString, RemoveStep>> expected { { { ManagerRig::id1, RemoveStep::syncing } },
            { { ManagerRig::id1, RemoveStep::resetting } }, {} };
        // The same three changes as for a single removal: neither refused call may emit a step of
        // its own or clear the first one's.
        QCOMPARE(steps, expected);
        QCOMPARE(rig.recorder1.receivedTypes().count(F::factoryReset), 1);
        QCOMPARE(rig.service.requests("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1).size(), 1);
        QCOMPARE(failed.size(), 1);
        QVERIFY(rig.manager->devices().isEmpty());

        QVERIFY(rig.manager->removing().isEmpty());
    }

    void notesLeftStopTheRemoval_data()
    {
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("text");
        QTest::newRow("three") << 3 << "3 notes couldn't be synced.";
        QTest::newRow("one") << 1 << "1 note couldn't be synced.";
    }
    void notesLeftStopTheRemoval()
    {
        QFETCH(int, notes);
        QFETCH(QString, text);
        ManagerRig rig;
        // Set before connecting, so the sync that follows the connection already fails to upload.
        // Otherwise it could take the notes before the removal begins.
        serveFailingUploads(rig);
        // The map's key and the note's own number agree. With notes = 3 the recorder holds notes
        // 1, 2 and 3, and the expected text counts all of them.
        for (int i = 1; i <= notes; ++i)
            rig.recorder1.notes.insert(quint32(i), { quint32(i), noteFile(120), 1'700'000'000, 2400 });
        QVERIFY(connectedAndIdle(rig));
        QSignalSpy failed(rig.manager.get(), &RecorderManager::removeFailed);
        rig.manager->removeAndResetNow(ManagerRig::id1);
        QCOMPARE(rig.manager->removing().value(ManagerRig::id1), RemoveStep::syncing);
        QVERIFY(rig.run([&] { return failed.size() == 1; }));
        QCOMPARE(failed.first().at(0).toString(), ManagerRig::id1);
        QCOMPARE(failed.first().at(1).toString(), text);
        QVERIFY(rig.manager->removing().isEmpty());
        // The removal ends before anything is lost: no reset frame, the notes still on the
        // recorder, no deletion at the service, and both device entry and secret kept.
        QVERIFY(!rig.recorder1.receivedTypes().contains(F::factoryReset));
        QCOMPARE(rig.recorder1.notes.size(), notes);
        QVERIFY(rig.service.requests("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1).isEmpty());
        QCOMPARE(rig.manager->devices().size(), 1);
        QVERIFY(rig.secrets.read(secretAccount(ManagerRig::id1)));
    }

    // A note being recorded is not yet among the notes a status counts: the reset would
    // erase it. The removal waits for it, with its own message.
    void recordingStopsTheRemoval()
    {
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        // Changed only after the connection is up, so the state's earlier reading doesn't show a
        // recording. The removal finds out only by asking for a fresh status.
        rig.recorder1.statusFlags = 0x04 | 0x02; // card fine, recording
        QSignalSpy failed(rig.manager.get(), &RecorderManager::removeFailed);
        const auto outcome = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(rig.run([&] { return outcome->done; }));
        QCOMPARE(outcome->errorAs<RemoveError>(), RemoveError::recording());
        QCOMPARE(RemoveError::recording().description(),
            QStringLiteral("The recorder is recording a note. Try again once it has stopped."));
        QVERIFY(rig.manager->removing().isEmpty());
        QVERIFY(!rig.recorder1.receivedTypes().contains(F::factoryReset));
        QVERIFY(rig.recorder1.secret);
        QCOMPARE(rig.manager->devices().size(), 1);

        // Once it has stopped, the same removal goes through.
        rig.recorder1.statusFlags = 0x04;
        // The route for deletion is added only now, as the refused removal must not get that far.
        rig.service.route(
            "DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1, FakeService::Reply::json(200, "{}"));
        const auto again = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(rig.run([&] { return again->done; }));
        QVERIFY(again->ok());
        QVERIFY(rig.recorder1.receivedTypes().contains(F::factoryReset));
    }

    // The reset erases the recorder: a status reading that fails after the sync stops it,
    // whatever an older reading said.
    void failedReadingAfterTheSyncStopsTheRemoval_data()
    {
        QTest::addColumn<bool>("unanswered");
        QTest::addColumn<QString>("text");
        QTest::newRow("no answer") << true << "The recorder didn't answer.";
        QTest::newRow("device error") << false << "The recorder reported error 9.";
    }
    void failedReadingAfterTheSyncStopsTheRemoval()
    {
        QFETCH(bool, unanswered);
        QFETCH(QString, text);
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        // The reading from the connection says the recorder is empty.
        QCOMPARE(rig.manager->states().value(ManagerRig::id1).status->notes, 0);
        // Two ways for a reading to fail: the first leaves two status requests without an answer,
        // the second answers them with error 9. Each must reach the caller as its own error.
        if (unanswered)
            rig.recorder1.dropReplies.insert(F::statusRequest, 2);
        else
            rig.recorder1.deviceErrorFor.insert(F::statusRequest, 9);
        const auto outcome = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(rig.run([&] { return outcome->done; }));
        const auto error = outcome->errorAs<RecorderError>();
        QVERIFY(error);
        QCOMPARE(error->description(), text);
        QVERIFY(rig.manager->removing().isEmpty());
        // The last good reading counted no notes, so a removal that fell back on it would have
        // sent the reset.
        QVERIFY(!rig.recorder1.receivedTypes().contains(F::factoryReset));
        QCOMPARE(rig.manager->devices().size(), 1);
    }

    void offlineRecorderIsNotInRange()
    {
        ManagerRig rig;
        rig.servePaired();
        // The device is known from the account but never advertises, so there is no link to remove
        // it through.
        QVERIFY(rig.reload());
        QSignalSpy removing(rig.manager.get(), &RecorderManager::removingChanged);
        QSignalSpy failed(rig.manager.get(), &RecorderManager::removeFailed);
        const auto outcome = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorAs<RemoveError>(), RemoveError::notInRange());
        rig.manager->removeAndResetNow(ManagerRig::id1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("The recorder isn't in range."));
        // No step was announced, not even briefly: the range is checked before the removal marks
        // the recorder as being removed.
        QCOMPARE(removing.size(), 0);
        QCOMPARE(rig.manager->devices().size(), 1);
    }

    void linkLostDuringTheSync()
    {
        ManagerRig rig;
        serveFailingUploads(rig);
        QVERIFY(connectedAndIdle(rig));
        // Added after the first sync has ended, so it is the removal's own sync that meets this
        // note and the broken link.
        rig.recorder1.notes.insert(7, { 7, noteFile(120), 1'700'000'000, 2400 });
        rig.recorder1.disconnectAt = 4000;
        // Out of range from now on: the reconnection does not come back during the removal.
        rig.central.outOfRange.insert(ManagerRig::address1);
        const auto outcome = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(rig.run([&] { return outcome->done; }));
        // The lost link takes precedence in the report. The note is still on the recorder, yet the
        // error is not the one that counts notes left behind.
        QCOMPARE(outcome->errorAs<RemoveError>(), RemoveError::notInRange());
        QVERIFY(rig.manager->removing().isEmpty());
        QVERIFY(!rig.recorder1.receivedTypes().contains(F::factoryReset));
        QCOMPARE(rig.recorder1.notes.size(), 1);
    }

    void deletionFailsAfterTheReset()
    {
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        rig.service.route("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1,
            FakeService::Reply::error(500, QStringLiteral("server_error"), QStringLiteral("Try later.")));
        const auto outcome = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(rig.run([&] { return outcome->done; }));
        const auto error = outcome->errorAs<ApiError>();
        QVERIFY(error);
        QCOMPARE(error->message, QStringLiteral("Try later."));
        // The reset comes before the deletion, so at this point the recorder is already erased and
        // only the service's part has failed.
        QVERIFY(rig.recorder1.receivedTypes().contains(F::factoryReset));
        QVERIFY(rig.manager->removing().isEmpty());
        // The local entry, secret, address and state go only after the service has deleted the
        // device. After an error all four remain, and the recorder stays listed.
        QCOMPARE(rig.manager->devices().size(), 1);
        QCOMPARE(rig.secrets.read(secretAccount(ManagerRig::id1)), ManagerRig::keyHex(1));
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);
        QVERIFY(rig.manager->states().contains(ManagerRig::id1));
    }

    void resetRefusedStopsTheRemoval()
    {
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        // A reset reply with a zero result byte is a refusal. The deletion must then not be
        // requested, or the account would lose a recorder that still holds its secret.
        rig.recorder1.replaceReply.insert(F::factoryReset, QByteArray(1, char(F::resetReply)) + '\0');
        const auto outcome = watch(rig.manager->removal().removeAndReset(ManagerRig::id1));
        QVERIFY(rig.run([&] { return outcome->done; }));
        QCOMPARE(outcome->errorAs<RecorderError>(), RecorderError::refused());
        QVERIFY(rig.manager->removing().isEmpty());
        QVERIFY(rig.service.requests("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1).isEmpty());
        QCOMPARE(rig.manager->devices().size(), 1);
    }

    void forgetsALostRecorder()
    {
        ManagerRig rig;
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id1, ManagerRig::keyHex(1)),
            ManagerRig::deviceJson(ManagerRig::id2, ManagerRig::keyHex(2)) });
        QVERIFY(rig.reload());
        rig.advance(1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        rig.central.advertiseRecorder(ManagerRig::address2, -60);
        // Waits for both recorders and for their syncs, so that the changes counted from here on
        // stem from forgetting the first one alone.
        QVERIFY(rig.run([&] {
            return rig.connection(ManagerRig::id1) == Connection::connected
                && rig.connection(ManagerRig::id2) == Connection::connected
                && rig.manager->noteSync().syncing().isEmpty();
        }));
        QSignalSpy devices(rig.manager.get(), &RecorderManager::devicesChanged);
        rig.manager->forgetDevice(ManagerRig::id1);
        // Emitted exactly once and before the call returns. Forgetting needs neither the recorder
        // nor a sync, unlike removeAndReset.
        QCOMPARE(devices.size(), 1);
        QCOMPARE(rig.manager->devices().size(), 1);
        QCOMPARE(rig.manager->devices().first().id, ManagerRig::id2);
        QVERIFY(!rig.manager->states().contains(ManagerRig::id1));
        QVERIFY(rig.manager->states().contains(ManagerRig::id2));
        QVERIFY(!rig.secrets.read(secretAccount(ManagerRig::id1)));
        QVERIFY(rig.secrets.read(secretAccount(ManagerRig::id2)));
        // Compares the whole table, so it shows both that the first address is gone and that the
        // second one is untouched.
        QCOMPARE(rig.remembered(), (QHash<QString, QString> { { ManagerRig::id2, ManagerRig::address2 } }));
        // Its connection is left as it is; once it ends, it is not made again.
        QVERIFY(rig.central.cancelRequests.isEmpty());
        QVERIFY(rig.manager->connectedLink(ManagerRig::id1));
        // Counts only the first address, because the second recorder is still known and may
        // connect again on its own.
        const qsizetype attempts = rig.central.connectRequests.count(ManagerRig::address1);
        rig.recorder1.dropConnection();
        rig.advance(70'000);
        QCOMPARE(rig.central.connectRequests.count(ManagerRig::address1), attempts);
    }
};

// Creates a QCoreApplication without a user interface, which provides the event loop the tests
// need. The moc output has to be included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestRecorderPairing)
#include "tst_recorderpairing.moc"
