/*
 * Checks the texts and the light that RecorderCardModel derives from a fake recorder store.
 * Devices and their states go into the store, and the card is then read through title(),
 * statusLine() and lit(). The two table-driven tests fill the store before building the card,
 * while lightAndTextsFollowTheState() builds the card first and so depends on it following later
 * changes. The title counts the recorders, the status line describes the first one, and the light
 * looks at them all.
 */
#include "shell/window/RecorderCardModel.h"
#include "support/FakeRecorderState.h"

#include <QSignalSpy>
#include <QTest>

using Connection = RecorderState::Connection;
using DeviceState = RecorderState::DeviceState;

namespace {

// The last four characters matter: a recorder without a name is titled by them in capitals, so
// this one becomes "Sayvo Recorder E5F6".
const QString idA = QStringLiteral("a1b2c3d4e5f6");
const QString idB = QStringLiteral("0a0b0c0d0e0f");

} // namespace

// Lets DeviceState travel in a QVariant, as the test table's column and QFETCH need. The macro
// specialises a Qt template, so it stands outside the unnamed namespace and ahead of its first
// use.
Q_DECLARE_METATYPE(DeviceState)

class TestRecorderCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << QStringList {} << QString() << "Sayvo Recorder";
        QTest::newRow("one without a name") << QStringList { idA } << QString() << "Sayvo Recorder E5F6";
        QTest::newRow("one named") << QStringList { idA } << "Desk"
                                   << "Desk";
        // From two recorders on, the title is the count.
        QTest::newRow("two") << QStringList { idA, idB } << QString() << "2 recorders";
        QTest::newRow("three") << QStringList { idA, idB, QStringLiteral("ffffffffffff") } << QString()
                               << "3 recorders";
    }
    void title()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, name);
        QFETCH(QString, title);
        FakeRecorderState recorders;
        for (const QString &id : ids)
            recorders.addDevice(id, name);
        // The second argument is the load callback. It can stay empty here because this test never
        // calls loadRecorders().
        RecorderCardModel card(recorders, {});
        QCOMPARE(card.title(), title);
    }

    void statusLine_data()
    {
        QTest::addColumn<bool>("hasState");
        QTest::addColumn<DeviceState>("first");
        QTest::addColumn<QString>("line");
        // Both values say note 2 of 5. The copying row expects those numbers in its text, while
        // the uploading row expects none.
        RecorderState::SyncProgress copying { 2, 5, 0.4, false };
        RecorderState::SyncProgress uploading { 2, 5, 1, true };
        // The device also has a battery reading of 50, so these rows show that sync text wins over
        // the "Connected" line with its percentage.
        DeviceState syncing
            = FakeRecorderState::deviceState(Connection::connected, FakeRecorderState::reading(50));
        syncing.sync = copying;
        DeviceState sending = syncing;
        sending.sync = uploading;
        QTest::newRow("syncing note 2 of 5") << true << syncing << "Syncing note 2 of 5\u2026";
        QTest::newRow("uploading") << true << sending << "Uploading a note\u2026";
        QTest::newRow("connecting") << true << FakeRecorderState::deviceState(Connection::connecting)
                                    << "Connecting\u2026";
        QTest::newRow("connected, not read")
            << true << FakeRecorderState::deviceState(Connection::connected) << "Connected";
        // Charging replaces the percentage: the reading of 40 does not appear.
        QTest::newRow("charging") << true
                                  << FakeRecorderState::deviceState(
                                         Connection::connected, FakeRecorderState::reading(40, true))
                                  << "Connected \u00b7 charging";
        QTest::newRow("73 per cent") << true
                                     << FakeRecorderState::deviceState(
                                            Connection::connected, FakeRecorderState::reading(73))
                                     << "Connected \u00b7 73%";
        QTest::newRow("needs pairing")
            << true << FakeRecorderState::deviceState(Connection::needsPairing) << "Needs pairing again";
        QTest::newRow("offline") << true << FakeRecorderState::deviceState(Connection::offline)
                                 << "Asleep \u00b7 press to wake";
        // The row needs a value in each column, but with hasState false the empty DeviceState is
        // never put in the store. A recorder without a state reads the same as an offline one.
        QTest::newRow("no state yet") << false << DeviceState {} << "Asleep \u00b7 press to wake";
    }
    void statusLine()
    {
        QFETCH(bool, hasState);
        QFETCH(DeviceState, first);
        QFETCH(QString, line);
        FakeRecorderState recorders;
        recorders.addDevice(idA);
        recorders.addDevice(idB);
        // Only the first recorder counts.
        recorders.setState(idB, FakeRecorderState::deviceState(Connection::connecting));
        if (hasState)
            recorders.setState(idA, first);
        RecorderCardModel card(recorders, {});
        QCOMPARE(card.statusLine(), line);
    }

    void noRecorders()
    {
        FakeRecorderState recorders;
        RecorderCardModel card(recorders, {});
        QCOMPARE(card.statusLine(), QStringLiteral("Dictate and take notes anywhere"));
        QVERIFY(!card.lit());
    }

    // The light is on while any recorder is connected, not only the first one, and every text
    // follows the state as it changes.
    void lightAndTextsFollowTheState()
    {
        FakeRecorderState recorders;
        RecorderCardModel card(recorders, {});
        // The spy is attached before the store is filled, so it sees the four changes that follow.
        QSignalSpy changed(&card, &RecorderCardModel::changed);
        recorders.addDevice(idA);
        recorders.addDevice(idB);
        recorders.setState(idA, FakeRecorderState::deviceState(Connection::offline));
        recorders.setState(idB, FakeRecorderState::deviceState(Connection::connected));
        // The bound is a minimum: the test does not fix how many signals one change gives.
        QVERIFY(changed.size() >= 3);
        QCOMPARE(card.title(), QStringLiteral("2 recorders"));
        QCOMPARE(card.statusLine(), QStringLiteral("Asleep \u00b7 press to wake"));
        // The first recorder is offline and sets the status line above, yet the second, being
        // connected, keeps the light on.
        QVERIFY(card.lit());
        recorders.setState(idB, FakeRecorderState::deviceState(Connection::offline));
        QVERIFY(!card.lit());
    }

    void loadsOnlyWhenNotLoaded()
    {
        FakeRecorderState recorders;
        int loads = 0;
        // The callback only counts, and leaves the store's loaded flag as it is; the test sets
        // that flag itself before each call.
        RecorderCardModel card(recorders, [&] { ++loads; });
        recorders.setLoaded(true);
        card.loadRecorders();
        QCOMPARE(loads, 0);
        recorders.setLoaded(false);
        card.loadRecorders();
        QCOMPARE(loads, 1);
    }
};

QTEST_GUILESS_MAIN(TestRecorderCard)
#include "tst_recordercard.moc"
