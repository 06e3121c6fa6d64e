// The note sync under faults, at length: runs the seeded fault schedule of the note sync
// tests over many more seeds than the test suite does, in parallel processes, and prints how
// many passed. SYNC_FAULT_SEEDS sets the number (default 5000).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seeds = qEnvironmentVariableIsSet("SYNC_FAULT_SEEDS")
        ? qEnvironmentVariableIntValue("SYNC_FAULT_SEEDS")
        : 5000;
    const int workers = std::max(1, QThread::idealThreadCount());
    const int share = (seeds + workers - 1) / workers;

    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int first = 0; first < seeds; first += share) {
        auto run = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.quorvane.sayvo.*=false"));
        env.insert(QStringLiteral("SAYVO_SYNC_FIRST_SEED"), QString::number(first));
        env.insert(QStringLiteral("SAYVO_SYNC_SEEDS"), QString::number(std::min(share, seeds - first)));
        run->setProcessEnvironment(env);
        run->setProcessChannelMode(QProcess::MergedChannels);
        run->start(QStringLiteral(SAYVO_NOTESYNC_TEST), { QStringLiteral("faultSchedule") });
        runs.push_back(std::move(run));
    }
    int failedRuns = 0;
    for (auto &run : runs) {
        run->waitForFinished(-1);
        if (run->exitStatus() != QProcess::NormalExit || run->exitCode() != 0) {
            ++failedRuns;
            const QByteArray out = run->readAll();
            for (const QByteArray &line : out.split('\n')) {
                if (line.contains("FAIL!") || line.contains("failing seed"))
                    std::fprintf(stderr, "%s\n", line.constData());
            }
        }
    }
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("sync_fault_seeds: %d\n", seeds);
    std::printf("sync_fault_failed_runs: %d\n", failedRuns);
    std::printf("sync_fault_seeds_per_s: %.1f\n", double(seeds) / seconds);
    return failedRuns == 0 ? 0 : 1;
}
