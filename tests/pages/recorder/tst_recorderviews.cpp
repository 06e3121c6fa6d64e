/*
 * Checks the text, flags and actions of the recorder page, its pairing panel and its device rows
 * without drawing anything. The first tests set a fake state by hand and compare what the models
 * make of it; the later ones run the same models over a real manager, a simulated recorder and a
 * fake service, moving time forward with the rig. The models share no link but the RecorderViews
 * they are built from: each reads the state through it, and a change made by one reaches the
 * others that way. The state, clock and timers behind those pointers are owned by FakeViews or
 * ManagerRig, so the fixture is declared before the models that use it.
 */
#include "base/Formats.h"
#include "pages/recorder/DeviceRowModel.h"
#include "pages/recorder/PairingPanelModel.h"
#include "pages/recorder/RecorderPageModel.h"
#include "recorder/ManagerRig.h"
#include "recorder/RecorderError.h"
#include "recorder/RemoveError.h"
#include "support/FakeRecorderState.h"
#include "support/FakeSettingsOpener.h"
#include "support/NoteFiles.h"

#include <QSignalSpy>
#include <QTest>

using Connection = RecorderState::Connection;
using DeviceState = RecorderState::DeviceState;
using PairingStep = RecorderState::PairingStep;
using RemoveStep = RecorderState::RemoveStep;

namespace {

// The last four digits matter: a recorder without a name of its own is called after them in
// capitals, so this one ends in E5F6.
const QString idA = QStringLiteral("a1b2c3d4e5f6");
const QString idB = QStringLiteral("0a0b0c0d0e0f");
const QString idC = QStringLiteral("ffffffffffff");

// The views over a hand-set state, with no manager behind them.
struct FakeViews
{
    FakeRecorderState recorders;
    // Declared before the timers, which are constructed from it.
    FakeClock clock;
    FakeTimers timers { clock };
    FakeSettingsOpener settings;
    Formats formats { QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc() };

    // Noon UTC on 15 December 2026. Words that depend on the day, such as "yesterday" in the
    // status rows, are worked out from this moment and not from the machine's clock.
    FakeViews() { clock.setNow(QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC)); }
    RecorderViews views()
    {
        // Hands out pointers into this struct, so the struct must outlive each model built from
        // them. The manager and the api are not filled in, which limits these views to what the
        // state alone can show.
        RecorderViews out;
        out.state = &recorders;
        out.settings = &settings;
        out.timers = &timers;
        out.clock = &clock;
        out.formats = &formats;
        return out;
    }
};

// The views over the real manager of a rig.
RecorderViews views(ManagerRig &rig)
{
    // The manager serves twice, as the state the models read and as the object that carries out
    // removals. No settings opener or formats are given, so tests that depend on those use
    // FakeViews.
    RecorderViews out;
    out.state = rig.manager.get();
    out.manager = rig.manager.get();
    out.api = &rig.api;
    out.timers = &rig.timers;
    out.clock = &rig.clock;
    return out;
}

// Recorder 1 fresh from the box in pairing mode, seen by a search the panel started.
bool seeCandidate(ManagerRig &rig)
{
    // Without a secret and with the pairing flag in its hello, the recorder presents itself as
    // unpaired. Both are set before the advertisement, so that the candidate is already in this
    // condition when it is seen.
    rig.recorder1.secret.reset();
    rig.recorder1.helloFlags = RecorderHello::wantsPairingFlag;
    rig.advance(5);
    rig.central.advertiseRecorder(ManagerRig::address1, -50, /*pairingMode*/ true);
    rig.advance(5);
    // One device body answers both the POST that registers the recorder and the PUT on its own
    // path. The routes are installed on each call, so a test that wants a refusal has to route it
    // after calling this.
    const QByteArray reply = "{\"device\":" + ManagerRig::deviceJson(ManagerRig::id1) + "}";
    rig.service.route("POST", QStringLiteral("/v1/devices"), FakeService::Reply::json(201, reply));
    rig.service.route(
        "PUT", QStringLiteral("/v1/devices/") + ManagerRig::id1, FakeService::Reply::json(200, reply));
    // False when the recorder was not picked up, for example because no search is running, and
    // also when there is more than one candidate.
    return rig.manager->candidates().size() == 1;
}

bool pairToTheEnd(ManagerRig &rig)
{
    // The wait ends as soon as the step is anything but pairing. A failure ends it too, so a true
    // result does not mean success, and a test that needs a paired recorder checks the step
    // itself.
    rig.manager->pairCandidate(ManagerRig::id1);
    return rig.run([&] { return rig.manager->pairing().kind != PairingStep::Kind::pairing; });
}

} // namespace

// Lets the data table keep a DeviceState in a QVariant, which addColumn and QFETCH require.
Q_DECLARE_METATYPE(DeviceState)

class TestRecorderViews : public QObject
{
    Q_OBJECT

