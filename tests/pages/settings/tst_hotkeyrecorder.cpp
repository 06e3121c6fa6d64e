/*
 * Drives the push-to-talk key recorder with made-up key events and checks, side by side, what it
 * reports, what lands in the settings and what the key routing passed on to the dictation. A Rig
 * gives the recorder and the router the same fake monitor and the same HotkeyCapture, whose active
 * flag mutes the routing while a key is being chosen. The tests start a capture, send presses and
 * releases through the monitor, then compare the stored code with the calls the target collected.
 * With nothing stored the key is 61, which many checks rely on.
 */
#include <QtTest>

#include "base/Defaults.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyRouter.h"
#include "pages/settings/HotkeyRecorder.h"
#include "support/FakeKeyMonitor.h"

#include <QTemporaryDir>

namespace {

// What the key routing asked of the dictation.
class RecordingTarget final : public DictationKeyTarget
{
public:
    QStringList calls;
    void pushToTalkDown() override { calls << QStringLiteral("down"); }
    void pushToTalkUp() override { calls << QStringLiteral("up"); }
    bool hasLiveDictation() const override { return false; }
    void cancelListening() override { calls << QStringLiteral("cancel"); }
    bool hasFinishingDictation() const override { return false; }
    void cancelTranscription() override { }
    bool hasLastTranscription() const override { return false; }
    void pasteLastTranscription() override { }
};

const QString keyKey = QString::fromLatin1(DefaultsKey::pushToTalkKeyCode);

} // namespace

// The push-to-talk key capture over the key monitor, with the dictation's key routing beside it.
class TestHotkeyRecorder : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The order of these members matters: defaults takes its path from dir, and the router and
        // recorder come last because they are built from the members above them.
        QTemporaryDir dir;
        Defaults defaults { dir.filePath(QStringLiteral("sayvo.conf")) };
        HotkeyCapture capture;
        FakeKeyMonitor keys;
        RecordingTarget target;
        std::unique_ptr<KeyRouter> router;
        std::unique_ptr<HotkeyRecorder> recorder;

        // routerFirst: the key routing was listening before the page was made (the usual order).
        explicit Rig(bool routerFirst = true)
        {
            // Both orders are built because the router and the recorder hear the same events, and
            // the result must not depend on which of them hears a press first.
            if (routerFirst)
                router = std::make_unique<KeyRouter>(keys, defaults, capture, target);
            recorder = std::make_unique<HotkeyRecorder>(&keys, capture, defaults);
            if (!routerFirst)
                router = std::make_unique<KeyRouter>(keys, defaults, capture, target);
        }
        // The recorder goes before the router, while the monitor and the capture it was given
        // still exist. A test may have reset it already; a second reset does nothing.
        ~Rig()
        {
            recorder.reset();
            router.reset();
        }
        // The flag is derived from the code, so the event reads as this modifier going down. The
        // last argument marks it as local, meant for our own window.
        void press(int code) { keys.flagsChanged(code, modifierFlagForKeyCode(code), true); }
        // A release is the same event with the modifier's flag gone, hence the zero.
        void release(int code) { keys.flagsChanged(code, 0, true); }
    };

