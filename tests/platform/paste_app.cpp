// Sayvo's paste in a process of its own, for the tests of quitting: pastes its argument into
// the focused window as a dictation's result does and prints "pasted <1|0>"; SIGTERM ends
// it the way it ends the app (the event loop returns), after which the pending restore runs
// and the clipboard goes to a running clipboard manager, within the app's quit budget of 1 s:
// "handed-over <1|0>" is printed last.
#include "base/Clock.h"
#include "base/Timers.h"
#include "dictation/TextInserter.h"
#include "platform/linux/X11Clipboard.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySynth.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = { -1, -1 };
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 2;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    SystemClock clock;
    QtTimers timers;
    X11KeyMonitor monitor(clock);
    X11KeySynth synth(monitor);
    X11Clipboard clipboard;
    TextInserter inserter(clipboard, synth, timers);
    const QString text = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, &app, [&] {
        std::printf("pasted %d\n", inserter.pasteText(text) ? 1 : 0);
        std::fflush(stdout);
    });
    const int status = app.exec();

    std::printf("handed-over %d\n", inserter.settleForQuit(1000) ? 1 : 0);
    std::fflush(stdout);
    return status;
}
