// What Sayvo costs while it sits in the tray: resident memory and wake-ups of every thread
// over 30 s of idle, the memory a bare Qt application takes on the same display, the memory
// after the main window was opened and closed (once and twenty times), the time from start
// to the window's first frame and from the quit request to the process's end. Each
// figure is the median of several runs. Beside them, the breakdown: the resident size and
// the time since start at each step of the launch and of each part made on demand, as the
// program reports them (MemoryMarks), and the shared libraries it has loaded at idle. Run
// inside scripts/with-test-env (make bench does).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

// After Qt: Xlib defines names Qt uses.
#include "support/AppWindows.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int runs = 3;

qint64 statusField(const QString &path, const QByteArray &field)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

double rssMb(qint64 pid)
{
    return double(statusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS")) / 1024.0;
}

// Context switches of each thread: each is one wake-up of the process.
QHash<QString, qint64> contextSwitches(qint64 pid)
{
    QHash<QString, qint64> byThread;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = taskDir + u'/' + tid + QStringLiteral("/status");
        byThread.insert(tid,
            qMax<qint64>(0, statusField(status, "voluntary_ctxt_switches"))
                + qMax<qint64>(0, statusField(status, "nonvoluntary_ctxt_switches")));
    }
    return byThread;
}

// Wake-ups between two readings; a thread that started meanwhile counts all of its own.
qint64 wakeupsBetween(const QHash<QString, qint64> &before, const QHash<QString, qint64> &after)
{
    qint64 total = 0;
    for (auto it = after.begin(); it != after.end(); ++it)
        total += qMax<qint64>(0, it.value() - before.value(it.key(), 0));
    return total;
}

// The shared libraries mapped into the process.
double sharedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libraries.insert(line.mid(slash));
    }
    return double(libraries.size());
}

// The figures of a run's marks file, by name, in the order first written.
struct Marks
{
    std::vector<QByteArray> order;
    std::map<QByteArray, std::vector<double>> values;

    void read(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QSet<QByteArray> seen; // a name marked again in one run (the window) counts once
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon);
            if (seen.contains(name))
                continue;
            seen.insert(name);
            if (!values.count(name))
                order.push_back(name);
            values[name].push_back(line.mid(colon + 1).trimmed().toDouble());
        }
        file.remove();
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The program's windows on the benchmark's own X connection.
class Windows
{
public:
    Windows()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~Windows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // The main window once it is mapped (the pill is mapped too while Sayvo is idle).
    Window waitForWindow(qint64 pid, int timeoutMs)
    {
        constexpr int mainWindowWidth = 600;
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (const QList<Window> found = AppWindows::mappedWindowsOf(m_display, pid, mainWindowWidth);
                !found.isEmpty())
                return found.constFirst();
            QThread::msleep(2);
        }
        return 0;
    }

    void close(Window window) { AppWindows::closeWindow(m_display, window); }

private:
    Display *m_display;
};

// The program measured: the build's, or another build's named by BENCH_SAYVO_APP (to
// compare two builds under the same load).
QString program()
{
    const QString other = qEnvironmentVariable("BENCH_SAYVO_APP");
    return other.isEmpty() ? QStringLiteral(SAYVO_APP) : other;
}

struct Sayvo
{
    QProcess process;

    bool start(const QStringList &arguments, const QString &marks = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!marks.isEmpty())
            env.insert(QStringLiteral("SAYVO_MEMORY_MARKS"), marks);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), arguments);
        return process.waitForStarted();
    }
    qint64 pid() const { return process.processId(); }

    // Starting Sayvo again asks the running one to show its window.
    static void showWindow() { QProcess::execute(program(), {}); }

    double quitMs()
    {
        QElapsedTimer timer;
        timer.start();
        ::kill(pid_t(pid()), SIGTERM);
        process.waitForFinished(10000);
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

void writeSettings()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/sayvo/sayvo.conf");
    QSettings s(config, QSettings::IniFormat);
    s.setValue(QStringLiteral("hasCompletedOnboarding"), true);
    s.setValue(QStringLiteral("startAtLoginChosen"), true);
    s.setValue(QStringLiteral("apiBaseURL"), QStringLiteral("http://127.0.0.1:9/"));
}

