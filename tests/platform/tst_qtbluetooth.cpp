// The Qt Bluetooth central against a fake BlueZ on a private system bus: scanning,
// connecting, GATT discovery, notifications and writes, and the recorder handshake over it.

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "platform/linux/QtBleCentral.h"
#include "platform/linux/QtBluetoothSetup.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderManager.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "support/FakeBluez.h"
#include "support/FakeService.h"
#include "support/SimRecorder.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

namespace {
// Upper limit of a single wait, in milliseconds. The waits end as soon as their condition holds,
// so a passing run does not spend it.
constexpr int waitMs = 10'000;

// Runs the event loop until the task is done; the Qt stack works on real time.
template <typename T> TaskOutcome<T> await(QCoro::Task<T> task)
{
    // The outcome is shared with the running task and copied out at the end. After a timeout the
    // caller gets it as it stands then, with done still false, because the result of the wait
    // itself is dropped.
    auto out = watch(std::move(task));
    static_cast<void>(QTest::qWaitFor([&] { return out->done; }, waitMs));
    return *out;
}
} // namespace

// One bus and one fake BlueZ serve the whole run, while each test gets a central of its own. The
// fake is reached through run and get, which take a function to execute on its server. The tests
// let such functions write to captured locals and read these right afterwards, so they depend on
// run returning only when its function is done.
class TestQtBluetooth : public QObject
{
    Q_OBJECT

    PrivateSystemBus m_bus;
    // Members are destroyed in reverse order: the central first, then the fake, and the bus they
    // talk over last.
    std::unique_ptr<FakeBluez> m_fake;
    std::unique_ptr<QtBleCentral> m_central;
    int m_next = 0;

    // A fresh address per test, so BlueZ's memory of one test does not leak into the next.
    QString newAddress()
    {
        // Counts in decimal, padded to two digits: the first call ends in 01, the tenth in 10. The
        // counter is not reset between tests, and past 99 the last part would grow to three digits
        // and no longer form an address.
        return QStringLiteral("C0:FF:EE:00:01:%1").arg(++m_next, 2, 10, QLatin1Char('0'));
    }

    bool startCentral()
    {
        // The spy has to exist before start, or an early change could be missed. The wait ends at
        // a state change, and the central must be powered on by then; a timeout gives false as
        // well.
        QSignalSpy state(m_central.get(), &BleCentral::stateChanged);
        m_central->start();
        return state.wait(waitMs) && m_central->state() == BleCentral::poweredOn;
    }

    // Connects and finds the recorder's service and characteristics.
    BlePeripheral *connectRecorder(const QString &address)
    {
        // Only the connection is made here; the caller starts the discovery of services and
        // characteristics itself. Null means that no connection was reported in time. The
        // peripheral belongs to the central and is deleted after a disconnect, as connectionEnds
        // checks, so callers must not delete it or keep the pointer beyond that.
        QSignalSpy connected(m_central.get(), &BleCentral::connected);
        m_central->connectPeripheral(address);
        if (!connected.wait(waitMs))
            return nullptr;
        return m_central->peripheral(address);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This comes before any central is created, because it puts its setting into the
        // environment. The bus must then be running before the fake can be given its address.
        prepareQtBluetooth();
        QString error;
        QVERIFY2(m_bus.start(&error), qPrintable(error));
        m_fake = std::make_unique<FakeBluez>(m_bus.address());
        QVERIFY(m_fake->isServing());
    }

    // The central is created but not started, so a test can first put its devices into the fake
    // and then call startCentral.
    void init() { m_central = std::make_unique<QtBleCentral>(); }

    void cleanup()
    {
        // The central goes while the fake still serves the bus. The short turn of the event loop
        // lets pending deletions and late replies finish before the next test creates its own
        // central.
        m_central.reset();
        QTest::qWait(20);
    }

    void cleanupTestCase() { m_fake.reset(); }

