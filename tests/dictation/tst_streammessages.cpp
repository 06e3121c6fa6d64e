/*
 * Checks two value types of the dictation stream without any network: the texts and symbol a
 * StreamError gives for a failure, and the transcript that FinalTranscript::fromJson builds from a
 * JSON object. The two tables are _data methods whose rows Qt Test feeds one at a time to the
 * method of the same name, which fetches the columns by name. A separate test covers the equality
 * of errors, on which comparisons of whole errors rely.
 */
#include <QtTest>

#include <QJsonDocument>

#include "dictation/StreamSession.h"

// Test columns and QFETCH carry values inside a QVariant, which needs these declarations. They
// have to stand at global scope, before the first use of the types as a column.
Q_DECLARE_METATYPE(StreamError)
Q_DECLARE_METATYPE(FinalTranscript)

namespace {
// Text that does not parse yields an empty object rather than a failure, so the literals below
// must be valid JSON for a row to test what its name says.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
} // namespace

// What the pill shows for a failed dictation, and how leniently a final transcript is read.
class TestStreamMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorTexts_data()
    {
        QTest::addColumn<StreamError>("error");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("userMessage");
        QTest::addColumn<QString>("symbol");

        const QString generic = QStringLiteral("Something went wrong");
        const QString genericSymbol = QStringLiteral("exclamationmark.circle.fill");
        auto server = [](const char *code, const char *message) {
            return StreamError::server(QString::fromUtf8(code), QString::fromUtf8(message));
        };

        // The description repeats the service's own message, while the user message and the symbol
        // are picked by the code.
        QTest::newRow("unauthorized") << server("unauthorized", "Please sign in.") << "unauthorized"
                                      << "Please sign in."
                                      << "Sign in to Sayvo"
                                      << "person.crop.circle.badge.exclamationmark";
        // A known code can have its own text and still share the general symbol.
        QTest::newRow("out of words")
            << server("insufficient_credits", "No words left.") << "insufficient_credits"
            << "No words left."
            << "You're out of words" << genericSymbol;
        QTest::newRow("too long") << server("audio_too_long", "Too long.") << "audio_too_long"
                                  << "Too long."
                                  << "Recordings are limited to 10 minutes"
                                  << "timer";
        QTest::newRow("busy") << server("busy", "Busy.") << "busy"
                              << "Busy."
                              << "Sayvo is busy, try again"
                              << "hourglass";
        // A code sent by the service gets the same pill text as the session's own connection
        // failure below, but the description stays the bare message, here "x".
        QTest::newRow("server says connection") << server("connection", "x") << "connection"
                                                << "x"
                                                << "You're offline"
                                                << "wifi.slash";
        QTest::newRow("server says timeout") << server("timeout", "y") << "timeout"
                                             << "y"
                                             << "That took too long, try again"
                                             << "clock.badge.exclamationmark";
        // The capital U is enough to miss the known code, so this falls through to the generic
        // text. The code itself is kept as received.
        QTest::newRow("codes are case-sensitive") << server("Unauthorized", "z") << "Unauthorized"
                                                  << "z" << generic << genericSymbol;
        QTest::newRow("unknown code") << server("quota_exceeded", "q") << "quota_exceeded"
                                      << "q" << generic << genericSymbol;
        // The service's message ends in a full stop and the generic user message does not, so
        // mixing up the two strings would show here.
        QTest::newRow("bare error message") << server("error", "Something went wrong.") << "error"
                                            << "Something went wrong." << generic << genericSymbol;
        // The detail is wrapped in a sentence: "Connection refused" ends up in brackets in the
        // description and does not reach the user message.
        QTest::newRow("connection") << StreamError::connection(QStringLiteral("Connection refused"))
                                    << "connection"
                                    << "Couldn't reach Sayvo (Connection refused)."
                                    << "You're offline"
                                    << "wifi.slash";
        QTest::newRow("timed out") << StreamError::timedOut() << "timeout"
                                   << "Sayvo took too long to respond."
                                   << "That took too long, try again"
                                   << "clock.badge.exclamationmark";
        // Cancelling has no user text of its own and takes the generic fallback.
        QTest::newRow("cancelled") << StreamError::cancelled() << "cancelled"
                                   << "Cancelled." << generic << genericSymbol;
    }

    void errorTexts()
    {
        QFETCH(StreamError, error);
        QFETCH(QString, code);
        QFETCH(QString, description);
        QFETCH(QString, userMessage);
        QFETCH(QString, symbol);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.errorDescription(), description);
        // what() returns bytes, so it is decoded as UTF-8 before it is held against the
        // description.
        QCOMPARE(QString::fromUtf8(error.what()), description);
        QCOMPARE(error.userMessage(), userMessage);
        QCOMPARE(error.symbolName(), symbol);
    }

    void errorsCompareByCaseAndPayload()
    {
        QCOMPARE(StreamError::server(QStringLiteral("busy"), QStringLiteral("a")),
            StreamError::server(QStringLiteral("busy"), QStringLiteral("a")));
        // Only the message differs here, so equality has to look beyond the code.
        QVERIFY(!(StreamError::server(QStringLiteral("busy"), QStringLiteral("a"))
            == StreamError::server(QStringLiteral("busy"), QStringLiteral("b"))));
        // The same code from the service and from the session are still different failures.
        QVERIFY(!(StreamError::server(QStringLiteral("timeout"), QString()) == StreamError::timedOut()));
        QVERIFY(!(StreamError::timedOut() == StreamError::cancelled()));
    }

    void finalTranscript_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<FinalTranscript>("expected");

        FinalTranscript full;
        full.text = QStringLiteral("Hello, world.");
        full.rawText = QStringLiteral("hello world");
        full.polishMs = 120;
        full.recordingID = QStringLiteral("rec_42");
        full.wordsUsed = 2;
        full.wordsRemaining = 9998;
        full.durationMs = 1500;
        full.serverLatencyMs = 310;
        // The additional "extra" member shows that unknown members are skipped and do not spoil
        // the rest.
        QTest::newRow("every member")
            << json(R"({"type":"final","text":"Hello, world.","raw_text":"hello world","polish_ms":120,
                        "recording_id":"rec_42","words_used":2,"words_remaining":9998,
                        "duration_ms":1500,"latency_ms":310,"extra":true})")
            << full;

        QTest::newRow("nothing but the type") << json(R"({"type":"final"})") << FinalTranscript {};

        // Starts from the full transcript, so the members still present must be read as before. A
        // missing balance reads as 0, while a missing latency stays empty.
        FinalTranscript noText = full;
        noText.text.clear();
        noText.wordsRemaining = 0;
        noText.serverLatencyMs.reset();
        QTest::newRow("no text, balance or latency")
            << json(R"({"type":"final","raw_text":"hello world","polish_ms":120,"recording_id":"rec_42",
                        "words_used":2,"duration_ms":1500})")
            << noText;

        // Nothing is converted or rounded: the string "120" is not 120, 2.5 is not 2. Each bad
        // member falls back to its default and the message as a whole is still accepted.
        FinalTranscript wrongKinds;
        QTest::newRow("members of the wrong kind")
            << json(R"({"type":"final","text":5,"raw_text":null,"polish_ms":"120","recording_id":42,
                        "words_used":2.5,"words_remaining":"3","duration_ms":[1],"latency_ms":{}})")
            << wrongKinds;

        // What counts is the value, not the spelling: 3.0 gives 3 and 0e3 gives 0. A negative
        // balance such as -1 is passed through unclamped.
        FinalTranscript whole;
        whole.wordsUsed = 3;
        whole.wordsRemaining = -1;
        whole.durationMs = 0;
        whole.polishMs = 0;
        QTest::newRow("whole numbers written with a point or an exponent") << json(
            R"({"type":"final","words_used":3.0,"words_remaining":-1,"duration_ms":0,"polish_ms":0e3})")
                                                                           << whole;

        // A signed 64-bit integer ends near 9.22e18 on both sides, so -1e19 and 9.3e18 fall just
        // outside. Converting such a double to an integer is undefined in C++, so the range has to
        // be checked first.
        QTest::newRow("numbers too large for an integer")
            << json(R"({"type":"final","words_used":1e300,"words_remaining":-1e19,"latency_ms":9.3e18})")
            << FinalTranscript {};

        // An explicit null reads the same as a member that is absent.
        FinalTranscript nulls;
        QTest::newRow("null optionals")
            << json(R"({"type":"final","recording_id":null,"polish_ms":null})") << nulls;
    }

    void finalTranscript()
    {
        QFETCH(QJsonObject, message);
        QFETCH(FinalTranscript, expected);
        const FinalTranscript actual = FinalTranscript::fromJson(message);
        // Members are compared one by one first, so a failure names the member and prints both
        // values. The last check then covers operator== itself.
        QCOMPARE(actual.text, expected.text);
        QCOMPARE(actual.rawText, expected.rawText);
        QCOMPARE(actual.polishMs, expected.polishMs);
        QCOMPARE(actual.recordingID, expected.recordingID);
        QCOMPARE(actual.wordsUsed, expected.wordsUsed);
        QCOMPARE(actual.wordsRemaining, expected.wordsRemaining);
        QCOMPARE(actual.durationMs, expected.durationMs);
        QCOMPARE(actual.serverLatencyMs, expected.serverLatencyMs);
        QVERIFY(actual == expected);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStreamMessages)
#include "tst_streammessages.moc"