// A QApplication on the same display and nothing else: the floor under Sayvo's figure.
int bareApplication(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QWindow window; // the tray's one window, unmapped
    window.create();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

double bareApplicationRssMb(const QString &self)
{
    QProcess bare;
    bare.start(self, { QStringLiteral("--bare") });
    if (!bare.waitForStarted() || !bare.waitForReadyRead(10000))
        return -1;
    QThread::sleep(2);
    const double rss = rssMb(bare.processId());
    bare.kill();
    bare.waitForFinished();
    return rss;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return bareApplication(argc, argv);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV")) {
        std::fprintf(stderr, "bench_idle: run inside scripts/with-test-env\n");
        return 1;
    }
    Windows windows;
    if (!windows.ok()) {
        std::fprintf(stderr, "bench_idle: no X display\n");
        return 1;
    }
    writeSettings();

    QTemporaryDir marksDir;
    const QString idleMarks = marksDir.filePath(QStringLiteral("idle"));
    const QString launchMarks = marksDir.filePath(QStringLiteral("launch"));
    Marks idleBreakdown, launchBreakdown;
    std::vector<double> idleRss, wakeups, bare, launch, open, closed, closed20, quit, libraries;
    for (int run = 0; run < runs; ++run) {
        // Started at login: the tray only.
        {
            Sayvo sayvo;
            if (!sayvo.start({ QStringLiteral("--autostart") }, idleMarks)) {
                std::fprintf(stderr, "bench_idle: cannot start %s\n", qPrintable(program()));
                return 1;
            }
            QThread::sleep(5); // start-up settles
            const auto before = contextSwitches(sayvo.pid());
            QThread::sleep(30);
            wakeups.push_back(double(wakeupsBetween(before, contextSwitches(sayvo.pid()))) / 30.0);
            idleRss.push_back(rssMb(sayvo.pid()));
            libraries.push_back(sharedLibraries(sayvo.pid()));

            // The window opened on Home and closed again.
            QElapsedTimer opened;
            opened.start();
            Sayvo::showWindow();
            Window w = windows.waitForWindow(sayvo.pid(), 10000);
            QThread::sleep(2);
            open.push_back(rssMb(sayvo.pid()));
            windows.close(w);
            QThread::sleep(2);
            closed.push_back(rssMb(sayvo.pid()));
            for (int i = 1; i < 20; ++i) {
                Sayvo::showWindow();
                w = windows.waitForWindow(sayvo.pid(), 10000);
                QThread::msleep(300);
                windows.close(w);
                QThread::msleep(300);
            }
            QThread::sleep(2);
            closed20.push_back(rssMb(sayvo.pid()));
            sayvo.quitMs();
            idleBreakdown.read(idleMarks);
        }
        // Started by hand: to the window, and the quit with the window open.
        {
            QElapsedTimer timer;
            timer.start();
            Sayvo sayvo;
            sayvo.start({}, launchMarks);
            if (windows.waitForWindow(sayvo.pid(), 10000))
                launch.push_back(double(timer.nsecsElapsed()) / 1e6);
            QThread::sleep(2);
            quit.push_back(sayvo.quitMs());
            launchBreakdown.read(launchMarks);
        }
        bare.push_back(bareApplicationRssMb(QCoreApplication::applicationFilePath()));
    }

    std::printf("idle_rss_mb: %.1f\n", median(idleRss));
    std::printf("idle_rss_qt_base_mb: %.1f\n", median(bare));
    std::printf("idle_wakeups_per_s: %.2f\n", median(wakeups));
    std::printf("window_open_rss_mb: %.1f\n", median(open));
    std::printf("window_closed_rss_mb: %.1f\n", median(closed));
    std::printf("window_closed_20_times_rss_mb: %.1f\n", median(closed20));
    // To the window's first frame, as the program marks it (from the process's start); the
    // window's mapping, as seen from here, comes a little before it.
    std::printf("launch_to_window_ms: %.0f\n", median(launchBreakdown.values["at_window_frame_ms"]));
    std::printf("launch_to_window_mapped_ms: %.0f\n", median(launch));
    std::printf("quit_ms: %.0f\n", median(quit));
    std::printf("idle_shared_libraries: %.0f\n", median(libraries));
    // Started at login, then the window opened: the memory after each step.
    for (const QByteArray &name : idleBreakdown.order)
        if (name.startsWith("rss_"))
            std::printf("idle_%s: %.1f\n", name.constData(), median(idleBreakdown.values[name]));
    // Started by hand: the time from the start to each step, up to the window's first frame.
    for (const QByteArray &name : launchBreakdown.order)
        if (name.startsWith("at_"))
            std::printf("launch_%s: %.0f\n", name.constData(), median(launchBreakdown.values[name]));
    return 0;
}
