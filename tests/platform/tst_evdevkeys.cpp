/*
 * Feeds kernel-style input events to the evdev keyboard monitor and checks the key events that its
 * sinks receive. Pipes and named pipes take the place of keyboards: the test writes events into
 * one end, the monitor reads the other from the event loop, and closing the write end acts as
 * pulling out the keyboard. Because reading happens in the event loop, checks on what the monitor
 * has seen wait for it with the QTRY macros. The cases cover translation, repeats, split reads,
 * several keyboards sharing modifiers, lost events and devices that come and go, and the last one
 * uses the machine's real devices if it can.
 */
#include "base/Defaults.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyRouter.h"
#include "platform/linux/EvdevKeyboards.h"
#include "support/FakeKeyMonitor.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Type = KeyEvent::Type;

// The time stamp stays zero; the tests depend only on type, code and value.
input_event keyEvent(int type, int code, int value)
{
    input_event event {};
    event.type = quint16(type);
    event.code = quint16(code);
    event.value = value;
    return event;
}

// The write end of a recorded keyboard: each call writes what the kernel would, an EV_KEY
// event followed by its report.
class RecordedKeyboard
{
public:
    // Takes over the descriptor: unplug() or the destructor closes it.
    explicit RecordedKeyboard(int writeFd)
        : m_fd(writeFd)
    {
    }
    ~RecordedKeyboard() { unplug(); }
    // The value is 1 for a press, 2 for a repeat and 0 for a release. The scan event in front
    // carries the same number whatever the code, so a test passes only if the key is taken from
    // the EV_KEY event.
    void key(int code, int value)
    {
        write({ keyEvent(EV_MSC, MSC_SCAN, 0x700e6), keyEvent(EV_KEY, code, value),
            keyEvent(EV_SYN, SYN_REPORT, 0) });
    }
    // Joins the events into one write, so the reader finds them together and not one at a time.
    void write(const QList<input_event> &events)
    {
        QByteArray bytes;
        for (const input_event &event : events)
            bytes.append(reinterpret_cast<const char *>(&event), sizeof event);
        writeBytes(bytes);
    }
    void writeBytes(const QByteArray &bytes)
    {
        // A short write would leave half an event in the pipe, so anything less than the full size
        // fails the test.
        QCOMPARE(::write(m_fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    // Closing the write end makes the reader see the end of the stream. The descriptor is then set
    // to -1, so a second call, such as the destructor's, does nothing.
    void unplug()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// A keyboard whose stream is a pipe handed straight to the monitor.
std::unique_ptr<RecordedKeyboard> plugPipe(EvdevKeyboards &monitor, const QString &name)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // The read end was made non-blocking above, so reading an empty pipe returns at once and does
    // not stall the event loop. It is not closed here: it now belongs to the monitor.
    monitor.addDevice(fds[0], name);
    return std::make_unique<RecordedKeyboard>(fds[1]);
}

// An expected modifier event, whose flags are all the modifiers held after the change.
KeyEvent flags(int code, quint32 modifierFlags)
{
    return { Type::FlagsChanged, code, modifierFlags, false };
}

KeyEvent down(int code, quint32 modifierFlags)
{
    return { Type::KeyDown, code, modifierFlags, false };
}

// Stands in for the dictation: talking starts on the key's press and ends on its release or on a
// cancel, so the live field shows whether the router still thinks the key is held.
class Target final : public DictationKeyTarget
{
public:
    bool hasLiveDictation() const override { return live; }
    bool hasFinishingDictation() const override { return false; }
    bool hasLastTranscription() const override { return false; }
    void pushToTalkDown() override { live = true; }
    void pushToTalkUp() override { live = false; }
    void cancelListening() override { live = false; }
    void cancelTranscription() override { }
    void pasteLastTranscription() override { }
    bool live = false;
};

// Takes the place of the monitor's keyboard check, which a pipe would not pass.
bool acceptAll(int)
{
    return true;
}
} // namespace

class TestEvdevKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void translatorCodes_data();
    void translatorCodes();
    void repeatAndModifiersFromAStream();
    void partialReads();
    void twoKeyboards();
    void removedMidHoldEndsTheDictation();
    void droppedEventsLetGo();
    void pluggedInAndRemovedInTheFolder();
    void aPipeIsNoKeyboard();
    void realDevices();
};

void TestEvdevKeys::translatorCodes_data()
{
    QTest::addColumn<int>("linuxCode");
    QTest::addColumn<int>("appCode");
    QTest::newRow("right alt") << int(KEY_RIGHTALT) << AppKey::rightAlt;
    QTest::newRow("left alt") << int(KEY_LEFTALT) << AppKey::leftAlt;
    QTest::newRow("right super") << int(KEY_RIGHTMETA) << AppKey::rightSuper;
    QTest::newRow("left super") << int(KEY_LEFTMETA) << AppKey::leftSuper;
    QTest::newRow("left shift") << int(KEY_LEFTSHIFT) << AppKey::leftShift;
    QTest::newRow("right shift") << int(KEY_RIGHTSHIFT) << AppKey::rightShift;
    QTest::newRow("left ctrl") << int(KEY_LEFTCTRL) << AppKey::leftCtrl;
    QTest::newRow("right ctrl") << int(KEY_RIGHTCTRL) << AppKey::rightCtrl;
    QTest::newRow("caps lock") << int(KEY_CAPSLOCK) << AppKey::capsLock;
    QTest::newRow("esc") << int(KEY_ESC) << AppKey::escape;
    QTest::newRow("v") << int(KEY_V) << AppKey::v;
    // 0 means that the app has no code for the key.
    QTest::newRow("a letter the app ignores") << int(KEY_A) << 0;
}

void TestEvdevKeys::translatorCodes()
{
    QFETCH(int, linuxCode);
    QFETCH(int, appCode);
    QCOMPARE(EvdevKeyTranslator::appKeyCode(linuxCode), appCode);
    // Known keys must also translate back to the same Linux code. A code of 0 stands for no key in
    // particular, so it has no way back.
    if (appCode)
        QCOMPARE(EvdevKeyTranslator::linuxCode(appCode), linuxCode);
}

void TestEvdevKeys::repeatAndModifiersFromAStream()
{
    // There is no such folder, so the monitor starts as failed and with a problem text. Adding one
    // device by hand is enough to make it ready and clear the text.
    EvdevKeyboards monitor(QStringLiteral("/nonexistent"), &acceptAll);
    QCOMPARE(monitor.state(), InputBackend::State::Failed);
    QVERIFY(!monitor.problem().isEmpty());
    RecordingSink sink;
    monitor.addSink(&sink);
    auto keyboard = plugPipe(monitor, QStringLiteral("recorded"));
    QVERIFY(keyboard);
    QCOMPARE(monitor.state(), InputBackend::State::Ready);
    QVERIFY(monitor.problem().isEmpty());

    keyboard->key(KEY_RIGHTALT, 1);
    // Repeats of a held key add no events, and neither does the letter A, which the app ignores.
    keyboard->key(KEY_RIGHTALT, 2);
    keyboard->key(KEY_RIGHTALT, 2);
    keyboard->key(KEY_A, 1);
    keyboard->key(KEY_A, 0);
    keyboard->key(KEY_RIGHTALT, 0);
    keyboard->key(KEY_LEFTCTRL, 1);
    keyboard->key(KEY_LEFTMETA, 1);
    keyboard->key(KEY_V, 1);
    keyboard->key(KEY_V, 2);
    keyboard->key(KEY_V, 0);
    keyboard->key(KEY_LEFTMETA, 0);
    keyboard->key(KEY_ESC, 1);
    keyboard->key(KEY_LEFTCTRL, 0);
    // The fourteen writes give eight events. Modifiers report press and release, V and Escape only
    // the press, and each event carries the modifiers held at that moment: Escape comes after
    // Super is let go and so has ctrl alone.
    const QList<KeyEvent> expected { flags(AppKey::rightAlt, ModifierFlag::alt), flags(AppKey::rightAlt, 0),
        flags(AppKey::leftCtrl, ModifierFlag::ctrl),
        flags(AppKey::leftSuper, ModifierFlag::ctrl | ModifierFlag::super),
        down(AppKey::v, ModifierFlag::ctrl | ModifierFlag::super),
        flags(AppKey::leftSuper, ModifierFlag::ctrl), down(AppKey::escape, ModifierFlag::ctrl),
        flags(AppKey::leftCtrl, 0) };
    // Waits for the number of events first, then compares them all, since they arrive from the
    // event loop.
    QTRY_COMPARE(sink.seen.size(), expected.size());
    QCOMPARE(sink.seen, expected);
}

void TestEvdevKeys::partialReads()
{
    EvdevKeyboards monitor(QStringLiteral("/nonexistent"), &acceptAll);
    RecordingSink sink;
    monitor.addSink(&sink);
    auto keyboard = plugPipe(monitor, QStringLiteral("slow"));
    const input_event press = keyEvent(EV_KEY, KEY_RIGHTCTRL, 1);
    const QByteArray bytes(reinterpret_cast<const char *>(&press), sizeof press);
    // Five bytes are less than one event. The monitor has to keep them until the rest arrives, and
    // must neither drop them nor report a key too early.
    keyboard->writeBytes(bytes.left(5));
    // Runs the event loop, so that the fragment is really read before the check that nothing was
    // reported.
    QTest::qWait(20);
    QVERIFY(sink.seen.isEmpty());
    // The rest completes the event. No report event follows it, so the key is passed on as soon as
    // its own event is whole.
    keyboard->writeBytes(bytes.mid(5));
    QTRY_COMPARE(sink.seen, (QList<KeyEvent> { flags(AppKey::rightCtrl, ModifierFlag::ctrl) }));
}

void TestEvdevKeys::twoKeyboards()
{
    EvdevKeyboards monitor(QStringLiteral("/nonexistent"), &acceptAll);
    RecordingSink sink;
    monitor.addSink(&sink);
    auto laptop = plugPipe(monitor, QStringLiteral("laptop"));
    auto external = plugPipe(monitor, QStringLiteral("external"));
    QCOMPARE(monitor.deviceCount(), 2);

    // Each keyboard's stream is read when it is ready: the test waits for one before typing on
    // the other, so the order is the one a person's hands would make.
    laptop->key(KEY_LEFTALT, 1);
    QTRY_COMPARE(sink.seen.size(), 1);
    external->key(KEY_RIGHTALT, 1);
    QTRY_COMPARE(sink.seen.size(), 2);
    // The same key on both: one press, and the release only when both let go.
    laptop->key(KEY_RIGHTSHIFT, 1);
    QTRY_COMPARE(sink.seen.size(), 3);
    // Shift is already held on the laptop, so this press is silent and the fourth event is Escape.
    external->key(KEY_RIGHTSHIFT, 1);
    external->key(KEY_ESC, 1);
    QTRY_COMPARE(sink.seen.size(), 4);
    // This release is silent too, because the other keyboard still holds Shift. The fifth event is
    // Left Alt's.
    laptop->key(KEY_RIGHTSHIFT, 0);
    laptop->key(KEY_LEFTALT, 0);
    QTRY_COMPARE(sink.seen.size(), 5);
    // The last holder of each key lets go, which gives the two final events.
    external->key(KEY_RIGHTSHIFT, 0);
    external->key(KEY_RIGHTALT, 0);
    QTRY_COMPARE(sink.seen.size(), 7);
    QCOMPARE(sink.seen,
        (QList<KeyEvent> { flags(AppKey::leftAlt, ModifierFlag::alt),
            flags(AppKey::rightAlt, ModifierFlag::alt),
            flags(AppKey::rightShift, ModifierFlag::alt | ModifierFlag::shift),
            down(AppKey::escape, ModifierFlag::alt | ModifierFlag::shift),
            // left alt let go: alt stays for the right one
            flags(AppKey::leftAlt, ModifierFlag::alt | ModifierFlag::shift),
            flags(AppKey::rightShift, ModifierFlag::alt), flags(AppKey::rightAlt, 0) }));
}

void TestEvdevKeys::removedMidHoldEndsTheDictation()
{
    QTemporaryDir dir;
    // The settings live in a temporary folder, so the router uses the default key and not one the
    // user has chosen.
    Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
    HotkeyCapture capture;
    Target target;
    EvdevKeyboards monitor(QStringLiteral("/nonexistent"), &acceptAll);
    KeyRouter router(monitor, defaults, capture, target);
    RecordingSink sink;
    monitor.addSink(&sink);
    auto dock = plugPipe(monitor, QStringLiteral("dock"));
    auto laptop = plugPipe(monitor, QStringLiteral("laptop"));

    // The default key, Right Alt, held on the dock's keyboard, which is then pulled out.
    dock->key(KEY_LEFTSHIFT, 1);
    dock->key(KEY_RIGHTALT, 1);
    QTRY_VERIFY(target.live);
    dock->unplug();
    // Waiting for the count is enough: when it has dropped, the held keys have been released as
    // well, so the next checks need no wait of their own.
    QTRY_COMPARE(monitor.deviceCount(), 1);
    QVERIFY(!target.live);
    // Skips the two presses. The releases come newest first: Right Alt while Shift is still
    // counted, then Shift with nothing left.
    QCOMPARE(sink.seen.mid(2),
        (QList<KeyEvent> { flags(AppKey::rightAlt, ModifierFlag::shift), flags(AppKey::leftShift, 0) }));
    QCOMPARE(monitor.state(), InputBackend::State::Ready);

    // The last keyboard gone: nothing is left to read.
    QSignalSpy changed(&monitor, &InputBackend::stateChanged);
    laptop->unplug();
    QTRY_COMPARE(monitor.state(), InputBackend::State::Failed);
    QCOMPARE(changed.size(), 1);
}

void TestEvdevKeys::droppedEventsLetGo()
{
    EvdevKeyboards monitor(QStringLiteral("/nonexistent"), &acceptAll);
    RecordingSink sink;
    monitor.addSink(&sink);
    auto keyboard = plugPipe(monitor, QStringLiteral("busy"));
    keyboard->key(KEY_RIGHTALT, 1);
    QTRY_COMPARE(sink.seen.size(), 1);
    // The kernel lost events: what comes up to the next report is not to be trusted, and the
    // held key (whose release may have been lost) is let go.
    keyboard->write({ keyEvent(EV_SYN, SYN_DROPPED, 0), keyEvent(EV_KEY, KEY_LEFTCTRL, 1),
        keyEvent(EV_SYN, SYN_REPORT, 0) });
    QTRY_COMPARE(sink.seen.size(), 2);
    // The flags are 0 and not ctrl, which shows that the Left Ctrl press between the drop and the
    // report was ignored.
    QCOMPARE(sink.seen.last(), flags(AppKey::rightAlt, 0));
    // After the report events count again, and the new flags hold ctrl alone, with nothing left of
    // the released Right Alt.
    keyboard->key(KEY_RIGHTCTRL, 1);
    QTRY_COMPARE(sink.seen.size(), 3);
    QCOMPARE(sink.seen.last(), flags(AppKey::rightCtrl, ModifierFlag::ctrl));
}

void TestEvdevKeys::pluggedInAndRemovedInTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Stand-in device files: named pipes the test holds open for writing.
    const QString first = dir.filePath(QStringLiteral("event0"));
    QCOMPARE(::mkfifo(QFile::encodeName(first).constData(), 0600), 0);
    // Opened for reading and writing because a named pipe opened only for writing would wait for a
    // reader, and the monitor does not exist yet.
    const int firstFd = ::open(QFile::encodeName(first).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(firstFd >= 0);
    QFile other(dir.filePath(QStringLiteral("mouse0")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    EvdevKeyboards monitor(dir.path(), &acceptAll);
    // The folder is scanned at construction: event0 is taken, and mouse0 is passed over for its
    // name.
    QCOMPARE(monitor.deviceCount(), 1);
    RecordingSink sink;
    monitor.addSink(&sink);
    RecordedKeyboard builtIn(firstFd);

    const QString second = dir.filePath(QStringLiteral("event7"));
    QCOMPARE(::mkfifo(QFile::encodeName(second).constData(), 0600), 0);
    const int secondFd = ::open(QFile::encodeName(second).constData(), O_RDWR | O_CLOEXEC);
    // This device appears after the monitor was built, so finding it depends on the monitor
    // noticing changes in the folder.
    RecordedKeyboard plugged(secondFd);
    QTRY_COMPARE(monitor.deviceCount(), 2);
    plugged.key(KEY_RIGHTCTRL, 1);
    QTRY_COMPARE(sink.seen, (QList<KeyEvent> { flags(AppKey::rightCtrl, ModifierFlag::ctrl) }));

    // Unplugged: the file goes, the stream ends; a key it held is let go.
    QVERIFY(QFile::remove(second));
    // The file is removed before the stream ends, so no file of that name is left to be opened
    // again.
    plugged.unplug();
    QTRY_COMPARE(monitor.deviceCount(), 1);
    QCOMPARE(sink.seen.last(), flags(AppKey::rightCtrl, 0));
    // The first device must still be read after the other one has gone, and its key carries no
    // leftover ctrl.
    builtIn.key(KEY_ESC, 1);
    QTRY_COMPARE(sink.seen.last(), down(AppKey::escape, 0));

    // Plugged in again under the same name: read again.
    QCOMPARE(::mkfifo(QFile::encodeName(second).constData(), 0600), 0);
    // The name was used before, so this only works if the monitor forgot the device when its
    // stream ended.
    RecordedKeyboard again(::open(QFile::encodeName(second).constData(), O_RDWR | O_CLOEXEC));
    QTRY_COMPARE(monitor.deviceCount(), 2);
}

void TestEvdevKeys::aPipeIsNoKeyboard()
{
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    // Asks the real check, which the other tests replace with acceptAll. A pipe can be read but
    // does not describe itself as a keyboard.
    QVERIFY(!EvdevKeyboards::isKeyboard(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
}

void TestEvdevKeys::realDevices()
{
    QDir input(QStringLiteral("/dev/input"));
    if (!input.exists())
        QSKIP("this machine has no /dev/input: no keyboard to read");
    // Built without arguments, so the monitor uses its own folder and check. Whether it finds
    // anything depends on the machine and the user's rights, hence the skips.
    EvdevKeyboards monitor;
    if (monitor.deviceCount() == 0)
        QSKIP("no keyboard under /dev/input is readable by this user");
    // Every keyboard found is one the monitor reads, and each is a keyboard by its own account.
    QCOMPARE(monitor.state(), InputBackend::State::Ready);
}

QTEST_GUILESS_MAIN(TestEvdevKeys)
#include "tst_evdevkeys.moc"
