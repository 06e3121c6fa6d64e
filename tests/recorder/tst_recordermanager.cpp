/*
 * Drives a RecorderManager through ManagerRig, which surrounds it with a simulated Bluetooth
 * central, a fake web service, secrets, defaults, and a clock and timers that move when a test
 * advances them. The usual path is to serve a device list, reload, advance 1 ms so the radio
 * reports that it is on, advertise a recorder, then advance further while it connects, says hello,
 * authenticates and reports status. Checks compare the manager's public state with what the
 * simulated side recorded, such as connect requests and received frames. Order matters: faults are
 * set before the event that meets them, and counters are read before the step they measure.
 */
#include <QtTest>

#include "ManagerRig.h"
#include "platform/OnDemandBleCentral.h"
#include "recorder/RecorderFrames.h"
#include "recorder/RecorderLink.h"
#include "support/LogCapture.h"

namespace F = RecorderFrame;
using Connection = RecorderManager::Connection;

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not run by itself:
// it fills the table for the slot of the same name, which then runs once per row and reads its
// columns with QFETCH.
class TestRecorderManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- reload

    void reloadWhileSignedOutDoesNothing()
    {
        // The device list is served all the same, so an empty request log shows that reload stops
        // before asking, not that there was nothing to fetch. Nothing spins between the call and
        // the check of done, so a signed-out reload has to report completion at once.
        ManagerRig rig(/*signedIn*/ false);
        rig.servePaired();
        bool done = false;
        ManagerRig::runReload(rig.manager.get(), &done);
        QVERIFY(done);
        QVERIFY(!rig.manager->loaded());
        QVERIFY(rig.service.requests().isEmpty());
        QVERIFY(!rig.manager->bluetoothStarted());
    }

    void reloadPublishesDevicesStoresSecretsAndStartsBluetooth()
    {
        ManagerRig rig;
        // The first recorder comes with a name and a secret, the second with neither. The checks
        // below rest on this difference: both get a state entry, but just one secret is saved.
        rig.serveDevices(
            { ManagerRig::deviceJson(ManagerRig::id1, ManagerRig::keyHex(1), QStringLiteral("Desk")),
                ManagerRig::deviceJson(ManagerRig::id2) });
        QSignalSpy loaded(rig.manager.get(), &RecorderManager::loadedChanged);
        QVERIFY(rig.reload());
        QCOMPARE(loaded.size(), 1);
        QVERIFY(rig.manager->loaded());
        QVERIFY(rig.manager->accountLoaded());
        QCOMPARE(rig.manager->devices().size(), 2);
        QCOMPARE(rig.manager->devices().at(0).id, ManagerRig::id1);
        // The states come back sorted by identifier, so id2 precedes id1, while devices() keeps
        // the order in which the service listed them.
        QCOMPARE(rig.manager->states().keys(), (QStringList { ManagerRig::id2, ManagerRig::id1 }));
        QCOMPARE(rig.connection(ManagerRig::id2), Connection::offline);
        QCOMPARE(
            rig.secrets.read(QStringLiteral("recorder-secret-") + ManagerRig::id1), ManagerRig::keyHex(1));
        QCOMPARE(rig.secrets.saves, 1); // the device without a secret writes nothing
        QCOMPARE(rig.manager->devices().at(0).name, std::optional<QString>(QStringLiteral("Desk")));
        QVERIFY(rig.manager->bluetoothStarted());
        QCOMPARE(rig.central.startCalls, 1);
        // No name was served for this recorder, so displayName has to fall back to a generated
        // one.
        QCOMPARE(rig.manager->displayName(ManagerRig::id2), QStringLiteral("Sayvo Recorder 0E0F"));

        // Powering on reconnects nothing yet (nothing remembered) and starts the ordinary scan.
        rig.advance(1);
        // 5 is BleCentral::poweredOn as a plain number. The simulated radio reports it a moment
        // after the start, hence the 1 ms step before this check.
        QCOMPARE(rig.manager->bluetoothState(), 5);
        QVERIFY(rig.central.isScanning());
        QVERIFY(!rig.central.scanAllowsDuplicates());
        QCOMPARE(rig.central.scanServices(), (QList<QBluetoothUuid> { recorderServiceUuid() }));
    }

    void reloadWithoutSecretsLeavesBluetoothOff()
    {
        ManagerRig rig;
        // Without a secret the recorder is listed on the account but cannot be authenticated from
        // this machine, so there is nothing to connect to and no reason to start the radio.
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id1) });
        QVERIFY(rig.reload());
        QVERIFY(!rig.manager->bluetoothStarted());
        QCOMPARE(rig.central.startCalls, 0);
    }

    // The Bluetooth stack exists only when needed: for a recorder paired on the account, or a
    // search from the Recorder page; never for an account without one, nor its timers.
    void bluetoothIsMadeOnlyWhenNeeded_data()
    {
        // The columns are the device list to serve, whether the test starts a search, and whether
        // a central should exist at the end. Without a search, it takes a secret in the list to
        // make one.
        QTest::addColumn<QList<QByteArray>>("account");
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("made");
        QTest::newRow("no recorder") << QList<QByteArray> {} << false << false;
        QTest::newRow("a recorder not paired here")
            << QList<QByteArray> { ManagerRig::deviceJson(ManagerRig::id1) } << false << false;
        QTest::newRow("a paired recorder at launch")
            << QList<QByteArray> { ManagerRig::deviceJson(ManagerRig::id1, ManagerRig::keyHex(1)) } << false
            << true;
        QTest::newRow("a search from the Recorder page") << QList<QByteArray> {} << true << true;
    }

    void bluetoothIsMadeOnlyWhenNeeded()
    {
        QFETCH(QList<QByteArray>, account);
        QFETCH(bool, search);
        QFETCH(bool, made);
        ManagerRig rig;
        int makes = 0;
        // The factory counts its calls and hands out a view of the rig's central. The on-demand
        // wrapper can then own what it is given while the test goes on reading scans and start
        // calls from rig.central.
        OnDemandBleCentral central([&] {
            ++makes;
            return std::make_unique<CentralView>(rig.central);
        });
        // This test builds its own manager because the one in the rig is not wired to the
        // on-demand central. It is declared after central, so it is destroyed first and central
        // outlives it.
        RecorderManager manager(
            { central, rig.api, *rig.auth, rig.secrets, rig.defaults, rig.events, rig.clock, rig.timers });
        manager.noteSync().inbox().setPath(rig.inboxPath());
        rig.serveDevices(account);
        bool done = false;
        ManagerRig::runReload(&manager, &done);
        QVERIFY(rig.spinUntil([&] { return done; }));
        QVERIFY(manager.loaded());
        // In the search row the account is empty, so the count must still be 0 after the reload
        // and rise to 1 only through startSearching. In the paired row the reload alone has
        // already made the central.
        QCOMPARE(makes, search ? 0 : int(made));
        // nextDueInMs gives -1 when no timer is pending.
        if (!made)
            QCOMPARE(rig.timers.nextDueInMs(), -1); // no status poll, no retry
        if (search)
            manager.startSearching();
        rig.advance(1);

        QCOMPARE(makes, int(made));
        QCOMPARE(central.made(), made);
        QCOMPARE(rig.central.startCalls, int(made));
        QCOMPARE(manager.bluetoothStarted(), made);
        QCOMPARE(rig.central.isScanning(), made);
        QCOMPARE(manager.bluetoothState(), made ? int(BleCentral::poweredOn) : int(BleCentral::unknown));
        // A search needs repeated advertisements to follow the signal of each candidate; the
        // ordinary scan does not ask for them.
        if (made)
            QCOMPARE(rig.central.scanAllowsDuplicates(), search);
        // The poll timer started during the reload and the step above used 1 ms of it, so one
        // millisecond less than the full period is left.
        if (made && !search) // the status poll runs with the radio
            QCOMPARE(rig.timers.nextDueInMs(), RecorderManager::statusPollMs - 1);
        if (search)
            manager.stopPairing();
    }

    void failedReloadSetsLoadedButKeepsReadingTheKeychain()
    {
        ManagerRig rig;
        LogCapture log;
        rig.service.route("GET", QStringLiteral("/v1/devices"),
            FakeService::Reply::error(500, QStringLiteral("boom"), QStringLiteral("Down for a moment")));
        // The key is put in by hand because the failing reload brings no list to store one from.
        // While accountLoaded() is false, secret() answers from the keychain.
        rig.secrets.save(QStringLiteral("recorder-secret-") + ManagerRig::id1, ManagerRig::keyHex(1));
        QVERIFY(rig.reload());
        QVERIFY(rig.manager->loaded());
        QVERIFY(!rig.manager->accountLoaded());
        QVERIFY(rig.manager->devices().isEmpty());
        QVERIFY(log.contains(QStringLiteral("Loading recorders failed: Down for a moment")));
        QCOMPARE(rig.manager->secret(ManagerRig::id1), ManagerRig::key(1));

        // Once the account is loaded, the list decides, not the keychain.
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id1) });
        // This list names the recorder but carries no key. From here on secret() gives nothing,
        // even for a recorder whose key was readable a moment ago.
        QVERIFY(rig.reload());
        QCOMPARE(rig.manager->secret(ManagerRig::id1), std::nullopt);
    }

    void reloadPrunesRecordersRemovedElsewhere()
    {
        ManagerRig rig;
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id1, ManagerRig::keyHex(1)),
            ManagerRig::deviceJson(ManagerRig::id2, ManagerRig::keyHex(2)) });
        QVERIFY(rig.reload());
        rig.advance(1);
        // Both recorders are fully connected first, so that the second reload has a live link, a
        // stored secret and a remembered address to take away.
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        rig.central.advertiseRecorder(ManagerRig::address2, -60);
        rig.advance(200);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connected);
        QCOMPARE(rig.connection(ManagerRig::id2), Connection::connected);
        QCOMPARE(rig.remembered().size(), 2);
        QVERIFY(rig.manager->anyConnected());

        // The new list leaves out id2. Every trace of it must go: the state entry, the secret, the
        // remembered address and the connection. An address left behind could be used to reconnect
        // the next time the radio comes on.
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id1, ManagerRig::keyHex(1)) });
        QVERIFY(rig.reload());
        QVERIFY(!rig.manager->states().contains(ManagerRig::id2));
        QCOMPARE(rig.secrets.read(QStringLiteral("recorder-secret-") + ManagerRig::id2), std::nullopt);
        QCOMPARE(rig.remembered().keys(), QStringList { ManagerRig::id1 });
        QVERIFY(rig.central.cancelRequests.contains(ManagerRig::address2));
        // A dropped link is normally connected again at once. The count is taken after the cancel
        // and compared 5 s later, so a disconnect event arriving late can neither start a new
        // attempt nor bring the state entry back.
        const auto attempts = rig.central.connectRequests.count(ManagerRig::address2);
        rig.advance(5000);
        QCOMPARE(rig.central.connectRequests.count(ManagerRig::address2), attempts);
        QVERIFY(!rig.manager->states().contains(ManagerRig::id2));
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connected);
    }

    void unreadablePeripheralsDefaultReadsAsEmpty()
    {
        ManagerRig rig;
        // The second value is a number where an address string belongs. One such value makes the
        // whole map read as empty, so even the valid address of id1 is not connected when the
        // radio comes on. A string that merely is not an address is treated differently: see
        // poweringOnReconnectsRememberedRecorders.
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals),
            QVariantMap { { ManagerRig::id1, ManagerRig::address1 }, { ManagerRig::id2, 7 } });
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        QVERIFY(rig.central.connectRequests.isEmpty());
        QVERIFY(rig.remembered().isEmpty());
    }

    // ---- discovery and search

    void searchListsCandidatesInOrderAndFollowsTheirSignal()
    {
        ManagerRig rig;
        // No reload has run, so no account list is present. The search has to start Bluetooth by
        // itself.
        rig.manager->startSearching();
        rig.advance(1);
        QCOMPARE(rig.manager->pairing(), RecorderManager::PairingStep::searching());
        QVERIFY(rig.central.isScanning());
        QVERIFY(rig.central.scanAllowsDuplicates());

        rig.central.advertiseRecorder(ManagerRig::address1, -70, /*pairingMode*/ true);
        rig.central.advertiseRecorder(ManagerRig::address2, -80, true);
        rig.advance(1);
        // A repeated advertisement updates the entry already in the list, here from -70 to -50,
        // and does not add a second one. This depends on the scan allowing duplicates.
        rig.central.advertiseRecorder(ManagerRig::address1, -50, true);
        rig.advance(1);
        using C = RecorderManager::Candidate;
        QCOMPARE(rig.manager->candidates(),
            (QList<C> { C { ManagerRig::id1, ManagerRig::address1, -50 },
                C { ManagerRig::id2, ManagerRig::address2, -80 } }));

        // Not in pairing mode, short data and another company's data are not candidates.
        SimRecorder third(rig.timers);
        third.deviceId = QByteArray::fromHex("112233445566");
        rig.central.addRecorder(QStringLiteral("C0:FF:EE:00:00:03"), third);
        rig.central.advertiseRecorder(QStringLiteral("C0:FF:EE:00:00:03"), -40, false);
        rig.central.advertise(QStringLiteral("C0:FF:EE:00:00:04"),
            { { recorderCompanyId, QByteArray::fromHex("0101a1b2c3") } }, -40);
        // The payload is well formed and flagged like a recorder in pairing mode, then sent under
        // a different company number. That number alone is left as a reason to refuse it.
        auto foreign = SimCentral::recorderAdvertisement(QByteArray::fromHex("665544332211"), 0x01);
        rig.central.advertise(
            QStringLiteral("C0:FF:EE:00:00:05"), { { 0x004C, foreign.value(recorderCompanyId) } }, -40);
        rig.advance(1);
        QCOMPARE(rig.manager->candidates().size(), 2);
        QVERIFY(rig.manager->states().isEmpty());
        QVERIFY(rig.central.connectRequests.isEmpty());

        // startSearching does nothing outside the idle step; searchAgain starts afresh.
        const int starts = rig.central.scanStarts;
        // The scan count is read before the call, so an ignored startSearching shows as no change
        // and searchAgain as exactly one more start, with the old candidates dropped.
        rig.manager->startSearching();
        QCOMPARE(rig.central.scanStarts, starts);
        QCOMPARE(rig.manager->candidates().size(), 2);
        rig.manager->searchAgain();
        QVERIFY(rig.manager->candidates().isEmpty());
        QCOMPARE(rig.central.scanStarts, starts + 1);
        QCOMPARE(rig.central.scanStops, 2);
    }

    void outsideASearchUnknownRecordersAreIgnored()
    {
        ManagerRig rig;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        // Pairing mode and a strong signal are not enough here: the recorder is not on the account
        // and no search is running, so it must appear neither as a candidate nor as a state.
        rig.central.advertiseRecorder(ManagerRig::address2, -40, true);
        rig.advance(10);
        QVERIFY(rig.manager->candidates().isEmpty());
        QVERIFY(!rig.manager->states().contains(ManagerRig::id2));
        QVERIFY(rig.central.connectRequests.isEmpty());
    }

    void pairedRecorderInPairingModeIsCandidateAndReconnected()
    {
        ManagerRig rig;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.manager->startSearching();
        rig.advance(1);
        // One advertisement serves two purposes: it lists the recorder as a candidate for the
        // search, and it starts a reconnect because the account holds a secret for it.
        rig.central.advertiseRecorder(ManagerRig::address1, -55, true);
        rig.advance(1);
        QCOMPARE(rig.manager->candidates().size(), 1);
        QCOMPARE(rig.central.connectRequests, QStringList { ManagerRig::address1 });
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connecting);
        const auto seen = rig.manager->states().value(ManagerRig::id1).lastSeen;
        QVERIFY(seen);
        // The advertisement was delivered within the last 1 ms step, so lastSeen, measured against
        // the rig's clock, can be at most 1 ms old and never in the future.
        QVERIFY(seen->msecsTo(rig.clock.now()) >= 0 && seen->msecsTo(rig.clock.now()) <= 1);
    }

    void discoveryConnectsAndSetsUpAPairedRecorder()
    {
        ManagerRig rig;
        LogCapture log;
        QVERIFY(rig.connectFirst());
        const auto state = rig.manager->states().value(ManagerRig::id1);
        // 0x0203 is 2 * 256 + 3 = 515, which is the number the log line below shows in decimal.
        QCOMPARE(state.firmware, std::optional<int>(0x0203));
        QVERIFY(state.status);
        QCOMPARE(state.status->batteryMV, 3900);
        QVERIFY(rig.manager->connectedLink(ManagerRig::id1));
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);
        QVERIFY(rig.recorder1.hostAuthenticated);
        QVERIFY(log.contains(QStringLiteral("Recorder a1b2c3d4e5f6 connected (fw 515)")));
        QVERIFY(rig.manager->anyConnected());
    }

    void poweringOnReconnectsRememberedRecorders_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("powered off") << int(BleCentral::poweredOff) << false;
        QTest::newRow("unauthorized") << int(BleCentral::unauthorized) << false;
        QTest::newRow("powered on") << int(BleCentral::poweredOn) << true;
    }
    void poweringOnReconnectsRememberedRecorders()
    {
        QFETCH(int, state);
        QFETCH(bool, reconnects);
        ManagerRig rig;
        // The radio is off before the reload, so loading the account cannot connect anything. A
        // reconnect can come only from the later change of state.
        rig.central.setState(BleCentral::poweredOff);
        // The stored address is in lower case and must still match the recorder. The text that is
        // not an address is skipped when reconnecting but not deleted.
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals),
            QVariantMap { { ManagerRig::id1, ManagerRig::address1.toLower() },
                { ManagerRig::id2, QStringLiteral("not an address") } });
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id1, ManagerRig::keyHex(1)),
            ManagerRig::deviceJson(ManagerRig::id2) });
        QVERIFY(rig.reload());
        rig.advance(1);
        // 4 is BleCentral::poweredOff as a plain number.
        QCOMPARE(rig.manager->bluetoothState(), 4);
        rig.central.setState(BleCentral::State(state));
        rig.advance(200);
        QCOMPARE(rig.manager->bluetoothState(), state);
        QCOMPARE(rig.central.isScanning(), reconnects);
        QCOMPARE(rig.connection(ManagerRig::id1), reconnects ? Connection::connected : Connection::offline);
        // The entry that is not an address stays in the default.
        QVERIFY(rig.remembered().contains(ManagerRig::id2));
    }

    // ---- reconnection

    void failedConnectsAreRetriedWithBackOff()
    {
        ManagerRig rig;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        // Advertisements still arrive from a recorder in this set, but each attempt to connect to
        // it fails once the connect latency has passed.
        rig.central.outOfRange.insert(ManagerRig::address1);
        rig.central.advertiseRecorder(ManagerRig::address1, -90);
        rig.advance(1);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connecting);

        // Each failure waits twice as long as the last, up to a minute, showing offline meanwhile.
        const QList<qint64> waits { 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000 };
        // Each round begins with an attempt in flight, lets it fail, then steps to the retry. The
        // wait doubles from 1000 to 32000 ms; the next doubling would give 64000, so it is held at
        // 60000, and the repeated last entry shows that it stays there.
        for (qint64 wait : waits) {
            const auto attempts = rig.central.connectRequests.size();
            rig.advance(rig.central.connectLatencyMs);
            QCOMPARE(rig.connection(ManagerRig::id1), Connection::offline);
            QCOMPARE(rig.manager->connectRetryDelay(ManagerRig::address1), wait);
            const qint64 due = rig.timers.nextDueInMs();
            // The failure can fall anywhere inside the latency just advanced, so part of the wait
            // may already be used up. The time left is therefore a range: more than the wait minus
            // the latency, and no more than the wait.
            QVERIFY(due > wait - rig.central.connectLatencyMs && due <= wait);
            // Stopping 1 ms short and then stepping over it pins the retry to its exact due time:
            // no attempt before, one attempt at it.
            rig.timers.advance(due - 1);
            QCOMPARE(rig.central.connectRequests.size(), attempts);
            rig.advance(1);
            QCOMPARE(rig.central.connectRequests.size(), attempts + 1);
            QCOMPARE(rig.connection(ManagerRig::id1), Connection::connecting);
        }

        // Back in range: the next attempt connects, and the back-off starts over.
        rig.central.outOfRange.clear();
        // The loop ends with an attempt in flight, so 200 ms are enough here and the 60 s wait
        // does not have to run out again.
        rig.advance(200);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connected);
        QCOMPARE(rig.manager->connectRetryDelay(ManagerRig::address1), -1);
        // One planned failure after the drop shows the reset: the delay must be 1000 again and not
        // carry on at 60000.
        rig.central.failNextConnects[ManagerRig::address1] = 1;
        rig.recorder1.dropConnection();
        rig.advance(1);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connecting); // a disconnect reconnects at once
        rig.advance(rig.central.connectLatencyMs);
        QCOMPARE(rig.manager->connectRetryDelay(ManagerRig::address1), 1000);
    }

    void disconnectTable_data()
    {
        QTest::addColumn<bool>("needsPairing");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("connected recorder comes back") << false << true;
        QTest::newRow("recorder needing pairing stays away") << true << false;
    }
    void disconnectTable()
    {
        QFETCH(bool, needsPairing);
        QFETCH(bool, reconnects);
        ManagerRig rig;
        LogCapture log;
        QVERIFY(rig.connectFirst());
        if (needsPairing) {
            // The flag is read from the next hello, so the recorder has to drop and be connected
            // again once before the state can become needsPairing.
            rig.recorder1.helloFlags = RecorderHello::wantsPairingFlag;
            rig.recorder1.dropConnection();
            rig.advance(200);
            QCOMPARE(rig.connection(ManagerRig::id1), Connection::needsPairing);
        }
        // Taken after that detour, so the reconnect it caused is not counted as a result of the
        // drop under test.
        const auto attempts = rig.central.connectRequests.size();
        rig.recorder1.dropConnection();
        rig.advance(1);
        QVERIFY(log.contains(QStringLiteral("Recorder a1b2c3d4e5f6 disconnected")));
        QVERIFY(!rig.manager->connectedLink(ManagerRig::id1));
        rig.advance(200);
        QCOMPARE(rig.central.connectRequests.size(), attempts + (reconnects ? 1 : 0));
        QCOMPARE(
            rig.connection(ManagerRig::id1), reconnects ? Connection::connected : Connection::needsPairing);
    }

    void disconnectAtEachStepOfTheSetUp_data()
    {
        QTest::addColumn<int>("request");
        QTest::newRow("hello") << int(F::helloRequest);
        QTest::newRow("authentication") << int(F::authenticateRequest);
        QTest::newRow("status") << int(F::statusRequest);
        QTest::newRow("note list") << int(F::listRequest);
    }
    void disconnectAtEachStepOfTheSetUp()
    {
        QFETCH(int, request);
        ManagerRig rig;
        // Holding back this one reply keeps the set-up waiting at the chosen step, so the drop
        // below falls in the middle of it.
        rig.recorder1.delayNextReplyMs[quint8(request)] = 50;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        // Steps 1 ms at a time and stops as soon as the request arrives, which leaves most of the
        // 50 ms hold for the drop. The limit of 100 rounds keeps a request that never comes from
        // hanging the test.
        for (int i = 0; i < 100 && !rig.recorder1.receivedTypes().contains(quint8(request)); ++i)
            rig.advance(1);
        QVERIFY(rig.recorder1.receivedTypes().contains(quint8(request)));
        rig.recorder1.dropConnection();
        rig.advance(1);
        QVERIFY(!rig.manager->connectedLink(ManagerRig::id1));
        QVERIFY(rig.connection(ManagerRig::id1) != Connection::connected);
        // Connected again at once, and this time the set-up goes through.
        rig.advance(300);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connected);
        QVERIFY(rig.manager->connectedLink(ManagerRig::id1));
        // One attempt from the advertisement and one after the drop. If the interrupted set-up
        // also asked for a reconnect of its own, there would be more.
        QCOMPARE(rig.central.connectRequests.size(), 2);
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);
    }

    void ownCancelsAreNotUndone_data()
    {
        QTest::addColumn<int>("helloFlags");
        QTest::addColumn<bool>("listed");
        QTest::newRow("hello asks for pairing") << int(RecorderHello::wantsPairingFlag) << true;
        QTest::newRow("no secret for the recorder") << 0 << false;
    }
    void ownCancelsAreNotUndone()
    {
        QFETCH(int, helloFlags);
        QFETCH(bool, listed);
        ManagerRig rig;
        LogCapture log;
        rig.recorder1.helloFlags = quint8(helloFlags);
        // Recorder 1 is remembered and has a secret in the keychain; the account may not list it.
        rig.secrets.save(QStringLiteral("recorder-secret-") + ManagerRig::id1, ManagerRig::keyHex(1));
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals),
            QVariantMap { { ManagerRig::id1, ManagerRig::address1 } });
        // In the row that is not listed, the account names only recorder 2. Once that list is
        // loaded it overrides the keychain, and recorder 1 has no secret any more.
        if (listed)
            rig.servePaired();
        else
            rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id2, ManagerRig::keyHex(2)) });
        rig.manager->startSearching(); // Bluetooth runs whatever the list says
        rig.advance(1);
        // The rows differ in timing. The unlisted recorder must first begin connecting with its
        // keychain secret, so that the reload takes the secret away during the set-up; the listed
        // one gets its account at once and is turned away by its own hello.
        if (!listed) {
            // Reconnected from the keychain before the account arrives.
            QCOMPARE(rig.central.connectRequests, QStringList { ManagerRig::address1 });
            rig.advance(4); // connected; the set-up is under way
            QVERIFY(rig.reload());
        } else {
            QVERIFY(rig.reload());
        }
        // A minute is the longest back-off, so any retry scheduled by mistake would have fired by
        // now and shown up as a second connect request.
        rig.advance(60'000);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::needsPairing);
        QVERIFY(rig.central.cancelRequests.contains(ManagerRig::address1));
        QCOMPARE(rig.central.connectFailures, 0);
        QCOMPARE(rig.central.connectRequests.count(ManagerRig::address1), 1);
        QCOMPARE(
            rig.central.peripheralState(ManagerRig::address1), BleCentral::PeripheralState::disconnected);
        QVERIFY(!rig.recorder1.hostAuthenticated);
        QVERIFY(!log.contains(QStringLiteral("Recorder setup failed")));
    }

    void cancelWhileConnectingArrivesAsDisconnect()
    {
        ManagerRig rig;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        // The attempt now stays open with neither success nor failure, so whatever signal comes
        // next is the answer to the cancel.
        rig.central.hangConnects.insert(ManagerRig::address1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        rig.advance(1);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connecting);
        QSignalSpy failed(&rig.central, &BleCentral::connectFailed);
        QSignalSpy gone(&rig.central, &BleCentral::disconnected);
        rig.events.postUnauthorized();
        // Sign-out and an explicit cancel follow each other for the same attempt. Together they
        // must give a single disconnected signal, no connectFailed, and no retry left waiting.
        rig.manager->cancelConnection(ManagerRig::id1);
        rig.advance(60'000);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(rig.central.connectRequests.size(), 1);
        QCOMPARE(rig.manager->connectRetryDelay(ManagerRig::address1), -1);
    }

    void failedSetUpIsLoggedAndConnectedAgain()
    {
        ManagerRig rig;
        LogCapture log;
        // The recorder answers authentication with a device error. That says nothing about the
        // secret, so the manager logs it and tries again instead of asking for pairing.
        rig.recorder1.deviceErrorFor[F::authenticateRequest] = 3;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        rig.advance(100);
        QVERIFY(log.contains(QStringLiteral("Recorder setup failed")));
        // How many rounds fit in 100 ms depends on the simulated latencies, so only a second
        // attempt is required. connectFailures stays 0 because the links themselves come up; it is
        // the set-up that fails.
        QVERIFY(rig.central.connectRequests.size() >= 2);
        QCOMPARE(rig.central.connectFailures, 0);
        QVERIFY(rig.connection(ManagerRig::id1) != Connection::needsPairing);
        QVERIFY(rig.connection(ManagerRig::id1) != Connection::connected);
    }

    void wrongProofNeedsPairingWithoutLog()
    {
        ManagerRig rig;
        LogCapture log;
        // A wrong proof means the two sides do not share a secret, and trying again would not
        // change that. Unlike a device error, it ends in needsPairing after one attempt.
        rig.recorder1.wrongProof = true;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        rig.advance(500);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::needsPairing);
        // The firmware number comes with the hello, before authentication, so it is known even
        // though the proof was refused.
        QCOMPARE(rig.manager->states().value(ManagerRig::id1).firmware, std::optional<int>(0x0203));
        QVERIFY(!log.contains(QStringLiteral("Recorder setup failed")));
        QCOMPARE(rig.central.connectRequests.size(), 1);
    }

    // ---- the hello: only a proven recorder moves the remembered address or dictates

    void helloOfAStrangerDoesNotMoveTheRememberedPeripheral_data()
    {
        QTest::addColumn<bool>("wrongProof");
        QTest::addColumn<int>("helloFlags");
        QTest::newRow("bad proof") << true << 0;
        QTest::newRow("asks for pairing") << false << int(RecorderHello::wantsPairingFlag);
    }
    void helloOfAStrangerDoesNotMoveTheRememberedPeripheral()
    {
        QFETCH(bool, wrongProof);
        QFETCH(int, helloFlags);
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);

        // The real recorder leaves; a nearby device broadcasts its identifier.
        rig.central.outOfRange.insert(ManagerRig::address1);
        rig.recorder1.dropConnection();
        rig.advance(20);
        // With this identifier, an advertisement from address2 counts as recorder 1. The failed
        // hello may change the connection shown, but not the remembered address, or later
        // reconnects would go to the wrong device.
        rig.recorder2.deviceId = rig.recorder1.deviceId;
        rig.recorder2.wrongProof = wrongProof;
        rig.recorder2.helloFlags = quint8(helloFlags);
        rig.central.advertiseRecorder(ManagerRig::address2, -30);
        rig.advance(300);
        QVERIFY(!rig.recorder2.hostAuthenticated);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::needsPairing);
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);
    }

    void recorderMetUnderANewAddressIsRememberedOnceAuthenticated()
    {
        ManagerRig rig;
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals),
            QVariantMap { { ManagerRig::id1, ManagerRig::address2 } });
        // The remembered address has to be unreachable, or powering on would connect to it before
        // the advertisement from the new address is seen.
        rig.central.outOfRange.insert(ManagerRig::address2);
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        rig.advance(3); // discovered and connecting: not yet proven
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address2);
        rig.advance(300);
        QCOMPARE(rig.connection(ManagerRig::id1), Connection::connected);
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);
    }

    void unauthenticatedRecorderNeverDictates()
    {
        ManagerRig rig;
        rig.recorder1.wrongProof = true;
        // The delayed reply opens a gap between hello and proof. The frames below are sent 30 ms
        // in, well inside the 100 ms.
        rig.recorder1.delayNextReplyMs[F::authenticateRequest] = 100;
        rig.servePaired();
        QVERIFY(rig.reload());
        rig.advance(1);
        rig.central.advertiseRecorder(ManagerRig::address1, -60);
        rig.advance(30); // hello answered, authentication waiting for its reply
        rig.recorder1.startDictation(4, 0);
        rig.recorder1.sendAudio(4, 0, 0, 0, QByteArray(40, '\x11'));
        // Runs past the late reply and its rejection, so frames that were merely queued until then
        // would show up in the delegate as well.
        rig.advance(200);
        QCOMPARE(rig.delegate.starts, 0);
        QVERIFY(rig.delegate.audio.isEmpty());
        QVERIFY(!rig.manager->relay().dictation());
    }

    // ---- status, clock and firmware

    void statusIsPolledEvery300Seconds()
    {
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        // Both values change after the connection is set up, so the manager can learn them only
        // from a later poll.
        rig.recorder1.batteryMV = 3500;
        rig.recorder1.addNote(9, 100);
        const auto polls = [&] { return rig.recorder1.receivedTypes().count(F::statusRequest); };
        const int before = polls();
        // The poll timer starts with the radio, not with this connection, and connectFirst has
        // already used some of the period. Stopping 300 ms early leaves room for that; the next
        // 320 ms cross the due time and give the reply 20 ms to arrive.
        rig.timers.advance(RecorderManager::statusPollMs - 300);
        QCOMPARE(polls(), before);
        rig.advance(300 + 20);
        QCOMPARE(polls(), before + 1);
        QCOMPARE(rig.manager->states().value(ManagerRig::id1).status->batteryMV, 3500);
        QCOMPARE(rig.manager->states().value(ManagerRig::id1).notesWaiting, 1);

        // An offline recorder is not polled, and keeps its last reading.
        rig.central.outOfRange.insert(ManagerRig::address1);
        rig.recorder1.dropConnection();
        rig.timers.advance(RecorderManager::statusPollMs);
        rig.advance(20);
        QCOMPARE(polls(), before + 1);
        QCOMPARE(rig.manager->states().value(ManagerRig::id1).notesWaiting, 1);
    }

    void clockFixIsRecordedAndTheClockSet_data()
    {
        // A positive value means the recorder's clock is behind the host. The logged seconds are
        // cut towards zero, not rounded: 2900 ms gives 2, -2900 gives -2 and -5500 gives -5.
        QTest::addColumn<qint64>("behindMs");
        QTest::addColumn<qint64>("loggedSeconds");
        QTest::newRow("5 s behind") << qint64(5000) << qint64(5);
        QTest::newRow("5.5 s ahead") << qint64(-5500) << qint64(-5);
        QTest::newRow("2.9 s behind") << qint64(2900) << qint64(2);
        QTest::newRow("2.9 s ahead") << qint64(-2900) << qint64(-2);
    }
    void clockFixIsRecordedAndTheClockSet()
    {
        QFETCH(qint64, behindMs);
        QFETCH(qint64, loggedSeconds);
        ManagerRig rig;
        LogCapture log;
        // The recorder is placed 100 s after the rig's present time and the host is then set
        // around it. For the row at -5500 ms the host still moves forward, by 94.5 s, so its clock
        // does not run backwards in any row.
        const qint64 recorderSecs = rig.clock.now().toSecsSinceEpoch() + 100;
        rig.recorder1.clock = quint32(recorderSecs);
        rig.recorder1.clockSetAt = quint32(recorderSecs - 1000);
        rig.clock.setNow(QDateTime::fromMSecsSinceEpoch(recorderSecs * 1000 + behindMs, Qt::UTC));
        rig.recorder1.addNote(7, 10);
        rig.recorder1.addNote(3, 10);
        // This number does not fit a signed 32-bit integer, whose limit is 2,147,483,647. Stored
        // as one it would turn negative and 7 would be taken for the highest note.
        rig.recorder1.addNote(4'000'000'000u, 10);
        QVERIFY(rig.connectFirst());
        QVERIFY(log.contains(QStringLiteral("Recorder clock was %1s off").arg(loggedSeconds)));
        const auto fix = rig.manager->clockFixes().value(ManagerRig::id1);
        QCOMPARE(fix.deviceNow, QDateTime::fromSecsSinceEpoch(recorderSecs, Qt::UTC));
        QCOMPARE(fix.setAt, std::optional(QDateTime::fromSecsSinceEpoch(recorderSecs - 1000, Qt::UTC)));
        QCOMPARE(fix.maxNote, 4'000'000'000u);
        QVERIFY(rig.recorder1.receivedTypes().contains(F::setClock));
    }

    void recorderWithoutAClockGetsNoFixButIsSet()
    {
        ManagerRig rig;
        LogCapture log;
        // Without a reading there is nothing to compare or record, but the recorder still has to
        // be given the time.
        rig.recorder1.reportsClock = false;
        QVERIFY(rig.connectFirst());
        QVERIFY(!rig.manager->clockFixes().contains(ManagerRig::id1));
        QVERIFY(!log.contains(QStringLiteral("Recorder clock was")));
        QVERIFY(rig.recorder1.receivedTypes().contains(F::setClock));
    }

    void firmwareIsReportedAtMostOnceAnHour()
    {
        ManagerRig rig;
        const QString path = QStringLiteral("/v1/devices/") + ManagerRig::id1;
        QVERIFY(rig.connectFirst());
        QVERIFY(rig.service.waitForRequests(2)); // the list and the report
        auto reports = rig.service.requests("PUT", path);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(
            reports.first().json(), (QJsonObject { { QStringLiteral("firmware"), QStringLiteral("515") } }));

        const auto reconnect = [&] {
            rig.recorder1.dropConnection();
            rig.advance(200);
            QCOMPARE(rig.connection(ManagerRig::id1), Connection::connected);
        };
        reconnect();
        // The hour is measured across reconnects: 200 ms, then 3,599,000 ms, then at most another
        // 200 ms give 3,599,400, still under 3,600,000. The extra second further down takes it
        // past the hour.
        rig.timers.advance(3'600'000 - 1000); // 59:59 after the report
        reconnect();
        // The condition is always false, so this simply runs the event loop for 100 ms of real
        // time. A request that should not be sent can only be ruled out by giving it the chance to
        // arrive.
        ManagerRig::spinUntil([] { return false; }, 100);
        QCOMPARE(rig.service.requests("PUT", path).size(), 1);

        rig.timers.advance(1000);
        reconnect();
        QVERIFY(ManagerRig::spinUntil([&] { return rig.service.requests("PUT", path).size() == 2; }));
    }

    // ---- sign-out

    void unauthorizedDisconnectsAndEmptiesTheLists()
    {
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        // Created after connecting, so the one signal counted below belongs to the sign-out.
        QSignalSpy devices(rig.manager.get(), &RecorderManager::devicesChanged);
        rig.events.postUnauthorized();
        QVERIFY(rig.manager->devices().isEmpty());
        QVERIFY(rig.manager->states().isEmpty());
        QCOMPARE(devices.size(), 1);
        QVERIFY(!rig.manager->anyConnected());
        QVERIFY(rig.central.cancelRequests.contains(ManagerRig::address1));
        // The disconnect caused by the sign-out is delivered during the next 100 ms. Neither that
        // event nor the advertisement after it may start a connection, because no account vouches
        // for the recorder any more.
        const auto attempts = rig.central.connectRequests.size();
        rig.advance(100);
        rig.central.advertiseRecorder(ManagerRig::address1, -40);
        rig.advance(100);
        QCOMPARE(rig.central.connectRequests.size(), attempts);
        QVERIFY(rig.manager->states().isEmpty());
        // What the account does not decide stays.
        QCOMPARE(rig.remembered().value(ManagerRig::id1), ManagerRig::address1);
        QVERIFY(rig.manager->loaded());
    }

    void disconnectOfTheRelayingRecorderEndsItsDictation()
    {
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        rig.recorder1.startDictation(2, 0);
        rig.advance(10);
        // Confirms that a dictation is really running; otherwise the checks after the drop would
        // not show that anything was ended.
        QCOMPARE(rig.delegate.starts, 1);
        rig.recorder1.dropConnection();
        rig.advance(1);
        QVERIFY(!rig.manager->relay().dictation());
        // The recorder sent no end of dictation, so the lost link itself has to close it, and the
        // delegate must hear of it exactly once.
        QCOMPARE(rig.delegate.ends, 1);
    }
};

// Provides main with a QCoreApplication, so the tests have an event loop but need no display. The
// moc output is included below because a Q_OBJECT class declared in a .cpp file needs its
// generated code in the same unit.
QTEST_GUILESS_MAIN(TestRecorderManager)
#include "tst_recordermanager.moc"
