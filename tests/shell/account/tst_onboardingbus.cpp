#include <QtTest>

#include <QDBusConnection>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "OnboardingRig.h"
#include "platform/linux/DBusAccessibilityBus.h"

namespace {

// The accessibility bus launcher's switch, served from a thread of its own so the page's
// blocking calls from the main thread are answered.
class FakeLauncherStatus final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled WRITE setEnabled)

public:
    std::atomic<bool> enabled = false;
    std::atomic<int> writes = 0;

    bool isEnabled() const { return enabled; }
    void setEnabled(bool on)
    {
        ++writes;
        enabled = on;
    }
};

// A session bus of the test's own: nothing is activated on it, and turning accessibility on
// here touches no other test's desktop.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Listening in the test's own folder, letting anybody own and call anything.
        const QString text = QStringLiteral("<busconfig>\n"
                                            "  <type>session</type>\n"
                                            "  <listen>unix:dir=%1</listen>\n"
                                            "  <auth>EXTERNAL</auth>\n"
                                            "  <policy context=\"default\">\n"
                                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                            "    <allow eavesdrop=\"true\"/>\n"
                                            "    <allow own=\"*\"/>\n"
                                            "  </policy>\n"
                                            "</busconfig>\n")
                                 .arg(m_dir.path());
        file.write(text.toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    bool isUp() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString &name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace

// The paste step's accessibility link against a private session bus: the launcher's switch is
// read and turned on over D-Bus, and a desktop without it shows no link and fails nothing.
class TestOnboardingBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLinkTurnsTheDesktopsAccessibilityOn()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("dbus-daemon could not be started");
        QThread launcherThread;
        launcherThread.start();
        const auto stopThread = qScopeGuard([&launcherThread] {
            launcherThread.quit();
            launcherThread.wait();
        });
        FakeLauncherStatus status;
        status.moveToThread(&launcherThread);
        QDBusConnection launcher = bus.connect(QStringLiteral("launcher"));
        QVERIFY(launcher.isConnected());
        QVERIFY(launcher.registerObject(
            QStringLiteral("/org/a11y/bus"), &status, QDBusConnection::ExportAllProperties));
        QVERIFY(launcher.registerService(QStringLiteral("org.a11y.Bus")));

        DBusAccessibilityBus a11y(bus.connect(QStringLiteral("page")));
        QCOMPARE(a11y.state(), AccessibilityBus::State::Off);

        OnboardingRig rig;
        OnboardingServices services { rig.audio, rig.keys, a11y, rig.opener, *rig.env.auth, rig.env.defaults,
            rig.env.timers };
        OnboardingModel model(services, &rig.window);
        model.goToStep(OnboardingModel::Paste);
        QVERIFY(model.accessibilityGranted());
        QVERIFY(model.showsAccessibilityBusNote());

        model.turnOnAccessibilityBus();
        QCOMPARE(status.writes.load(), 1);
        QVERIFY(status.enabled);
        QVERIFY(!model.showsAccessibilityBusNote());
        QCOMPARE(model.accessibilityBusState(), AccessibilityBus::State::On);

        // Turned off in the desktop's settings: the poll brings the note back.
        status.enabled = false;
        rig.env.timers.advance(1000);
        QVERIFY(model.showsAccessibilityBusNote());

        // The launcher quits: no link, and nothing fails.
        QVERIFY(launcher.unregisterService(QStringLiteral("org.a11y.Bus")));
        rig.env.timers.advance(1000);
        QCOMPARE(model.accessibilityBusState(), AccessibilityBus::State::Absent);
        QVERIFY(!model.showsAccessibilityBusNote());
        QVERIFY(model.primaryEnabled());

        launcher.unregisterObject(QStringLiteral("/org/a11y/bus"));
    }

    void withoutABusThereIsNothingToTurnOn()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("dbus-daemon could not be started");
        DBusAccessibilityBus noLauncher(bus.connect(QStringLiteral("page")));
        QCOMPARE(noLauncher.state(), AccessibilityBus::State::Absent);
        QVERIFY(!noLauncher.turnOn());

        // No session bus at all.
        DBusAccessibilityBus noBus(QDBusConnection(QStringLiteral("never-connected")));
        QCOMPARE(noBus.state(), AccessibilityBus::State::Absent);
        QVERIFY(!noBus.turnOn());
    }
};

QTEST_GUILESS_MAIN(TestOnboardingBus)
#include "tst_onboardingbus.moc"
