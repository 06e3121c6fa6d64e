/*
 * Runs the portal-based shortcut and keyboard backends against a FakePortal on the session bus. A
 * backend starts its conversation with the portal on construction and settles later as Ready or
 * Failed while the event loop runs, which is why the outcomes are awaited with QTRY macros. The
 * settings and the portal are created anew around each test, but the settings file and the fake
 * time last for the whole run. Timeouts are reached by advancing that time, not by waiting. Key
 * events are observed through a router and a recording sink, pastes through the keycodes the
 * portal received.
 */
#include "base/Defaults.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyRouter.h"
#include "platform/linux/BackendChains.h"
#include "platform/linux/PortalKeyboard.h"
#include "platform/linux/PortalShortcuts.h"
#include "support/FakeKeyMonitor.h"
#include "support/FakePortal.h"
#include "support/FakeTime.h"

#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>
#include <linux/input-event-codes.h>

namespace {
// Counts the push-to-talk edges that KeyRouter passes on. It reports no dictation in any stage, so
// the router has nothing to cancel or paste, and those calls do nothing here.
class Target final : public DictationKeyTarget
{
public:
    bool hasLiveDictation() const override { return false; }
    bool hasFinishingDictation() const override { return false; }
    bool hasLastTranscription() const override { return false; }
    void pushToTalkDown() override
    {
        ++downs;
        held = true;
    }
    void pushToTalkUp() override
    {
        ++ups;
        held = false;
    }
    void cancelListening() override { }
    void cancelTranscription() override { }
    void pasteLastTranscription() override { }
    int downs = 0;
    int ups = 0;
    bool held = false;
};

// Builds the event expected for a modifier key: a press carries the key's modifier bit, a release
// carries 0.
KeyEvent flags(int code, quint32 modifierFlags)
{
    return { KeyEvent::Type::FlagsChanged, code, modifierFlags, false };
}

using Keycodes = QList<QPair<int, uint>>;
// One Ctrl+V paste as the portal receives it, 1 being down and 0 up. Ctrl must go down before V
// and come up after it, or the V would arrive without its modifier.
const Keycodes ctrlV { { KEY_LEFTCTRL, 1 }, { KEY_V, 1 }, { KEY_V, 0 }, { KEY_LEFTCTRL, 0 } };
} // namespace

class TestPortals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row too, so every row starts with its own
    // portal.
    void initTestCase();
    void init();
    void cleanup();

    void preferredTrigger_data();
    void preferredTrigger();
    void pressReleaseAndDoublePress();
    void otherShortcutsAndSessionsIgnored();
    void refusedPermission();
    void keyTheDesktopCannotBind();
    void vanishesMidHold();
    void neverAnswers_data();
    void neverAnswers();
    void newKeyIsBoundAnew();

    void remoteKeyboardAsksOnlyTheFirstTime();
    void remoteKeyboardRefused_data();
    void remoteKeyboardRefused();
    void remoteKeyboardVanishes();
    void remoteSessionEndedByTheDesktop();
    void remoteKeyboardNeverStarts();

private:
    // Hands the backends m_timers, so their timeouts run on the time the tests advance.
    PortalBus bus() { return { QDBusConnection::sessionBus(), &m_timers }; }

    QTemporaryDir m_dir;
    FakeClock m_clock;
    // Takes m_clock, so it has to be declared after it.
    FakeTimers m_timers { m_clock };
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<FakePortal> m_portal;
};

void TestPortals::initTestCase()
{
    // Skipping here skips all the tests of the class, since none can run without a bus.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: run inside scripts/with-test-env");
}

void TestPortals::init()
{
    m_defaults = std::make_unique<Defaults>(m_dir.filePath(QStringLiteral("d.conf")));
    // m_dir outlives the single test, so d.conf still holds what the previous one stored. A
    // leftover token would make the first start in remoteKeyboardAsksOnlyTheFirstTime look like a
    // later one.
    m_defaults->setValue(PortalKeyboard::restoreTokenKey, QVariant());
    // Also undoes the change to right Ctrl made by newKeyIsBoundAnew.
    m_defaults->setValue(QLatin1String(DefaultsKey::pushToTalkKeyCode), AppKey::rightAlt);
    m_portal = std::make_unique<FakePortal>(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(m_portal->isServing());
}

void TestPortals::cleanup()
{
    m_portal.reset();
    // The name is gone, and its going has reached this connection before the next test's
    // backends start watching it.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(PortalBus::service));
    QCoreApplication::processEvents();
}

void TestPortals::preferredTrigger_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("right alt") << AppKey::rightAlt << "Alt_R";
    QTest::newRow("left alt") << AppKey::leftAlt << "Alt_L";
    QTest::newRow("right super") << AppKey::rightSuper << "Super_R";
    QTest::newRow("left super") << AppKey::leftSuper << "Super_L";
    QTest::newRow("left shift") << AppKey::leftShift << "Shift_L";
    QTest::newRow("right shift") << AppKey::rightShift << "Shift_R";
    QTest::newRow("left ctrl") << AppKey::leftCtrl << "Control_L";
    QTest::newRow("right ctrl") << AppKey::rightCtrl << "Control_R";
    // A key that cannot serve for push-to-talk gives an empty trigger instead of some default.
    QTest::newRow("not a push-to-talk key") << AppKey::escape << "";
}

