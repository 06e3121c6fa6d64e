#include <QtTest>

#include "base/Clock.h"
#include "base/Defaults.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyRouter.h"
#include "pages/settings/HotkeyRecorder.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11Keyboard.h"

#include <QKeyEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>

namespace {

class RecordingTarget final : public DictationKeyTarget
{
public:
    QStringList calls;
    void pushToTalkDown() override { calls << QStringLiteral("down"); }
    void pushToTalkUp() override { calls << QStringLiteral("up"); }
    bool hasLiveDictation() const override { return false; }
    void cancelListening() override { }
    bool hasFinishingDictation() const override { return false; }
    void cancelTranscription() override { }
    bool hasLastTranscription() const override { return false; }
    void pasteLastTranscription() override { }
};

// One of our windows, keeping the keys it is given.
class KeyWindow final : public QRasterWindow
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// xdotool's own lookup of the keysym Alt_R may land on another Alt key; the key is named by the
// keycode the keyboard gives the XKB key RALT.
QString rightAlt(X11KeyMonitor &monitor)
{
    return QString::number(monitor.keyboard()->keycodesByName().value(QByteArrayLiteral("RALT")));
}

const QString keyKey = QString::fromLatin1(DefaultsKey::pushToTalkKeyCode);

} // namespace

// The push-to-talk key capture on a real X server, keys typed by xdotool into our window, with
// the dictation's key routing listening as in the app.
class TestHotkeyCaptureX11 : public QObject
{
    Q_OBJECT

    SystemClock m_clock;
    QTemporaryDir m_dir;
    std::unique_ptr<Defaults> m_defaults;
    HotkeyCapture m_capture;
    RecordingTarget m_target;
    std::unique_ptr<X11KeyMonitor> m_monitor;
    std::unique_ptr<KeyRouter> m_router;
    std::unique_ptr<KeyWindow> m_window;

private Q_SLOTS:
    void initTestCase()
    {
        m_defaults = std::make_unique<Defaults>(m_dir.filePath(QStringLiteral("d.conf")));
        m_monitor = std::make_unique<X11KeyMonitor>(m_clock);
        QVERIFY(m_monitor->isAvailable());
        m_router = std::make_unique<KeyRouter>(*m_monitor, *m_defaults, m_capture, m_target);
        m_window = std::make_unique<KeyWindow>();
        m_window->resize(200, 100);
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_router.reset();
        m_monitor.reset();
    }

    void rightAltDuringACaptureIsStoredAndStartsNothing()
    {
        m_defaults->setValue(keyKey, AppKey::leftShift);
        HotkeyRecorder recorder(m_monitor.get(), m_capture, *m_defaults);
        QCOMPARE(recorder.keyCode(), 56);
        recorder.start();
        QVERIFY(xdotool({ QStringLiteral("key"), rightAlt(*m_monitor) }));
        QTRY_VERIFY(!recorder.isRecording());
        QCOMPARE(m_defaults->value(keyKey).toInt(), 61);
        QCOMPARE(recorder.keyName(), QStringLiteral("Right Alt"));
        // The flag goes once the key is up; its press and release never reached the dictation.
        QTRY_VERIFY(!m_capture.isActive());
        QCOMPARE(m_target.calls, QStringList());

        // Now it is the push-to-talk key.
        QVERIFY(xdotool({ QStringLiteral("key"), rightAlt(*m_monitor) }));
        QTRY_COMPARE(m_target.calls, (QStringList { "down", "up" }));
        m_target.calls.clear();
    }

    void escIsKeptFromTheWindowAndLettersPass()
    {
        HotkeyRecorder recorder(m_monitor.get(), m_capture, *m_defaults);
        m_window->keys.clear();
        recorder.start();
        QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("b") }));
        QTRY_VERIFY(m_window->keys.contains(Qt::Key_B));
        QVERIFY(recorder.isRecording());
        QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("a") }));
        QTRY_VERIFY(m_window->keys.contains(Qt::Key_A));
        QVERIFY(!recorder.isRecording());
        QVERIFY(!m_capture.isActive());
        QVERIFY(!m_window->keys.contains(Qt::Key_Escape));
        QCOMPARE(m_defaults->value(keyKey).toInt(), 61);
        QCOMPARE(m_target.calls, QStringList());
    }
};

QTEST_MAIN(TestHotkeyCaptureX11)
#include "tst_hotkeycapturex11.moc"
