/*
 * Feeds hand-made raw key events to an X11KeyTranslator and compares what comes back: a modifier
 * change, a key press, or nullopt for an event that is not reported. The translator carries state
 * from call to call, namely the keys that are down and the synthetic keys whose echo it still
 * awaits, so the order of calls within a test matters. Each test builds its own translator, mostly
 * from the evdev name table, and shares nothing with the others. Time and device are plain numbers
 * in the events, so no X server or real clock is involved.
 */
#include <QtTest>

#include "platform/linux/X11KeyTranslator.h"

namespace {

// The keycodes of the usual evdev keyboard description (what Xvfb and most desktops use).
const QHash<QByteArray, int> evdev = {
    { "RWIN", 134 },
    { "LWIN", 133 },
    { "LFSH", 50 },
    { "CAPS", 66 },
    { "LALT", 64 },
    { "LCTL", 37 },
    { "RTSH", 62 },
    { "RALT", 108 },
    { "RCTL", 105 },
    { "ESC", 9 },
    { "AB04", 55 },
    { "AC01", 38 },
};

// X keycodes, which must agree with the table above. They overlap with the app's own codes: X 55
// is V here, while app code 55 is the left super key.
constexpr int xLeftAlt = 64, xRightAlt = 108, xLeftCtrl = 37, xLeftSuper = 133, xV = 55, xEsc = 9, xA = 38;
constexpr int user = 11; // the physical keyboard's device
constexpr int xtest = 4; // the synthetic device

// The time is in milliseconds on the same scale as the last argument of expectEcho(). Tests
// without an echo can leave it at 0.
X11KeyTranslator::RawKey press(int x, qint64 at = 0, int device = user)
{
    return { x, true, device, at };
}

X11KeyTranslator::RawKey release(int x, qint64 at = 0, int device = user)
{
    return { x, false, device, at };
}

// The flags are those in force after the change, so the release of the last held modifier is
// expected with 0.
KeyEvent flags(int code, quint32 modifierFlags)
{
    return { KeyEvent::Type::FlagsChanged, code, modifierFlags, false };
}

KeyEvent down(int code, quint32 modifierFlags)
{
    return { KeyEvent::Type::KeyDown, code, modifierFlags, false };
}

} // namespace

