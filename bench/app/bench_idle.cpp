// Resident memory and wake-ups of Sayvo started at login (tray only, no recorder), idle
// for 30 s. Run inside scripts/with-test-env (make bench does).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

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

// Context switches of every thread: each is one wake-up of the process.
qint64 contextSwitches(qint64 pid)
{
    qint64 total = 0;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = taskDir + u'/' + tid + QStringLiteral("/status");
        total += qMax<qint64>(0, statusField(status, "voluntary_ctxt_switches"));
        total += qMax<qint64>(0, statusField(status, "nonvoluntary_ctxt_switches"));
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV")) {
        std::fprintf(stderr, "bench_idle: run inside scripts/with-test-env\n");
        return 1;
    }
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/sayvo/sayvo.conf");
    {
        QSettings s(config, QSettings::IniFormat);
        s.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        s.setValue(QStringLiteral("startAtLoginChosen"), true);
        s.setValue(QStringLiteral("apiBaseURL"), QStringLiteral("http://127.0.0.1:9/"));
    }
    QProcess sayvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sayvo.setProcessEnvironment(env);
    sayvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sayvo.start(QStringLiteral(SAYVO_APP), { QStringLiteral("--autostart") });
    if (!sayvo.waitForStarted()) {
        std::fprintf(stderr, "bench_idle: cannot start %s\n", SAYVO_APP);
        return 1;
    }
    const qint64 pid = sayvo.processId();
    QThread::sleep(5); // start-up settles
    const qint64 before = contextSwitches(pid);
    QThread::sleep(30);
    const qint64 after = contextSwitches(pid);
    const qint64 rssKb = statusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS");
    sayvo.terminate();
    sayvo.waitForFinished(10000);

    std::printf("idle_rss_mb: %.1f\n", double(rssKb) / 1024.0);
    std::printf("idle_wakeups_per_s: %.2f\n", double(after - before) / 30.0);
    return 0;
}
