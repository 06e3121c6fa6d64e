#include "platform/linux/BackendChains.h"
#include "platform/linux/EvdevKeyboards.h"
#include "platform/linux/UinputKeyboard.h"
#include "support/FakeKeyMonitor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <linux/input.h>
#include <unistd.h>

namespace {
// An input_event without its time stamp, so that steps can be compared for equality.
struct Step
{
    int type;
    int code;
    int value;
    bool operator==(const Step &) const = default;
};

// Cuts the bytes into input_event records in the order written. Bytes at the end that do not fill
// a record are left out.
QList<Step> stepsIn(const QByteArray &bytes)
{
    QList<Step> steps;
    for (qsizetype at = 0; at + qsizetype(sizeof(input_event)) <= bytes.size();
         at += qsizetype(sizeof(input_event))) {
        input_event event;
        // Copied rather than cast, as the byte array promises no alignment fit for an input_event.
        std::memcpy(&event, bytes.constData() + at, sizeof event);
        steps.append({ event.type, event.code, event.value });
    }
    return steps;
}

// Each key change is followed by a SYN_REPORT, which closes it as a report of its own. Two keys,
// down and up, make four changes and so eight steps.
const QList<Step> ctrlV { { EV_KEY, KEY_LEFTCTRL, 1 }, { EV_SYN, SYN_REPORT, 0 }, { EV_KEY, KEY_V, 1 },
    { EV_SYN, SYN_REPORT, 0 }, { EV_KEY, KEY_V, 0 }, { EV_SYN, SYN_REPORT, 0 }, { EV_KEY, KEY_LEFTCTRL, 0 },
    { EV_SYN, SYN_REPORT, 0 } };
} // namespace

class TestUinputKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pastesCtrlVOnAStandInDevice();
    void pastesEachChord_data();
    void pastesEachChord();
    void deviceRefused();
    void noDeviceFile();
    void deviceGoneAtPaste();
    void realRoundTrip();
};

void TestUinputKeyboard::pastesCtrlVOnAStandInDevice()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uinput"));
    // An empty regular file takes the device's place, so whatever is typed stays in it to be read.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    int setups = 0;
    // The callback replaces the uinput setup, which a regular file would refuse. It runs within
    // the constructor, so the count and the state can be checked at once.
    UinputKeyboard keyboard(path, [&](int fd) {
        ++setups;
        return fd >= 0;
    });
    QCOMPARE(setups, 1);
    QCOMPARE(keyboard.state(), InputBackend::State::Ready);
    QVERIFY(keyboard.canPaste());
    QVERIFY(keyboard.canSynthesize());

    QVERIFY(keyboard.paste(PasteChord::CtrlV));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(stepsIn(file.readAll()), ctrlV);
    file.close();

    // Every paste is the whole chord again: no key is left down between two.
    QVERIFY(keyboard.paste(PasteChord::CtrlV));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reopening reads from the start, so the file now shows both chords: 16 steps.
    QCOMPARE(stepsIn(file.readAll()), ctrlV + ctrlV);
}

void TestUinputKeyboard::pastesEachChord_data()
{
    QTest::addColumn<PasteChord>("chord");
    // Only the order of pressing is listed; the test derives the releases from it.
    QTest::addColumn<QList<int>>("down");
    QTest::newRow("Ctrl+V") << PasteChord::CtrlV << QList<int> { KEY_LEFTCTRL, KEY_V };
    QTest::newRow("Ctrl+Shift+V") << PasteChord::CtrlShiftV
                                  << QList<int> { KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V };
    QTest::newRow("Shift+Insert") << PasteChord::ShiftInsert << QList<int> { KEY_LEFTSHIFT, KEY_INSERT };
}

// A terminal's chord is typed whole: its keys down in order, then up in reverse.
void TestUinputKeyboard::pastesEachChord()
{
    QFETCH(PasteChord, chord);
    QFETCH(QList<int>, down);
    // Ctrl+Shift+V, for example, gives 12 steps: Ctrl, Shift and V down, then V, Shift and Ctrl
    // up, each with its SYN_REPORT. The modifiers thus stay held until V is up again.
    QList<Step> expected;
    for (int code : down)
        expected += { { EV_KEY, code, 1 }, { EV_SYN, SYN_REPORT, 0 } };
    for (auto it = down.crbegin(); it != down.crend(); ++it)
        expected += { { EV_KEY, *it, 0 }, { EV_SYN, SYN_REPORT, 0 } };

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uinput"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    UinputKeyboard keyboard(path, [](int fd) { return fd >= 0; });
    QVERIFY(keyboard.paste(chord));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(stepsIn(file.readAll()), expected);
}

