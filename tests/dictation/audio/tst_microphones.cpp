/*
 * Checks how the sources of a fake audio server become a list of microphones, and how a stored uid
 * turns into the device to record from. The tests share no state: each builds its own Fixture of
 * temporary settings, fake server and a Microphones over both, then changes the server's sources
 * or default and asks again. The last test puts the MicrophoneList model over the same server and
 * settings and counts the signals that such changes cause.
 */
#include <QtTest>

#include <QAbstractItemModelTester>

#include "base/Defaults.h"
#include "dictation/audio/MicrophoneList.h"
#include "support/FakeAudioServer.h"

namespace {
AudioSource src(quint32 index, const QString &name, const QString &description, bool monitor = false)
{
    return FakeAudioServer::source(index, name, description, monitor);
}
} // namespace

class TestMicrophones : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // The order of the members matters: defaults takes its path from dir, and microphones is
        // built from server and defaults. Destruction runs the other way round, so the directory
        // goes last.
        QTemporaryDir dir;
        Defaults defaults { dir.filePath(QStringLiteral("sayvo.conf")) };
        FakeAudioServer server;
        Microphones microphones { server, defaults };

        Fixture()
        {
            // Three of these five can be listed. The usb-b source sits at position 2 but has index
            // 5, and tests below use both numbers.
            server.setSources(
                { src(0, QStringLiteral("speakers.monitor"), QStringLiteral("Monitor of Speakers"), true),
                    src(3, QStringLiteral("usb-a"), QStringLiteral("USB Mic")),
                    src(5, QStringLiteral("usb-b"), QStringLiteral("USB Mic")),
                    src(7, QStringLiteral("nameless"), QString()),
                    src(9, QStringLiteral("builtin"), QStringLiteral("Built-in")) });
            server.setDefault(QStringLiteral("builtin"));
        }
    };

