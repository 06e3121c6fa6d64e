#include <QtTest>

#include <QShortcut>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>

#include "XTestDriver.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyRouter.h"
#include "dictation/TextInserter.h"
#include "platform/linux/X11Clipboard.h"
#include "platform/linux/X11FrontApp.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySynth.h"
#include "platform/linux/X11Keyboard.h"
#include "support/FakeKeyMonitor.h"

Q_DECLARE_METATYPE(PasteChord)
Q_DECLARE_METATYPE(Clipboard::Read::Kind)

namespace {

// X keycodes of the evdev keyboard description Xvfb starts with.
constexpr int xEsc = 9, xLeftCtrl = 37, xA = 38, xV = 55, xLeftAlt = 64, xRightAlt = 108, xLeftSuper = 133;

using Read = Clipboard::Read;

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

class FakeTarget final : public DictationKeyTarget
{
public:
    bool live = false;
    bool finishing = false;
    bool last = false;
    QStringList calls;
    std::function<void()> onPasteLast;

    bool hasLiveDictation() const override { return live; }
    bool hasFinishingDictation() const override { return finishing; }
    bool hasLastTranscription() const override { return last; }
    void pushToTalkDown() override { calls.append(QStringLiteral("down")); }
    void pushToTalkUp() override { calls.append(QStringLiteral("up")); }
    void cancelListening() override { calls.append(QStringLiteral("cancelListening")); }
    void cancelTranscription() override { calls.append(QStringLiteral("cancelTranscription")); }
    void pasteLastTranscription() override
    {
        calls.append(QStringLiteral("pasteLast"));
        if (onPasteLast)
            onPasteLast();
    }
};

class KeyWindow : public QWindow
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

class KeyWidget : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// The paste target: another process with a window of its own.
class TargetProcess
{
public:
    explicit TargetProcess(
        const QStringList &args = {}, const QString &program = QStringLiteral(PASTE_TARGET))
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine())
                lines.append(QString::fromUtf8(process.readLine()).trimmed());
        });
        process.start(program, args);
    }
    ~TargetProcess()
    {
        process.write("quit\n");
        if (!process.waitForFinished(2000))
            process.kill();
    }

    bool waitReady()
    {
        if (!QTest::qWaitFor([this] { return !lines.isEmpty(); }, 10000))
            return false;
        if (!lines.first().startsWith(u"ready "))
            return false;
        window = lines.first().section(u' ', 1).toULong();
        return window != 0;
    }

    // Sends a command and waits for the line that answers it.
    bool command(const QByteArray &line, const QString &answer)
    {
        process.write(line + '\n');
        return waitLine(answer);
    }
    bool waitLine(const QString &line, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return lines.contains(line); }, ms);
    }

    bool takeFocus()
    {
        const qsizetype before = lines.count(QStringLiteral("focused"));
        process.write("focus\n");
        return QTest::qWaitFor([&] { return lines.count(QStringLiteral("focused")) > before; });
    }

    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                out.append(line);
        }
        return out;
    }

    QProcess process;
    QStringList lines;
    unsigned long window = 0;
};

} // namespace

class TestX11Input : public QObject
{
    Q_OBJECT

    SystemClock m_clock;
    XTestDriver m_hands;
    QTemporaryDir m_dir;
    std::unique_ptr<Defaults> m_defaults;
    HotkeyCapture m_capture;
    FakeTarget m_target;
    RecordingSink m_recorder;
    std::unique_ptr<X11KeyMonitor> m_monitor;
    std::unique_ptr<X11KeySynth> m_synth;
    std::unique_ptr<KeyRouter> m_router;
    X11Clipboard m_clipboard;

