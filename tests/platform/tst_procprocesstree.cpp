/*
 * Checks how a process's parent is read from stat text, and how those links are climbed to decide
 * whether one process is another or sits below it. A data table drives the parser alone, then a
 * temporary directory laid out as pid/stat takes the place of the process table, and last the real
 * table is read with a live child process. An empty optional is the answer for unreadable or
 * absent entries, which keeps them apart from a parent of 0.
 */
#include "platform/linux/ProcProcessTree.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using Parent = std::optional<qint64>;
Q_DECLARE_METATYPE(Parent)

// The parent links of the kernel's process table, as the correction watch follows them from a
// focused field's process up to the window's.
class TestProcProcessTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parentInStat_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<Parent>("parent");
        QTest::newRow("plain") << QByteArray("4242 (bash) S 4200 4242 4242 34816 0\n") << Parent(4200);
        QTest::newRow("a name with spaces and parentheses")
            << QByteArray("5000 (Web (Content) x) S 4242 5000 4200 0 -1\n") << Parent(4242);
        // The name here is "a) S 1 2", so only the last closing parenthesis ends it. Stopping at
        // the first one would give parent 1 instead of 5000.
        QTest::newRow("a name that looks like fields")
            << QByteArray("5001 (a) S 1 2) R 5000 1 1\n") << Parent(5000);
        QTest::newRow("started by the kernel") << QByteArray("1 (systemd) S 0 1 1 0 -1\n") << Parent(0);
        QTest::newRow("cut short") << QByteArray("5002 (x) S") << Parent();
        QTest::newRow("no name") << QByteArray("5003 S 1 1 1") << Parent();
        QTest::newRow("not a number") << QByteArray("5004 (x) S abc 1 1") << Parent();
        QTest::newRow("empty") << QByteArray() << Parent();
    }

    void parentInStat()
    {
        QFETCH(QByteArray, stat);
        QFETCH(Parent, parent);
        QCOMPARE(ProcProcessTree::parentInStat(stat), parent);
    }

    void followsATableOnDisk()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const auto write = [&](qint64 pid, const QByteArray &stat) {
            QVERIFY(QDir(root.path()).mkpath(QString::number(pid)));
            QFile file(QStringLiteral("%1/%2/stat").arg(root.path()).arg(pid));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stat);
        };
        write(100, "100 (session) S 1 100 100 0 -1\n");
        write(4242, "4242 (epiphany) S 100 4242 100 0 -1\n");
        write(5000, "5000 (WebKitWebProces) S 4242 4242 100 0 -1\n");
        // The links now run 5001, 5000, 4242, 100, 1, and 1 has no entry of its own. Reaching 4242
        // from 5001 takes two steps, so looking at the direct parent alone would not pass.
        write(5001, "5001 (WebKitNetworkPr) S 5000 4242 100 0 -1\n");
        ProcProcessTree tree(root.path());
        QCOMPARE(tree.parentOf(5000), Parent(4242));
        QCOMPARE(tree.parentOf(6000), Parent()); // gone
        QVERIFY(tree.isSameOrDescendant(5001, 4242));
        QVERIFY(tree.isSameOrDescendant(4242, 4242));
        QVERIFY(!tree.isSameOrDescendant(4242, 5000));
        QVERIFY(!tree.isSameOrDescendant(100, 4242));
        QVERIFY(!tree.isSameOrDescendant(6000, 4242));
        // Everything runs under the first process: that is no application's.
        QVERIFY(!tree.isSameOrDescendant(4242, 1));
    }

    void readsTheRunningSystem()
    {
        ProcProcessTree tree;
        const qint64 self = QCoreApplication::applicationPid();
        QCOMPARE(tree.parentOf(self), Parent(qint64(::getppid())));
        QVERIFY(tree.isSameOrDescendant(self, qint64(::getppid())));

        QProcess child;
        // Sleeps long enough to be still in the process table while both directions are checked;
        // the kill below ends it early.
        child.start(QStringLiteral("sleep"), { QStringLiteral("30") });
        QVERIFY(child.waitForStarted());
        QVERIFY(tree.isSameOrDescendant(child.processId(), self));
        QVERIFY(!tree.isSameOrDescendant(self, child.processId()));
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(tree.parentOf(child.processId()), Parent());
    }
};

QTEST_GUILESS_MAIN(TestProcProcessTree)
#include "tst_procprocesstree.moc"
