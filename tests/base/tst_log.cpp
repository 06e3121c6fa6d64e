/*
 * Checks what reaches the log: private values hidden, outside text escaped and shortened, and
 * levels filtered by category. Whether private values show is one switch for the whole process, so
 * the tests that turn it set it back to false at the end. LogCapture collects the lines and hands
 * them out by short category name.
 */
#include <QtTest>

#include "base/Defaults.h"
#include "base/Log.h"
#include "support/LogCapture.h"

// Categories as the areas declare theirs.
namespace {
SAYVO_LOGGING_CATEGORY(lcApi, "api")
SAYVO_LOGGING_CATEGORY(lcStream, "stream")
SAYVO_LOGGING_CATEGORY(lcRecorder, "recorder")
SAYVO_LOGGING_CATEGORY(lcAudio, "audio")
} // namespace

class TestLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void privateArgumentsAreRedactedUnlessShown()
    {
        LogCapture capture;
        Log::setShowPrivate(false);
        // Without noquote() QDebug would put strings in quotes and the exact comparison below
        // would fail.
        qCInfo(lcApi).noquote() << "Signed in as" << Log::priv(QStringLiteral("ana@example.com"));
        Log::setShowPrivate(true);
        qCInfo(lcApi).noquote() << "Signed in as" << Log::priv(QStringLiteral("ana@example.com"));
        Log::setShowPrivate(false);

        const auto lines = capture.lines(QStringLiteral("api"));
        QCOMPARE(lines.size(), 2);
        // The first line stays hidden although the switch was turned on afterwards: the choice is
        // made when the line is written.
        QCOMPARE(lines[0].message, QStringLiteral("Signed in as <private>"));
        QCOMPARE(lines[1].message, QStringLiteral("Signed in as ana@example.com"));
        // The category was declared as just "api"; its full name has a prefix in front.
        QCOMPARE(lines[0].category, QStringLiteral("com.quorvane.sayvo.api"));
    }

    // The switch the README documents: logPrivateData=true in sayvo.conf.
    void privateArgumentsFollowTheSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("shown");
        QTest::newRow("not set") << QByteArray("[General]\n") << false;
        QTest::newRow("true") << QByteArray("[General]\nlogPrivateData=true\n") << true;
        QTest::newRow("1") << QByteArray("[General]\nlogPrivateData=1\n") << true;
        QTest::newRow("false") << QByteArray("[General]\nlogPrivateData=false\n") << false;
        // A value that is neither true nor false keeps private data hidden.
        QTest::newRow("nonsense") << QByteArray("[General]\nlogPrivateData=maybe\n") << false;
    }

    void privateArgumentsFollowTheSettingsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sayvo.conf"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        // Starts from the opposite state, so a row passes only if followPrivateSetting itself
        // applies the value from the file.
        Log::setShowPrivate(!shown);
        {
            Defaults defaults(path);
            Log::followPrivateSetting(defaults);
            const QString email = QStringLiteral("ana@example.com");
            QCOMPARE(Log::priv(email), shown ? email : QStringLiteral("<private>"));
            // Turned over while running.
            defaults.setValue(QString::fromLatin1(DefaultsKey::logPrivateData), !shown);
            // The new value must take effect through the store alone, with no second call to
            // followPrivateSetting.
            QCOMPARE(Log::priv(email), !shown ? email : QStringLiteral("<private>"));
            // A change to another key must leave the switch as it is.
            defaults.setValue(QStringLiteral("soundStyle"), QStringLiteral("lyre"));
            QCOMPARE(Log::showPrivate(), !shown);
        }
        Log::setShowPrivate(false);
    }

    void outsideTextIsEscapedAndCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QStringLiteral("insufficient_credits")
                               << QStringLiteral("insufficient_credits");
        QTest::newRow("forged line") << QStringLiteral("bad\n[critical] api: GET /v1/me → 200")
                                     << QStringLiteral("bad\\n[critical] api: GET /v1/me → 200");
        // Carriage return and tab get their short escapes; the other control characters here
        // become \x and two hex digits, so the bell reads \x07.
        QTest::newRow("terminal escapes")
            << QStringLiteral("\x1b[2J\a\r\t\x7f") << QStringLiteral("\\x1b[2J\\x07\\r\\t\\x7f");
        QTest::newRow("C1 and line separators") << QString(QChar(0x9b)) + QChar(0x2028) + QStringLiteral("é😀")
                                                << QStringLiteral("\\u009b\\u2028é😀");
        QTest::newRow("exactly the limit") << QString(200, u'a') << QString(200, u'a');
        // The cut text keeps 200 characters and gains an ellipsis, U+2026, which does not count
        // toward the 200.
        QTest::newRow("one over") << QString(201, u'a') << QString(200, u'a') + QChar(0x2026);
        QTest::newRow("10 MB body") << QString(10 * 1024 * 1024, u'x') << QString(200, u'x') + QChar(0x2026);
        // An escape that would cross the limit is left out whole, never cut in half.
        QTest::newRow("escape at the limit")
            << QString(198, u'a') + QStringLiteral("\x1b") << QString(198, u'a') + QChar(0x2026);
        QTest::newRow("escapes count toward the limit")
            << QString(150, u'\n')
            << QString(100, u'\\').replace(QStringLiteral("\\"), QStringLiteral("\\n")) + QChar(0x2026);
    }

    void outsideTextIsEscapedAndCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        LogCapture capture;
        qCCritical(lcApi).noquote() << "GET /v1/me → 500" << Log::outside(text);
        const auto lines = capture.lines(QStringLiteral("api"));
        QCOMPARE(lines.size(), 1);
        // QDebug puts a space between its arguments, hence the one that ends the fixed part.
        QCOMPARE(lines[0].message, QStringLiteral("GET /v1/me → 500 ") + logged);
        // The extra one is room for the ellipsis.
        QVERIFY(Log::outside(text).size() <= Log::outsideTextLimit + 1);
    }

    void categoriesAndLevels()
    {
        LogCapture capture;
        qCCritical(lcStream) << "boom";
        // Debug messages are off unless enabled, while the critical and info lines around this one
        // must get through.
        qCDebug(lcRecorder) << "hidden by default";
        qCInfo(lcAudio) << "audio";
        QCOMPARE(capture.lines(QStringLiteral("stream")).size(), 1);
        QCOMPARE(capture.lines(QStringLiteral("stream")).first().type, QtCriticalMsg);
        QVERIFY(capture.lines(QStringLiteral("recorder")).isEmpty());
        QCOMPARE(capture.lines(QStringLiteral("audio")).size(), 1);
        QVERIFY(lcApp().isInfoEnabled());
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
