// The note sync under faults, at length: runs the seeded fault schedule of the note sync
// tests over many more seeds than the test suite does, in parallel processes, and prints how
// many passed, with the uploads beyond one per note where no reply was lost and the notes
// that never reached the service whole. SYNC_FAULT_SEEDS sets the number (default 5000).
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
    // SYNC_FAULT_WORKERS caps the parallel processes on a shared machine.
    const int workers = std::max(1,
        qEnvironmentVariableIsSet("SYNC_FAULT_WORKERS") ? qEnvironmentVariableIntValue("SYNC_FAULT_WORKERS")
                                                        : QThread::idealThreadCount());
    const int share = (seeds + workers - 1) / workers;

    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int first = 0; first < seeds; first += share) {
        auto run = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.quorvane.sayvo.*=false"));
        // A share of thousands of seeds outlasts Qt Test's watchdog of 5 minutes per function.
        env.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QStringLiteral("86400000"));
        env.insert(QStringLiteral("SAYVO_SYNC_FIRST_SEED"), QString::number(first));
        env.insert(QStringLiteral("SAYVO_SYNC_SEEDS"), QString::number(std::min(share, seeds - first)));
        run->setProcessEnvironment(env);
        run->setProcessChannelMode(QProcess::MergedChannels);
        run->start(QStringLiteral(SAYVO_NOTESYNC_TEST), { QStringLiteral("faultSchedule") });
        runs.push_back(std::move(run));
    }
    int failedRuns = 0;
    long duplicates = 0;
    long lostNotes = 0;
    for (auto &run : runs) {
        run->waitForFinished(-1);
        // Each run ends with "sync_fault_counts: seeds N duplicates D lost L".
        const QByteArray all = run->readAll();
        for (const QByteArray &line : all.split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() == 7 && fields[0] == "sync_fault_counts:") {
                duplicates += fields[4].toLong();
                lostNotes += fields[6].toLong();
            }
        }
        if (run->exitStatus() != QProcess::NormalExit || run->exitCode() != 0) {
            ++failedRuns;
            for (const QByteArray &line : all.split('\n')) {
                if (line.contains("FAIL!") || line.contains("failing seed"))
                    std::fprintf(stderr, "%s\n", line.constData());
            }
        }
    }
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("sync_fault_seeds: %d\n", seeds);
    std::printf("sync_fault_failed_runs: %d\n", failedRuns);
    std::printf("sync_fault_seeds_per_s: %.1f\n", double(seeds) / seconds);
    std::printf("sync_fault_duplicates: %ld\n", duplicates);
    std::printf("sync_fault_lost_notes: %ld\n", lostNotes);
    return failedRuns == 0 ? 0 : 1;
}