class TestX11KeyTranslator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs an X keycode with the app's code for that key and the flag it sets while
    // down. The two numberings must not be mixed up: X 62 is right shift, but app code 62 is right
    // ctrl.
    void eachKey_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("code");
        QTest::addColumn<quint32>("flag");
        QTest::newRow("RWIN") << 134 << 54 << ModifierFlag::super;
        QTest::newRow("LWIN") << 133 << 55 << ModifierFlag::super;
        QTest::newRow("LFSH") << 50 << 56 << ModifierFlag::shift;
        // Caps Lock is reported as a modifier change but sets no flag, so its press and release
        // yield equal events, both with code 57 and flags 0.
        QTest::newRow("CAPS") << 66 << 57 << 0u;
        QTest::newRow("LALT") << 64 << 58 << ModifierFlag::alt;
        QTest::newRow("LCTL") << 37 << 59 << ModifierFlag::ctrl;
        QTest::newRow("RTSH (X keycode 62)") << 62 << 60 << ModifierFlag::shift;
        QTest::newRow("RALT") << 108 << 61 << ModifierFlag::alt;
        QTest::newRow("RCTL") << 105 << 62 << ModifierFlag::ctrl;
    }

    void eachKey()
    {
        QFETCH(int, x);
        QFETCH(int, code);
        QFETCH(quint32, flag);
        X11KeyTranslator t(evdev);
        QCOMPARE(t.translate(press(x)), std::optional(flags(code, flag)));
        QCOMPARE(t.modifierFlags(), flag);
        QCOMPARE(t.translate(release(x)), std::optional(flags(code, 0)));
        // The reverse lookup, from the app's code back to the X keycode.
        QCOMPARE(t.xKeycode(code), x);
    }

    void escapeAndVAreKeyDowns()
    {
        X11KeyTranslator t(evdev);
        QCOMPARE(t.translate(press(xEsc)), std::optional(down(AppKey::escape, 0)));
        QCOMPARE(t.translate(release(xEsc)), std::nullopt);
        QCOMPARE(t.translate(press(xV)), std::optional(down(AppKey::v, 0)));
        QCOMPARE(t.translate(release(xV)), std::nullopt);
        // Keys the app has no use for are not reported.
        QCOMPARE(t.translate(press(xA)), std::nullopt);
        QCOMPARE(t.translate(release(xA)), std::nullopt);
    }

    // Left and right keys are tracked separately, and their shared flag goes out with the last of
    // them. With both Alts down, releasing the right one still reports alt; releasing the left one
    // then reports 0.
    void bothKeysOfAKindShareTheFlag()
    {
        X11KeyTranslator t(evdev);
        t.translate(press(xLeftAlt));
        QCOMPARE(t.translate(press(xRightAlt)), std::optional(flags(61, ModifierFlag::alt)));
        QCOMPARE(t.translate(release(xRightAlt)), std::optional(flags(61, ModifierFlag::alt)));
        QCOMPARE(t.translate(release(xLeftAlt)), std::optional(flags(58, 0)));
        // Right Alt stays down from here on, so Left Alt's press and release both report alt and
        // ctrl.
        t.translate(press(xRightAlt));
        t.translate(press(xLeftCtrl));
        QCOMPARE(
            t.translate(press(xLeftAlt)), std::optional(flags(58, ModifierFlag::alt | ModifierFlag::ctrl)));
        QCOMPARE(
            t.translate(release(xLeftAlt)), std::optional(flags(58, ModifierFlag::alt | ModifierFlag::ctrl)));
    }

    void repeatedPressIsDropped()
    {
        X11KeyTranslator t(evdev);
        QVERIFY(t.translate(press(xRightAlt)));
        QCOMPARE(t.translate(press(xRightAlt)), std::nullopt);
        QVERIFY(t.translate(press(xEsc)));
        QCOMPARE(t.translate(press(xEsc)), std::nullopt);
        QCOMPARE(t.translate(press(xEsc)), std::nullopt);
        QCOMPARE(t.translate(release(xRightAlt)), std::optional(flags(61, 0)));
        // A release of a key never seen down (an echo gone astray) changes nothing.
        QCOMPARE(t.translate(release(xRightAlt)), std::nullopt);
        // Ends the hold, so the next press counts as a new one and not as a repeat.
        t.translate(release(xEsc));
        QVERIFY(t.translate(press(xEsc)));
    }

    void heldKeysSeedTheState()
    {
        X11KeyTranslator t(evdev);
        std::bitset<256> held;
        held.set(xLeftAlt);
        held.set(xLeftSuper);
        // Seeding takes X keycodes and stands in for presses that were never seen as events.
        t.setHeldKeys(held);
        QCOMPARE(t.modifierFlags(), ModifierFlag::alt | ModifierFlag::super);
        QCOMPARE(t.heldModifierKeycodes(), (QList<int> { xLeftAlt, xLeftSuper }));
        // Already down according to the seed, so this press counts as a repeat.
        QCOMPARE(t.translate(press(xLeftAlt)), std::nullopt);
        QCOMPARE(t.translate(release(xLeftAlt)), std::optional(flags(58, ModifierFlag::super)));
        QCOMPARE(t.heldModifierKeycodes(), (QList<int> { xLeftSuper }));
    }

    void ctrlSuperV()
    {
        X11KeyTranslator t(evdev);
        t.translate(press(xLeftCtrl));
        QCOMPARE(t.translate(press(xV)), std::optional(down(AppKey::v, ModifierFlag::ctrl)));
        // Without this release the second press of V would be dropped as a repeat.
        t.translate(release(xV));
        t.translate(press(xLeftSuper));
        QCOMPARE(
            t.translate(press(xV)), std::optional(down(AppKey::v, ModifierFlag::ctrl | ModifierFlag::super)));
    }

    void keysAreFoundByNameNotNumber()
    {
        // Another keyboard description: the same names at other numbers.
        const QHash<QByteArray, int> other = { { "RALT", 92 }, { "RCTL", 62 }, { "ESC", 8 } };
        X11KeyTranslator t(other);
        // X 62 would be right shift in the evdev table; here it carries the name RCTL.
        QCOMPARE(t.translate(press(62)), std::optional(flags(AppKey::rightCtrl, ModifierFlag::ctrl)));
        QCOMPARE(t.translate(press(92)),
            std::optional(flags(AppKey::rightAlt, ModifierFlag::alt | ModifierFlag::ctrl)));
        QCOMPARE(t.translate(press(8)),
            std::optional(down(AppKey::escape, ModifierFlag::alt | ModifierFlag::ctrl)));
        // 108 is right Alt under evdev, but no name in this table points to it.
        QCOMPARE(t.translate(press(108)), std::nullopt);
        // 0 means that the keyboard has no such key; X keycodes start at 8, so it cannot be
        // mistaken for one.
        QCOMPARE(t.xKeycode(AppKey::leftCtrl), 0);
        // Numbers outside the X range never index the state.
        QCOMPARE(t.translate(press(0)), std::nullopt);
        QCOMPARE(t.translate(press(256)), std::nullopt);
        QCOMPARE(t.translate(press(-3)), std::nullopt);
    }

    void ourEchoIsConsumed()
    {
        X11KeyTranslator t(evdev);
        // The user holds Left Alt; the paste lets it go, types Ctrl+V and presses it again.
        t.translate(press(xLeftAlt, 0));
        const QList<X11KeyTranslator::SynthKey> paste = { { xLeftAlt, false }, { xLeftCtrl, true },
            { xV, true }, { xV, false }, { xLeftCtrl, false }, { xLeftAlt, true } };
        t.expectEcho(paste, xtest, 100);
        QVERIFY(t.awaitingEcho(100));
        for (const auto &key : paste)
            QCOMPARE(t.translate({ key.xKeycode, key.press, xtest, 120 }), std::nullopt);
        QVERIFY(!t.awaitingEcho(120));
        // The pasted sequence ends by pressing Left Alt again, so the state must match the key the
        // user is still holding.
        QCOMPARE(t.modifierFlags(), ModifierFlag::alt);
        QCOMPARE(t.heldModifierKeycodes(), QList<int> { xLeftAlt });
    }

    void identicalKeyFromElsewhereIsNotConsumed()
    {
        X11KeyTranslator t(evdev);
        t.translate(press(xLeftCtrl, 0, user));
        t.expectEcho({ { xV, true }, { xV, false } }, xtest, 100);
        // The user's own V on the physical keyboard while the echo is awaited.
        QCOMPARE(t.translate(press(xV, 101, user)), std::optional(down(AppKey::v, ModifierFlag::ctrl)));
        QCOMPARE(t.translate(release(xV, 102, user)), std::nullopt);
        // Then the echo itself.
        QCOMPARE(t.translate(press(xV, 103, xtest)), std::nullopt);
        // This release completes the expected pair, which ends the wait before the press at 105.
        QCOMPARE(t.translate(release(xV, 104, xtest)), std::nullopt);
        // Once the echo has come, the same key from the synthetic device is somebody else's.
        QCOMPARE(t.translate(press(xV, 105, xtest)), std::optional(down(AppKey::v, ModifierFlag::ctrl)));
    }

    void echoIsAwaitedOnlyForAShortTime()
    {
        X11KeyTranslator t(evdev);
        t.expectEcho({ { xEsc, true } }, xtest, 100);
        // The window counts from the time given to expectEcho(), here 100; this is one millisecond
        // past it.
        const qint64 late = 100 + X11KeyTranslator::echoWindowMs + 1;
        QVERIFY(!t.awaitingEcho(late));
        QCOMPARE(t.translate(press(xEsc, late, xtest)), std::optional(down(AppKey::escape, 0)));
    }

    void echoesComeInOrder()
    {
        X11KeyTranslator t(evdev);
        t.expectEcho({ { xLeftCtrl, true }, { xV, true } }, xtest, 0);
        // A V before the Ctrl of our own sequence is someone else's... unless the Ctrl never
        // comes (the server drops a modifier pressed twice on its device): then it is ours.
        QCOMPARE(t.translate(press(xV, 1, xtest)), std::nullopt);
        // Matching V passed over the Ctrl before it, so nothing is left to wait for and the late
        // Ctrl below is reported as an ordinary key.
        QVERIFY(!t.awaitingEcho(1));
        QCOMPARE(t.translate(press(xLeftCtrl, 2, xtest)), std::optional(flags(59, ModifierFlag::ctrl)));
        // A press and a release are different keys to match.
        t.expectEcho({ { xEsc, false } }, xtest, 3);
        // The awaited release does not swallow this press, and the Ctrl reported above is still
        // down, hence its flag.
        QCOMPARE(t.translate(press(xEsc, 4, xtest)), std::optional(down(AppKey::escape, ModifierFlag::ctrl)));
    }

    void unknownDeviceMatchesAny()
    {
        X11KeyTranslator t(evdev);
        // Device 0 stands for an unknown source, so the echo is accepted from device 42 too.
        t.expectEcho({ { xEsc, true } }, 0, 0);
        QCOMPARE(t.translate(press(xEsc, 1, 42)), std::nullopt);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestX11KeyTranslator)
#include "tst_x11keytranslator.moc"