void TestPortals::preferredTrigger()
{
    QFETCH(int, keyCode);
    QFETCH(QString, trigger);
    QCOMPARE(PortalShortcuts::preferredTrigger(keyCode), trigger);
}

void TestPortals::pressReleaseAndDoublePress()
{
    PortalShortcuts shortcuts(bus(), *m_defaults);
    // Can be compared at once: the portal's replies are not handled before the event loop runs.
    QCOMPARE(shortcuts.state(), InputBackend::State::Starting);
    QTRY_COMPARE(shortcuts.state(), InputBackend::State::Ready);
    QCOMPARE(m_portal->preferredTrigger, QStringLiteral("Alt_R"));
    QCOMPARE(shortcuts.boundTrigger(), QStringLiteral("Alt_R"));

    HotkeyCapture capture;
    Target target;
    KeyRouter router(shortcuts, *m_defaults, capture, target);
    RecordingSink sink;
    // The sink records the backend's own events, while target shows what the router made of them.
    shortcuts.addSink(&sink);

    m_portal->activate();
    QTRY_VERIFY(target.held);
    m_portal->deactivate();
    QTRY_VERIFY(!target.held);
    // A short press and a second one: two presses and two releases, as from the key itself.
    m_portal->activate();
    m_portal->deactivate();
    // held is false both before and after the short press, so only the counters can prove it
    // happened. The release comes last: once ups has gone from 1 to 2, downs must be 2 as well.
    QTRY_COMPARE(target.ups, 2);
    QCOMPARE(target.downs, 2);
    const KeyEvent press = flags(AppKey::rightAlt, ModifierFlag::alt);
    const KeyEvent release = flags(AppKey::rightAlt, 0);
    QCOMPARE(sink.seen, (QList<KeyEvent> { press, release, press, release }));
}

void TestPortals::otherShortcutsAndSessionsIgnored()
{
    PortalShortcuts shortcuts(bus(), *m_defaults);
    QTRY_COMPARE(shortcuts.state(), InputBackend::State::Ready);
    RecordingSink sink;
    shortcuts.addSink(&sink);
    m_portal->activate(QStringLiteral("someone-else"));
    m_portal->deactivate(QStringLiteral("someone-else"));
    // A release without its press, then a real press to know the others were read first.
    m_portal->deactivate();
    m_portal->activate();
    // Signals arrive in the order they were sent. Had one of the three earlier ones got through,
    // the list would hold more than this press or begin with something else.
    QTRY_COMPARE(sink.seen.size(), 1);
    QCOMPARE(sink.seen.first(), flags(AppKey::rightAlt, ModifierFlag::alt));
}

void TestPortals::refusedPermission()
{
    // Only the binding is refused. The session was already created by then, so the backend has to
    // close it, as the last check expects.
    m_portal->responseCode.insert(QStringLiteral("BindShortcuts"), 1);
    PortalShortcuts shortcuts(bus(), *m_defaults);
    QTRY_COMPARE(shortcuts.state(), InputBackend::State::Failed);
    QVERIFY(shortcuts.problem().contains(QStringLiteral("not allowed")));
    QTRY_COMPARE(m_portal->closedSessions.size(), 1);
}

void TestPortals::keyTheDesktopCannotBind()
{
    m_portal->cannotBind = true;
    PortalShortcuts shortcuts(bus(), *m_defaults);
    QTRY_COMPARE(shortcuts.state(), InputBackend::State::Failed);
    // Compared in full, because a desktop that cannot bind the key must read differently from a
    // user who said no.
    QCOMPARE(
        shortcuts.problem(), QStringLiteral("The desktop could not bind the push-to-talk key as a shortcut"));
}