void TestUinputKeyboard::deviceRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uinput"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The file opens, but the setup says no, as when the kernel refuses the device.
    UinputKeyboard keyboard(path, [](int) { return false; });
    QCOMPARE(keyboard.state(), InputBackend::State::Failed);
    // The message names the real device node, although this keyboard was given another path.
    QVERIFY(keyboard.problem().contains(QStringLiteral("/dev/uinput")));
    QVERIFY(!keyboard.canPaste());
    QVERIFY(!keyboard.paste(PasteChord::CtrlV));
    // Neither the constructor nor the refused paste may have written anything.
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestUinputKeyboard::noDeviceFile()
{
    std::vector<std::unique_ptr<PasteBackend>> backends;
    // The setup would agree here, so only the failure to open the path can make the backend
    // unusable.
    backends.push_back(
        std::make_unique<UinputKeyboard>(QStringLiteral("/nonexistent/uinput"), [](int) { return true; }));
    PasteChain chain(std::move(backends));
    // Copy only: the text is left on the clipboard for the user.
    QVERIFY(!chain.canPaste());
    QVERIFY(!chain.paste(PasteChord::CtrlV));
}

void TestUinputKeyboard::deviceGoneAtPaste()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this machine has no /dev/full to stand in for a device that refuses writes");
    // /dev/full opens for writing but fails each write with "no space left". The keyboard
    // therefore starts out Ready, and the trouble shows only at the first paste.
    UinputKeyboard keyboard(QStringLiteral("/dev/full"), [](int) { return true; });
    QCOMPARE(keyboard.state(), InputBackend::State::Ready);
    QVERIFY(!keyboard.paste(PasteChord::CtrlV));
    // One failed write changes the state for good measure beyond the return value: canPaste() must
    // say no from then on.
    QCOMPARE(keyboard.state(), InputBackend::State::Failed);
    QVERIFY(!keyboard.canPaste());
}

void TestUinputKeyboard::realRoundTrip()
{
    if (::access("/dev/uinput", W_OK) != 0)
        QSKIP("/dev/uinput is missing or not writable here: no virtual keyboard can be made");
    // Listing the folder needs the read permission, and opening the nodes in it the execute
    // permission.
    if (!QDir(QStringLiteral("/dev/input")).exists() || ::access("/dev/input", R_OK | X_OK) != 0)
        QSKIP("/dev/input is missing or not readable here: the virtual keyboard's keys cannot be read back");
    UinputKeyboard keyboard;
    QCOMPARE(keyboard.state(), InputBackend::State::Ready);
    // The monitor reads only our virtual keyboard, which it normally leaves out.
    EvdevKeyboards monitor(QStringLiteral("/dev/input"), [](int fd) {
        return EvdevKeyboards::deviceName(fd) == QLatin1String(EvdevKeyboards::virtualKeyboardName);
    });
    // The node in /dev/input appears some time after the device is made. Keys typed before the
    // monitor has opened it would be lost, so the paste waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.deviceCount(), 1, 5000);
    RecordingSink sink;
    monitor.addSink(&sink);
    QVERIFY(keyboard.paste(PasteChord::CtrlV));
    // The eight steps come back as three events: the release of V is not reported, and the release
    // of Ctrl shows as a change to no modifiers.
    const QList<KeyEvent> expected { { KeyEvent::Type::FlagsChanged, AppKey::leftCtrl, ModifierFlag::ctrl,
                                         false },
        { KeyEvent::Type::KeyDown, AppKey::v, ModifierFlag::ctrl, false },
        { KeyEvent::Type::FlagsChanged, AppKey::leftCtrl, 0, false } };
    QTRY_COMPARE(sink.seen, expected);
    // The app's own monitor never takes the virtual keyboard for one of the user's.
    int fds = 0;
    // This filter turns every device down and only counts: fds grows if the virtual keyboard is
    // there and isKeyboard() accepts it. The first keyboard is still alive at this point, so its
    // device has not gone away.
    EvdevKeyboards usual(QStringLiteral("/dev/input"), [&](int fd) {
        const bool ours
            = EvdevKeyboards::deviceName(fd) == QLatin1String(EvdevKeyboards::virtualKeyboardName);
        fds += ours && EvdevKeyboards::isKeyboard(fd) ? 1 : 0;
        return false;
    });
    QCOMPARE(fds, 0);
}

QTEST_GUILESS_MAIN(TestUinputKeyboard)
#include "tst_uinputkeyboard.moc"
