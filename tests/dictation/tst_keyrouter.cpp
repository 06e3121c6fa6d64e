/*
 * Drives the router with scripted key events and compares the operations it calls, in order, with
 * an expected log. An event enters through the fake monitor; the router weighs it against the
 * stored key, the capture state and the target's state, then calls the target or does nothing. The
 * result of keyDown tells whether the event was kept from the window, which is a separate question
 * from whether it was acted on. The tests build their objects afresh, so no setting or logged call
 * carries over.
 */
#include <QtTest>

#include "base/Defaults.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyRouter.h"
#include "support/FakeKeyMonitor.h"

namespace {

// The controller's side: the state the routing reads and a log of the operations it calls.
class FakeTarget final : public DictationKeyTarget
{
public:
    // Tests set these three directly; the router reads them through the const methods below, so a
    // change takes effect with the next event.
    bool live = false;
    bool finishing = false;
    bool last = false;
    QStringList calls;

    bool hasLiveDictation() const override { return live; }
    bool hasFinishingDictation() const override { return finishing; }
    bool hasLastTranscription() const override { return last; }
    void pushToTalkDown() override { calls.append(QStringLiteral("down")); }
    void pushToTalkUp() override { calls.append(QStringLiteral("up")); }
    void cancelListening() override { calls.append(QStringLiteral("cancelListening")); }
    void cancelTranscription() override { calls.append(QStringLiteral("cancelTranscription")); }
    void pasteLastTranscription() override { calls.append(QStringLiteral("pasteLast")); }
};

constexpr quint32 alt = ModifierFlag::alt;
constexpr quint32 ctrl = ModifierFlag::ctrl;
constexpr quint32 super = ModifierFlag::super;
constexpr quint32 shift = ModifierFlag::shift;

} // namespace

class TestKeyRouter : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The order of these members matters. They are built from top to bottom, so dir exists
        // before defaults takes its path from it, and the four objects handed to router exist
        // before router does. Destruction runs in reverse, so router leaves the monitor while the
        // monitor is still alive.
        QTemporaryDir dir;
        Defaults defaults { dir.filePath(QStringLiteral("d.conf")) };
        HotkeyCapture capture;
        FakeKeyMonitor monitor;
        FakeTarget target;
        KeyRouter router { monitor, defaults, capture, target };
    };

