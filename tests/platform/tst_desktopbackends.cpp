/*
 * Checks how the Linux code decides which paths to use for hearing keys and for pasting, and how
 * it moves between them at run time. Environment variables give the session kind, the session and
 * the available offers give ordered lists of paths, and a chain then serves from the first backend
 * in its list that is ready. The chain tests use scripted backends whose state is changed by hand,
 * so each switch happens at a known moment and the events around it can be compared exactly. The
 * last table checks the sentences shown to the user when a path is missing.
 */
#include "base/Defaults.h"
#include "platform/linux/BackendChains.h"
#include "platform/linux/DesktopBackends.h"
#include "platform/linux/DesktopInput.h"
#include "support/FakeKeyMonitor.h"
#include "support/FakeTime.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(SessionKind)
Q_DECLARE_METATYPE(DesktopOffers)
Q_DECLARE_METATYPE(QList<KeyPath>)
Q_DECLARE_METATYPE(QList<PastePath>)
Q_DECLARE_METATYPE(BackendChoice)

namespace {
// A key path the test starts, fails and types on.
class ScriptedKeys final : public KeyBackend
{
public:
    // The state is set before a chain owns the backend, so a chain has to read the state it finds
    // and cannot rely on a change signal alone.
    explicit ScriptedKeys(const QString &name, State state)
    {
        setObjectName(name);
        setState(state);
    }
    // A failure carries a problem text; every other state clears it.
    void become(State state) { setState(state, state == State::Failed ? QStringLiteral("gone") : QString()); }
    // The flags are the whole set of modifiers held after the change, not just the one that
    // changed.
    void flags(int keyCode, quint32 modifierFlags)
    {
        deliver({ KeyEvent::Type::FlagsChanged, keyCode, modifierFlags, false });
    }
    // Returns what deliver() returns, which tells the caller whether a sink acted on the key.
    bool down(int keyCode) { return deliver({ KeyEvent::Type::KeyDown, keyCode, 0, true }); }
};

// Counts the calls and reports success whatever the chord, so a test can tell which backend a
// chain picked.
class ScriptedPaste final : public PasteBackend
{
public:
    explicit ScriptedPaste(State state) { setState(state); }
    void become(State state) { setState(state); }
    bool paste(PasteChord) override
    {
        ++pastes;
        return true;
    }
    int pastes = 0;
};

// Records what it gets and claims every key press, which stops a press from reaching the sinks
// added after it.
class TakingSink final : public KeySink
{
public:
    QList<KeyEvent> seen;
    void flagsChanged(const KeyEvent &event) override { seen.append(event); }
    bool keyDown(const KeyEvent &event) override
    {
        seen.append(event);
        return true;
    }
};

// The values fill the struct by position and are all bools, so two swapped arguments would still
// compile. The order here must match the order of the fields.
DesktopOffers offers(bool x11, bool shortcuts, bool remote, bool keyboards, bool uinput)
{
    return { x11, shortcuts, remote, keyboards, uinput };
}
} // namespace

class TestDesktopBackends : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionKind_data();
    void sessionKind();
    void choice_data();
    void choice();
    void probeFindsDeviceFiles();
    void chainUsesBestReadyAndReleasesOnSwitch();
    void chainWithNothingReady();
    void pasteChainUsesBestReady();
    void statusSaysWhatIsMissing_data();
    void statusSaysWhatIsMissing();
};

