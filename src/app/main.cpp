#include "app/AppRoot.h"
#include "base/Log.h"
#include "platform/linux/MemoryMarks.h"
#include "platform/linux/QtBluetoothSetup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop like "Quit", so pending work is flushed.
void quitOnTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    MemoryMarks::mark("start");
    // The windows and the pill speak X11: on a Wayland session Sayvo runs through XWayland.
    // The global key and the paste use the Wayland desktop's own ways there (DesktopInput).
    const bool wayland
        = qgetenv("XDG_SESSION_TYPE") == "wayland" || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (wayland && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    prepareQtBluetooth();
    QApplication app(argc, argv);
    MemoryMarks::mark("application");
    QApplication::setApplicationName(QStringLiteral("sayvo"));
    QApplication::setOrganizationName(QStringLiteral("sayvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sayvo"));
    // The launcher entry's name (com.sayvo.app.desktop): a Wayland app id and the desktop
    // portals find the entry by it. X11 desktops match the window's WM_CLASS ("sayvo") to the
    // entry's StartupWMClass.
    QApplication::setDesktopFileName(QStringLiteral("com.sayvo.app"));
    // Closing the main window leaves Sayvo in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    quitOnTerminationSignals(app);

    AppRoot root(QCoreApplication::arguments());
    if (!root.start()) {
        qCInfo(lcApp) << "Sayvo is already running; its window was asked to show";
        return 0;
    }
    const int status = app.exec();
    root.shutdown();
    return status;
}