    void setupKeepsAVersionTheUserSet()
    {
        // initTestCase set it; a second call leaves the value alone.
        const QByteArray before = qgetenv("BLUETOOTH_FORCE_DBUS_LE_VERSION");
        QVERIFY(!before.isEmpty());
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", QByteArrayLiteral("5.70"));
        prepareQtBluetooth();
        QCOMPARE(qgetenv("BLUETOOTH_FORCE_DBUS_LE_VERSION"), QByteArrayLiteral("5.70"));
        // The environment belongs to the whole process, so the earlier value is put back before
        // the next tests create their centrals.
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", before);
    }

    void adapterStateFollowsPower()
    {
        QVERIFY(startCentral());
        // Created after the start, so the first power-on is not counted. Switching off and on
        // again gives at least two changes; steps in between are allowed.
        QSignalSpy state(m_central.get(), &BleCentral::stateChanged);
        m_fake->run([](FakeBluezServer &s) { s.setPowered(false); });
        QTRY_COMPARE_WITH_TIMEOUT(m_central->state(), BleCentral::poweredOff, waitMs);
        // Besides being half of the test, this leaves the shared adapter on, which startCentral
        // needs in the tests that follow.
        m_fake->run([](FakeBluezServer &s) { s.setPowered(true); });
        QTRY_COMPARE_WITH_TIMEOUT(m_central->state(), BleCentral::poweredOn, waitMs);
        QVERIFY(state.count() >= 2);
    }