void TestPortals::vanishesMidHold()
{
    // The portal serves first; when it goes, the input devices take over, and the key held
    // through the portal is let go on the way.
    auto owned = std::make_unique<PortalShortcuts>(bus(), *m_defaults);
    // The chain takes ownership below; this pointer stays valid for as long as the chain lives.
    PortalShortcuts *shortcuts = owned.get();
    std::vector<std::unique_ptr<KeyBackend>> backends;
    backends.push_back(std::move(owned));
    KeyMonitorChain chain(std::move(backends));
    HotkeyCapture capture;
    Target target;
    KeyRouter router(chain, *m_defaults, capture, target);
    QTRY_COMPARE(chain.active(), shortcuts);

    m_portal->activate();
    QTRY_VERIFY(target.held);
    m_portal->vanish();
    QTRY_COMPARE(shortcuts->state(), InputBackend::State::Failed);
    // Checked without waiting: by the time the state reads Failed, the release must already have
    // passed through chain and router. Otherwise push-to-talk would stay held with no key left to
    // end it.
    QVERIFY(!target.held);
    QCOMPARE(target.ups, 1);
    // The portal is the only backend in this chain, so nothing takes over and no backend is
    // active.
    QCOMPARE(chain.active(), nullptr);
    QVERIFY(shortcuts->problem().contains(QStringLiteral("went away")));
}

void TestPortals::neverAnswers_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<qint64>("timeoutMs");
    QTest::newRow("session") << "CreateSession" << PortalShortcuts::sessionTimeoutMs;
    QTest::newRow("binding") << "BindShortcuts" << PortalShortcuts::bindTimeoutMs;
}

void TestPortals::neverAnswers()
{
    QFETCH(QString, method);
    QFETCH(qint64, timeoutMs);
    m_portal->silent.insert(method);
    PortalShortcuts shortcuts(bus(), *m_defaults);
    // Time may move only after the call has arrived, so that the wait being measured has begun.
    QTRY_COMPARE(m_portal->callCount(method), 1);
    // Stops one millisecond short of the limit and lets pending events run, so a timeout that
    // fires early would show. The last millisecond then has to bring the failure.
    m_timers.advance(timeoutMs - 1);
    QCoreApplication::processEvents();
    QCOMPARE(shortcuts.state(), InputBackend::State::Starting);
    m_timers.advance(1);
    QTRY_COMPARE(shortcuts.state(), InputBackend::State::Failed);
    QVERIFY(shortcuts.problem().contains(QStringLiteral("did not answer")));
}

void TestPortals::newKeyIsBoundAnew()
{
    PortalShortcuts shortcuts(bus(), *m_defaults);
    QTRY_COMPARE(shortcuts.state(), InputBackend::State::Ready);
    RecordingSink sink;
    shortcuts.addSink(&sink);
    m_defaults->setValue(QLatin1String(DefaultsKey::pushToTalkKeyCode), AppKey::rightCtrl);
    // One call for the first key and one for the new. Waiting for the second comes before the
    // state check, because Ready could still be left from the first binding.
    QTRY_COMPARE(m_portal->callCount(QStringLiteral("BindShortcuts")), 2);
    QTRY_COMPARE(shortcuts.state(), InputBackend::State::Ready);
    QCOMPARE(m_portal->preferredTrigger, QStringLiteral("Control_R"));
    // The session of the old key is closed, and just once, so the old shortcut does not linger
    // beside the new one.
    QCOMPARE(m_portal->closedSessions.size(), 1);
    m_portal->activate();
    QTRY_COMPARE(sink.seen, (QList<KeyEvent> { flags(AppKey::rightCtrl, ModifierFlag::ctrl) }));
}

