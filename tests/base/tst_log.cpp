#include <QtTest>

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
        qCInfo(lcApi).noquote() << "Signed in as" << Log::priv(QStringLiteral("ana@example.com"));
        Log::setShowPrivate(true);
        qCInfo(lcApi).noquote() << "Signed in as" << Log::priv(QStringLiteral("ana@example.com"));
        Log::setShowPrivate(false);

        const auto lines = capture.lines(QStringLiteral("api"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].message, QStringLiteral("Signed in as <private>"));
        QCOMPARE(lines[1].message, QStringLiteral("Signed in as ana@example.com"));
        QCOMPARE(lines[0].category, QStringLiteral("com.quorvane.sayvo.api"));
    }

    void categoriesAndLevels()
    {
        LogCapture capture;
        qCCritical(lcStream) << "boom";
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