// A session type of wayland or x11 decides first. Any other type, or none, falls through to the
// compositor socket, then to the X display, and with neither of them the kind is unknown.
void TestDesktopBackends::sessionKind_data()
{
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("display");
    QTest::addColumn<SessionKind>("expected");
    QTest::newRow("wayland says so") << "wayland"
                                     << "wayland-0"
                                     << ":0" << SessionKind::Wayland;
    // The session type is compared without regard to case, and it is enough without a compositor
    // socket.
    QTest::newRow("wayland, upper case") << "Wayland"
                                         << ""
                                         << ":0" << SessionKind::Wayland;
    QTest::newRow("x11 says so, a compositor socket anyway") << "x11"
                                                             << "wayland-1"
                                                             << ":0" << SessionKind::X11;
    // "tty" names neither kind, so the sockets decide, and the compositor's wins over the X
    // display that is also set.
    QTest::newRow("tty session type, compositor socket") << "tty"
                                                         << "wayland-0"
                                                         << ":1" << SessionKind::Wayland;
    QTest::newRow("no type, compositor socket") << ""
                                                << "wayland-0"
                                                << "" << SessionKind::Wayland;
    QTest::newRow("no type, X display only") << ""
                                             << ""
                                             << ":0" << SessionKind::X11;
    QTest::newRow("nothing") << ""
                             << ""
                             << "" << SessionKind::Unknown;
}

void TestDesktopBackends::sessionKind()
{
    QFETCH(QString, sessionType);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, display);
    QFETCH(SessionKind, expected);
    // A default-constructed environment is empty, so the variables of the machine running the test
    // play no part. Empty columns leave their variable unset.
    QProcessEnvironment environment;
    if (!sessionType.isEmpty())
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
    if (!waylandDisplay.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QCOMPARE(DesktopBackends::sessionKind(environment), expected);
}

void TestDesktopBackends::choice_data()
{
    // Both lists are in order of preference, best first. The order matters as much as the
    // contents, because a chain serves from the first ready entry.
    QTest::addColumn<SessionKind>("session");
    QTest::addColumn<DesktopOffers>("offers");
    QTest::addColumn<QList<KeyPath>>("keys");
    QTest::addColumn<QList<PastePath>>("paste");

    using K = KeyPath;
    using P = PastePath;
    // offers(x11 display, shortcuts portal, remote desktop portal, readable keyboards, writable uinput)
    QTest::newRow("x11 session ignores everything else")
        << SessionKind::X11 << offers(true, true, true, true, true) << QList<K> { K::X11 }
        << QList<P> { P::X11 };
    // An X11 session gets the X11 paths from its kind alone; the missing display offer does not
    // change the result.
    QTest::newRow("x11 session without a display still x11")
        << SessionKind::X11 << offers(false, false, false, false, false) << QList<K> { K::X11 }
        << QList<P> { P::X11 };
    // With an unknown session the display tips the choice to X11, and the readable keyboards and
    // writable uinput are then left out.
    QTest::newRow("unknown session with a display")
        << SessionKind::Unknown << offers(true, false, false, true, true) << QList<K> { K::X11 }
        << QList<P> { P::X11 };
    // With everything on offer the portals come first, then the device files, and last what works
    // only in part: keys from X11 windows, and copying without pasting.
    QTest::newRow("wayland, everything") << SessionKind::Wayland << offers(true, true, true, true, true)
                                         << QList<K> { K::ShortcutsPortal, K::Evdev, K::XWaylandOnly }
                                         << QList<P> { P::RemoteDesktopPortal, P::Uinput, P::CopyOnly };
    QTest::newRow("wayland, portals only, no xwayland")
        << SessionKind::Wayland << offers(false, true, true, false, false) << QList<K> { K::ShortcutsPortal }
        << QList<P> { P::RemoteDesktopPortal, P::CopyOnly };
    QTest::newRow("wayland, input group and uinput rule (a portal-less desktop)")
        << SessionKind::Wayland << offers(true, false, false, true, true)
        << QList<K> { K::Evdev, K::XWaylandOnly } << QList<P> { P::Uinput, P::CopyOnly };
    QTest::newRow("wayland, shortcuts portal without remote desktop")
        << SessionKind::Wayland << offers(true, true, false, false, false)
        << QList<K> { K::ShortcutsPortal, K::XWaylandOnly } << QList<P> { P::CopyOnly };
    // Under Wayland an X display adds a key path but no paste path, so the paste list holds only
    // the copy fallback.
    QTest::newRow("wayland, nothing but xwayland: never xtest")
        << SessionKind::Wayland << offers(true, false, false, false, false) << QList<K> { K::XWaylandOnly }
        << QList<P> { P::CopyOnly };
    // The key list may be empty, but the paste list still ends in CopyOnly, which needs no offer.
    QTest::newRow("wayland, nothing at all")
        << SessionKind::Wayland << offers(false, false, false, false, false) << QList<K> {}
        << QList<P> { P::CopyOnly };
    QTest::newRow("unknown session without a display is taken as wayland")
        << SessionKind::Unknown << offers(false, false, false, true, false) << QList<K> { K::Evdev }
        << QList<P> { P::CopyOnly };
}