    void scanReportsFreshAdvertisements_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("pairing");
        QTest::newRow("new device, pairing") << false << true;
        QTest::newRow("new device") << false << false;
        // Here the fake knows the device before the scan starts, the case in which an old entry
        // could be mistaken for a new advertisement.
        QTest::newRow("remembered device") << true << false;
    }
    void scanReportsFreshAdvertisements()
    {
        QFETCH(bool, known);
        QFETCH(bool, pairing);
        const QString address = newAddress();
        QByteArray deviceId;
        m_fake->run([&](FakeBluezServer &s) { deviceId = s.addRecorder(address, known).deviceId; });
        QVERIFY(startCentral());

        QSignalSpy discovered(m_central.get(), &BleCentral::discovered);
        // The request reaches BlueZ over the bus, some time after this call returns. The wait for
        // the fake to be discovering keeps the advertisement below from being sent before there is
        // a scan to receive it.
        m_central->scan({ recorderServiceUuid() }, false);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_fake->get<bool>([](FakeBluezServer &s) { return s.discovering(); }), waitMs);
        // What BlueZ remembers from before the scan is not an advertisement.
        QTest::qWait(50);
        QCOMPARE(discovered.count(), 0);

        m_fake->run([&](FakeBluezServer &s) { s.advertise(address, -52, pairing); });
        QTRY_COMPARE_WITH_TIMEOUT(discovered.count(), 1, waitMs);
        // The signal carries the address, the manufacturer data keyed by company id, and the
        // signal strength, in this order.
        QCOMPARE(discovered.at(0).at(0).toString(), address);
        QCOMPARE(discovered.at(0).at(2).toInt(), -52);
        const auto data = discovered.at(0).at(1).value<QHash<quint16, QByteArray>>();
        QVERIFY(data.contains(recorderCompanyId));
        const auto advertisement
            = parseRecorderAdvertisement(recorderCompanyId, data.value(recorderCompanyId));
        QVERIFY(advertisement);
        // The advertised id is text: two lower-case hex digits for each raw byte, so the bytes 0a
        // ff read "0aff".
        QCOMPARE(advertisement->deviceID, QString::fromLatin1(deviceId.toHex()));
        QCOMPARE(advertisement->inPairingMode(), pairing);

        m_central->stopScan();
        // Stopping takes effect on the other side later too. Waiting for it leaves the shared fake
        // idle for the next test.
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_fake->get<bool>([](FakeBluezServer &s) { return s.discovering(); }), waitMs);
    }

    void scanDuplicates_data()
    {
        QTest::addColumn<bool>("allowDuplicates");
        QTest::addColumn<int>("reports");
        QTest::newRow("each once") << false << 1;
        QTest::newRow("every advertisement") << true << 3;
    }
    void scanDuplicates()
    {
        QFETCH(bool, allowDuplicates);
        QFETCH(int, reports);
        const QString address = newAddress();
        m_fake->run([&](FakeBluezServer &s) { s.addRecorder(address); });
        QVERIFY(startCentral());
        QSignalSpy discovered(m_central.get(), &BleCentral::discovered);
        m_central->scan({ recorderServiceUuid() }, allowDuplicates);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_fake->get<bool>([](FakeBluezServer &s) { return s.discovering(); }), waitMs);
        // Each advertisement carries another strength, as a real one would.
        for (int i = 0; i < 3; ++i) {
            // The strengths sent are -60, -61 and -62, so no two advertisements are equal.
            m_fake->run([&](FakeBluezServer &s) { s.advertise(address, qint16(-60 - i)); });
            // With duplicates the bound rises 1, 2, 3, so each report has arrived before the next
            // advertisement is sent and two cannot merge into one. Without them it stays at 1 and
            // is already met in the second and third round.
            QTRY_VERIFY_WITH_TIMEOUT(discovered.count() >= std::min(i + 1, reports), waitMs);
        }
        // A last distinct advertisement marks the end of what the central could still report.
        QTest::qWait(50);
        // The waits in the loop set only a lower bound. After the pause a surplus report would
        // show here, for example as 2 where 1 is expected.
        QCOMPARE(discovered.count(), reports);
        m_central->stopScan();
    }

    void connectDiscoverNotifyAndWrite()
    {
        const QString address = newAddress();
        m_fake->run([&](FakeBluezServer &s) { s.addRecorder(address, true); });
        QVERIFY(startCentral());
        // The fake was told of the first address only, so the second must be left out of the
        // answer. Being known also lets the recorder be connected without a scan.
        QCOMPARE(m_central->retrievePeripherals({ address, QStringLiteral("C0:FF:EE:99:99:99") }),
            QStringList { address });

        QSignalSpy failed(m_central.get(), &BleCentral::connectFailed);
        BlePeripheral *peripheral = connectRecorder(address);
        QVERIFY(peripheral);
        QCOMPARE(m_central->peripheralState(address), BleCentral::PeripheralState::connected);
        QVERIFY(m_fake->get<bool>([&](FakeBluezServer &s) { return s.isConnected(address); }));

        QSignalSpy services(peripheral, &BlePeripheral::servicesDiscovered);
        // The steps build on each other: services need the connection, characteristics need their
        // service, and notifications and writes need the characteristics. Each step therefore
        // waits for the signal of the one before.
        peripheral->discoverServices({ recorderServiceUuid() });
        QVERIFY(services.wait(waitMs));
        QVERIFY(peripheral->services().contains(recorderServiceUuid()));

        QSignalSpy characteristics(peripheral, &BlePeripheral::characteristicsDiscovered);
        peripheral->discoverCharacteristics(
            recorderServiceUuid(), { recorderControlUuid(), recorderDataUuid() });
        QVERIFY(characteristics.wait(waitMs));
        QCOMPARE(characteristics.at(0).at(0).value<QBluetoothUuid>(), recorderServiceUuid());
        const auto found = peripheral->characteristics(recorderServiceUuid());
        QVERIFY(found.contains(recorderControlUuid()));
        QVERIFY(found.contains(recorderDataUuid()));

        QSignalSpy notify(peripheral, &BlePeripheral::notificationStateChanged);
        peripheral->enableNotifications(recorderControlUuid());
        peripheral->enableNotifications(recorderDataUuid());
        // Both requests are made back to back, and each is answered by a signal of its own.
        QTRY_COMPARE_WITH_TIMEOUT(notify.count(), 2, waitMs);
        // The second argument is the error text; an empty one means that the change succeeded.
        for (const auto &report : std::as_const(notify))
            QCOMPARE(report.at(1).toString(), QString());
        QVERIFY(peripheral->isNotifying(recorderControlUuid()));
        QVERIFY(peripheral->isNotifying(recorderDataUuid()));
        // The peripheral's own view is not enough: the subscriptions must have reached BlueZ as
        // well.
        QVERIFY(m_fake->get<bool>([&](FakeBluezServer &s) { return s.isNotifying(address, true); }));
        QVERIFY(m_fake->get<bool>([&](FakeBluezServer &s) { return s.isNotifying(address, false); }));

        // A frame larger than a default link packet still arrives as one write.
        QSignalSpy values(peripheral, &BlePeripheral::valueUpdated);
        // That makes 301 bytes, far more than the 20 that the default ATT packet size of 23 leaves
        // for a write.
        const QByteArray frame = QByteArray(1, char(0x7e)) + QByteArray(300, char(0x5a));
        peripheral->writeWithResponse(recorderControlUuid(), frame);
        // A first fragment alone would also bring the count to 1, so it is the comparison of the
        // content below that proves the frame arrived whole.
        QTRY_VERIFY_WITH_TIMEOUT(m_fake->get<int>([&](FakeBluezServer &s) {
            return int(s.recorder(address)->received.size());
        }) == 1,
            waitMs);
        QCOMPARE(m_fake->get<QByteArray>(
                     [&](FakeBluezServer &s) { return s.recorder(address)->received.value(0); }),
            frame);

        // Notifications of both characteristics reach the peripheral, in order, after
        // whatever the recorder answered to the frame above.
        QTest::qWait(50);
        // Dropping the earlier values makes entries 0 and 1 below the two notifications sent next.
        values.clear();
        m_fake->run([&](FakeBluezServer &s) {
            s.recorder(address)->sendControl(QByteArray::fromHex("0102"));
            s.recorder(address)->sendData(QByteArray::fromHex("030405"));
        });
        QTRY_COMPARE_WITH_TIMEOUT(values.count(), 2, waitMs);
        QCOMPARE(values.at(0).at(0).value<QBluetoothUuid>(), recorderControlUuid());
        QCOMPARE(values.at(0).at(1).toByteArray(), QByteArray::fromHex("0102"));
        QCOMPARE(values.at(1).at(0).value<QBluetoothUuid>(), recorderDataUuid());
        QCOMPARE(values.at(1).at(1).toByteArray(), QByteArray::fromHex("030405"));
        QCOMPARE(failed.count(), 0);
    }

    void helloAndAuthenticationOverQt()
    {
        const QString address = newAddress();
        const QByteArray key(32, char(0x42));
        QByteArray deviceId;
        // The recorder gets the same 32 bytes that the link later authenticates with, and gets
        // them before the connection is made.
        m_fake->run([&](FakeBluezServer &s) {
            SimRecorder &r = s.addRecorder(address, true);
            r.secret = key;
            deviceId = r.deviceId;
        });
        QVERIFY(startCentral());
        BlePeripheral *peripheral = connectRecorder(address);
        QVERIFY(peripheral);

        // Declared before the link that is given them, so they are destroyed after it.
        SystemClock clock;
        QtTimers timers;
        RecorderLink link(*peripheral, clock, timers);
        // This is how the link learns of a lost connection. With the link as receiver, Qt removes
        // the connection when the link goes out of scope.
        connect(peripheral, &BlePeripheral::disconnected, &link, &RecorderLink::didDisconnect);
        // The handshake has a fixed order: set up, hello, authenticate. Each task is awaited to
        // its end before the next one starts.
        QVERIFY(await(link.setUp()).ok());
        const auto hello = await(link.hello());
        QVERIFY(hello.ok());
        QCOMPARE(hello.value->deviceID, QString::fromLatin1(deviceId.toHex()));
        QVERIFY(await(link.authenticate(key)).ok());
        QVERIFY(link.authenticated());
        // The link's own flag is only one side, so the recorder is asked whether it accepted the
        // host too.
        QVERIFY(
            m_fake->get<bool>([&](FakeBluezServer &s) { return s.recorder(address)->hostAuthenticated; }));
    }

    void connectionEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the device drops it") << QStringLiteral("device");
        QTest::newRow("the central cancels") << QStringLiteral("cancel");
        QTest::newRow("the peripheral ends it") << QStringLiteral("peripheral");
    }
    void connectionEnds()
    {
        QFETCH(QString, how);
        const QString address = newAddress();
        m_fake->run([&](FakeBluezServer &s) { s.addRecorder(address, true); });
        QVERIFY(startCentral());
        BlePeripheral *peripheral = connectRecorder(address);
        QVERIFY(peripheral);
        // The raw pointer dangles once the central deletes the peripheral; this guard turns null
        // instead, which makes the deletion visible to the test.
        QPointer<BlePeripheral> guard(peripheral);

        QSignalSpy centralGone(m_central.get(), &BleCentral::disconnected);
        QSignalSpy peripheralGone(peripheral, &BlePeripheral::disconnected);
        QSignalSpy failed(m_central.get(), &BleCentral::connectFailed);
        if (how == QLatin1String("device"))
            m_fake->run([&](FakeBluezServer &s) { s.dropConnection(address); });
        else if (how == QLatin1String("cancel"))
            m_central->cancelConnection(address);
        else
            peripheral->disconnectFromDevice();
        // Never from inside the call.
        QCOMPARE(centralGone.count(), 0);
        QVERIFY(centralGone.wait(waitMs));
        QCOMPARE(centralGone.at(0).at(0).toString(), address);
        // Not waited for: the peripheral's own signal must have been sent, exactly once, by the
        // time the central's wait is over.
        QCOMPARE(peripheralGone.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(m_central->peripheralState(address), BleCentral::PeripheralState::disconnected);
        // The central has forgotten the peripheral by now, although the object may live a little
        // longer. Its deletion is waited for separately below.
        QCOMPARE(m_central->peripheral(address), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_fake->get<bool>([&](FakeBluezServer &s) { return s.isConnected(address); }), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), waitMs);
    }

    void refusedConnectionFails()
    {
        const QString address = newAddress();
        m_fake->run([&](FakeBluezServer &s) {
            s.addRecorder(address, true);
            // The device is known but turns the connection down. The entry stays in the list,
            // which does not disturb later tests because each uses a new address.
            s.refuseConnect.append(address);
        });
        QVERIFY(startCentral());
        QSignalSpy failed(m_central.get(), &BleCentral::connectFailed);
        QSignalSpy gone(m_central.get(), &BleCentral::disconnected);
        m_central->connectPeripheral(address);
        // The state changes within the call itself, before the event loop has run.
        QCOMPARE(m_central->peripheralState(address), BleCentral::PeripheralState::connecting);
        QVERIFY(failed.wait(waitMs));
        QCOMPARE(failed.at(0).at(0).toString(), address);
        // A connection that never came up ends in connectFailed alone; disconnected would wrongly
        // suggest that there had been one.
        QCOMPARE(gone.count(), 0);
        QCOMPARE(m_central->peripheralState(address), BleCentral::PeripheralState::disconnected);
    }

    // Defined below the class, after the coroutine it starts. Declared among the slots, it is run
    // as a test like the others.
    void managerRunsOnTheQtCentral();

    void cancelWhileConnectingIsADisconnect()
    {
        const QString address = newAddress();
        m_fake->run([&](FakeBluezServer &s) { s.addRecorder(address, true); });
        QVERIFY(startCentral());
        QSignalSpy failed(m_central.get(), &BleCentral::connectFailed);
        QSignalSpy connected(m_central.get(), &BleCentral::connected);
        QSignalSpy gone(m_central.get(), &BleCentral::disconnected);
        m_central->connectPeripheral(address);
        // The event loop has not run since the line above, so the attempt is still pending when it
        // is cancelled. That must be reported as one disconnect, with neither a failure nor a
        // connection.
        m_central->cancelConnection(address);
        QVERIFY(gone.wait(waitMs));
        // Leaves time for a late answer to the abandoned attempt, which would show up in the
        // counts below.
        QTest::qWait(100);
        QCOMPARE(gone.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(connected.count(), 0);
        QCOMPARE(m_central->peripheralState(address), BleCentral::PeripheralState::disconnected);
    }
};