private Q_SLOTS:
    void pushToTalkKeySetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("works");
        // A missing value, 0, -5 and 70000 are not usable as key codes, so all four fall back to
        // 61.
        QTest::newRow("missing: right alt") << QVariant() << 61 << true;
        QTest::newRow("0: right alt") << QVariant(0) << 61 << true;
        QTest::newRow("-5: right alt") << QVariant(-5) << 61 << true;
        QTest::newRow("70000: right alt") << QVariant(70000) << 61 << true;
        QTest::newRow("left ctrl") << QVariant(59) << 59 << true;
        QTest::newRow("right ctrl") << QVariant(62) << 62 << true;
        QTest::newRow("right super") << QVariant(54) << 54 << true;
        // 57 and 100 are kept as stored instead of falling back to 61. They have no modifier flag,
        // so their events start nothing, and 61 stays quiet as well.
        QTest::newRow("caps lock: nothing") << QVariant(57) << 57 << false;
        QTest::newRow("100: nothing") << QVariant(100) << 100 << false;
    }

    // Each press of a push-to-talk modifier is masked before the dictation starts, so no
    // application sees the modifier tapped alone; its release, other keys, a key that is no
    // modifier and keys pressed while a new key is chosen are not.
    void pushToTalkPressIsMasked()
    {
        Rig rig;
        // The mask goes into the same log as the target's calls, so one comparison proves that it
        // comes before "down".
        rig.monitor.onMask = [&] { rig.target.calls.append(QStringLiteral("mask")); };
        rig.monitor.flagsChanged(AppKey::rightAlt, alt);
        rig.monitor.flagsChanged(AppKey::rightAlt, 0);
        QCOMPARE(rig.target.calls, QStringList({ "mask", "down", "up" }));
        // Left Alt sets the same flag as the chosen Right Alt, so the key code has to decide, not
        // the flag alone.
        rig.monitor.flagsChanged(AppKey::leftAlt, alt);
        rig.monitor.flagsChanged(AppKey::leftAlt, 0);
        rig.monitor.keyDown(AppKey::escape, 0);
        rig.capture.setActive(true);
        rig.monitor.flagsChanged(AppKey::rightAlt, alt);
        rig.monitor.flagsChanged(AppKey::rightAlt, 0);
        rig.capture.setActive(false);
        // Caps Lock has no flag of its own, so even an event that carries the alt flag is no press
        // and must not be masked.
        rig.defaults.setValue(DefaultsKey::pushToTalkKeyCode, AppKey::capsLock);
        rig.monitor.flagsChanged(AppKey::capsLock, alt);
        // The count covers the whole test: the first press made the one mask and none of the later
        // events added to it.
        QCOMPARE(rig.monitor.masks, 1);
    }

    void pushToTalkKeySetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, key);
        QFETCH(bool, works);
        Rig rig;
        // An invalid QVariant stands for a setting that was never written, so the key is left out
        // of the store altogether.
        if (stored.isValid())
            rig.defaults.setValue(DefaultsKey::pushToTalkKeyCode, stored);
        const quint32 flag = modifierFlagForKeyCode(key);
        // Any flag: a key without one has none of its own to set.
        rig.monitor.flagsChanged(key, flag ? flag : alt);
        rig.monitor.flagsChanged(key, 0);
        QCOMPARE(rig.target.calls, works ? QStringList({ "down", "up" }) : QStringList());

        // Other modifier keys never count.
        rig.target.calls.clear();
        // The range takes in 57, whose flag is 0, so both of its events carry no flags. The chosen
        // key is skipped because it would rightly be logged.
        for (int other = 54; other <= 62; ++other) {
            if (other == key)
                continue;
            rig.monitor.flagsChanged(other, modifierFlagForKeyCode(other));
            rig.monitor.flagsChanged(other, 0);
        }
        QCOMPARE(rig.target.calls, QStringList());
        // Keys still work when pressed in our own windows.
        if (works) {
            // A working key has a flag, so no substitute is needed here. The last argument marks
            // the event as coming from our own window.
            rig.monitor.flagsChanged(key, flag, true);
            QCOMPARE(rig.target.calls, QStringList({ "down" }));
        }
    }

    void newKeyWorksAtTheNextEvent()
    {
        Rig rig;
        rig.monitor.flagsChanged(61, alt);
        rig.defaults.setValue(DefaultsKey::pushToTalkKeyCode, 59);
        // The stored key is 59 by now, so this release of 61 no longer matches and logs no "up";
        // the press of 59 then logs the second "down".
        rig.monitor.flagsChanged(61, 0);
        rig.monitor.flagsChanged(59, ctrl);
        QCOMPARE(rig.target.calls, QStringList({ "down", "down" }));
    }

    void twinKeyHeldKeepsTheFlag()
    {
        Rig rig;
        // Right Alt chosen, Left Alt held: releasing Right Alt still reads as a press.
        rig.monitor.flagsChanged(58, alt);
        rig.monitor.flagsChanged(61, alt);
        rig.monitor.flagsChanged(61, alt);
        QCOMPARE(rig.target.calls, QStringList({ "down", "down" }));
        // With Left Alt released, the flag follows Right Alt alone again: the press of 61 logs a
        // third "down" and its release, now with flags 0, logs "up".
        rig.monitor.flagsChanged(58, 0);
        rig.monitor.flagsChanged(61, alt);
        rig.monitor.flagsChanged(61, 0);
        QCOMPARE(rig.target.calls, QStringList({ "down", "down", "down", "up" }));
    }

    void captureMutesFlagChangesOnly()
    {
        Rig rig;
        rig.target.live = true;
        rig.target.last = true;
        rig.capture.setActive(true);
        rig.monitor.flagsChanged(61, alt, true);
        rig.monitor.flagsChanged(61, 0, true);
        rig.monitor.flagsChanged(61, alt);
        QCOMPARE(rig.target.calls, QStringList());
        // Capture does not mute key-downs: Escape and the paste shortcut are still acted on and,
        // in our own window, still taken.
        QVERIFY(rig.monitor.keyDown(AppKey::escape, 0, true));
        QVERIFY(rig.monitor.keyDown(AppKey::v, ctrl | super, true));
        QCOMPARE(rig.target.calls, QStringList({ "cancelListening", "pasteLast" }));
        rig.capture.setActive(false);
        // The press before this was muted, yet the release logs "up": the router goes by the
        // event's flags and does not require an earlier "down".
        rig.monitor.flagsChanged(61, 0);
        QCOMPARE(rig.target.calls.last(), QStringLiteral("up"));
    }

    void keyDown_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("finishing");
        QTest::addColumn<bool>("last");
        QTest::addColumn<QString>("call");

        const int esc = AppKey::escape;
        const int v = AppKey::v;
        QTest::newRow("esc, nothing running") << esc << 0u << false << false << true << "";
        QTest::newRow("esc, live") << esc << 0u << true << false << false << "cancelListening";
        QTest::newRow("esc, finishing") << esc << 0u << false << true << false << "cancelTranscription";
        // A live dictation comes before a finishing one, so a single Escape cancels the listening
        // and leaves the transcription alone.
        QTest::newRow("esc, live and finishing") << esc << 0u << true << true << false << "cancelListening";
        QTest::newRow("esc with modifiers, live")
            << esc << (ctrl | shift) << true << false << false << "cancelListening";
        QTest::newRow("ctrl+super+v, last") << v << (ctrl | super) << false << false << true << "pasteLast";
        // Ctrl and Super must both be set, but Shift may be added. The rows below with one of the
        // two missing paste nothing.
        QTest::newRow("ctrl+shift+super+v, last")
            << v << (ctrl | shift | super) << false << false << true << "pasteLast";
        QTest::newRow("ctrl+super+v while live, last")
            << v << (ctrl | super) << true << true << true << "pasteLast";
        // Without a last transcription the shortcut does nothing, even while a dictation is live
        // and another is finishing.
        QTest::newRow("ctrl+super+v, none yet") << v << (ctrl | super) << true << true << false << "";
        QTest::newRow("ctrl+v, last") << v << ctrl << false << false << true << "";
        QTest::newRow("super+v, last") << v << super << false << false << true << "";
        QTest::newRow("ctrl+alt+v, last") << v << (ctrl | alt) << false << false << true << "";
        QTest::newRow("v, last") << v << 0u << false << false << true << "";
        QTest::newRow("other key, everything") << 12 << (ctrl | super) << true << true << true << "";
    }

    void keyDown()
    {
        QFETCH(int, key);
        QFETCH(quint32, flags);
        QFETCH(bool, live);
        QFETCH(bool, finishing);
        QFETCH(bool, last);
        QFETCH(QString, call);
        // An empty name in the table means that no operation is expected, which must compare as an
        // empty list and not as a list holding an empty string.
        const QStringList expected = call.isEmpty() ? QStringList() : QStringList { call };

        // In another application's window: acted on, never kept from it.
        {
            Rig rig;
            rig.target.live = live;
            rig.target.finishing = finishing;
            rig.target.last = last;
            QVERIFY(!rig.monitor.keyDown(key, flags, false));
            QCOMPARE(rig.target.calls, expected);
        }
        // In our own window: kept from the window exactly when acted on.
        {
            Rig rig;
            rig.target.live = live;
            rig.target.finishing = finishing;
            rig.target.last = last;
            // Escape with a live dictation has one expected call, so keyDown must return true;
            // with nothing running the list is empty and it must return false.
            QCOMPARE(rig.monitor.keyDown(key, flags, true), !expected.isEmpty());
            QCOMPARE(rig.target.calls, expected);
        }
    }

    void keyTakenInOurWindowGoesToNoLaterSink()
    {
        Rig rig;
        RecordingSink later;
        // The router joined the monitor when the rig was built, so this sink comes after it and
        // sees just what the router lets through.
        rig.monitor.addSink(&later);
        rig.target.live = true;
        rig.monitor.keyDown(AppKey::escape, 0, true);
        QCOMPARE(later.seen.size(), 0);
        // The same Escape is acted on again, but it belongs to another application's window, so it
        // is passed on and the count becomes 1.
        rig.monitor.keyDown(AppKey::escape, 0, false);
        QCOMPARE(later.seen.size(), 1);
        rig.target.live = false;
        rig.monitor.keyDown(AppKey::escape, 0, true);
        // This starts push-to-talk, yet a flag change is passed on even from our own window. With
        // the unused Escape before it, the count goes from 1 to 3.
        rig.monitor.flagsChanged(61, alt, true);
        QCOMPARE(later.seen.size(), 3);
        rig.monitor.removeSink(&later);
        rig.monitor.keyDown(AppKey::escape, 0, true);
        QCOMPARE(later.seen.size(), 3);
    }

    void routerLeavesTheMonitorWhenDestroyed()
    {
        FakeKeyMonitor monitor;
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
        HotkeyCapture capture;
        FakeTarget target;
        target.live = true;
        {
            // The inner scope ends the router's life before the monitor's. The same Escape is then
            // no longer taken, and the log keeps its single entry although the target is still
            // live.
            KeyRouter router(monitor, defaults, capture, target);
            QVERIFY(monitor.keyDown(AppKey::escape, 0, true));
        }
        QVERIFY(!monitor.keyDown(AppKey::escape, 0, true));
        QCOMPARE(target.calls, QStringList({ "cancelListening" }));
    }
};

QTEST_GUILESS_MAIN(TestKeyRouter)
#include "tst_keyrouter.moc"