void TestDesktopBackends::choice()
{
    QFETCH(SessionKind, session);
    QFETCH(DesktopOffers, offers);
    QFETCH(QList<KeyPath>, keys);
    QFETCH(QList<PastePath>, paste);
    const BackendChoice choice = DesktopBackends::choose(session, offers);
    // The session is passed through unchanged: an unknown session stays unknown here even when it
    // was treated as X11 or Wayland.
    QCOMPARE(choice.session, session);
    QCOMPARE(choice.keys, keys);
    QCOMPARE(choice.paste, paste);
    // The description must open with the session's name, for every row of the table.
    QVERIFY(DesktopBackends::describe(choice).startsWith(DesktopBackends::name(session)));
}

void TestDesktopBackends::probeFindsDeviceFiles()
{
    // The device files are looked for where they are said to be; the test's own stand-ins.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("input"));
    QVERIFY(QDir().mkpath(input));
    const QString uinput = dir.filePath(QStringLiteral("uinput"));
    QProcessEnvironment environment;
    // The folder exists but is empty, the uinput file does not exist yet and no DISPLAY is set, so
    // nothing is offered.
    DesktopOffers found = DesktopBackends::probe(environment, input, uinput);
    QVERIFY(!found.readableKeyboards);
    QVERIFY(!found.writableUinput);
    QVERIFY(!found.x11Display);

    // A readable file is not enough: its name has to be that of an event device, and mouse0 is
    // not.
    QFile mouse(input + QStringLiteral("/mouse0"));
    QVERIFY(mouse.open(QIODevice::WriteOnly));
    mouse.close();
    QVERIFY(!DesktopBackends::probe(environment, input, uinput).readableKeyboards);

    // An empty ordinary file named event3 counts as a readable keyboard, so probing goes by name
    // and access and does not ask the device what it is.
    QFile event(input + QStringLiteral("/event3"));
    QVERIFY(event.open(QIODevice::WriteOnly));
    event.close();
    QFile device(uinput);
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    // Setting the variable is enough for the display offer; the test starts no X server at :5.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":5"));
    found = DesktopBackends::probe(environment, input, uinput);
    QVERIFY(found.readableKeyboards);
    QVERIFY(found.writableUinput);
    QVERIFY(found.x11Display);
}