    // Recorder 1 paired through the account and connected, its first sync done.
    static bool connectedAndIdle(ManagerRig &rig)
    {
        // Stops here when the connection fails, so the caller's QVERIFY reports it instead of
        // waiting for a sync that would never start.
        if (!rig.connectFirst())
            return false;
        return rig.run([&] { return rig.manager->noteSync().syncing().isEmpty(); });
    }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<RemoteNote>(); }

    // ---- the device row, over a set state

    void rowStatus_data()
    {
        // hasState tells a recorder with a state apart from one that is only listed. The last row
        // uses false and expects the same text and dot as a sleeping recorder with no last-seen
        // time.
        QTest::addColumn<bool>("hasState");
        QTest::addColumn<DeviceState>("device");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("dot");
        QTest::addColumn<bool>("lit");
        const QColor green = QColor::fromRgb(0xFF2E9E5B);
        DeviceState seen = FakeRecorderState::deviceState(Connection::offline);
        // 27 hours before the fake noon and on the previous calendar day in UTC, which is the zone
        // the formats use, hence "last seen yesterday".
        seen.lastSeen = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
        // The arguments of reading are percent, charging, notes and card present. Here 50, false,
        // 1, false gives the singular "1 note" and the missing card; the rows below leave out the
        // later arguments and get no notes and a card that is in.
        QTest::newRow("one note, card missing")
            << true
            << FakeRecorderState::deviceState(
                   Connection::connected, FakeRecorderState::reading(50, false, 1, false))
            << "Connected \u00b7 1 note on the recorder \u00b7 memory card missing" << green << true;
        QTest::newRow("three notes") << true
                                     << FakeRecorderState::deviceState(
                                            Connection::connected, FakeRecorderState::reading(50, false, 3))
                                     << "Connected \u00b7 3 notes on the recorder" << green << true;
        QTest::newRow("no notes, card in")
            << true << FakeRecorderState::deviceState(Connection::connected, FakeRecorderState::reading(50))
            << "Connected" << green << true;
        // Connected but without a reading: the status is the bare word, and the battery must stay
        // hidden because there is no percentage to show.
        QTest::newRow("not read yet")
            << true << FakeRecorderState::deviceState(Connection::connected) << "Connected" << green << true;
        QTest::newRow("connecting") << true << FakeRecorderState::deviceState(Connection::connecting)
                                    << "Connecting\u2026" << QColor::fromRgb(0xFF2A55C9) << false;
        QTest::newRow("needs pairing") << true << FakeRecorderState::deviceState(Connection::needsPairing)
                                       << "Needs pairing again" << QColor::fromRgb(0xFFB4532A) << false;
        QTest::newRow("asleep") << true << FakeRecorderState::deviceState(Connection::offline)
                                << "Asleep. Press its button to wake it." << QColor::fromRgb(0xFF8592AE)
                                << false;
        QTest::newRow("asleep, seen yesterday")
            << true << seen << "Asleep \u00b7 last seen yesterday" << QColor::fromRgb(0xFF8592AE) << false;
        QTest::newRow("no state yet") << false << DeviceState {} << "Asleep. Press its button to wake it."
                                      << QColor::fromRgb(0xFF8592AE) << false;
    }
    void rowStatus()
    {
        QFETCH(bool, hasState);
        QFETCH(DeviceState, device);
        QFETCH(QString, text);
        QFETCH(QColor, dot);
        QFETCH(bool, lit);
        FakeViews fake;
        fake.recorders.addDevice(idA);
        // Skipped for the "no state yet" row, so the model has to cope with a listed recorder
        // whose state is absent.
        if (hasState)
            fake.recorders.setState(idA, device);
        DeviceRowModel row(fake.views(), idA);
        QCOMPARE(row.statusText(), text);
        QCOMPARE(row.dotColor(), dot);
        QCOMPARE(row.connected(), lit);
        // The battery needs both a connection and a reading. A connected recorder that has not
        // been read yet therefore shows none.
        QCOMPARE(row.batteryShown(), device.connection == Connection::connected && device.status.has_value());
        QCOMPARE(row.needsPairing(), device.connection == Connection::needsPairing);
    }

    void battery_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("low");
        // The symbol goes to the nearest quarter, and the rows sit on either side of the turning
        // points: 12 gives 0 but 14 gives 25, 37 gives 25 but 38 gives 50, 87 gives 75 but 88
        // gives 100.
        QTest::newRow("12") << 12 << false << "battery.0"
                            << "12%" << true;
        QTest::newRow("14") << 14 << false << "battery.25"
                            << "14%" << true;
        // Charging overrides the level altogether: 14 percent would be low and show battery.25,
        // yet it gets the full symbol with the bolt, the word instead of the number, and no
        // warning.
        QTest::newRow("14 charging") << 14 << true << "battery.100.bolt"
                                     << "Charging" << false;
        // The first value that is not low. The limit is exclusive, since 14 counts as low and 15
        // does not.
        QTest::newRow("15") << 15 << false << "battery.25"
                            << "15%" << false;
        QTest::newRow("37") << 37 << false << "battery.25"
                            << "37%" << false;
        QTest::newRow("38") << 38 << false << "battery.50"
                            << "38%" << false;
        QTest::newRow("87") << 87 << false << "battery.75"
                            << "87%" << false;
        QTest::newRow("88") << 88 << false << "battery.100"
                            << "88%" << false;
    }
    void battery()
    {
        QFETCH(int, percent);
        QFETCH(bool, charging);
        QFETCH(QString, symbol);
        QFETCH(QString, text);
        QFETCH(bool, low);
        FakeViews fake;
        fake.recorders.addDevice(idA);
        fake.recorders.setState(idA,
            FakeRecorderState::deviceState(
                Connection::connected, FakeRecorderState::reading(percent, charging)));
        DeviceRowModel row(fake.views(), idA);
        QVERIFY(row.batteryShown());
        QCOMPARE(row.batterySymbol(), symbol);
        QCOMPARE(row.batteryText(), text);
        QCOMPARE(row.batteryLow(), low);
    }

    void transfer_data()
    {
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // Both rows are fed the same progress of 0.4. Copying shows it as it is, while uploading
        // shows a full bar, because by then the copy from the recorder is over.
        QTest::newRow("copying note 2 of 5") << false << "Copying note 2 of 5 from the recorder\u2026" << 0.4;
        QTest::newRow("uploading note 2 of 5") << true << "Uploading note 2 of 5\u2026" << 1.0;
    }
    void transfer()
    {
        QFETCH(bool, uploading);
        QFETCH(QString, text);
        QFETCH(double, value);
        FakeViews fake;
        fake.recorders.addDevice(idA);
        DeviceState device
            = FakeRecorderState::deviceState(Connection::connected, FakeRecorderState::reading(50));
        // Note 2, of 5 in total, with 0.4 of the copying done. Only the last field differs between
        // the two rows.
        device.sync = RecorderState::SyncProgress { 2, 5, 0.4, uploading };
        fake.recorders.setState(idA, device);
        DeviceRowModel row(fake.views(), idA);
        QVERIFY(row.syncShown());
        QCOMPARE(row.syncText(), text);
        QCOMPARE(row.syncValue(), value);
    }

    // The removal's step shows under the row, and "Remove and reset…" is off while it runs.
    void menuNamesSayWhichRecorder()
    {
        FakeViews fake;
        fake.recorders.addDevice(idA);
        fake.recorders.addDevice(idB);
        DeviceRowModel rowA(fake.views(), idA);
        DeviceRowModel rowB(fake.views(), idB);
        // Guards the comparisons below, which would also hold for an empty name and then say
        // nothing about which recorder is meant.
        QVERIFY(!rowA.name().isEmpty());
        QCOMPARE(rowA.removeAccessibleName(), QStringLiteral("Remove ") + rowA.name());
        QCOMPARE(rowA.menuAccessibleName(), QStringLiteral("More for ") + rowA.name());
        QVERIFY(rowA.removeAccessibleName() != rowB.removeAccessibleName());
        // The name comes from the id: a1b2c3d4e5f6 ends in e5f6, shown in capitals. These digits
        // keep two unnamed recorders apart for a screen reader.
        QVERIFY(rowA.removeAccessibleName().endsWith(QStringLiteral("E5F6")));
    }

    void removalStepsDisableTheRemoval()
    {
        // The row is built once and the state changes under it, so each check also shows that the
        // row follows the state and keeps no copy from its construction.
        FakeViews fake;
        fake.recorders.addDevice(idA);
        fake.recorders.addDevice(idB);
        DeviceRowModel row(fake.views(), idA);
        QVERIFY(row.removeEnabled());
        QCOMPARE(row.removingText(), QString());
        fake.recorders.setRemoving(idA, RemoveStep::syncing);
        QCOMPARE(row.removingText(), QStringLiteral("Syncing its notes before the reset\u2026"));
        QVERIFY(!row.removeEnabled());
        // While a removal runs the request must do nothing at all: it opens neither the
        // confirmation nor the alert for a recorder out of range.
        row.requestRemove();
        QVERIFY(!row.confirmRemove() && !row.showNotInRange());
        fake.recorders.setRemoving(idA, RemoveStep::resetting);
        QCOMPARE(row.removingText(), QStringLiteral("Resetting the recorder\u2026"));
        // Another recorder's removal leaves this one's item alone.
        fake.recorders.setRemoving(idA, std::nullopt);
        // The first recorder's step was cleared just before, so whatever the row showed now would
        // have come from the other recorder's id.
        fake.recorders.setRemoving(idB, RemoveStep::syncing);
        QVERIFY(row.removeEnabled());
        QCOMPARE(row.removingText(), QString());
    }

    void removeErrorMessages_data()
    {
        // One int stands for the error to build: above zero it is the number of notes left
        // unsynced, 0 is a recorder out of range, -1 a recorder timeout and -2 a service error.
        // The test turns it into the matching exception.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("one note")
            << 1
            << "A note on the recorder couldn't be synced, so it wasn't reset. Check your "
               "connection and try again.";
        QTest::newRow("three notes")
            << 3
            << "3 notes on the recorder couldn't be synced, so it wasn't reset. Check "
               "your connection and try again.";
        QTest::newRow("not in range")
            << 0 << "The recorder went out of range. Bring it near this computer and try again.";
        // Errors that are not a RemoveError keep their own text behind "The reset didn't finish:
        // ". The two kinds of RemoveError have complete sentences of their own and take no prefix.
        QTest::newRow("recorder error") << -1 << "The reset didn't finish: The recorder didn't answer.";
        QTest::newRow("service error") << -2 << "The reset didn't finish: Not yours.";
    }
    void removeErrorMessages()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        // The message function takes an exception_ptr, so errors of unrelated types can go through
        // the same call.
        std::exception_ptr error;
        if (kind > 0)
            error = std::make_exception_ptr(RemoveError::notesNotSynced(kind));
        else if (kind == 0)
            error = std::make_exception_ptr(RemoveError::notInRange());
        else if (kind == -1)
            error = std::make_exception_ptr(RecorderError::timeout());
        else
            error = std::make_exception_ptr(
                ApiError(403, QStringLiteral("forbidden"), QStringLiteral("Not yours.")));
        QCOMPARE(DeviceRowModel::removeErrorMessage(error), message);
    }

    // ---- the page and the panel, over a set state

    void pageSections_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("pairAnother");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("closable");
        QTest::addColumn<bool>("list");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pairAnotherLink");
        // With no recorders the panel shows without being asked for and cannot be closed, since
        // the page would have nothing else to offer. The title is plural for 0 and for 3, and
        // singular only for exactly 1.
        QTest::newRow("none") << 0 << false << true << false << false << "Your recorders" << false;
        // The panel counts as closable although it is hidden here: that flag depends on having a
        // recorder, not on the panel being open. The link to pair another shows only when there is
        // a list and no open panel.
        QTest::newRow("one") << 1 << false << false << true << true << "Your recorder" << true;
        QTest::newRow("one, pairing another")
            << 1 << true << true << true << true << "Your recorder" << false;
        QTest::newRow("three") << 3 << false << false << true << true << "Your recorders" << true;
        QTest::newRow("three, pairing another")
            << 3 << true << true << true << true << "Your recorders" << false;
    }
    void pageSections()
    {
        QFETCH(int, devices);
        QFETCH(bool, pairAnother);
        QFETCH(bool, panel);
        QFETCH(bool, closable);
        QFETCH(bool, list);
        QFETCH(QString, title);
        QFETCH(bool, pairAnotherLink);
        FakeViews fake;
        const QStringList ids { idA, idB, idC };
        for (int i = 0; i < devices; ++i)
            fake.recorders.addDevice(ids[i]);
        RecorderPageModel page(fake.views());
        page.setShowPairing(pairAnother);
        QCOMPARE(page.pairingShown(), panel);
        QCOMPARE(page.pairingClosable(), closable);
        QCOMPARE(page.recordersShown(), list);
        QCOMPARE(page.recordersTitle(), title);
        QCOMPARE(page.pairAnotherShown(), pairAnotherLink);
        // The ids must come back in the order they were added, so the first few of the same list
        // are the expected value.
        QCOMPARE(page.deviceIds(), ids.mid(0, devices));
        // The gesture rows do not depend on the number of recorders; there are three even with
        // none.
        QCOMPARE(page.gestureRows().size(), 3);
    }

    // Denied gives the banner and its settings; powered off gives the panel's single line.
    void bluetoothStates()
    {
        FakeViews fake;
        RecorderPageModel page(fake.views());
        PairingPanelModel panel(fake.views());
        // The fake's starting state is neither denied nor off, so the checks that follow show a
        // change and not a default.
        QVERIFY(!page.bannerShown());
        QVERIFY(!panel.poweredOff());
        fake.recorders.setBluetoothState(BleCentral::unauthorized);
        QVERIFY(page.bannerShown());
        QVERIFY(!panel.poweredOff());
        page.openBluetoothSettings();
        // The fake opener records what it was asked to open. Exactly one entry also shows that the
        // earlier state changes opened nothing by themselves.
        QCOMPARE(fake.settings.opened, QList<SettingsOpener::Tool> { SettingsOpener::Tool::bluetooth });
        QVERIFY(page.settingsMissingText().isEmpty());
        // Without a settings tool the banner says what to do instead.
        fake.settings.available = false;
        page.openBluetoothSettings();
        QVERIFY(page.settingsMissingText().contains(QStringLiteral("Turn Bluetooth on")));
        fake.settings.available = true;
        // Switched off is not a matter of permission, so the banner goes and the panel takes over
        // with its own line.
        fake.recorders.setBluetoothState(BleCentral::poweredOff);
        QVERIFY(!page.bannerShown());
        QVERIFY(panel.poweredOff());
        QCOMPARE(panel.bluetoothLine(), QStringLiteral("Turn Bluetooth on to pair your recorder."));
        // Without an adapter the panel says so instead of searching forever.
        fake.recorders.setBluetoothState(BleCentral::unsupported);
        QCOMPARE(panel.bluetoothLine(),
            QStringLiteral("This computer has no Bluetooth adapter. Connect one to pair your recorder."));
        fake.recorders.setBluetoothState(BleCentral::poweredOn);
        QVERIFY(panel.bluetoothLine().isEmpty());
        // Only while searching: a failure stays on show.
        fake.recorders.setPairing(PairingStep::failed(QStringLiteral("No.")));
        // The step and the service's words come through unchanged once a failure is set, with no
        // Bluetooth line in the way.
        QCOMPARE(panel.step(), QStringLiteral("failed"));
        QCOMPARE(panel.failureMessage(), QStringLiteral("No."));
    }

    void proximity()
    {
        // The border lies between these two strengths: -59 is still "Right here", and -60, one
        // step weaker, is already "Nearby".
        QCOMPARE(PairingPanelModel::proximityLabel(-59), QStringLiteral("Right here"));
        QCOMPARE(PairingPanelModel::proximityLabel(-60), QStringLiteral("Nearby"));
        FakeViews fake;
        PairingPanelModel panel(fake.views());
        // Watches the panel from before the first candidate, so that both updates are counted
        // below.
        QSignalSpy changed(&panel, &PairingPanelModel::candidatesChanged);
        fake.recorders.setCandidates({ { idA, QStringLiteral("C0:FF:EE:00:00:01"), -60 } });
        QCOMPARE(panel.candidates().first().toMap().value(QStringLiteral("proximity")).toString(),
            QStringLiteral("Nearby"));
        // The name is made from the id, not from the address, which ends in different digits.
        QCOMPARE(panel.candidates().first().toMap().value(QStringLiteral("name")).toString(),
            QStringLiteral("Sayvo Recorder E5F6"));
        fake.recorders.setCandidates({ { idA, QStringLiteral("C0:FF:EE:00:00:01"), -59 } });
        // The second list holds the same recorder with only its strength changed. It must still be
        // signalled, or the label would stay at "Nearby" while the recorder is moved closer.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(panel.candidates().first().toMap().value(QStringLiteral("proximity")).toString(),
            QStringLiteral("Right here"));
    }

    // ---- over the real manager and the simulated recorder

    // The panel's search: the old scan stops, the candidates empty, the step is searching, then
    // the scan starts again reporting every advertisement.
    void panelStartsTheSearch()
    {
        ManagerRig rig;
        // Served before reload, so the manager starts out with an empty account.
        rig.serveDevices({});
        QVERIFY(rig.reload());
        QList<QString> order;
        // Both connections are made before the panel exists, because its constructor starts the
        // search and the signals would otherwise be missed.
        QObject::connect(
            rig.manager.get(), &RecorderState::candidatesChanged, [&] { order << "candidates"; });
        // Each step is logged with the number of scan starts at that moment. If the step were set
        // after the restart, the last entry would carry startsBefore + 1 instead of startsBefore.
        QObject::connect(rig.manager.get(), &RecorderState::pairingChanged,
            [&] { order << QStringLiteral("step %1").arg(rig.central.scanStarts); });
        const int stopsBefore = rig.central.scanStops;
        const int startsBefore = rig.central.scanStarts;
        {
            // The inner scope ends the panel's life before the checks on what it leaves behind.
            PairingPanelModel panel(views(rig));
            QCOMPARE(panel.step(), QStringLiteral("searching"));
            QCOMPARE(rig.central.scanStops, stopsBefore + 1);
            QCOMPARE(rig.central.scanStarts, startsBefore + 1);
            QVERIFY(rig.central.scanAllowsDuplicates());
            // The step was set before the scan started again.
            QCOMPARE(order.last(), QStringLiteral("step %1").arg(startsBefore));
            // The candidate goes through the whole path, from advertisement to manager to panel,
            // which shows that the search is really running.
            QVERIFY(seeCandidate(rig));
            QCOMPARE(panel.candidates().size(), 1);
        }
        // Leaving while searching stops the search.
        QCOMPARE(rig.manager->pairing(), PairingStep::idle());
        QVERIFY(rig.manager->candidates().isEmpty());
        QVERIFY(!rig.central.scanAllowsDuplicates());
    }

    // Shown during a pairing, after it or after a failure, the panel starts no search; leaving
    // while pairing leaves the pairing alone.
    void noSearchWhilePairingPairedOrFailed()
    {
        ManagerRig rig;
        rig.serveDevices({});
        QVERIFY(rig.reload());
        // Held by pointer so that the panels can be destroyed in the middle of the test, each at
        // the step under test.
        auto first = std::make_unique<PairingPanelModel>(views(rig));
        // This also routes a successful reply to the POST. The refusal below replaces it and so
        // must come after.
        QVERIFY(seeCandidate(rig));
        // The service refuses the first time.
        rig.service.route("POST", QStringLiteral("/v1/devices"),
            FakeService::Reply::error(409, QStringLiteral("owned_by_other"), QStringLiteral("Taken.")));
        rig.manager->pairCandidate(ManagerRig::id1);
        QCOMPARE(first->step(), QStringLiteral("pairing"));
        // Destroyed before the service's answer has been handled. The step must still be pairing
        // afterwards; only a panel that is searching resets it.
        first.reset();
        QCOMPARE(rig.manager->pairing(), PairingStep::pairing(ManagerRig::id1));
        const int starts = rig.central.scanStarts;
        auto during = std::make_unique<PairingPanelModel>(views(rig));
        QCOMPARE(rig.central.scanStarts, starts);
        // Nobody but the second panel is watching when the refusal arrives, and it shows the
        // failure although it did not start the pairing.
        QVERIFY(rig.run([&] { return rig.manager->pairing().kind != PairingStep::Kind::pairing; }));
        QCOMPARE(during->step(), QStringLiteral("failed"));
        QCOMPARE(during->failureMessage(), QStringLiteral("Taken."));
        // Leaving after a failure keeps it, so the next panel can still show what went wrong.
        during.reset();
        QCOMPARE(rig.manager->pairing(), PairingStep::failed(QStringLiteral("Taken.")));
        const int startsAfterFailure = rig.central.scanStarts;
        PairingPanelModel onFailure(views(rig));
        QCOMPARE(onFailure.step(), QStringLiteral("failed"));
        QCOMPARE(rig.central.scanStarts, startsAfterFailure);

        // "Try again" searches anew, and this time the pairing goes through.
        onFailure.tryAgain();
        QCOMPARE(onFailure.step(), QStringLiteral("searching"));
        // Routes the successful POST again, which takes the refusal away, and lets the new search
        // find the recorder.
        QVERIFY(seeCandidate(rig));
        QVERIFY(pairToTheEnd(rig));
        QCOMPARE(onFailure.step(), QStringLiteral("paired"));
        QCOMPARE(onFailure.pairedLine(),
            QStringLiteral("Sayvo Recorder E5F6 is paired. Hold its button to dictate."));
        const int startsAfterPairing = rig.central.scanStarts;
        PairingPanelModel onSuccess(views(rig));
        QCOMPARE(onSuccess.step(), QStringLiteral("paired"));
        QCOMPARE(rig.central.scanStarts, startsAfterPairing);
    }

    // The close 2.5 s after a pairing returns the step to idle even when the page has gone.
    void closeAfterThePageIsGone()
    {
        ManagerRig rig;
        // Another recorder is already in the account, so the panel is open because the page was
        // asked to show it and not because the list is empty.
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id2) });
        QVERIFY(rig.reload());
        auto page = std::make_unique<RecorderPageModel>(views(rig));
        page->setShowPairing(true);
        auto panel = std::make_unique<PairingPanelModel>(views(rig));
        QVERIFY(seeCandidate(rig));
        QVERIFY(pairToTheEnd(rig));
        QCOMPARE(rig.manager->pairing(), PairingStep::paired(ManagerRig::id1));
        // Both models go while the close is still pending, so the timer must not depend on either
        // of them. Destroying the panel at the paired step changes nothing, as the next check
        // shows.
        panel.reset();
        page.reset();
        // Brackets the moment of the close: about 2490 ms after the pairing the step still stands,
        // and 20 ms later, at about 2510 ms, it has been reset.
        rig.advance(RecorderPageModel::closeAfterPairingMs - 10);
        QCOMPARE(rig.manager->pairing(), PairingStep::paired(ManagerRig::id1));
        rig.advance(20);
        QCOMPARE(rig.manager->pairing(), PairingStep::idle());
    }

    // The views may outlive the state they show (the screenshot tool's hand-set state goes
    // before its window): they then show no recorders and go without reaching it.
    void viewsOutliveTheirState()
    {
        FakeViews fake;
        // Kept apart from the fixture's own state, which lives as long as the fixture, so that it
        // can be destroyed before the models.
        auto state = std::make_unique<FakeRecorderState>();
        state->addDevice(idA, QStringLiteral("Desk recorder"));
        state->setState(idA, FakeRecorderState::deviceState(Connection::connected));
        state->setPairing(PairingStep::paired(idA));
        RecorderViews views = fake.views();
        // Only the state is swapped; clock, timers and formats still come from the fixture and
        // stay valid to the end.
        views.state = state.get();
        auto page = std::make_unique<RecorderPageModel>(views);
        auto panel = std::make_unique<PairingPanelModel>(views);
        auto row = std::make_unique<DeviceRowModel>(views, idA);
        QVERIFY(page->recordersShown());
        QVERIFY(row->connected());
        QCOMPARE(panel->step(), QStringLiteral("paired"));

        state.reset();
        // The models answer with empty values from here on: no ids, no connection and an empty
        // name, not the last ones they showed.
        QVERIFY(!page->recordersShown());
        QCOMPARE(page->deviceIds(), QStringList());
        QVERIFY(!row->connected());
        QCOMPARE(row->name(), QString());
        // The destructors are part of the test. A panel normally looks at the pairing step as it
        // goes, and here there is no state left to ask.
        row.reset();
        panel.reset();
        page.reset();
    }

    // With the page there, the close hides the panel too.
    void closeHidesThePanel()
    {
        ManagerRig rig;
        // With one recorder in the account already, the panel can be closed. With none the page
        // would show it regardless of the request.
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id2) });
        QVERIFY(rig.reload());
        RecorderPageModel page(views(rig));
        page.setShowPairing(true);
        PairingPanelModel panel(views(rig));
        // The two models do not know each other, so the test passes the page's decision on to the
        // panel. Without this the panel would count as shown and start a new search when the step
        // turns idle.
        QObject::connect(
            &page, &RecorderPageModel::changed, &panel, [&] { panel.setShown(page.pairingShown()); });
        QVERIFY(seeCandidate(rig));
        QVERIFY(pairToTheEnd(rig));
        QVERIFY(page.pairingShown());
        // The 10 ms extra puts the clock just past the close.
        rig.advance(RecorderPageModel::closeAfterPairingMs + 10);
        QVERIFY(!page.showPairing());
        QVERIFY(!page.pairingShown());
        // The hidden panel does not search again.
        QCOMPARE(rig.manager->pairing(), PairingStep::idle());
    }

    // A panel opened again within the 2.5 s: the close sets the step to idle under it, and it
    // searches again instead of showing a search that runs nowhere.
    void reopenedPanelSearchesAgain()
    {
        ManagerRig rig;
        rig.serveDevices({ ManagerRig::deviceJson(ManagerRig::id2) });
        QVERIFY(rig.reload());
        {
            // The first page and panel go at the end of this scope, but the close that the pairing
            // set off stays pending.
            RecorderPageModel page(views(rig));
            page.setShowPairing(true);
            PairingPanelModel panel(views(rig));
            QVERIFY(seeCandidate(rig));
            QVERIFY(pairToTheEnd(rig));
        }
        // Well inside the 2.5 s, so the second panel opens on a step that is still paired and
        // starts no search yet.
        rig.advance(1000);
        RecorderPageModel page(views(rig));
        page.setShowPairing(true);
        PairingPanelModel panel(views(rig));
        QCOMPARE(panel.step(), QStringLiteral("paired"));
        const int starts = rig.central.scanStarts;
        // Now about 3500 ms after the pairing, past the close that was due at 2500 ms.
        rig.advance(RecorderPageModel::closeAfterPairingMs);
        QCOMPARE(panel.step(), QStringLiteral("searching"));
        // Searching must mean a scan that really started; the step alone could say so with nothing
        // running behind it.
        QVERIFY(rig.central.scanStarts > starts);
        QVERIFY(rig.central.scanAllowsDuplicates());
        // Its own Cancel leaves it idle.
        panel.cancel();
        QCOMPARE(rig.manager->pairing(), PairingStep::idle());
    }

    // The row's removal and reset through the manager: its steps, then the row's recorder is gone.
    void rowRemovesAndResets()
    {
        ManagerRig rig;
        QVERIFY(connectedAndIdle(rig));
        // Routed before the removal starts, because the manager sends the DELETE on its own once
        // the reset gets that far.
        rig.service.route(
            "DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1, FakeService::Reply::json(200, "{}"));
        DeviceRowModel row(views(rig), ManagerRig::id1);
        // The recorder is connected, so the request leads to the confirmation and not to the
        // out-of-range alert.
        row.requestRemove();
        QVERIFY(row.confirmRemove());
        QVERIFY(!row.showNotInRange());
        row.runRemoveAndReset();
        QVERIFY(!row.confirmRemove());
        // Read with no waiting in between: the step is set before runRemoveAndReset returns, so
        // there is no gap in which a second click could get through.
        QCOMPARE(row.removingText(), QStringLiteral("Syncing its notes before the reset\u2026"));
        QVERIFY(!row.removeEnabled());
        // A second try while it runs changes nothing.
        row.requestRemove();
        QVERIFY(!row.confirmRemove());
        row.runRemoveAndReset();
        QVERIFY(rig.run([&] { return rig.manager->devices().isEmpty(); }));
        QCOMPARE(row.removeError(), QString());
        // A single DELETE shows that the second runRemoveAndReset started no removal of its own.
        QCOMPARE(rig.service.requests("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1).size(), 1);
    }

    // Notes that cannot be uploaded stop the reset: the message stays under the row, the
    // recorder stays, and the next try clears it.
    void rowShowsARefusedRemoval()
    {
        ManagerRig rig;
        rig.service.route("POST", QStringLiteral("/v1/notes"),
            FakeService::Reply::error(500, QStringLiteral("server_error"), QStringLiteral("Try later.")));
        // The first sync has no notes to upload, so the refusing route does not disturb it and the
        // rig gets to idle.
        QVERIFY(connectedAndIdle(rig));
        // Added only after that sync, so that these notes are still on the recorder when the
        // removal begins. All three uploads are refused, which gives the count of 3 in the
        // message.
        for (quint32 i = 1; i <= 3; ++i)
            rig.recorder1.notes.insert(i, { i, toneNoteFile(120), 1'700'000'000, 2400 });
        DeviceRowModel row(views(rig), ManagerRig::id1);
        row.requestRemove();
        row.runRemoveAndReset();
        QVERIFY(rig.run([&] { return !row.removeError().isEmpty(); }));
        QCOMPARE(row.removeError(),
            QStringLiteral(
                "3 notes on the recorder couldn't be synced, so it wasn't reset. Check your connection "
                "and try again."));
        QCOMPARE(rig.manager->devices().size(), 1);
        // The step is cleared after the refusal; otherwise the user could not try again.
        QVERIFY(row.removeEnabled());
        row.requestRemove();
        QCOMPARE(row.removeError(), QString());
    }

    // A recorder out of reach: the alert, then its removal from the account only.
    void rowRemovesALostRecorder_data()
    {
        QTest::addColumn<bool>("serviceFails");
        QTest::newRow("deleted") << false;
        QTest::newRow("service fails") << true;
    }
    void rowRemovesALostRecorder()
    {
        QFETCH(bool, serviceFails);
        ManagerRig rig;
        // The recorder is in the account but never advertises in this test, so it stays out of
        // range throughout.
        rig.servePaired();
        QVERIFY(rig.reload());
        // The same request succeeds or fails according to the row, and everything before it runs
        // alike in both cases.
        rig.service.route("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1,
            serviceFails
                ? FakeService::Reply::error(500, QStringLiteral("server_error"), QStringLiteral("Try later."))
                : FakeService::Reply::json(200, "{}"));
        DeviceRowModel row(views(rig), ManagerRig::id1);
        row.requestRemove();
        QVERIFY(!row.confirmRemove());
        QVERIFY(row.showNotInRange());
        QCOMPARE(row.notInRangeTitle(), QStringLiteral("Sayvo Recorder E5F6 isn't in range"));
        // Removing a lost recorder takes two answers: the alert gives way to a confirmation, and
        // only removeLost() sends the request.
        row.confirmLostRecorder();
        QVERIFY(!row.showNotInRange());
        QVERIFY(row.confirmLost());
        row.removeLost();
        QVERIFY(!row.confirmLost());
        // Off while the request is under way, just as it is during a reset, so the recorder cannot
        // be removed twice at once.
        QVERIFY(!row.removeEnabled());
        QVERIFY(rig.run([&] { return !row.lostRemovalRunning(); }));
        QCOMPARE(rig.service.requests("DELETE", QStringLiteral("/v1/devices/") + ManagerRig::id1).size(), 1);
        QVERIFY(row.removeEnabled());
        if (serviceFails) {
            // The service's own words without "The reset didn't finish: ", since no reset was
            // attempted.
            QCOMPARE(row.removeError(), QStringLiteral("Try later."));
            QCOMPARE(rig.manager->devices().size(), 1);
            // The secret stays as long as the account still lists the recorder; dropping it on a
            // failed request would leave a recorder that needs pairing again.
            QVERIFY(rig.secrets.read(QStringLiteral("recorder-secret-") + ManagerRig::id1));
        } else {
            QCOMPARE(row.removeError(), QString());
            QVERIFY(rig.manager->devices().isEmpty());
            // After success nothing local may stay behind: neither the stored secret nor the entry
            // among the remembered recorders.
            QVERIFY(!rig.secrets.read(QStringLiteral("recorder-secret-") + ManagerRig::id1));
            QVERIFY(!rig.remembered().contains(ManagerRig::id1));
        }
    }
};

// The models need an event loop but no window, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestRecorderViews)
#include "tst_recorderviews.moc"
