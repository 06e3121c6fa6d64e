/*
 * Feeds literal JSON to the record types and checks what they accept, refuse and write back.
 * Replies pass through one helper, which turns a decoding failure into an empty optional plus its
 * description, so a table can state acceptance as a plain bool. Most reading tests are pairs: a
 * _data slot fills named rows and the slot of the same name runs once per row, reading the columns
 * by name. The remaining slots cover the patch body that is written, the enumerations, record
 * equality, variants and the error text. Nothing here uses the network, and no state is kept
 * between tests.
 */
#include <QtTest>

#include <QJsonDocument>

#include "service/JsonReader.h"
#include "service/Records.h"

// Lets a SettingsPatch be a column of the settingsPatchWriter table. The macro specialises a Qt
// template, so it has to stand outside any namespace and ahead of the first
// addColumn<SettingsPatch>().
Q_DECLARE_METATYPE(SettingsPatch)

namespace {
// Parses the body and then builds the record, with both steps inside the same try: text that is no
// JSON and JSON with a wrong member come back alike as nullopt. Other exception types are not
// caught, so they reach Qt Test and fail the run instead of passing as a refusal.
template <typename T> std::optional<T> read(const QByteArray &json, QString *error = nullptr)
{
    try {
        return T::fromJson(JsonReader::fromBody(json));
    } catch (const DecodeError &e) {
        // The description is written on failure alone, so a caller's string stays empty when the
        // record reads.
        if (error)
            *error = e.description();
        return std::nullopt;
    }
}

// Both arguments are raw JSON fragments spliced into the text, so a string value brings its own
// quotes: settingsJson("\"latin\"") yields "output_script":"latin". Called without arguments it
// gives a complete record, which LearnResult also nests.
QByteArray settingsJson(const QByteArray &outputScript = "\"native\"",
    const QByteArray &styles = "{\"personal\":\"casual\",\"work\":\"formal\",\"email\":\"balanced\",\"code\":"
                               "\"casual\",\"other\":\"formal\"}")
{
    // The learned vocabulary is left out on purpose of settingsReader, which expects that optional
    // to be absent. Changing a value here means changing the comparisons there too.
    return "{\"custom_instructions\":\"Be brief\",\"vocabulary\":[\"Quorvane\",\"Sayvo\"],\"output_script\":"
        + outputScript + ",\"cleanup_level\":\"light\",\"styles\":" + styles + "}";
}
} // namespace