void TestPortals::remoteKeyboardAsksOnlyTheFirstTime()
{
    {
        PortalKeyboard keyboard(bus(), *m_defaults);
        QVERIFY(!keyboard.canPaste());
        // A paste before Ready is refused, not queued: the keycodes compared below hold a single
        // Ctrl+V, that of the later call.
        QVERIFY(!keyboard.paste(PasteChord::CtrlV));
        QTRY_COMPARE(keyboard.state(), InputBackend::State::Ready);
        QCOMPARE(m_portal->dialogs, 1);
        QCOMPARE(m_portal->lastRestoreTokenGiven, QString());
        QCOMPARE(m_defaults->value(PortalKeyboard::restoreTokenKey).toString(), QStringLiteral("restore-1"));
        QVERIFY(keyboard.canPaste());
        QVERIFY(keyboard.paste(PasteChord::CtrlV));
        QTRY_COMPARE(m_portal->keycodes, ctrlV);
    }
    // The next launch: the kept token restores the session without the desktop asking.
    PortalKeyboard again(bus(), *m_defaults);
    QTRY_COMPARE(again.state(), InputBackend::State::Ready);
    QCOMPARE(m_portal->lastRestoreTokenGiven, QStringLiteral("restore-1"));
    QCOMPARE(m_portal->dialogs, 1);
    // Each start returns a new token that replaces the stored one: restore-1 was used up here, and
    // restore-2 is kept for the launch after this.
    QCOMPARE(m_defaults->value(PortalKeyboard::restoreTokenKey).toString(), QStringLiteral("restore-2"));
    QVERIFY(again.paste(PasteChord::CtrlV));
    // The portal outlives the first keyboard and keeps its record, so both pastes are in the list.
    QTRY_COMPARE(m_portal->keycodes, ctrlV + ctrlV);
}

void TestPortals::remoteKeyboardRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<uint>("code");
    // The devices granted by Start: 1 includes a keyboard, 2 does not.
    QTest::addColumn<uint>("devices");
    QTest::addColumn<QString>("problem");
    QTest::newRow("user says no") << "Start" << 1u << 1u << "not allowed";
    QTest::newRow("selection fails") << "SelectDevices" << 2u << 1u << "did not give";
    QTest::newRow("session refused") << "CreateSession" << 1u << 1u << "not allowed";
    // Start succeeds with code 0 here, so the backend must look at the granted devices as well as
    // at the code.
    QTest::newRow("no keyboard given") << "Start" << 0u << 2u << "did not give";
}

void TestPortals::remoteKeyboardRefused()
{
    QFETCH(QString, method);
    QFETCH(uint, code);
    QFETCH(uint, devices);
    QFETCH(QString, problem);
    m_portal->responseCode.insert(method, code);
    m_portal->devices = devices;
    PortalKeyboard keyboard(bus(), *m_defaults);
    QTRY_COMPARE(keyboard.state(), InputBackend::State::Failed);
    QVERIFY2(keyboard.problem().contains(problem), qPrintable(keyboard.problem()));
    QVERIFY(!keyboard.paste(PasteChord::CtrlV));
    // Nothing is stored after a failed start, even when Start itself reported success, so the next
    // launch begins without a token.
    QVERIFY(m_defaults->value(PortalKeyboard::restoreTokenKey).toString().isEmpty());
    QVERIFY(m_portal->keycodes.isEmpty());
}

void TestPortals::remoteKeyboardVanishes()
{
    std::vector<std::unique_ptr<PasteBackend>> backends;
    backends.push_back(std::make_unique<PortalKeyboard>(bus(), *m_defaults));
    PasteChain chain(std::move(backends));
    QTRY_VERIFY(chain.canPaste());
    m_portal->vanish();
    QTRY_VERIFY(!chain.canPaste());
    QVERIFY(!chain.paste(PasteChord::CtrlV));
    // The failed backend stays in the chain, so its reason can still be read after pasting has
    // stopped.
    QVERIFY(chain.backends().front()->problem().contains(QStringLiteral("went away")));
}

void TestPortals::remoteSessionEndedByTheDesktop()
{
    PortalKeyboard keyboard(bus(), *m_defaults);
    QTRY_COMPARE(keyboard.state(), InputBackend::State::Ready);
    // The portal itself keeps running; the loss of the session alone has to end the backend's
    // Ready state.
    m_portal->closeRemoteSession();
    QTRY_COMPARE(keyboard.state(), InputBackend::State::Failed);
    QVERIFY(!keyboard.paste(PasteChord::CtrlV));
}

void TestPortals::remoteKeyboardNeverStarts()
{
    m_portal->silent.insert(QStringLiteral("Start"));
    PortalKeyboard keyboard(bus(), *m_defaults);
    // Start being called shows that the earlier steps were answered, so the timeout that runs out
    // below is the one for Start.
    QTRY_COMPARE(m_portal->callCount(QStringLiteral("Start")), 1);
    m_timers.advance(PortalKeyboard::startTimeoutMs);
    QTRY_COMPARE(keyboard.state(), InputBackend::State::Failed);
    QVERIFY(keyboard.problem().contains(QStringLiteral("did not answer")));
    QVERIFY(!keyboard.paste(PasteChord::CtrlV));
}

QTEST_GUILESS_MAIN(TestPortals)
#include "tst_portals.moc"