private Q_SLOTS:
    // Values that cannot be a key code fall back to 61: none, 0, -5, and 70000, which is above
    // 65535. 57 is a usable number, so it is kept and shown as "Key 57", although a capture would
    // not accept it.
    void storedKeyIsShown_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QVariant() << 61 << "Right Alt";
        QTest::newRow("zero") << QVariant(0) << 61 << "Right Alt";
        QTest::newRow("negative") << QVariant(-5) << 61 << "Right Alt";
        QTest::newRow("above 16 bits") << QVariant(70000) << 61 << "Right Alt";
        QTest::newRow("left ctrl") << QVariant(59) << 59 << "Left Ctrl";
        QTest::newRow("caps lock stored elsewhere") << QVariant(57) << 57 << "Key 57";
    }

    void storedKeyIsShown()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, code);
        QFETCH(QString, name);
        Rig rig;
        // An invalid variant stands for no entry at all, which is a different case from a stored
        // 0.
        if (stored.isValid())
            rig.defaults.setValue(keyKey, stored);
        // Without a monitor the recorder must still show the stored key.
        HotkeyRecorder recorder(nullptr, rig.capture, rig.defaults);
        QCOMPARE(recorder.keyCode(), code);
        QCOMPARE(recorder.keyName(), name);
        QCOMPARE(recorder.detail(), QString::fromLatin1(HotkeyRecorder::idleDetail));
        QCOMPARE(recorder.accessibleName(), QStringLiteral("Push-to-talk key: ") + name);
    }

    void eachAcceptedKey_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("right super") << 54 << "Right Super";
        QTest::newRow("left super") << 55 << "Left Super";
        QTest::newRow("left shift") << 56 << "Left Shift";
        QTest::newRow("left alt") << 58 << "Left Alt";
        QTest::newRow("left ctrl") << 59 << "Left Ctrl";
        QTest::newRow("right shift") << 60 << "Right Shift";
        QTest::newRow("right alt, the key already chosen") << 61 << "Right Alt";
        QTest::newRow("right ctrl") << 62 << "Right Ctrl";
    }

    void eachAcceptedKey()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        // A fresh rig for each order, so the second round starts with nothing stored again.
        for (bool routerFirst : { true, false }) {
            Rig rig(routerFirst);
            HotkeyRecorder &r = *rig.recorder;
            QSignalSpy recording(&r, &HotkeyRecorder::isRecordingChanged);
            QSignalSpy keyChanged(&r, &HotkeyRecorder::keyCodeChanged);
            QSignalSpy nameChanged(&r, &HotkeyRecorder::accessibleNameChanged);
            r.toggle();
            QVERIFY(r.isRecording());
            QCOMPARE(r.accessibleName(), QStringLiteral("Push-to-talk key: Press a key…"));
            QCOMPARE(nameChanged.count(), 1);
            QVERIFY(rig.capture.isActive());
            QCOMPARE(
                r.detail(), QStringLiteral("Press Alt, Ctrl, Super or Shift, left or right. Esc cancels."));

            rig.press(code);
            QVERIFY(!r.isRecording());
            // One change when the capture started and one when the press ended it.
            QCOMPARE(recording.count(), 2);
            QCOMPARE(r.keyCode(), code);
            QCOMPARE(r.keyName(), name);
            // Choosing 61 leaves the code as it was, so no signal is due; 56, for example, changes
            // it from 61 and gives one.
            QCOMPARE(keyChanged.count(), code == 61 ? 0 : 1);
            QCOMPARE(r.accessibleName(), QStringLiteral("Push-to-talk key: ") + name);
            QVERIFY(nameChanged.count() >= 2);
            // Written even when it is the key already chosen.
            QCOMPARE(rig.defaults.value(keyKey).toInt(), code);
            QCOMPARE(r.detail(), QString::fromLatin1(HotkeyRecorder::idleDetail));

            // Neither the press nor the release of the chosen key reaches the dictation.
            rig.release(code);
            // Lets anything the release has posted to the event loop run before the flag is read.
            QCoreApplication::processEvents();
            QVERIFY(!rig.capture.isActive());
            QCOMPARE(rig.target.calls, QStringList());
            // Afterwards the new key works at once.
            rig.press(code);
            rig.release(code);
            QCOMPARE(rig.target.calls, (QStringList { "down", "up" }));
        }
    }

    void keysThatDoNotEndTheCapture_data()
    {
        QTest::addColumn<int>("type"); // 0 flags, 1 key-down
        QTest::addColumn<int>("code");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("kept"); // kept from the window
        QTest::newRow("caps lock") << 0 << 57 << quint32(0x10000) << true << false;
        QTest::newRow("a release") << 0 << 56 << quint32(0) << true << false;
        QTest::newRow("a letter passes") << 1 << 9 << quint32(0) << true << false;
        QTest::newRow("a press in another application") << 0 << 56 << ModifierFlag::shift << false << false;
        QTest::newRow("esc in another application") << 1 << 53 << quint32(0) << false << false;
    }

    // Nothing is stored in a fresh rig, so a missing entry at the end proves that the event wrote
    // nothing, while the code still reads as 61.
    void keysThatDoNotEndTheCapture()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(quint32, flags);
        QFETCH(bool, local);
        QFETCH(bool, kept);
        Rig rig;
        rig.recorder->start();
        // Only a key-down reports whether it was kept from the window, so the kept column counts
        // for type 1 alone.
        if (type == 0)
            rig.keys.flagsChanged(code, flags, local);
        else
            QCOMPARE(rig.keys.keyDown(code, flags, local), kept);
        QVERIFY(rig.recorder->isRecording());
        QVERIFY(rig.capture.isActive());
        QCOMPARE(rig.recorder->keyCode(), 61);
        QVERIFY(!rig.defaults.contains(keyKey));
        QCOMPARE(rig.target.calls, QStringList());
    }

    void escEndsTheCaptureAndIsSwallowed()
    {
        Rig rig;
        rig.recorder->start();
        QVERIFY(rig.keys.keyDown(AppKey::escape, 0, true));
        QVERIFY(!rig.recorder->isRecording());
        QVERIFY(!rig.capture.isActive());
        QVERIFY(!rig.defaults.contains(keyKey));
        // Outside a capture Esc is nobody's business here.
        QVERIFY(!rig.keys.keyDown(AppKey::escape, 0, true));
    }

    // Cancelled by the button, no key is being held, so the mute ends at once and the next press
    // of 61 reaches the dictation.
    void theButtonEndsTheCapture()
    {
        Rig rig;
        rig.recorder->toggle();
        QVERIFY(rig.capture.isActive());
        rig.recorder->toggle();
        QVERIFY(!rig.recorder->isRecording());
        QVERIFY(!rig.capture.isActive());
        QVERIFY(!rig.defaults.contains(keyKey));
        rig.press(61);
        QCOMPARE(rig.target.calls, QStringList { "down" });
    }

    // 61 is the push-to-talk key here, so its events would concern the dictation if no capture
    // were running.
    void theCaptureMutesPushToTalk()
    {
        Rig rig;
        rig.recorder->start();
        rig.keys.flagsChanged(61, 0x10000, true); // caps lock with it: not a press of 61's flag
        rig.keys.flagsChanged(61, 0, false);
        QCOMPARE(rig.target.calls, QStringList());
    }

    // The capture flag is shared with the router. If the recorder left it set on its way out,
    // push-to-talk would stay mute with nobody left to clear it.
    void goingAwayEndsARunningCapture()
    {
        Rig rig;
        rig.recorder->start();
        rig.recorder.reset();
        QVERIFY(!rig.capture.isActive());
        rig.press(61);
        QCOMPARE(rig.target.calls, QStringList { "down" });
    }

    // The press has stored 56 but the flag stays up until the release. With the recorder gone
    // nobody would wait for that release, so its destructor must clear the flag and leave the
    // stored key alone.
    void goingAwayWhileTheChosenKeyIsHeld()
    {
        Rig rig;
        rig.recorder->start();
        rig.press(56);
        QVERIFY(rig.capture.isActive());
        rig.recorder.reset();
        QVERIFY(!rig.capture.isActive());
        QCOMPARE(rig.defaults.value(keyKey).toInt(), 56);
    }
};

QTEST_MAIN(TestHotkeyRecorder)
#include "tst_hotkeyrecorder.moc"
