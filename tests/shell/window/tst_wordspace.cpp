#include <QtTest>

#include "shell/kit/Palette.h"
#include "shell/window/WordsPace.h"

using Pace = std::optional<qint64>;
Q_DECLARE_METATYPE(Pace)

class TestWordsPace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<Pace>("perDay");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shortLabel");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<bool>("headlineWarns");
        QTest::addColumn<QString>("sentence");

        const QString us = QStringLiteral("en_US");
        const QString noPaceYet = "After a few days of dictating, you'll see how long your words will last.";
        const QString allUsed = "You've used all your words. Dictation stops until you add more.";

        QTest::newRow("out, with a pace") << qint64(0) << Pace(500) << us << "Out of words"
                                          << "Dictation is paused" << true << "0 words left" << true
                                          << "You dictate about 500 words a day, so that's out of words.";
        QTest::newRow("out, no pace") << qint64(0) << Pace() << us << "Out of words"
                                      << "Dictation is paused" << true << "0 words left" << true << allUsed;
        QTest::newRow("below zero") << qint64(-20) << Pace(1000) << us << "Out of words"
                                    << "Dictation is paused" << true << "-20 words left" << true
                                    << "You dictate about 1,000 words a day, so that's out of words.";
        QTest::newRow("no pace yet") << qint64(12345) << Pace() << us << "12,345 words"
                                     << "left to dictate" << false << "12,345 words left" << false
                                     << noPaceYet;
        QTest::newRow("no pace yet, German")
            << qint64(12345) << Pace() << QStringLiteral("de_DE") << "12.345 words"
            << "left to dictate" << false << "12.345 words left" << false << noPaceYet;
        QTest::newRow("pace of 0") << qint64(5000) << Pace(0) << us << "5,000 words"
                                   << "left to dictate" << false << "5,000 words left" << false << noPaceYet;
        QTest::newRow("negative pace")
            << qint64(5000) << Pace(-300) << us << "5,000 words"
            << "left to dictate" << false << "5,000 words left" << false << noPaceYet;
        QTest::newRow("0.9 days") << qint64(900) << Pace(1000) << us << "Less than a day left"
                                  << "900 words left" << true << "900 words left" << false
                                  << "You dictate about 1,000 words a day, so that's less than a day.";
        QTest::newRow("1 day") << qint64(1000) << Pace(1000) << us << "About a day left"
                               << "1,000 words left" << false << "1,000 words left" << false
                               << "You dictate about 1,000 words a day, so that's about a day.";
        QTest::newRow("1.5 days") << qint64(1500) << Pace(1000) << us << "About 2 days left"
                                  << "1,500 words left" << false << "1,500 words left" << false
                                  << "You dictate about 1,000 words a day, so that's about 2 days.";
        QTest::newRow("2.5 days round up") << qint64(2500) << Pace(1000) << us << "About 3 days left"
                                           << "2,500 words left" << false << "2,500 words left" << false
                                           << "You dictate about 1,000 words a day, so that's about 3 days.";
        QTest::newRow("13.5 days") << qint64(13500) << Pace(1000) << us << "About 14 days left"
                                   << "13,500 words left" << false << "13,500 words left" << false
                                   << "You dictate about 1,000 words a day, so that's about 14 days.";
        QTest::newRow("14 days") << qint64(14000) << Pace(1000) << us << "About 2 weeks left"
                                 << "14,000 words left" << false << "14,000 words left" << false
                                 << "You dictate about 1,000 words a day, so that's about 2 weeks.";
        QTest::newRow("3 weeks") << qint64(21000) << Pace(1000) << us << "About 3 weeks left"
                                 << "21,000 words left" << false << "21,000 words left" << false
                                 << "You dictate about 1,000 words a day, so that's about 3 weeks.";
        QTest::newRow("59.999 days") << qint64(59999) << Pace(1000) << us << "About 9 weeks left"
                                     << "59,999 words left" << false << "59,999 words left" << false
                                     << "You dictate about 1,000 words a day, so that's about 9 weeks.";
        QTest::newRow("60 days") << qint64(60000) << Pace(1000) << us << "About 2 months left"
                                 << "60,000 words left" << false << "60,000 words left" << false
                                 << "You dictate about 1,000 words a day, so that's about 2 months.";
        QTest::newRow("75 days, half a month up")
            << qint64(75000) << Pace(1000) << us << "About 3 months left"
            << "75,000 words left" << false << "75,000 words left" << false
            << "You dictate about 1,000 words a day, so that's about 3 months.";
        QTest::newRow("364.999 days") << qint64(364999) << Pace(1000) << us << "About 12 months left"
                                      << "364,999 words left" << false << "364,999 words left" << false
                                      << "You dictate about 1,000 words a day, so that's about 12 months.";
        QTest::newRow("365 days") << qint64(365000) << Pace(1000) << us << "Over a year left"
                                  << "365,000 words left" << false << "365,000 words left" << false
                                  << "You dictate about 1,000 words a day, so that's over a year.";
        QTest::newRow("365 days, German")
            << qint64(365000) << Pace(1000) << QStringLiteral("de_DE") << "Over a year left"
            << "365.000 words left" << false << "365.000 words left" << false
            << "You dictate about 1.000 words a day, so that's over a year.";
    }

    void table()
    {
        QFETCH(qint64, words);
        QFETCH(Pace, perDay);
        QFETCH(QString, locale);
        QFETCH(QString, description);
        QFETCH(QString, shortLabel);
        QFETCH(bool, warns);
        QFETCH(QString, headline);
        QFETCH(bool, headlineWarns);
        QFETCH(QString, sentence);

        const WordsPace pace(words, perDay);
        const QLocale loc(locale);
        QCOMPARE(pace.description(loc), description);
        QCOMPARE(pace.shortLabel(loc), shortLabel);
        QCOMPARE(pace.warns(), warns);
        QCOMPARE(pace.descriptionColor(), warns ? Palette::warning : Palette::ink);
        QCOMPARE(pace.headline(loc), headline);
        QCOMPARE(pace.headlineWarns(), headlineWarns);
        QCOMPARE(pace.headlineColor(), headlineWarns ? Palette::warning : Palette::ink);
        QCOMPARE(pace.paceSentence(loc), sentence);
        QCOMPARE(pace.accessibilityLabel(loc), description + ". " + headline + ".");
    }

    void roundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("rounded");
        QTest::newRow("2.5") << 2.5 << qint64(3);
        QTest::newRow("-2.5") << -2.5 << qint64(-3);
        QTest::newRow("just below a half") << 0.49999999999999994 << qint64(0);
        QTest::newRow("8.57") << 59.999 / 7 << qint64(9);
        QTest::newRow("1.4999") << 1.4999 << qint64(1);
    }

    void roundsHalvesAwayFromZero()
    {
        QFETCH(double, x);
        QFETCH(qint64, rounded);
        QCOMPARE(WordsPace::rounded(x), rounded);
    }
};

QTEST_GUILESS_MAIN(TestWordsPace)
#include "tst_wordspace.moc"