// Lets a test poll for the end of a coroutine. The parameters are pointers, so the manager and the
// flag must both outlive the reload; the caller waits for the flag before it moves on.
QCoro::Task<void> runReload(RecorderManager *manager, bool *done)
{
    co_await manager->reload();
    *done = true;
}

// The manager's main path on the Qt central: the account's paired recorder is found by its
// advertisement, connected, set up and authenticated, and its own disconnect reaches the manager.
void TestQtBluetooth::managerRunsOnTheQtCentral()
{
    const QString address = newAddress();
    const QByteArray key(32, char(0x37));
    QString id;
    m_fake->run([&](FakeBluezServer &s) {
        // Added without being marked as known, so the manager can find it only through its
        // advertisement.
        SimRecorder &r = s.addRecorder(address);
        r.secret = key;
        id = r.deviceIdText();
    });

    StoreEnv::Options options;
    // The Bluetooth stack works on real time, so the manager is given the real clock and timers
    // below as well.
    options.realTime = true;
    StoreEnv env(std::move(options));
    FakeService &service = env.service;
    // The account lists the recorder under the id it advertises, with the same key as 64 hex
    // digits. These two values tie the service's entry to the device on the bus: one to recognise
    // it, the other to authenticate.
    const QByteArray device = QStringLiteral("{\"id\":\"%1\",\"secret\":\"%2\"}")
                                  .arg(id, QString::fromLatin1(key.toHex()))
                                  .toUtf8();
    service.route("GET", QStringLiteral("/v1/devices"),
        FakeService::Reply::json(200, "{\"devices\":[" + device + "]}"));
    service.route("PUT", QStringLiteral("/v1/devices/") + id, FakeService::Reply::json(200, device));

    auto manager = std::make_unique<RecorderManager>(RecorderManager::Dependencies { *m_central, env.api,
        *env.auth, env.secrets, env.defaults, env.events, env.systemClock, env.realTimers });
    bool reloaded = false;
    runReload(manager.get(), &reloaded);
    QTRY_VERIFY_WITH_TIMEOUT(reloaded, waitMs);
    // Started only after the reload is done, so the paired recorder is known before the first
    // advertisement can arrive.
    manager->startBluetooth();
    QTRY_COMPARE_WITH_TIMEOUT(manager->bluetoothState(), int(BleCentral::poweredOn), waitMs);

    // The recorder advertises over and over, as a real one does, until the manager connects.
    auto connectedNow = [&] {
        // Each poll of the wait below calls this function, so each one sends another advertisement
        // and then looks at the state.
        m_fake->run([&](FakeBluezServer &s) { s.advertise(address, -48); });
        return manager->states().value(id).connection == RecorderManager::Connection::connected;
    };
    QTRY_VERIFY_WITH_TIMEOUT(connectedNow(), waitMs);
    // Checked without waiting: once the manager says connected, authentication must already be
    // complete on the recorder's side.
    QVERIFY(m_fake->get<bool>([&](FakeBluezServer &s) { return s.recorder(address)->hostAuthenticated; }));
    QVERIFY(m_fake->get<bool>([&](FakeBluezServer &s) { return s.isNotifying(address, true); }));

    m_fake->run([&](FakeBluezServer &s) { s.dropConnection(address); });
    QTRY_VERIFY_WITH_TIMEOUT(
        manager->states().value(id).connection != RecorderManager::Connection::connected, waitMs);

    // The manager is destroyed only when no report is under way. What it leaves posted is then
    // delivered while the environment and its fake service still exist.
    QTRY_VERIFY_WITH_TIMEOUT(manager->firmwareReportsInFlight() == 0, waitMs);
    manager.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(TestQtBluetooth)
#include "tst_qtbluetooth.moc"