void TestDesktopBackends::chainUsesBestReadyAndReleasesOnSwitch()
{
    auto portalOwned
        = std::make_unique<ScriptedKeys>(QStringLiteral("portal"), InputBackend::State::Starting);
    auto devicesOwned = std::make_unique<ScriptedKeys>(QStringLiteral("devices"), InputBackend::State::Ready);
    // The chain takes ownership below, so plain pointers are kept to drive the backends. They stay
    // valid as long as the chain lives.
    ScriptedKeys *portal = portalOwned.get();
    ScriptedKeys *devices = devicesOwned.get();
    std::vector<std::unique_ptr<KeyBackend>> backends;
    // The order of insertion is the order of preference: the portal outranks the devices whenever
    // both are ready.
    backends.push_back(std::move(portalOwned));
    backends.push_back(std::move(devicesOwned));
    KeyMonitorChain chain(std::move(backends));
    RecordingSink sink;
    chain.addSink(&sink);

    // While the better path waits for the user, the one that is ready serves.
    QVERIFY(chain.isAvailable());
    // The portal is only starting, so the second choice is active.
    QCOMPARE(chain.active(), devices);
    devices->flags(AppKey::rightAlt, ModifierFlag::alt);
    portal->flags(AppKey::leftCtrl, ModifierFlag::ctrl); // not the active path: unheard
    QCOMPARE(sink.seen.size(), 1);

    // The portal becomes ready mid-hold: the key held through the devices is let go first.
    QSignalSpy switched(&chain, &KeyMonitorChain::activeChanged);
    portal->become(InputBackend::State::Ready);
    // The change is signalled once and within become() itself, with no event loop run in between.
    QCOMPARE(switched.size(), 1);
    QCOMPARE(chain.active(), portal);
    QCOMPARE(sink.seen.size(), 2);
    // The chain makes up this release, with no modifiers left. The devices' own release will no
    // longer be heard, and without this one the sink would think Right Alt was still held.
    QCOMPARE(sink.seen.last(), (KeyEvent { KeyEvent::Type::FlagsChanged, AppKey::rightAlt, 0, false }));
    // The real release now comes from a path that is not active, so the sink does not see the same
    // key let go twice.
    devices->flags(AppKey::rightAlt, 0);
    QCOMPARE(sink.seen.size(), 2);

    // Two keys of one kind held when the portal vanishes: the flag stays until the last goes.
    portal->flags(AppKey::leftAlt, ModifierFlag::alt);
    portal->flags(AppKey::rightAlt, ModifierFlag::alt);
    portal->flags(AppKey::leftShift, ModifierFlag::alt | ModifierFlag::shift);
    // Drops the three presses, so that only the releases made up by the switch are compared below.
    sink.seen.clear();
    portal->become(InputBackend::State::Failed);
    QCOMPARE(chain.active(), devices);
    // Keys are let go newest first. Left Shift goes and leaves alt, Right Alt goes but Left Alt
    // still holds the flag, and only the last release brings the flags to 0.
    QCOMPARE(sink.seen,
        (QList<KeyEvent> { { KeyEvent::Type::FlagsChanged, AppKey::leftShift, ModifierFlag::alt, false },
            { KeyEvent::Type::FlagsChanged, AppKey::rightAlt, ModifierFlag::alt, false },
            { KeyEvent::Type::FlagsChanged, AppKey::leftAlt, 0, false } }));
}

void TestDesktopBackends::chainWithNothingReady()
{
    auto onlyOwned = std::make_unique<ScriptedKeys>(QStringLiteral("devices"), InputBackend::State::Ready);
    ScriptedKeys *only = onlyOwned.get();
    std::vector<std::unique_ptr<KeyBackend>> backends;
    backends.push_back(std::move(onlyOwned));
    KeyMonitorChain chain(std::move(backends));
    TakingSink first;
    RecordingSink second;
    chain.addSink(&first);
    chain.addSink(&second);

    // A local key a sink acts on goes no further, as with any monitor.
    QVERIFY(only->down(AppKey::escape));
    // Sinks are asked in the order they were added. The first one takes the press, so the second
    // never sees it.
    QCOMPARE(first.seen.size(), 1);
    QVERIFY(second.seen.isEmpty());

    only->flags(AppKey::rightCtrl, ModifierFlag::ctrl);
    // No other backend can take over, yet the held key is still released; the chain then has no
    // active path.
    only->become(InputBackend::State::Failed);
    QVERIFY(!chain.isAvailable());
    QCOMPARE(chain.active(), nullptr);
    QCOMPARE(first.seen.last(), (KeyEvent { KeyEvent::Type::FlagsChanged, AppKey::rightCtrl, 0, false }));

    // A chain may be built from no backends at all, and simply reports itself unavailable.
    KeyMonitorChain empty({});
    QVERIFY(!empty.isAvailable());
}