    // Waits until the monitor has delivered every key pressed so far: an Esc typed now is
    // the last event the sinks see.
    bool catchUp()
    {
        m_recorder.seen.clear();
        const bool live = m_target.live, finishing = m_target.finishing;
        m_target.live = m_target.finishing = false;
        m_hands.tap(xEsc);
        const bool seen = QTest::qWaitFor([this] {
            return !m_recorder.seen.isEmpty() && m_recorder.seen.last().keyCode == AppKey::escape;
        });
        m_target.live = live;
        m_target.finishing = finishing;
        return seen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_hands.isOpen());
        m_defaults = std::make_unique<Defaults>(m_dir.filePath(QStringLiteral("d.conf")));
        m_monitor = std::make_unique<X11KeyMonitor>(m_clock);
        QVERIFY(m_monitor->isAvailable());
        // Our own keys are told from others' by the device they come from.
        QVERIFY(m_monitor->keyboard()->xtestDevice() != 0);
        m_synth = std::make_unique<X11KeySynth>(*m_monitor);
        m_router = std::make_unique<KeyRouter>(*m_monitor, *m_defaults, m_capture, m_target);
        m_monitor->addSink(&m_recorder);
    }

    void cleanupTestCase() { m_monitor->removeSink(&m_recorder); }

    void init()
    {
        m_hands.releaseAll();
        m_hands.setActiveWindowProperty(-1);
        QVERIFY(catchUp());
        m_defaults->remove(DefaultsKey::pushToTalkKeyCode);
        m_target = FakeTarget();
    }

    void pushToTalkKeyReachesTheController()
    {
        m_hands.press(xRightAlt);
        QTRY_COMPARE(m_target.calls, QStringList({ "down" }));
        m_hands.release(xRightAlt);
        QTRY_COMPARE(m_target.calls, QStringList({ "down", "up" }));
        // The other Alt is not the push-to-talk key.
        m_hands.tap(xLeftAlt);
        QVERIFY(catchUp());
        QCOMPARE(m_target.calls, QStringList({ "down", "up" }));
        // Keys pressed while a new key is chosen start nothing.
        m_capture.setActive(true);
        m_hands.tap(xRightAlt);
        QVERIFY(catchUp());
        m_capture.setActive(false);
        QCOMPARE(m_target.calls, QStringList({ "down", "up" }));
    }

    void escapeInOurOwnWindow_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("withShortcut");
        QTest::newRow("listening") << true << false;
        QTest::newRow("listening, window has an Esc shortcut") << true << true;
        QTest::newRow("nothing running") << false << false;
        QTest::newRow("nothing running, window has an Esc shortcut") << false << true;
    }

    void escapeInOurOwnWindow()
    {
        QFETCH(bool, live);
        QFETCH(bool, withShortcut);
        KeyWidget window;
        window.resize(200, 100);
        int shortcuts = 0;
        std::unique_ptr<QShortcut> shortcut;
        if (withShortcut) {
            shortcut = std::make_unique<QShortcut>(QKeySequence(Qt::Key_Escape), &window);
            connect(shortcut.get(), &QShortcut::activated, this, [&] { ++shortcuts; });
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        m_target.live = live;
        m_recorder.seen.clear();
        m_hands.tap(xEsc);
        // A key after it: once the window has it, the Esc has gone wherever it went.
        m_hands.tap(xA);
        QTRY_VERIFY(window.keys.contains(Qt::Key_A));
        // Keys typed into our window are reported as ours; a taken one goes to no later sink.
        const KeyEvent ours { KeyEvent::Type::KeyDown, AppKey::escape, 0, true };
        QCOMPARE(m_recorder.seen, live ? QList<KeyEvent>() : QList<KeyEvent> { ours });
        QCOMPARE(m_target.calls, live ? QStringList({ "cancelListening" }) : QStringList());
        const bool reachedWindow = !live;
        QCOMPARE(shortcuts, reachedWindow && withShortcut ? 1 : 0);
        QCOMPARE(window.keys.contains(Qt::Key_Escape), reachedWindow && !withShortcut);
    }

    void keysInAnotherProcessAreSeenNotTaken()
    {
        TargetProcess target;
        QVERIFY(target.waitReady());
        m_target.live = true;
        m_hands.tap(xEsc);
        QTRY_COMPARE(m_target.calls, QStringList({ "cancelListening" }));
        QTRY_VERIFY(target.lines.contains(QStringLiteral("key Escape 0")));
        QVERIFY(!m_recorder.seen.isEmpty());
        QVERIFY(!m_recorder.seen.last().local);
    }

    void pasteReachesAnotherProcessWithAltHeld()
    {
        TargetProcess target;
        QVERIFY(target.waitReady());
        // Left Alt as the push-to-talk key: a paste's own Alt keys must not reach the controller.
        m_defaults->setValue(DefaultsKey::pushToTalkKeyCode, AppKey::leftAlt);
        m_hands.press(xLeftAlt);
        QTRY_COMPARE(m_target.calls, QStringList({ "down" }));

        for (const QString &text : { QStringLiteral("dictated words 42"), QStringLiteral("zweiter Text") }) {
            m_clipboard.setText(text);
            QVERIFY(m_synth->canPaste());
            QVERIFY(m_synth->paste(PasteChord::CtrlV));
            QTRY_VERIFY(target.lines.contains(QStringLiteral("paste ") + text));
            QVERIFY(m_hands.isHeld(xLeftAlt));
        }
        // The window saw Ctrl+V alone both times.
        QCOMPARE(target.linesStartingWith(QStringLiteral("key v")), QStringList({ "key v 4", "key v 4" }));
        QVERIFY(catchUp());
        QCOMPARE(m_target.calls, QStringList({ "down" }));

        m_hands.release(xLeftAlt);
        QTRY_COMPARE(m_target.calls, QStringList({ "down", "up" }));
        QVERIFY(catchUp());
        QVERIFY(!m_hands.isHeld(xLeftAlt));
        // Every key we typed, the Alt let go on the synthetic device included, came back.
        QVERIFY(!m_monitor->translator().awaitingEcho(m_monitor->nowMs()));
    }

    void pasteAgainChordPastesOnce()
    {
        TargetProcess target;
        QVERIFY(target.waitReady());
        m_clipboard.setText(QStringLiteral("again"));
        m_target.last = true;
        int pastes = 0;
        m_target.onPasteLast = [&] {
            ++pastes;
            m_synth->paste(PasteChord::CtrlV);
        };
        m_hands.press(xLeftCtrl);
        m_hands.press(xLeftSuper);
        m_hands.tap(xV);
        QTRY_VERIFY(target.lines.contains(QStringLiteral("paste again")));
        QVERIFY(catchUp());
        QCOMPARE(pastes, 1);
        QCOMPARE(target.linesStartingWith(QStringLiteral("paste")), QStringList({ "paste again" }));
        // The user's chord (Ctrl+Super, 0x44), then ours (Ctrl alone).
        QCOMPARE(target.linesStartingWith(QStringLiteral("key v")), QStringList({ "key v 68", "key v 4" }));
        QVERIFY(m_hands.isHeld(xLeftCtrl));
        QVERIFY(m_hands.isHeld(xLeftSuper));
        m_hands.release(xLeftSuper);
        m_hands.release(xLeftCtrl);
        QVERIFY(catchUp());
        QCOMPARE(pastes, 1);
        QVERIFY(!m_monitor->translator().awaitingEcho(m_monitor->nowMs()));
    }

    void pasteTypesTheKeyThatWritesV()
    {
        // In the Dvorak layout the key at the V position writes "k"; "v" sits elsewhere.
        auto setLayout = [](const QStringList &args) {
            QProcess setxkbmap;
            setxkbmap.start(QStringLiteral("setxkbmap"), args);
            return setxkbmap.waitForFinished(10000) && setxkbmap.exitCode() == 0;
        };
        const int usV = m_monitor->keyboard()->pasteKeycode();
        QCOMPARE(usV, xV);
        QVERIFY(setLayout({ QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"),
            QStringLiteral("dvorak") }));
        auto restore = qScopeGuard([&] { setLayout({ QStringLiteral("-layout"), QStringLiteral("us") }); });
        QTRY_VERIFY(m_monitor->keyboard()->pasteKeycode() != usV);

        TargetProcess target;
        QVERIFY(target.waitReady());
        m_clipboard.setText(QStringLiteral("dvorak"));
        QVERIFY(m_synth->paste(PasteChord::CtrlV));
        QTRY_VERIFY(target.lines.contains(QStringLiteral("paste dvorak")));
        QCOMPARE(
            target.linesStartingWith(QStringLiteral("key ")), QStringList({ "key Control_L 0", "key v 4" }));

        restore.dismiss();
        QVERIFY(setLayout({ QStringLiteral("-layout"), QStringLiteral("us") }));
        QTRY_COMPARE(m_monitor->keyboard()->pasteKeycode(), usV);
    }

    void cannotPasteWithoutAFocusedWindow()
    {
        m_hands.focusNothing();
        QVERIFY(!m_synth->canPaste());
        // A window manager that reports no active window: the focus is outside X (XWayland).
        TargetProcess target;
        QVERIFY(target.waitReady());
        QVERIFY(m_synth->canPaste());
        m_hands.setActiveWindowProperty(0);
        QVERIFY(!m_synth->canPaste());
        m_hands.setActiveWindowProperty(long(target.window));
        QVERIFY(m_synth->canPaste());

        // The window manager still names the window of an application that has just died:
        // keys typed now would land wherever the focus fell back to.
        TargetProcess doomed;
        QVERIFY(doomed.waitReady());
        m_hands.setActiveWindowProperty(long(doomed.window));
        QVERIFY(m_synth->canPaste());
        doomed.process.kill();
        QVERIFY(doomed.process.waitForFinished(5000));
        QTRY_VERIFY(!m_synth->canPaste());
        QCOMPARE(m_synth->pasteChord(), PasteChord::CtrlV);
    }

    // A push-to-talk key that is a modifier gets one key that types nothing right after its
    // press, so no application sees it tapped alone (a lone Alt opens the menu bar); a
    // modifier that is not the push-to-talk key is left as typed. Seen as every client sees
    // the server's keys.
    void pushToTalkModifierIsMasked_data()
    {
        QTest::addColumn<int>("storedKey");
        QTest::addColumn<int>("xKey");
        QTest::addColumn<bool>("pushToTalk");
        QTest::addColumn<bool>("opensMenu");
        QTest::newRow("right alt") << AppKey::rightAlt << xRightAlt << true << false;
        QTest::newRow("left alt") << AppKey::leftAlt << xLeftAlt << true << false;
        QTest::newRow("left ctrl") << AppKey::leftCtrl << xLeftCtrl << true << false;
        QTest::newRow("left alt while right alt pushes to talk")
            << AppKey::rightAlt << xLeftAlt << false << true;
    }
    void pushToTalkModifierIsMasked()
    {
        QFETCH(int, storedKey);
        QFETCH(int, xKey);
        QFETCH(bool, pushToTalk);
        QFETCH(bool, opensMenu);
        TargetProcess target({ QStringLiteral("--menu-bar") });
        QVERIFY(target.waitReady());
        RawKeyRecorder recorder;
        QVERIFY(recorder.isOpen());
        const int spare = m_monitor->keyboard()->spareKeycode();
        QVERIFY(spare != 0);
        m_defaults->setValue(DefaultsKey::pushToTalkKeyCode, storedKey);
        recorder.take();

        m_hands.press(xKey);
        if (pushToTalk)
            QTRY_COMPARE(m_target.calls, QStringList({ "down" }));
        m_hands.release(xKey);
        if (pushToTalk)
            QTRY_COMPARE(m_target.calls, QStringList({ "down", "up" }));
        QVERIFY(catchUp());
        // The window has every key up to the Esc that followed.
        QVERIFY(target.waitLine(QStringLiteral("key Escape 0")));

        using Key = RawKeyRecorder::Key;
        const QList<Key> expected = pushToTalk
            ? QList<Key> { { xKey, true }, { spare, true }, { spare, false }, { xKey, false },
                  { xEsc, true } }
            : QList<Key> { { xKey, true }, { xKey, false }, { xEsc, true } };
        QCOMPARE(recorder.take().mid(0, expected.size()), expected);
        QCOMPARE(target.lines.contains(QStringLiteral("menu opened")), opensMenu);
        QVERIFY(!m_monitor->translator().awaitingEcho(m_monitor->nowMs()));
    }

    // The owner's answer counts as text only in a text form it lists (or, from an owner that
    // lists none, an answer typed as text); an image, an answer of the wrong type, or none
    // in time is no text.
    void clipboardReadsOnlyText_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<Read::Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF8_STRING") << QByteArray("own grüße") << Read::Kind::Text
                                     << QStringLiteral("grüße");
        QTest::newRow("text/plain;charset=utf-8")
            << QByteArray("offer text/plain;charset=utf-8 text/plain;charset=utf-8 grüße") << Read::Kind::Text
            << QStringLiteral("grüße");
        QTest::newRow("STRING") << QByteArray("offer STRING STRING plain words") << Read::Kind::Text
                                << QStringLiteral("plain words");
        QTest::newRow("an owner that lists no forms, answering text") << QByteArray(
            "offer - UTF8_STRING old program") << Read::Kind::Text << QStringLiteral("old program");
        // xclip -t image/png hands its image out for whatever form is asked.
        QTest::newRow("an image") << QByteArray("offer image/png image/png PNG-BYTES") << Read::Kind::NoText
                                  << QString();
        QTest::newRow("listed as text, answered as an image")
            << QByteArray("offer UTF8_STRING image/png PNG-BYTES") << Read::Kind::NoText << QString();
        QTest::newRow("an owner that lists no forms, answering an image")
            << QByteArray("offer - image/png PNG-BYTES") << Read::Kind::NoText << QString();
        QTest::newRow("lists text, never hands it out")
            << QByteArray("offer UTF8_STRING none words") << Read::Kind::NoAnswer << QString();
    }
    void clipboardReadsOnlyText()
    {
        QFETCH(QByteArray, command);
        QFETCH(Read::Kind, kind);
        QFETCH(QString, text);
        TargetProcess owner;
        QVERIFY(owner.waitReady());
        QVERIFY(owner.command(command, QStringLiteral("owned")));
        const Read read = m_clipboard.read();
        QCOMPARE(read.kind, kind);
        QCOMPARE(read.text, text);
    }

    // A paste over an image: the window gets the dictation, and the image's place is empty
    // afterwards rather than holding its bytes as text.
    void pasteOverAnImage()
    {
        TargetProcess target;
        QVERIFY(target.waitReady());
        QVERIFY(target.command("offer image/png image/png PNG-BYTES", QStringLiteral("owned")));
        QtTimers timers;
        TextInserter inserter(m_clipboard, *m_synth, timers);
        QSignalSpy done(&inserter, &TextInserter::restoreDone);
        QVERIFY(inserter.pasteText(QStringLiteral("over the image")));
        QVERIFY(target.waitLine(QStringLiteral("paste over the image")));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(m_clipboard.read().kind, Read::Kind::NoText);
        QCOMPARE(target.linesStartingWith(QStringLiteral("paste")), QStringList({ "paste over the image" }));
    }

    // The paste's own copy carries the mark that tells clipboard managers to keep no history
    // of it; the user's text put back does not.
    void transientTextCarriesTheHistoryMark()
    {
        TargetProcess reader;
        QVERIFY(reader.waitReady());
        m_clipboard.setTransientText(QStringLiteral("dictated"));
        reader.process.write("ask TARGETS\n");
        QTRY_COMPARE(reader.linesStartingWith(QStringLiteral("answer")).size(), 1);
        const QStringList forms = reader.linesStartingWith(QStringLiteral("answer")).first().split(u' ');
        QVERIFY2(forms.contains(QStringLiteral("x-kde-passwordManagerHint")), qPrintable(forms.join(u' ')));
        QVERIFY(forms.contains(QStringLiteral("UTF8_STRING")));
        reader.process.write("ask x-kde-passwordManagerHint\n");
        QVERIFY(reader.waitLine(QStringLiteral("answer x-kde-passwordManagerHint secret")));
        QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("dictated")));

        m_clipboard.setText(QStringLiteral("the user's own"));
        reader.lines.clear();
        reader.process.write("ask TARGETS\n");
        QTRY_COMPARE(reader.linesStartingWith(QStringLiteral("answer")).size(), 1);
        QVERIFY(!reader.lines.last().contains(QStringLiteral("x-kde-passwordManagerHint")));
    }

    // Each window gets the paste chord it pastes with, exactly once; the user's clipboard and
    // PRIMARY (which xterm-like terminals paste) come back.
    void pasteChordFollowsTheWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<PasteChord>("chord");
        const QString cls = QStringLiteral("--class"), paste = QStringLiteral("--paste");
        const QString shiftV = QStringLiteral("ctrl-shift-v"), insert = QStringLiteral("shift-insert");
        QTest::newRow("editor") << QStringList() << false << PasteChord::CtrlV;
        QTest::newRow("VTE terminal") << QStringList { cls, QStringLiteral("xfce4-terminal"),
            QStringLiteral("Xfce4-terminal"), paste, shiftV }
                                      << false << PasteChord::CtrlShiftV;
        QTest::newRow("kitty") << QStringList { cls, QStringLiteral("kitty"), QStringLiteral("kitty"), paste,
            shiftV } << false << PasteChord::CtrlShiftV;
        QTest::newRow("terminal known by its desktop entry")
            << QStringList { cls, QStringLiteral("coolterm"), QStringLiteral("CoolTerm"), paste, shiftV }
            << true << PasteChord::CtrlShiftV;
        QTest::newRow("xterm") << QStringList { cls, QStringLiteral("xterm"), QStringLiteral("XTerm"), paste,
            insert } << false << PasteChord::ShiftInsert;
        QTest::newRow("urxvt") << QStringList { cls, QStringLiteral("urxvt"), QStringLiteral("URxvt"), paste,
            insert } << false << PasteChord::ShiftInsert;
        QTest::newRow("window with no class")
            << QStringList { cls, QStringLiteral("-"), QStringLiteral("-") } << false << PasteChord::CtrlV;
    }
    void pasteChordFollowsTheWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, entry);
        QFETCH(PasteChord, chord);
        QTemporaryDir data;
        const QString apps = data.filePath(QStringLiteral("applications"));
        QDir().mkpath(apps);
        if (entry)
            writeFile(apps + QStringLiteral("/cool-term.desktop"),
                "[Desktop Entry]\nType=Application\nName=Cool Term\nExec=coolterm\n"
                "Categories=System;TerminalEmulator;\nStartupWMClass=CoolTerm\n");
        X11KeySynth synth(*m_monitor, { apps });

        TargetProcess target(args);
        QVERIFY(target.waitReady());
        QVERIFY(target.command("own the user's text", QStringLiteral("owned")));
        Clipboard *primary = m_clipboard.primarySelection();
        QVERIFY(primary);
        primary->setText(QStringLiteral("the user's selection"));
        // The desktop entries are read in the background.
        QTRY_COMPARE(synth.pasteChord(), chord);

        QtTimers timers;
        TextInserter inserter(m_clipboard, synth, timers);
        QSignalSpy done(&inserter, &TextInserter::restoreDone);
        QVERIFY(inserter.pasteText(QStringLiteral("dictated words")));
        QVERIFY(target.waitLine(QStringLiteral("paste dictated words")));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("the user's text")));
        QCOMPARE(primary->text(), std::optional(QStringLiteral("the user's selection")));
        QVERIFY(catchUp());
        QCOMPARE(target.linesStartingWith(QStringLiteral("paste")), QStringList({ "paste dictated words" }));
        QVERIFY(!m_monitor->translator().awaitingEcho(m_monitor->nowMs()));
    }

    void frontApplication()
    {
        QTemporaryDir data;
        QTemporaryDir home;
        const QString apps = data.filePath(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(apps));
        QFile desktop(apps + QStringLiteral("/sayvo-paste-target.desktop"));
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Paste Target\nExec=paste_target\n"
                      "StartupWMClass=SayvoPasteTarget\n");
        desktop.close();
        qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        X11FrontApp front;
        X11FrontApp unnamed(DesktopEntries({}, QStringLiteral("C")));

        TargetProcess target;
        QVERIFY(target.waitReady());
        const FrontAppInfo expected { QStringLiteral("Paste Target"), target.process.processId(),
            QStringLiteral("sayvo-paste-target.desktop"), QStringLiteral("SayvoPasteTarget"),
            QStringLiteral("paste_target") };
        QCOMPARE(front.current(), std::optional(expected));
        // Without a desktop entry, the window's class names it.
        const FrontAppInfo byClass { QStringLiteral("SayvoPasteTarget"), target.process.processId(),
            QString(), QStringLiteral("SayvoPasteTarget"), QStringLiteral("paste_target") };
        QCOMPARE(unnamed.current(), std::optional(byClass));

        // Our own window is no front application.
        KeyWindow window;
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(front.current(), std::nullopt);

        // With a window manager, its active window counts rather than the focus.
        m_hands.setActiveWindowProperty(long(target.window));
        QCOMPARE(front.current(), std::optional(expected));
        m_hands.setActiveWindowProperty(0);
        QCOMPARE(front.current(), std::nullopt);
        m_hands.setActiveWindowProperty(-1);

        m_hands.focusNothing();
        QCOMPARE(front.current(), std::nullopt);
        QVERIFY(target.takeFocus());
        QCOMPARE(front.current(), std::optional(expected));
    }

    // A target that reads the clipboard 0.5 s after its Ctrl+V gets the dictation, not the
    // user's clipboard; the user's text (owned by another program) is back after its fetch,
    // well before the bound, and the next Ctrl+V pastes it.
    void slowTargetGetsTheDictation()
    {
        TargetProcess target({ QStringLiteral("--late-ms"), QStringLiteral("500") });
        QVERIFY(target.waitReady());
        QVERIFY(target.command("own the user's secret", QStringLiteral("owned")));
        QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("the user's secret")));
        QtTimers timers;
        TextInserter inserter(m_clipboard, *m_synth, timers);
        QSignalSpy done(&inserter, &TextInserter::restoreDone);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(inserter.pasteText(QStringLiteral("dictated words")));
        QVERIFY(target.waitLine(QStringLiteral("paste dictated words")));
        QTRY_COMPARE(done.size(), 1);
        QVERIFY2(clock.elapsed() < TextInserter::restoreBoundMs,
            qPrintable(QStringLiteral("restored %1 ms after the paste").arg(clock.elapsed())));
        QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("the user's secret")));
        QVERIFY(m_synth->paste(PasteChord::CtrlV));
        QVERIFY(target.waitLine(QStringLiteral("paste the user's secret")));
        QCOMPARE(target.linesStartingWith(QStringLiteral("paste")),
            QStringList({ "paste dictated words", "paste the user's secret" }));
    }

    // A clipboard owner that answers nothing costs one short wait, not two X time-outs; the
    // paste still goes through, and the dictation stays rather than an empty clipboard.
    void frozenOwnerDoesNotFreezeUs()
    {
        TargetProcess target;
        QVERIFY(target.waitReady());
        QVERIFY(target.command("own unreachable", QStringLiteral("owned")));
        QVERIFY(target.command("freeze", QStringLiteral("frozen")));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(m_clipboard.read().kind, Clipboard::Read::Kind::NoAnswer);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));

        QtTimers timers;
        TextInserter inserter(m_clipboard, *m_synth, timers);
        QSignalSpy done(&inserter, &TextInserter::restoreDone);
        clock.restart();
        QVERIFY(inserter.pasteText(QStringLiteral("typed anyway")));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QVERIFY(target.waitLine(QStringLiteral("paste typed anyway")));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("typed anyway")));
    }

    // SIGTERM while the target has not yet fetched the dictation: the target still gets it,
    // the user's text comes back, and a running clipboard manager keeps it after the process
    // is gone. Without one the clipboard goes with the process (X11 keeps no copy).
    void quitDuringTheRestoreWindow_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<bool>("answers");
        QTest::newRow("with a clipboard manager") << true << true;
        QTest::newRow("without one") << false << false;
        // As xfce4-clipman: it owns the manager's selection and never answers; the quit
        // still ends within its budget.
        QTest::newRow("with one that never answers") << true << false;
    }
    void quitDuringTheRestoreWindow()
    {
        QFETCH(bool, manager);
        QFETCH(bool, answers);
        std::unique_ptr<TargetProcess> keeper;
        if (manager) {
            keeper = std::make_unique<TargetProcess>(
                answers ? QStringList {} : QStringList { QStringLiteral("--silent") },
                QStringLiteral(CLIPBOARD_MANAGER));
            QVERIFY(keeper->waitLine(QStringLiteral("ready")));
        }
        TargetProcess target({ QStringLiteral("--late-ms"), QStringLiteral("500") });
        QVERIFY(target.waitReady());
        QVERIFY(target.command("own the user's own text", QStringLiteral("owned")));

        TargetProcess app({ QStringLiteral("dictated at quit") }, QStringLiteral(PASTE_APP));
        QVERIFY(app.waitLine(QStringLiteral("pasted 1")));
        app.process.terminate();
        QVERIFY(app.process.waitForFinished(10000));
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process.exitCode(), 0);
        QTRY_VERIFY(
            app.lines.contains(answers ? QStringLiteral("handed-over 1") : QStringLiteral("handed-over 0")));
        QVERIFY(target.waitLine(QStringLiteral("paste dictated at quit")));
        QCOMPARE(
            target.linesStartingWith(QStringLiteral("paste")), QStringList({ "paste dictated at quit" }));
        if (manager && !answers)
            QVERIFY(keeper->lines.contains(QStringLiteral("ignored")));
        if (answers) {
            QVERIFY(keeper->lines.contains(QStringLiteral("saved the user's own text")));
            QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("the user's own text")));
        } else {
            QCOMPARE(m_clipboard.read().kind, Clipboard::Read::Kind::NoText);
        }
    }

    void clipboardHoldsPlainText()
    {
        m_clipboard.setText(QStringLiteral("first ✓"));
        QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("first ✓")));
        m_clipboard.clear();
        QTRY_COMPARE(m_clipboard.text(), std::nullopt);
        m_clipboard.setText(QString());
        m_clipboard.setText(QStringLiteral("second"));
        QCOMPARE(m_clipboard.text(), std::optional(QStringLiteral("second")));
    }
};

QTEST_MAIN(TestX11Input)
#include "tst_x11input.moc"
