/*
 * Checks which desktop tool is started for Bluetooth or sound settings, with which arguments, and
 * what happens when none fits or one fails to start. Each test fills a temporary directory with
 * shell scripts and makes it the whole of PATH, so tools installed on the machine cannot be picked
 * up. The table test lets the scripts really run and reads the argument files they leave; the
 * other two give the opener a launch function that takes note of the calls and decides whether
 * they succeed.
 */
#include "platform/linux/DesktopSettingsOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The opener against fake tools placed on PATH: which one runs, with which arguments, and
// that nothing runs when none is there.
class TestSettingsOpener : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bin;
    QByteArray m_savedPath;

    // A tool that writes its arguments, one a line, to <name>.args beside it.
    void install(const QString &name)
    {
        const QString path = m_bin.filePath(name);
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The redirection creates the file before the loop writes to it, so a tool started without
        // arguments still leaves an empty file as proof that it ran.
        script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
        // Linux refuses to execute a file that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_bin.isValid());
        m_savedPath = qgetenv("PATH");
        // Only the fake tools: their shell is named by its full path and uses builtins.
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    void cleanup()
    {
        qputenv("PATH", m_savedPath);
        // The directory is shared by all tests, so scripts and argument files both go; a leftover
        // would look like an installed tool or a finished run.
        for (const QString &name : QDir(m_bin.path()).entryList(QDir::Files))
            QFile::remove(m_bin.filePath(name));
    }

    void startsTheFirstToolFound_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expectedProgram");
        QTest::addColumn<QStringList>("expectedArguments");
        const int bluetooth = int(SettingsOpener::Tool::bluetooth);
        const int sound = int(SettingsOpener::Tool::sound);
        QTest::newRow("GNOME Bluetooth")
            << bluetooth << QStringList { "gnome-control-center", "blueman-manager" }
            << "gnome-control-center" << QStringList { "bluetooth" };
        QTest::newRow("Plasma Bluetooth") << bluetooth << QStringList { "systemsettings" } << "systemsettings"
                                          << QStringList { "kcm_bluetooth" };
        QTest::newRow("Blueman alone") << bluetooth << QStringList { "blueman-manager", "pavucontrol" }
                                       << "blueman-manager" << QStringList {};
        // The installed list names pavucontrol first but the other tool is expected: the
        // preference is the opener's own and does not follow the order of installation.
        QTest::newRow("GNOME sound") << sound << QStringList { "pavucontrol", "gnome-control-center" }
                                     << "gnome-control-center" << QStringList { "sound" };
        QTest::newRow("pavucontrol alone")
            << sound << QStringList { "pavucontrol", "blueman-manager" } << "pavucontrol" << QStringList {};
    }
    void startsTheFirstToolFound()
    {
        QFETCH(int, tool);
        QFETCH(QStringList, installed);
        QFETCH(QString, expectedProgram);
        QFETCH(QStringList, expectedArguments);
        for (const QString &name : installed)
            install(name);

        DesktopSettingsOpener opener;
        QVERIFY(opener.open(SettingsOpener::Tool(tool)));

        QFile args(m_bin.filePath(expectedProgram + QStringLiteral(".args")));
        QTRY_VERIFY(args.exists());
        // The tool runs on its own time, and its file exists before anything is written to it. An
        // empty file is final only when no arguments are expected.
        QTRY_VERIFY(args.size() > 0 || expectedArguments.isEmpty());
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(args.readAll());
        // Each argument ends in a newline, so "sound" leaves an empty last part, which is skipped.
        // An empty file gives an empty list.
        QCOMPARE(written.split(u'\n', Qt::SkipEmptyParts), expectedArguments);
        // No other tool ran.
        for (const QString &name : installed)
            if (name != expectedProgram)
                QVERIFY(!QFile::exists(m_bin.filePath(name + QStringLiteral(".args"))));
    }

    void nothingWithoutATool()
    {
        install(QStringLiteral("pavucontrol")); // a sound tool does not open Bluetooth
        int started = 0;
        // This launcher would report success, so a false result with a count of 0 means that
        // nothing was even tried.
        DesktopSettingsOpener opener([&](const QString &, const QStringList &) {
            ++started;
            return true;
        });
        QVERIFY(!opener.open(SettingsOpener::Tool::bluetooth));
        QCOMPARE(started, 0);
    }

    void aToolThatWillNotStartLeadsToTheNext()
    {
        install(QStringLiteral("gnome-control-center"));
        install(QStringLiteral("blueman-manager"));
        QStringList tried;
        DesktopSettingsOpener opener([&](const QString &path, const QStringList &) {
            tried << QFileInfo(path).fileName();
            // The first call reports failure and the second success, so the opener has to go on
            // once and then stop.
            return tried.size() > 1;
        });
        QVERIFY(opener.open(SettingsOpener::Tool::bluetooth));
        QCOMPARE(tried, (QStringList { "gnome-control-center", "blueman-manager" }));
    }
};

QTEST_GUILESS_MAIN(TestSettingsOpener)
#include "tst_settingsopener.moc"
