#include <QtTest>

#include "pages/addwords/AddWordsModel.h"
#include "pages/addwords/WordPrices.h"

#include <limits>

namespace {

constexpr qint64 e15 = 1'000'000'000'000'000;
constexpr qint64 largest = std::numeric_limits<qint64>::max();

// The service's terms: rupees per thousand, and a local price per unit of words when a
// currency is given.
WordsPricing terms(
    qint64 rupeesPerThousand, const QString &currency = {}, double unitPrice = 0, qint64 wordsPerUnit = 1000)
{
    WordsPricing pricing;
    pricing.rupeesPerThousand = rupeesPerThousand;
    pricing.minWords = 1000;
    pricing.stepWords = 1000;
    pricing.maxWords = 100000;
    pricing.wordsPerUnit = wordsPerUnit;
    if (!currency.isEmpty()) {
        pricing.localCurrency = currency;
        pricing.localUnitPrice = unitPrice;
    }
    return pricing;
}

} // namespace

// The Add words page's price arithmetic, one table per currency it shows prices in: the
// rupees the service sets, and local prices in euros, dollars and yen. Every table runs the
// edges a service could send: nothing, negatives (read as 0) and values of 10^15 (held at the
// ceiling instead of overflowing). The page's text for the price is checked alongside.
class TestWordPrices : public QObject
{
    Q_OBJECT

    // The texts of a currency's rows: a pack's price, nothing, the pack in rupees (no local
    // price), 10^12 units of 1.00, and the ceiling.
    struct Texts
    {
        const char *pack;
        const char *zero;
        const char *rupees;
        const char *big;
        const char *ceiling;
    };

    // The rows every local currency runs: a pack of the page, then the edges.
    static void localRows(double unitPrice, qint64 packWords, qint64 packHundredths, const Texts &texts)
    {
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<qint64>("wordsPerUnit");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("hundredths"); // -1: no local price, the rupees are shown
        QTest::addColumn<QString>("text");
        QTest::newRow("a pack") << unitPrice << qint64(1000) << packWords << packHundredths << texts.pack;
        QTest::newRow("whole units only")
            << unitPrice << qint64(1000) << packWords + 999 << packHundredths << texts.pack;
        QTest::newRow("no words") << unitPrice << qint64(1000) << qint64(0) << qint64(0) << texts.zero;
        QTest::newRow("a free unit") << 0.0 << qint64(1000) << packWords << qint64(0) << texts.zero;
        QTest::newRow("negative amount")
            << unitPrice << qint64(1000) << -packWords << qint64(0) << texts.zero;
        QTest::newRow("negative unit price")
            << -unitPrice << qint64(1000) << packWords << qint64(0) << texts.zero;
        QTest::newRow("no words per unit")
            << unitPrice << qint64(0) << packWords << qint64(-1) << texts.rupees;
        QTest::newRow("negative words per unit")
            << unitPrice << qint64(-1000) << packWords << qint64(-1) << texts.rupees;
        QTest::newRow("10^15 words") << 1.0 << qint64(1000) << e15 << qint64(100'000'000'000'000)
                                     << texts.big; // 10^12 units of 1.00, under the ceiling
        QTest::newRow("10^15 a unit")
            << 1e15 << qint64(1000) << packWords << WordPrices::ceiling << texts.ceiling;
        QTest::newRow("10^15 words at 10^15")
            << 1e15 << qint64(1000) << e15 << WordPrices::ceiling << texts.ceiling;
        QTest::newRow("the largest amount")
            << unitPrice << qint64(1) << largest << WordPrices::ceiling << texts.ceiling;
        QTest::newRow("10^15 words per unit") << unitPrice << e15 << packWords << qint64(0) << texts.zero;
    }

    static void checkLocal(const QString &currency, const QString &locale)
    {
        QFETCH(double, unitPrice);
        QFETCH(qint64, wordsPerUnit);
        QFETCH(qint64, amount);
        QFETCH(qint64, hundredths);
        QFETCH(QString, text);
        // 300 rupees a thousand where no local price applies.
        const WordsPricing pricing = terms(300, currency, unitPrice, wordsPerUnit);
        const WordPrices prices(pricing);
        QCOMPARE(prices.localHundredths(amount).value_or(-1), hundredths);
        QCOMPARE(AddWordsModel::priceText(pricing, amount, false, QLocale(locale)), text);
    }

private Q_SLOTS:
    void rupees_data()
    {
        QTest::addColumn<qint64>("perThousand");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("rupees");
        QTest::addColumn<QString>("text");
        QTest::newRow("a pack") << qint64(300) << qint64(5000) << qint64(1500) << "₹1,500";
        QTest::newRow("whole thousands only") << qint64(300) << qint64(1999) << qint64(300) << "₹300";
        QTest::newRow("no words") << qint64(300) << qint64(0) << qint64(0) << "₹0";
        QTest::newRow("no price") << qint64(0) << qint64(5000) << qint64(0) << "₹0";
        QTest::newRow("negative amount") << qint64(300) << qint64(-5000) << qint64(0) << "₹0";
        QTest::newRow("negative price") << qint64(-300) << qint64(5000) << qint64(0) << "₹0";
        QTest::newRow("10^15 words") << qint64(300) << e15 << qint64(300'000'000'000'000)
                                     << "₹30,00,00,00,00,00,000";
        QTest::newRow("10^15 a thousand")
            << e15 << qint64(5000) << WordPrices::ceiling << "₹1,00,00,00,00,00,00,000";
        QTest::newRow("10^15 words at 10^15")
            << e15 << e15 << WordPrices::ceiling << "₹1,00,00,00,00,00,00,000";
        QTest::newRow("the largest amount at the largest price")
            << largest << largest << WordPrices::ceiling << "₹1,00,00,00,00,00,00,000";
    }
    void rupees()
    {
        QFETCH(qint64, perThousand);
        QFETCH(qint64, amount);
        QFETCH(qint64, rupees);
        QFETCH(QString, text);
        const WordsPricing pricing = terms(perThousand);
        QCOMPARE(WordPrices(pricing).rupees(amount), rupees);
        QVERIFY(!WordPrices(pricing).localHundredths(amount));
        QCOMPARE(AddWordsModel::priceText(pricing, amount, false, QLocale(QStringLiteral("en_US"))), text);
    }

    void euros_data()
    {
        localRows(3.6, 5000, 1800,
            { "€18.00", "€0.00", "₹1,500", "€1,000,000,000,000.00", "€10,000,000,000,000.00" });
    }
    void euros() { checkLocal(QStringLiteral("EUR"), QStringLiteral("en_US")); }

    void dollars_data()
    {
        localRows(
            4.25, 2000, 850, { "$8.50", "$0.00", "₹600", "$1,000,000,000,000.00", "$10,000,000,000,000.00" });
    }
    void dollars() { checkLocal(QStringLiteral("USD"), QStringLiteral("en_GB")); }

    void yen_data()
    {
        localRows(
            600.0, 5000, 300000, { "¥3,000", "¥0", "₹1,500", "¥1,000,000,000,000", "¥10,000,000,000,000" });
    }
    void yen() { checkLocal(QStringLiteral("JPY"), QStringLiteral("en_US")); }
};

QTEST_GUILESS_MAIN(TestWordPrices)
#include "tst_wordprices.moc"
