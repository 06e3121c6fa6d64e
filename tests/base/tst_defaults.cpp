/*
 * Checks the settings store against real files in temporary folders. Where persistence matters,
 * one Defaults object writes inside an inner scope and is destroyed before a second is opened on
 * the same path. The damaged-file rows also capture the log, because moving a file aside must be
 * reported there. The typed getters are tested for the fallback they give when a key is missing or
 * its value cannot be used.
 */
#include <QtTest>

#include "base/Defaults.h"
#include "support/LogCapture.h"

class TestDefaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesPersistAcrossInstances()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sayvo.conf"));
        {
            Defaults d(path);
            QSignalSpy changed(&d, &Defaults::changed);
            d.setValue(DefaultsKey::soundStyle, QStringLiteral("lyre"));
            d.setValue(DefaultsKey::soundStyle, QStringLiteral("lyre")); // no real change
            d.setValue(DefaultsKey::learnFromCorrections, true);
            // Three writes give two signals, since repeating the stored value raises none. The
            // first argument of the signal is the key.
            QCOMPARE(changed.size(), 2);
            QCOMPARE(changed.first().first().toString(), QStringLiteral("soundStyle"));
        }
        Defaults again(path);
        QCOMPARE(again.stringValue(DefaultsKey::soundStyle), QStringLiteral("lyre"));
        QVERIFY(again.boolValue(DefaultsKey::learnFromCorrections));
        QVERIFY(!again.boolValue(DefaultsKey::hasCompletedOnboarding));
        again.remove(DefaultsKey::soundStyle);
        QVERIFY(!again.contains(DefaultsKey::soundStyle));
    }

    // A file Qt cannot read or parse is kept aside whole, never written over with the keys
    // Qt happened to understand.
    void unreadableFileIsMovedAside_data()
    {
        // The columns are the bytes to put in the file, whether a folder is made at that path
        // instead, and whether the store must move what it finds aside.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("setAside");
        // A sound file must stay where it is. Without such a row, a store that moved every file
        // aside would pass.
        QTest::newRow("readable") << QByteArray(
            "[General]\napiBaseURL=http://localhost:8080/\nsoundStyle=lyre\n")
                                  << false << false;
        QTest::newRow("unterminated section")
            << QByteArray("[General\napiBaseURL=http://localhost:8080/\nsoundStyle=lyre\n") << false << true;
        // The first section is whole and its apiBaseURL could be read, yet the broken header after
        // it condemns the entire file.
        QTest::newRow("section that is not text")
            << QByteArray("[General]\napiBaseURL=http://localhost:8080/\n[Gen\xff\xfe\nsoundStyle=lyre\n")
            << false << true;
        // The content is empty because the test makes a folder here and writes no bytes.
        QTest::newRow("a folder in its place") << QByteArray() << true << true;
        // QSettings reads these without an error but loses keys: a quote left open swallows
        // the lines after it, and a line it cannot read is skipped.
        QTest::newRow("quote left open")
            << QByteArray("junk=\"abc\napiBaseURL=http://localhost:8080/\nsoundStyle=lyre\n") << false
            << true;
        QTest::newRow("quote left open in a section")
            << QByteArray("[General]\njunk=\"abc\napiBaseURL=http://localhost:8080/\nsoundStyle=lyre\n")
            << false << true;
        // The line "soundSty" has no equals sign. One such line is enough, even though the
        // complete soundStyle line follows it.
        QTest::newRow("half line") << QByteArray(
            "[General]\napiBaseURL=http://localhost:8080/\nsoundSty\nsoundStyle=lyre\n")
                                   << false << true;
        QTest::newRow("cut in a quoted value") << QByteArray(
            "[General]\napiBaseURL=http://localhost:8080/\nsoundStyle=lyre\nmicrophoneName=\"USB, mic")
                                               << false << true;
        // The doubled backslash is a single one in the file, so the file ends by announcing a next
        // line that never comes.
        QTest::newRow("cut after a continuation") << QByteArray(
            "[General]\napiBaseURL=http://localhost:8080/\nsoundStyle=lyre\nmicrophoneName=USB\\")
                                                  << false << true;
        QTest::newRow("value without a key")
            << QByteArray("[General]\napiBaseURL=http://localhost:8080/\n=lyre\nsoundStyle=lyre\n") << false
            << true;
        // Everything here is legal: a comment line, a blank line, CRLF endings, escaped quotes and
        // a byte array value. A check that is too strict would move this file aside and lose the
        // user's settings from the run.
        QTest::newRow("quotes, escapes, comments and CRLF") << QByteArray(
            "; kept by hand\r\n[General]\r\napiBaseURL=http://localhost:8080/\r\n"
            "microphoneName=\"USB \\\"studio\\\", left\"\r\nraw=@ByteArray(\\x1\\\")\r\n\r\n"
            "soundStyle=lyre\r\n") << false << false;
    }

    void unreadableFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, directory);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sayvo.conf"));
        if (directory) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        LogCapture log;
        {
            Defaults d(path);
            // Saving is the dangerous moment: written in place, the file would keep just the keys
            // that had been parsed. The original therefore has to be out of the way before this
            // value reaches the disk.
            d.setValue(DefaultsKey::learnFromCorrections, true);
            d.sync();
            if (!setAside) {
                QVERIFY(d.setAsidePath().isEmpty());
                QCOMPARE(d.stringValue(DefaultsKey::soundStyle), QStringLiteral("lyre"));
                QVERIFY(log.lines(QStringLiteral("app")).isEmpty());
                // Rows with a sound file end here; the checks below apply only to what was moved
                // aside.
                return;
            }
            // Nothing half-read survives into this run.
            QVERIFY(!d.contains(DefaultsKey::apiBaseURL));
            QVERIFY(d.setAsidePath().startsWith(path + QStringLiteral(".corrupt-")));
        }
        const auto lines = log.lines(QStringLiteral("app"));
        // Opening, writing and syncing all touch the path, but the user gets one message, not one
        // for each step.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().message.contains(QStringLiteral(".corrupt-")));
        // QDir::Dirs is needed for the folder row, where the thing moved aside is itself a folder.
        const QStringList aside = QDir(dir.path())
                                      .entryList({ QStringLiteral("sayvo.conf.corrupt-*") },
                                          QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        const QString kept = dir.filePath(aside.first());
        // The suffix is groups of four, two, two and six digits joined by hyphens. The anchors at
        // both ends reject anything added to the name.
        QVERIFY(QRegularExpression(QStringLiteral("^sayvo\\.conf\\.corrupt-\\d{4}-\\d{2}-\\d{2}-\\d{6}$"))
                    .match(aside.first())
                    .hasMatch());
        if (directory) {
            QVERIFY(QFileInfo(kept).isDir());
        } else {
            QFile f(kept);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content); // byte for byte
        }
        // The new file holds this run's settings only.
        Defaults again(path);
        // The store must accept its own output, or each start would move the settings aside again.
        QVERIFY(again.setAsidePath().isEmpty());
        QVERIFY(again.boolValue(DefaultsKey::learnFromCorrections));
        QVERIFY(!again.contains(DefaultsKey::apiBaseURL));
    }

    // Whatever QSettings itself writes is read back whole, never taken for a damaged file.
    void whatQSettingsWritesIsReadWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sayvo.conf"));
        {
            Defaults d(path);
            // Packs characters that mean something in an INI file into one value: a quote, a
            // comma, a backslash, a line break, a semicolon, an equals sign and a hash.
            d.setValue(QStringLiteral("quoted"), QStringLiteral("a\"b, c\\d\ne;f=g#h"));
            d.setValue(QStringLiteral("list"), QStringList { QStringLiteral("x"), QStringLiteral("y z") });
            d.setValue(QStringLiteral("bytes"), QByteArray("\x01\"\\"));
            d.setValue(QStringLiteral("text"), QStringLiteral(" lead, é€"));
            d.setValue(QStringLiteral("odd key/part"), 1);
            // Checking the result here tells a failed write apart from a failed read further down.
            QVERIFY(d.sync());
        }
        LogCapture log;
        Defaults again(path);
        // The list, the text with a leading space and the key with a space and a slash count here:
        // their written form must not look like damage.
        QVERIFY(again.setAsidePath().isEmpty());
        QCOMPARE(again.stringValue(QStringLiteral("quoted")), QStringLiteral("a\"b, c\\d\ne;f=g#h"));
        QCOMPARE(again.value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x01\"\\"));
        QVERIFY(log.lines(QStringLiteral("app")).isEmpty());
    }

    void pushToTalkKeyCode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        // The rows fix the accepted range at 1 to 65535. Outside it, as with 0, -5 or 65536, the
        // getter gives 61, and so it does for text that is no number.
        QTest::newRow("missing") << QVariant() << 61;
        QTest::newRow("zero") << QVariant(0) << 61;
        QTest::newRow("negative") << QVariant(-5) << 61;
        QTest::newRow("one") << QVariant(1) << 1;
        QTest::newRow("right control") << QVariant(62) << 62;
        QTest::newRow("max") << QVariant(65535) << 65535;
        QTest::newRow("too large") << QVariant(65536) << 61;
        // An INI file holds text, so a number in text form has to be converted, not refused.
        QTest::newRow("text number") << QVariant(QStringLiteral("58")) << 58;
        QTest::newRow("garbage") << QVariant(QStringLiteral("abc")) << 61;
    }

    void pushToTalkKeyCode()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        QTemporaryDir dir;
        Defaults d(dir.filePath(QStringLiteral("d.conf")));
        // An invalid QVariant stands for a key that was never written, so nothing is stored for
        // that row.
        if (stored.isValid())
            d.setValue(DefaultsKey::pushToTalkKeyCode, stored);
        QCOMPARE(d.pushToTalkKeyCode(), expected);
    }

    void userSettingsLiveInTheXdgConfigFolder()
    {
        QTemporaryDir dir;
        // The environment belongs to the whole process. The old value goes back before the checks
        // below, because a failing QVERIFY returns from the test at once.
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        {
            Defaults d;
            d.setValue(DefaultsKey::apiBaseURL, QStringLiteral("http://localhost:8080/"));
            d.sync();
        }
        qputenv("XDG_CONFIG_HOME", old);
        QFile file(dir.filePath(QStringLiteral("sayvo/sayvo.conf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("apiBaseURL=http://localhost:8080/"));
    }

    void numbersFallBack()
    {
        QTemporaryDir dir;
        Defaults d(dir.filePath(QStringLiteral("d.conf")));
        // The caller passes the fallback: with nothing stored it comes back as -60, and a stored
        // -52.5 then takes its place.
        QCOMPARE(d.doubleValue(DefaultsKey::waveNoiseFloor, Defaults::defaultWaveNoiseFloor), -60.0);
        d.setValue(DefaultsKey::waveNoiseFloor, -52.5);
        QCOMPARE(d.doubleValue(DefaultsKey::waveNoiseFloor, Defaults::defaultWaveNoiseFloor), -52.5);
    }
};

QTEST_GUILESS_MAIN(TestDefaults)
#include "tst_defaults.moc"