// The records read replies strictly and write the one body they write without nulls.
class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void userReader_data()
    {
        // The optional members travel as QVariant because an invalid QVariant() can stand for
        // "absent", which a plain QString or qint64 column could not tell from an empty name or a
        // zero.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QVariant>("perDay");

        QTest::newRow("all members") << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\",\"name\":\"Ana\","
                                                   "\"words_remaining\":1200,\"words_per_day\":300}")
                                     << true << QVariant(QStringLiteral("Ana")) << QVariant(qint64(300));
        // A words_remaining of 0 is a real value here, not a sign that the member is absent.
        QTest::newRow("optionals missing")
            << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\",\"words_remaining\":0}") << true << QVariant()
            << QVariant();
        // For an optional member null means the same as leaving it out; the "words_remaining null"
        // row shows that a required member gets no such leniency.
        QTest::newRow("optionals null") << QByteArray(
            "{\"id\":\"u1\",\"email\":\"a@b.c\",\"name\":null,\"words_remaining\":5,\"words_per_day\":null}")
                                        << true << QVariant() << QVariant();
        QTest::newRow("extra member ignored")
            << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\",\"words_remaining\":5,\"plan\":{\"x\":1}}")
            << true << QVariant() << QVariant();
        QTest::newRow("words_remaining missing")
            << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\"}") << false << QVariant() << QVariant();
        QTest::newRow("words_remaining null")
            << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\",\"words_remaining\":null}") << false
            << QVariant() << QVariant();
        // Text is not converted to a number, even when it holds one.
        QTest::newRow("words_remaining a string")
            << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\",\"words_remaining\":\"5\"}") << false
            << QVariant() << QVariant();
        // A fraction is refused and not rounded to 5 or 6.
        QTest::newRow("words_remaining fractional")
            << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\",\"words_remaining\":5.5}") << false
            << QVariant() << QVariant();
        // Optional means the member may be absent, not that it may hold anything: a name of 7
        // refuses the whole record where it could have been dropped.
        QTest::newRow("optional of the wrong type")
            << QByteArray("{\"id\":\"u1\",\"email\":\"a@b.c\",\"words_remaining\":5,\"name\":7}") << false
            << QVariant() << QVariant();
        QTest::newRow("id a number") << QByteArray("{\"id\":1,\"email\":\"a@b.c\",\"words_remaining\":5}")
                                     << false << QVariant() << QVariant();
        // The array holds an object with an id, but the top level itself must be an object.
        QTest::newRow("not an object")
            << QByteArray("[{\"id\":\"u1\"}]") << false << QVariant() << QVariant();
        QTest::newRow("truncated") << QByteArray("{\"id\":\"u1\",\"email\":\"a@") << false << QVariant()
                                   << QVariant();
        // What a proxy may send in place of the service's reply. It has to end as an ordinary
        // decoding error with a description, like the empty body in the next row.
        QTest::newRow("html") << QByteArray("<html><body>Bad gateway</body></html>") << false << QVariant()
                              << QVariant();
        QTest::newRow("empty") << QByteArray() << false << QVariant() << QVariant();
    }

    void userReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(QVariant, name);
        QFETCH(QVariant, perDay);
        QString error;
        const auto user = read<APIUser>(json, &error);
        // Acceptance is compared first. QCOMPARE leaves the function on a mismatch, so the lines
        // below dereference the record only when it was read.
        QCOMPARE(user.has_value(), reads);
        if (!reads) {
            // A refusal must say something, since this text is what the caller has to show or log.
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(user->id, QStringLiteral("u1"));
        // Presence is compared before the value, so the dereference in the next check cannot hit
        // an empty optional.
        QCOMPARE(user->name.has_value(), name.isValid());
        if (name.isValid())
            QCOMPARE(*user->name, name.toString());
        QCOMPARE(user->wordsPerDay.has_value(), perDay.isValid());
        if (perDay.isValid())
            QCOMPARE(*user->wordsPerDay, perDay.toLongLong());
    }

    void largeIntegersKeepEveryDigit()
    {
        // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. A reader
        // that went through double would return 9007199254740992, so this fails as soon as
        // integers lose their own path.
        const JsonReader json = JsonReader::fromBody("{\"n\":9007199254740993}");
        QCOMPARE(json.integer(QStringLiteral("n")), Q_INT64_C(9007199254740993));
    }

    // The counts the pages show are read within what a page can show: a negative one as 0,
    // a huge one as the largest count, so no "-3 words" and no overflow in what follows.
    void countsAreClamped_data()
    {
        // The counts are kept as raw JSON text because a row must be able to hold numbers that do
        // not fit a qint64, such as 1e30.
        QTest::addColumn<QByteArray>("remaining");
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<qint64>("expectedRemaining");
        QTest::addColumn<qint64>("expectedWords");
        const qint64 max = JsonReader::maxCount;
        QTest::newRow("in range") << QByteArray("1200") << QByteArray("3") << qint64(1200) << qint64(3);
        QTest::newRow("negative") << QByteArray("-5") << QByteArray("-3") << qint64(0) << qint64(0);
        // Two values far apart end at the same bound: the largest qint64 and 1000000000000 are
        // both above maxCount and both read as maxCount.
        QTest::newRow("largest 64-bit")
            << QByteArray("9223372036854775807") << QByteArray("1000000000000") << max << max;
        // Neither number fits 64 bits, so the sign alone decides the bound: 1e30 becomes maxCount
        // and -1e30 becomes 0. Being out of range is clamped, whereas a fraction such as 5.5 is
        // refused.
        QTest::newRow("beyond 64 bits") << QByteArray("1e30") << QByteArray("-1e30") << max << qint64(0);
    }

    void countsAreClamped()
    {
        QFETCH(QByteArray, remaining);
        QFETCH(QByteArray, words);
        QFETCH(qint64, expectedRemaining);
        QFETCH(qint64, expectedWords);
        const auto user = read<APIUser>("{\"id\":\"u\",\"email\":\"e\",\"words_remaining\":" + remaining
            + ",\"words_per_day\":" + words + "}");
        QVERIFY(user);
        QCOMPARE(user->wordsRemaining, expectedRemaining);
        QCOMPARE(*user->wordsPerDay, expectedWords);
        // The same text serves as duration_ms and as words, so a single row checks the clamp on a
        // required and on an optional member. In the "negative" row -3 must come out as 0 in both.
        const auto note
            = read<RemoteNote>("{\"id\":\"n\",\"recorded_at\":\"2026-12-14T10:00:00Z\",\"duration_ms\":"
                + words + ",\"status\":\"ready\",\"words\":" + words + "}");
        QVERIFY(note);
        QCOMPARE(note->durationMs, expectedWords);
        QCOMPARE(*note->words, expectedWords);
    }

    void settingsReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::newRow("complete") << settingsJson() << true;
        QTest::newRow("unknown output script") << settingsJson("\"latin\"") << false;
        // Raw values are matched with their case, so "Native" is as unknown as "latin".
        QTest::newRow("output script in another case") << settingsJson("\"Native\"") << false;
        // One of the five groups is left out. The record is expected to be refused, not completed
        // with a default style.
        QTest::newRow("styles without other") << settingsJson("\"mixed\"",
            "{\"personal\":\"casual\",\"work\":\"formal\",\"email\":\"balanced\",\"code\":\"casual\"}")
                                              << false;
        QTest::newRow("style with unknown value") << settingsJson("\"mixed\"",
            "{\"personal\":\"chatty\",\"work\":\"formal\",\"email\":\"balanced\",\"code\":\"casual\","
            "\"other\":\"formal\"}") << false;
        // Spelled out in full because settingsJson has a fixed vocabulary. One element of the
        // wrong type refuses the record; the list is not shortened to its good entries.
        QTest::newRow("vocabulary with a number") << QByteArray(
            "{\"custom_instructions\":\"\",\"vocabulary\":[\"a\",1],\"output_script\":\"native\",\"cleanup_"
            "level\":\"light\",\"styles\":{\"personal\":\"casual\",\"work\":\"formal\",\"email\":"
            "\"balanced\",\"code\":\"casual\",\"other\":\"formal\"}}")
                                                  << false;
        QTest::newRow("unknown cleanup level")
            << QByteArray("{\"custom_instructions\":\"\",\"vocabulary\":[],\"output_script\":\"native\","
                          "\"cleanup_level\":\"max\",\"styles\":{\"personal\":\"casual\",\"work\":\"formal\","
                          "\"email\":\"balanced\",\"code\":\"casual\",\"other\":\"formal\"}}")
            << false;
    }

    // Just the "complete" row gets past the early return, so the values compared below are the
    // defaults of settingsJson.
    void settingsReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        const auto settings = read<RemoteSettings>(json);
        QCOMPARE(settings.has_value(), reads);
        if (!reads)
            return;
        QCOMPARE(settings->customInstructions, QStringLiteral("Be brief"));
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE(settings->vocabulary, (QStringList { QStringLiteral("Quorvane"), QStringLiteral("Sayvo") }));
        // An absent list stays distinguishable from an empty one.
        QVERIFY(!settings->learnedVocabulary.has_value());
        QCOMPARE(settings->outputScript, OutputScript::Native);
        QCOMPARE(settings->cleanupLevel, CleanupLevel::Light);
        QCOMPARE(settings->styles.work, WritingStyle::Formal);
        // Looks the style up by group, whereas the lines around it read the struct members
        // directly; both ways must lead to the same data.
        QCOMPARE(settings->styles.style(AppGroup::Other), WritingStyle::Formal);
        QCOMPARE(settings->styles.email, WritingStyle::Balanced);
    }

    void notesRecordingsDevicesAndLearning()
    {
        // A note still being processed: its null word count reads as absent, and the unknown
        // member "future" is skipped.
        const auto note
            = read<RemoteNote>("{\"id\":\"n1\",\"recorded_at\":\"2026-12-14T10:00:00Z\",\"duration_ms\":4000,"
                               "\"status\":\"processing\",\"words\":null,\"future\":true}");
        QVERIFY(note);
        QVERIFY(!note->words.has_value());
        QCOMPARE(note->recordedAt, QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC));
        // The note's date is required, unlike the dates of a device further down.
        QVERIFY(!read<RemoteNote>("{\"id\":\"n1\",\"duration_ms\":4000,\"status\":\"processing\"}"));

        // A recording keeps its output_script as plain text, so a script unknown to this program
        // still reads. In the settings the same member is an enumeration and an unknown value
        // refuses the record.
        const auto rec = read<RemoteRecording>(
            "{\"id\":\"r1\",\"created_at\":\"2026-12-14T10:00:00.5Z\",\"duration_ms\":1,\"transcript\":\"t\","
            "\"words\":1,\"output_script\":\"klingon\",\"model\":\"m\",\"latency_ms\":12}");
        QVERIFY(rec);
        QCOMPARE(rec->outputScript, QStringLiteral("klingon"));
        QCOMPARE(rec->latencyMs, std::optional<qint64>(12));
        QCOMPARE(rec->createdAt.time().msec(), 500);

        // The id by itself makes a valid device; the other five members checked here stay absent.
        const auto device = read<RemoteDevice>("{\"id\":\"a1b2c3d4e5f6\"}");
        QVERIFY(device);
        QVERIFY(!device->name && !device->secret && !device->firmware && !device->createdAt
            && !device->lastSeenAt);
        QString error;
        // An optional date that is present must still be well formed. The error quotes the
        // offending text, so a log shows what was sent.
        QVERIFY(!read<RemoteDevice>("{\"id\":\"a1\",\"last_seen_at\":\"2026-12-14\"}", &error));
        QCOMPARE(error, QStringLiteral("Bad date 2026-12-14"));

        const auto learned
            = read<LearnResult>("{\"added\":true,\"term\":\"Quorvane\",\"settings\":" + settingsJson() + "}");
        QVERIFY(learned);
        QVERIFY(learned->added);
        QCOMPARE(learned->term, std::optional<QString>(QStringLiteral("Quorvane")));
        // A fault in the nested settings refuses the whole result. The absent term is not the
        // cause, since term is optional.
        QVERIFY(!read<LearnResult>("{\"added\":true,\"settings\":" + settingsJson("\"x\"") + "}"));

        const auto stats = read<RecordingStats>("{\"dictations\":3,\"words\":40,\"duration_ms\":9000}");
        QVERIFY(stats);
        // The aggregate is filled by position: dictations, words, then duration in milliseconds.
        // Reordering the fields of RecordingStats would silently change what this compares.
        QCOMPARE(*stats, (RecordingStats { 3, 40, 9000 }));
        QVERIFY(!read<RecordingStats>("{\"dictations\":3,\"words\":40}"));
    }

    // The rows fit presets of one, two and five times minWords, kept while they do not exceed
    // maxWords. With 500 and 2000 the candidates are 500, 1000 and 2500, and the last is dropped.
    void pricingAndPresets_data()
    {
        QTest::addColumn<qint64>("minWords");
        QTest::addColumn<qint64>("maxWords");
        QTest::addColumn<QList<qint64>>("presets");
        QTest::newRow("two fit") << qint64(500) << qint64(2000) << QList<qint64> { 500, 1000 };
        QTest::newRow("all fit") << qint64(500) << qint64(2500) << QList<qint64> { 500, 1000, 2500 };
        // A maximum below the minimum gives an empty list, not an error.
        QTest::newRow("none fit") << qint64(500) << qint64(400) << QList<qint64> {};
        QTest::newRow("only the smallest") << qint64(500) << qint64(500) << QList<qint64> { 500 };
        // Twice 4000000000000000000 still fits a qint64, but five times does not. The product must
        // be recognised as too large before it is computed, or it could wrap to a value that seems
        // to fit.
        QTest::newRow("overflow dropped")
            << qint64(Q_INT64_C(4000000000000000000)) << std::numeric_limits<qint64>::max()
            << QList<qint64> { Q_INT64_C(4000000000000000000), Q_INT64_C(8000000000000000000) };
    }

    void pricingAndPresets()
    {
        QFETCH(qint64, minWords);
        QFETCH(qint64, maxWords);
        QFETCH(QList<qint64>, presets);
        // The placeholder for maxWords is split over two adjacent literals, "%" and "2"; the
        // compiler joins them into %2 before arg() runs.
        const QByteArray json
            = QStringLiteral("{\"rupees_per_thousand\":99,\"min_words\":%1,\"step_words\":500,\"max_words\":%"
                             "2,\"words_per_unit\":1000,\"in_india\":false,\"display_currency\":\"USD\","
                             "\"currencies\":[\"USD\",\"INR\"],\"local_unit_price\":1.25,\"available\":true}")
                  .arg(minWords)
                  .arg(maxWords)
                  .toUtf8();
        const auto pricing = read<WordsPricing>(json);
        QVERIFY(pricing);
        QCOMPARE(pricing->presets(), presets);
        QCOMPARE(pricing->localUnitPrice, std::optional<double>(1.25));
        // The local price and the local currency are separate optionals: one can be present
        // without the other.
        QVERIFY(!pricing->localCurrency);
        QCOMPARE(pricing->currencies, (QStringList { QStringLiteral("USD"), QStringLiteral("INR") }));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: must be refused
        const QDateTime tenUtc(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
        QTest::newRow("whole seconds Z") << QStringLiteral("2026-12-14T10:00:00Z") << tenUtc;
        QTest::newRow("milliseconds") << QStringLiteral("2026-12-14T10:00:00.250Z") << tenUtc.addMSecs(250);
        // Digits beyond the third are cut off: .123456 becomes 123 ms.
        QTest::newRow("microseconds")
            << QStringLiteral("2026-12-14T10:00:00.123456Z") << tenUtc.addMSecs(123);
        // The fraction is read as a decimal part, so .5 is 500 ms and not 5 ms.
        QTest::newRow("one digit fraction")
            << QStringLiteral("2026-12-14T10:00:00.5Z") << tenUtc.addMSecs(500);
        // 15:30 at +05:30 is 10:00 UTC; the next row gets there from the other side, with 05:00 at
        // -05:00.
        QTest::newRow("positive offset") << QStringLiteral("2026-12-14T15:30:00+05:30") << tenUtc;
        QTest::newRow("negative offset with fraction")
            << QStringLiteral("2026-12-14T05:00:00.000-05:00") << tenUtc;
        QTest::newRow("date only") << QStringLiteral("2026-12-14") << QDateTime();
        // Without a zone the instant is unknown, and guessing local time would shift the date from
        // one computer to another.
        QTest::newRow("no zone") << QStringLiteral("2026-12-14T10:00:00") << QDateTime();
        QTest::newRow("space for T") << QStringLiteral("2026-12-14 10:00:00Z") << QDateTime();
        QTest::newRow("lower-case t") << QStringLiteral("2026-12-14t10:00:00Z") << QDateTime();
        QTest::newRow("lower-case z") << QStringLiteral("2026-12-14T10:00:00z") << QDateTime();
        QTest::newRow("no seconds") << QStringLiteral("2026-12-14T10:00Z") << QDateTime();
        QTest::newRow("month 13") << QStringLiteral("2026-13-14T10:00:00Z") << QDateTime();
        // Hour 24 is refused and not rolled over to midnight of the following day.
        QTest::newRow("hour 24") << QStringLiteral("2026-12-14T24:00:00Z") << QDateTime();
        QTest::newRow("offset hour 24") << QStringLiteral("2026-12-14T10:00:00+24:00") << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("trailing text") << QStringLiteral("2026-12-14T10:00:00Zjunk") << QDateTime();
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        QString error;
        // The text goes through a whole note, so these rows check the date as a record reads it,
        // with the error a caller would get.
        const QByteArray json = "{\"id\":\"r\",\"recorded_at\":\"" + text.toUtf8()
            + "\",\"duration_ms\":1,\"status\":\"done\"}";
        const auto note = read<RemoteNote>(json, &error);
        QCOMPARE(note.has_value(), expected.isValid());
        // QDateTime compares instants, so a date given with an offset equals its UTC counterpart.
        if (expected.isValid())
            QCOMPARE(note->recordedAt, expected);
        else
            QCOMPARE(error, QStringLiteral("Bad date ") + text);
    }

    void settingsPatchWriter_data()
    {
        QTest::addColumn<SettingsPatch>("patch");
        QTest::addColumn<QByteArray>("json");
        // An unset member is left out of the body, so a patch without changes is an empty object
        // and not a list of nulls.
        QTest::newRow("nothing") << SettingsPatch {} << QByteArray("{}");
        SettingsPatch style;
        // The map holds just the groups that change; the other four are not mentioned in the body.
        style.styles = QMap<AppGroup, WritingStyle> { { AppGroup::Work, WritingStyle::Formal } };
        QTest::newRow("one style") << style << QByteArray("{\"styles\":{\"work\":\"formal\"}}");
        SettingsPatch all;
        all.customInstructions = QStringLiteral("x");
        all.vocabulary = QStringList { QStringLiteral("a") };
        all.outputScript = OutputScript::Romanized;
        all.cleanupLevel = CleanupLevel::Verbatim;
        // The keys are expected in alphabetical order because QJsonObject keeps them sorted,
        // whatever the order of assignment.
        QTest::newRow("every plain member")
            << all
            << QByteArray("{\"cleanup_level\":\"verbatim\",\"custom_instructions\":\"x\",\"output_script\":"
                          "\"romanized\",\"vocabulary\":[\"a\"]}");
        // An optional holding an empty list is a change, "clear the vocabulary", and differs from
        // one that is not set. Testing for emptiness in place of presence would make clearing
        // impossible.
        SettingsPatch emptyVocabulary;
        emptyVocabulary.vocabulary = QStringList {};
        QTest::newRow("emptied vocabulary is sent") << emptyVocabulary << QByteArray("{\"vocabulary\":[]}");
    }

    void settingsPatchWriter()
    {
        QFETCH(SettingsPatch, patch);
        QFETCH(QByteArray, json);
        QCOMPARE(QJsonDocument(patch.toJson()).toJson(QJsonDocument::Compact), json);
    }

    void enumerations()
    {
        // Order matters as well as content: the list must run from Verbatim up to High.
        QCOMPARE(allCases<CleanupLevel>(),
            (QList<CleanupLevel> {
                CleanupLevel::Verbatim, CleanupLevel::Light, CleanupLevel::Medium, CleanupLevel::High }));
        QCOMPARE(rawValue(AppGroup::Email), QStringLiteral("email"));
        QCOMPARE(enumFromRaw<WritingStyle>(QStringLiteral("formal")), std::optional(WritingStyle::Formal));
        QVERIFY(!enumFromRaw<WritingStyle>(QStringLiteral("Formal")));
        // A null string names no case, so it yields no value instead of falling back to the first
        // one.
        QVERIFY(!enumFromRaw<OutputScript>(QString()));
        QCOMPARE(allCases<AppGroup>().size(), 5);
    }

    void equality()
    {
        // Filled by position: id, email, name, words remaining, words per day.
        APIUser a { QStringLiteral("u"), QStringLiteral("e"), std::nullopt, 5, std::nullopt };
        APIUser b = a;
        QVERIFY(a == b);
        b.name = QString();
        QVERIFY(!(a == b)); // present-but-empty differs from absent
        RemoteNote n1;
        n1.id = QStringLiteral("n");
        n1.recordedAt = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        RemoteNote n2 = n1;
        // 13:00 at an offset of 3600 seconds is 12:00 UTC, the time held by n1.
        n2.recordedAt = QDateTime(QDate(2026, 1, 1), QTime(13, 0), Qt::OffsetFromUTC, 3600);
        QVERIFY(n1 == n2); // the same instant
        n2.title = QStringLiteral("t");
        QVERIFY(!(n1 == n2));
    }

    void recordsTravelInVariants()
    {
        RemoteRecording r;
        r.id = QStringLiteral("r9");
        // The round trip needs the record to be known to Qt's type system and copyable.
        const QVariant v = QVariant::fromValue(r);
        QCOMPARE(v.value<RemoteRecording>().id, QStringLiteral("r9"));
        QVERIFY(QVariant::fromValue(RemoteNote {}).canConvert<RemoteNote>());
    }

    void apiErrorDescriptionIsItsMessage()
    {
        // Status and code stay out of the text. The what() bytes are compared as UTF-8, the
        // encoding the check relies on.
        const ApiError e(418, QStringLiteral("teapot"), QStringLiteral("Short and stout."));
        QCOMPARE(e.description(), QStringLiteral("Short and stout."));
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Short and stout."));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file itself.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
