/*
 * Pins the exact text and day boundaries that Formats gives for a fixed locale and time zone, so
 * the results do not hang on the settings of the machine. Moments are built in the test zone or
 * given in UTC, and the latter must be converted before their day or hour is read. The current
 * time is passed in as an argument, which keeps the labels repeatable. The number checks
 * concentrate on ties, which round to the even digit.
 */
#include <QtTest>

#include "base/Formats.h"

// Dates and numbers as en_US writes them, in a zone with daylight saving time (New York:
// the clocks go forward on 8 March 2026 and back on 1 November 2026).
class TestFormats : public QObject
{
    Q_OBJECT

    const QTimeZone zone { "America/New_York" };
    // Must stay below zone: members are initialised in the order of their declaration, and this
    // one reads zone.
    Formats formats { QLocale(QLocale::English, QLocale::UnitedStates), zone };

    // Takes wall-clock time; the distance from UTC follows from the date, five hours in December
    // and four in July.
    QDateTime local(int y, int m, int d, int h, int min) const
    {
        return QDateTime(QDate(y, m, d), QTime(h, min), zone);
    }

private Q_SLOTS:
    void dayLabel_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("label");
        const QDateTime noon = local(2026, 12, 15, 12, 0);
        QTest::newRow("today, first minute") << local(2026, 12, 15, 0, 0) << noon << "Today";
        QTest::newRow("today, last minute") << local(2026, 12, 15, 23, 59) << noon << "Today";
        QTest::newRow("yesterday, last minute") << local(2026, 12, 14, 23, 59) << noon << "Yesterday";
        // Days are compared by calendar date, not by hours: this moment is 36 hours before noon
        // and still counts as yesterday.
        QTest::newRow("yesterday, first minute") << local(2026, 12, 14, 0, 0) << noon << "Yesterday";
        QTest::newRow("same year: weekday") << local(2026, 12, 13, 9, 0) << noon << "Sunday, December 13";
        QTest::newRow("earlier year: the year, no weekday")
            << local(2025, 12, 14, 9, 0) << noon << "December 14, 2025";
        // Only two days back, but the year differs, so the label gives the year and drops the
        // weekday.
        QTest::newRow("new year's day looks back a year")
            << local(2025, 12, 30, 9, 0) << local(2026, 1, 1, 8, 0) << "December 30, 2025";
        // Yesterday is decided before the year is compared; otherwise this would read "December
        // 31, 2025".
        QTest::newRow("31 Dec is yesterday on 1 Jan")
            << local(2025, 12, 31, 23, 0) << local(2026, 1, 1, 8, 0) << "Yesterday";
        // 23:30 local on the day the clocks went forward is 03:30 UTC of the next date.
        QTest::newRow("late on a 23-hour day is still that day")
            << local(2026, 3, 8, 23, 30) << local(2026, 3, 9, 10, 0) << "Yesterday";
        // On this day 23:30 comes 24.5 hours after midnight, so counting blocks of 24 hours would
        // put it in the next day.
        QTest::newRow("late on a 25-hour day is still that day")
            << local(2026, 11, 1, 23, 30) << local(2026, 11, 1, 23, 45) << "Today";
        // 03:00 UTC on the 16th is 22:00 on the 15th in New York.
        QTest::newRow("a UTC moment of the next UTC date is the local day")
            << QDateTime(QDate(2026, 12, 16), QTime(3, 0), Qt::UTC) << noon << "Today";
    }
    void dayLabel()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QDateTime, now);
        QFETCH(QString, label);
        QCOMPARE(formats.dayLabel(moment, now), label);
    }

    void relative_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("just now") << qint64(0) << "now";
        QTest::newRow("seconds") << qint64(40) << "40 seconds ago";
        QTest::newRow("a minute") << qint64(60) << "1 minute ago";
        // 10,700 seconds is about 2.97 hours; the part hour is dropped, not rounded up to 3.
        QTest::newRow("hours, rounded down") << qint64(2 * 3600 + 3500) << "2 hours ago";
        // 30 hours is one whole day. A single day, week or year back is put in words such as "last
        // week", not as the number 1.
        QTest::newRow("one day is yesterday") << qint64(30 * 3600) << "yesterday";
        QTest::newRow("days") << qint64(3 * 86400) << "3 days ago";
        QTest::newRow("one week") << qint64(8 * 86400) << "last week";
        // Two whole months fit into 70 days however long the months are, and three do not.
        QTest::newRow("months") << qint64(70 * 86400) << "2 months ago";
        QTest::newRow("a year") << qint64(400 * 86400) << "last year";
    }
    void relative()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        const QDateTime now = local(2026, 12, 15, 12, 0);
        QCOMPARE(formats.relative(now.addSecs(-secondsAgo), now), text);
    }

    // Under LANG=C counts are grouped and phrases agree in number, as elsewhere in the window.
    void theCLocaleWritesEnglish()
    {
        const Formats c { QLocale::c(), zone };
        QCOMPARE(c.integer(12500), QStringLiteral("12,500"));
        const QDateTime now = local(2026, 12, 15, 12, 0);
        QCOMPARE(c.relative(now.addSecs(-60), now), QStringLiteral("1 minute ago"));
    }

    void startOfDayAcrossDaylightSaving()
    {
        // Midnight in the zone, whatever the day's length.
        const QDateTime spring = formats.startOfDay(local(2026, 3, 8, 22, 0));
        // At this midnight the zone is still five hours behind UTC, although the moment passed in,
        // 22:00, is already four behind. Using the offset of that moment would give 04:00 UTC, an
        // hour too early.
        QCOMPARE(spring.toUTC(), QDateTime(QDate(2026, 3, 8), QTime(5, 0), Qt::UTC));
        const QDateTime next = formats.startOfDay(local(2026, 3, 9, 0, 30));
        QCOMPARE(next.toUTC(), QDateTime(QDate(2026, 3, 9), QTime(4, 0), Qt::UTC));
        QCOMPARE(spring.secsTo(next), 23 * 3600);
        // These two are 24 hours and 29 minutes apart and share a day; the pair below is one
        // minute apart and does not.
        QVERIFY(formats.sameDay(local(2026, 11, 1, 0, 30), local(2026, 11, 1, 23, 59)));
        QVERIFY(!formats.sameDay(local(2026, 11, 1, 23, 59), local(2026, 11, 2, 0, 0)));
    }

    void times_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        // ICU puts a narrow no-break space before the day period.
        QTest::newRow("morning") << local(2026, 12, 14, 9, 41) << QStringLiteral("9:41\u202fAM");
        QTest::newRow("afternoon") << local(2026, 12, 14, 15, 5) << QStringLiteral("3:05\u202fPM");
        QTest::newRow("midnight") << local(2026, 12, 14, 0, 0) << QStringLiteral("12:00\u202fAM");
        // In July the zone is four hours behind, so 13:41 UTC reads 9:41.
        QTest::newRow("daylight time, from UTC")
            << QDateTime(QDate(2026, 7, 1), QTime(13, 41), Qt::UTC) << QStringLiteral("9:41\u202fAM");
    }
    void times()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        QCOMPARE(formats.shortTime(moment), text);
    }

    void skeletons()
    {
        QCOMPARE(formats.date(local(2026, 12, 14, 9, 0), QString::fromLatin1(Formats::weekdayMonthDay)),
            QStringLiteral("Monday, December 14"));
        QCOMPARE(formats.date(local(2025, 12, 14, 9, 0), QString::fromLatin1(Formats::yearMonthDay)),
            QStringLiteral("December 14, 2025"));
        // The skeleton names only the fields wanted. The locale chooses their order and
        // punctuation, so German puts the day before the month.
        const Formats german(QLocale(QLocale::German, QLocale::Germany), zone);
        QCOMPARE(german.date(local(2026, 12, 14, 9, 0), QString::fromLatin1(Formats::weekdayMonthDay)),
            QStringLiteral("Montag, 14. Dezember"));
        QCOMPARE(german.integer(12345), QStringLiteral("12.345"));
        QCOMPARE(german.minutes(90000), QStringLiteral("1,5"));
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The text is produced while the table is built, so calls with different signatures can
        // share one table and the test body only compares strings.
        QTest::newRow("grouping") << formats.integer(12345) << "12,345";
        QTest::newRow("millions") << formats.integer(1234567) << "1,234,567";
        QTest::newRow("zero") << formats.integer(0) << "0";
        QTest::newRow("negative") << formats.integer(-1500) << "-1,500";
        QTest::newRow("decimal half to even, down") << formats.decimal(12.5, 0) << "12";
        QTest::newRow("decimal half to even, up") << formats.decimal(13.5, 0) << "14";
        QTest::newRow("decimal one digit") << formats.decimal(3.4, 1) << "3.4";
        QTest::newRow("decimal pads") << formats.decimal(3, 2) << "3.00";
        // 12345.25 is held exactly in binary, so this is a true tie and goes to the even digit 2.
        QTest::newRow("decimal groups") << formats.decimal(12345.25, 1) << "12,345.2";
        QTest::newRow("ratio exact tenth") << formats.ratio(3400, 1000, 1) << "3.4";
        QTest::newRow("ratio zero") << formats.ratio(0, 1000, 1) << "0.0";
        QTest::newRow("ratio tie to even down") << formats.ratio(3250, 1000, 1) << "3.2";
        // 3350 / 1000 is 3.35, which a double cannot hold exactly. Taking two integers lets the
        // tie be seen as one and go to the even 4.
        QTest::newRow("ratio tie to even up") << formats.ratio(3350, 1000, 1) << "3.4";
        // 3.251 is past the tie, so it rounds up to 3.3 where 3.25 gave 3.2.
        QTest::newRow("ratio just above a tie") << formats.ratio(3251, 1000, 1) << "3.3";
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void minutes_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0.0";
        QTest::newRow("1 min 30 s") << qint64(90000) << "1.5";
        QTest::newRow("15 s: 0.25, ties to even") << qint64(15000) << "0.2";
        QTest::newRow("45 s: 0.75, ties to even") << qint64(45000) << "0.8";
        // 599,000 ms is about 9.98 minutes. The decimal is kept because the choice depends on the
        // duration itself, which is under ten minutes, not on the rounded result.
        QTest::newRow("9 min 59 s: 10.0") << qint64(599000) << "10.0";
        QTest::newRow("9 min 59.999 s") << qint64(599999) << "10.0";
        // From 600,000 ms on, whole minutes are shown.
        QTest::newRow("10 min") << qint64(600000) << "10";
        QTest::newRow("10 min 30 s: 10.5 reads 10") << qint64(630000) << "10";
        QTest::newRow("11 min 30 s: 11.5 reads 12") << qint64(690000) << "12";
        QTest::newRow("12 min 30 s: 12.5 reads 12") << qint64(750000) << "12";
        // One millisecond past 12.5 minutes is no longer a tie and gives 13, so the milliseconds
        // must not be dropped before rounding.
        QTest::newRow("12 min 30.001 s") << qint64(750001) << "13";
        QTest::newRow("12 min") << qint64(720000) << "12";
        QTest::newRow("a long day groups its digits") << qint64(60000LL * 12345) << "12,345";
    }
    void minutes()
    {
        QFETCH(qint64, durationMs);
        QFETCH(QString, text);
        QCOMPARE(formats.minutes(durationMs), text);
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