private Q_SLOTS:
    void listsInputsOnly()
    {
        Fixture f;
        // Monitors of outputs are no microphones; a device without a name cannot be shown.
        // Two devices of one name are both listed, told apart by uid.
        QCOMPARE(f.microphones.all(),
            (QList<Microphone> { { 3, QStringLiteral("usb-a"), QStringLiteral("USB Mic") },
                { 5, QStringLiteral("usb-b"), QStringLiteral("USB Mic") },
                { 9, QStringLiteral("builtin"), QStringLiteral("Built-in") } }));
        QCOMPARE(f.microphones.name(5), std::optional(QStringLiteral("USB Mic")));
        // Index 7 exists on the server but is left out of the list, and 42 exists nowhere; both
        // give no name.
        QCOMPARE(f.microphones.name(7), std::nullopt);
        QCOMPARE(f.microphones.name(42), std::nullopt);
        QCOMPARE(qHash(Microphone { 3, QStringLiteral("usb-a"), QStringLiteral("USB Mic") }),
            qHash(Microphone { 3, QStringLiteral("usb-a"), QStringLiteral("USB Mic") }));
        // The name takes part in the comparison, so a device that only changes its name counts as
        // a different value.
        QVERIFY(Microphone({ 3, QStringLiteral("usb-a"), QStringLiteral("x") })
            != Microphone({ 3, QStringLiteral("usb-a"), QStringLiteral("y") }));
    }

    // isDefault tells how the device was found, not which one it is: true means that the stored
    // uid did not decide.
    void resolvesTheChoice_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("defaultSource");
        QTest::addColumn<QString>("device"); // uid of the result, empty for none
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("nothing stored") << QString() << "builtin"
                                        << "builtin" << true;
        QTest::newRow("stored and present") << "usb-b"
                                            << "builtin"
                                            << "usb-b" << false;
        QTest::newRow("stored and unplugged") << "bluetooth"
                                              << "builtin"
                                              << "builtin" << true;
        // Same device as the fallback would give, yet isDefault is false, because the stored uid
        // itself matched.
        QTest::newRow("stored is the default") << "builtin"
                                               << "builtin"
                                               << "builtin" << false;
        QTest::newRow("no default") << QString() << QString() << QString() << true;
        // A default that matches no listed microphone gives no device at all; the first one in the
        // list is not taken instead.
        QTest::newRow("default unknown to the list") << QString() << "gone" << QString() << true;
        // No microphone left: the server's default input is the speakers' monitor.
        QTest::newRow("a monitor as default") << QString() << "speakers.monitor" << QString() << true;
        QTest::newRow("a monitor as default, the chosen one unplugged")
            << "bluetooth"
            << "speakers.monitor" << QString() << true;
    }

    void resolvesTheChoice()
    {
        QFETCH(QString, uid);
        QFETCH(QString, defaultSource);
        QFETCH(QString, device);
        QFETCH(bool, isDefault);
        Fixture f;
        f.server.setDefault(defaultSource);
        // resolve gets the uid as an argument, so this half of the test leaves the settings
        // untouched.
        const auto r = Microphones::resolve(f.server, uid);
        QCOMPARE(r.device ? r.device->uid : QString(), device);
        QCOMPARE(r.isDefault, isDefault);
        // Nothing stored means a missing key, not an empty value, so the row without a uid writes
        // nothing.
        if (!uid.isEmpty())
            f.defaults.setValue(DefaultsKey::microphoneUID, uid);
        // The same choice read from the settings must lead to the same device as the direct call.
        QCOMPARE(f.microphones.selected() ? f.microphones.selected()->uid : QString(), device);
    }

    void unpluggedChoiceAppliesAgainWhenBack()
    {
        Fixture f;
        f.microphones.select(Microphone { 5, QStringLiteral("usb-b"), QStringLiteral("USB Mic") });
        QList<AudioSource> without = f.server.sources();
        // Position 2 is usb-b, the microphone just selected.
        without.removeAt(2);
        f.server.setSources(without);
        QCOMPARE(f.microphones.selected()->uid, QStringLiteral("builtin"));
        // Falling back to the default must leave the stored uid alone, or the choice could not
        // apply again later.
        QCOMPARE(f.defaults.stringValue(DefaultsKey::microphoneUID), QStringLiteral("usb-b"));
        // The device returns with index 11 instead of 5, so it can be recognised by its uid only.
        without.append(src(11, QStringLiteral("usb-b"), QStringLiteral("USB Mic")));
        f.server.setSources(without);
        QCOMPARE(f.microphones.selected()->id, 11u);
    }

    void selectStoresAndRemovesBothKeys()
    {
        Fixture f;
        f.microphones.select(Microphone { 3, QStringLiteral("usb-a"), QStringLiteral("USB Mic") });
        QCOMPARE(f.defaults.stringValue(DefaultsKey::microphoneUID), QStringLiteral("usb-a"));
        QCOMPARE(f.defaults.stringValue(DefaultsKey::microphoneName), QStringLiteral("USB Mic"));
        // Selecting nothing means following the system default. Both keys must go, or a name would
        // remain without its uid.
        f.microphones.select(std::nullopt);
        QVERIFY(!f.defaults.contains(DefaultsKey::microphoneUID));
        QVERIFY(!f.defaults.contains(DefaultsKey::microphoneName));
    }

    void listFollowsChanges()
    {
        Fixture f;
        MicrophoneList list(f.server, f.defaults);
        // Checks the model's consistency while it changes and reports a violation as a failure of
        // this test.
        QAbstractItemModelTester tester { &list, QAbstractItemModelTester::FailureReportingMode::QtTest };
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(list.defaultName(), QStringLiteral("Built-in"));
        QCOMPARE(list.data(list.index(0), MicrophoneList::NameRole).toString(), QStringLiteral("USB Mic"));
        QCOMPARE(list.data(list.index(1), MicrophoneList::UidRole).toString(), QStringLiteral("usb-b"));
        QCOMPARE(list.data(list.index(2), MicrophoneList::IdRole).toUInt(), 9u);
        // Row 3 is one past the end, so index() is invalid and data() must answer with an invalid
        // value.
        QVERIFY(!list.data(list.index(3), MicrophoneList::NameRole).isValid());
        // The spies start after the first checks and count from zero.
        QSignalSpy devices(&list, &MicrophoneList::devicesChanged);
        QSignalSpy defaultName(&list, &MicrophoneList::defaultNameChanged);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

        f.server.setSources(f.server.sources()); // nothing new: nothing to tell
        QCOMPARE(devices.size(), 0);
        QCOMPARE(reset.size(), 0);

        f.server.setDefault(QStringLiteral("usb-a"));
        QCOMPARE(list.defaultName(), QStringLiteral("USB Mic"));
        QCOMPARE(defaultName.size(), 1);
        // The name becomes empty rather than keeping "USB Mic" from the default before.
        f.server.setDefault(QStringLiteral("speakers.monitor")); // not in the list
        QCOMPARE(list.defaultName(), QString());

        QList<AudioSource> more = f.server.sources();
        more.append(src(12, QStringLiteral("webcam"), QStringLiteral("Webcam")));
        f.server.setSources(more);
        QCOMPARE(list.rowCount(), 4);
        // One signal in total, so the two changes of the default above did not count as changes of
        // the devices.
        QCOMPARE(devices.size(), 1);
        QCOMPARE(reset.size(), 1);

        // The argument is a row, not a source index: row 3 is the webcam, while the source with
        // index 3 is usb-a.
        list.select(3);
        QCOMPARE(f.defaults.stringValue(DefaultsKey::microphoneUID), QStringLiteral("webcam"));
        // A row past the end must leave the stored choice as it was.
        list.select(17); // no such row
        QCOMPARE(f.defaults.stringValue(DefaultsKey::microphoneUID), QStringLiteral("webcam"));
        list.selectSystemDefault();
        QVERIFY(!f.defaults.contains(DefaultsKey::microphoneUID));
    }
};

QTEST_GUILESS_MAIN(TestMicrophones)
#include "tst_microphones.moc"