void TestDesktopBackends::pasteChainUsesBestReady()
{
    auto portalOwned = std::make_unique<ScriptedPaste>(InputBackend::State::Starting);
    auto uinputOwned = std::make_unique<ScriptedPaste>(InputBackend::State::Failed);
    // As with the key chain, ownership moves to the chain and these pointers serve only to change
    // states and read the counts.
    ScriptedPaste *portal = portalOwned.get();
    ScriptedPaste *uinput = uinputOwned.get();
    std::vector<std::unique_ptr<PasteBackend>> backends;
    backends.push_back(std::move(portalOwned));
    backends.push_back(std::move(uinputOwned));
    PasteChain chain(std::move(backends));

    // Nothing ready: the text is left to the user.
    QVERIFY(!chain.canPaste());
    QVERIFY(!chain.canSynthesize());
    // With nothing ready the call returns false and asks neither backend: the counts below start
    // from zero.
    QVERIFY(!chain.paste(PasteChord::CtrlV));

    QSignalSpy changed(&chain, &PasteChain::activeChanged);
    uinput->become(InputBackend::State::Ready);
    // One signal for going from no active backend to uinput.
    QCOMPARE(changed.size(), 1);
    QVERIFY(chain.canPaste());
    QVERIFY(chain.paste(PasteChord::CtrlV));
    QCOMPARE(uinput->pastes, 1);

    // The portal ranks higher and takes over from a backend that still works. The next paste goes
    // to it alone, so uinput's count stays at 1.
    portal->become(InputBackend::State::Ready);
    QVERIFY(chain.paste(PasteChord::CtrlV));
    QCOMPARE(portal->pastes, 1);
    QCOMPARE(uinput->pastes, 1);
    QCOMPARE(chain.active(), portal);
}

void TestDesktopBackends::statusSaysWhatIsMissing_data()
{
    // The sentences are compared whole, so any change to their wording must be made here as well.
    QTest::addColumn<BackendChoice>("choice");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("paste");
    QTest::newRow("wayland with nothing")
        << BackendChoice { SessionKind::Wayland, {}, { PastePath::CopyOnly } }
        << "Sayvo cannot hear your key in this Wayland session; start a dictation "
           "from the tray menu. To use it in every window, add your user to the "
           "input group (sudo usermod -aG input $USER) and log in again."
        << "Your words are copied, and you press Ctrl+V to paste them. To let Sayvo "
           "paste in this Wayland session, allow /dev/uinput with the udev rule in "
           "Sayvo's README, then start Sayvo again.";
    // Only the key sentence differs from the row above, since a key that works in X11 windows does
    // nothing for pasting.
    QTest::newRow("wayland, only xwayland's keys")
        << BackendChoice { SessionKind::Wayland, { KeyPath::XWaylandOnly }, { PastePath::CopyOnly } }
        << "Your key works only while an X11 app is in front. To use it in every window, add your user to "
           "the "
           "input group (sudo usermod -aG input $USER) and log in again."
        << "Your words are copied, and you press Ctrl+V to paste them. To let Sayvo paste in this Wayland "
           "session, "
           "allow /dev/uinput with the udev rule in Sayvo's README, then start Sayvo again.";
    // Empty texts mean that there is nothing to tell the user.
    QTest::newRow("x11 has nothing to say")
        << BackendChoice { SessionKind::X11, { KeyPath::X11 }, { PastePath::X11 } } << ""
        << "";
}

void TestDesktopBackends::statusSaysWhatIsMissing()
{
    // The choice is handed to DesktopInput directly, so the messages do not depend on what the
    // machine running the test offers.
    QFETCH(BackendChoice, choice);
    QFETCH(QString, key);
    QFETCH(QString, paste);
    // The XWayland key path needs a real X display, so this row is skipped when there is none.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && choice.keys.contains(KeyPath::XWaylandOnly))
        QSKIP("no X display: run inside scripts/with-test-env");
    QTemporaryDir dir;
    Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
    // The clock and timers are fakes declared before the input that is given them, so they also
    // outlive it.
    FakeClock clock;
    FakeTimers timers(clock);
    DesktopInput input(clock, timers, defaults, choice);
    QCOMPARE(input.keyStatus(), key);
    QCOMPARE(input.pasteStatus(), paste);
    // Never a paste claimed where none can reach a Wayland window.
    if (choice.session == SessionKind::Wayland)
        QVERIFY(!input.keySynth().canSynthesize());
}

QTEST_GUILESS_MAIN(TestDesktopBackends)
#include "tst_desktopbackends.moc"
