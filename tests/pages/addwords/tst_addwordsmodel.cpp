/*
 * Tests the model of a page that sells words: first its rules for amounts, prices and durations on
 * their own, then loading, the stepper and checkout against a fake service. Terms builds the JSON
 * which that service sends, and Rig routes it, makes the page and runs the event loop until calls
 * are answered. Replies come through the event loop, while button repeats and purchase polls run
 * on env.timers and need advance() to move. A test therefore routes its replies, acts, settles and
 * then compares. Tests that end with a purchase still being watched sign out to stop it.
 */
#include <QtTest>

#include "pages/addwords/AddWordsModel.h"
#include "service/JsonReader.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

#include <memory>

using Reply = FakeService::Reply;
using Count = std::optional<qint64>;
// QTest keeps its table cells as meta-types, and durationText_data has a column of this one.
Q_DECLARE_METATYPE(Count)

namespace {

// Requests are looked up by this path without the query: a load with ?currency=EUR still counts
// here, and the query is seen in rawPath.
const QString pricingPath = QStringLiteral("/v1/pricing");
const QString checkoutPath = QStringLiteral("/v1/checkout");
const QString mePath = QStringLiteral("/v1/me");

// The service's terms, as it sends them.
struct Terms
{
    // Price of 1,000 words in whole rupees: 5,000 words cost 5 × 300 = ₹1,500.
    qint64 rupeesPerThousand = 300;
    qint64 minWords = 1000;
    // An amount other than minWords has to be a multiple of this, counted from 0 and not from
    // minWords.
    qint64 stepWords = 1000;
    qint64 maxWords = 50000;
    // How many words localUnitPrice pays for: at 3.6 a unit, 5,000 words are 5 units and cost
    // 18.00.
    qint64 wordsPerUnit = 1000;
    QString displayCurrency = QStringLiteral("INR");
    QStringList currencies { QStringLiteral("INR"), QStringLiteral("EUR"), QStringLiteral("USD") };
    // Takes effect together with localUnitPrice; with a currency but no price the page shows
    // rupees.
    std::optional<QString> localCurrency;
    std::optional<double> localUnitPrice;
    // False closes buying while the terms themselves still load and show.
    bool available = true;

    QByteArray json() const
    {
        QJsonObject o {
            { QStringLiteral("rupees_per_thousand"), rupeesPerThousand },
            { QStringLiteral("min_words"), minWords },
            { QStringLiteral("step_words"), stepWords },
            { QStringLiteral("max_words"), maxWords },
            { QStringLiteral("words_per_unit"), wordsPerUnit },
            { QStringLiteral("in_india"), false },
            { QStringLiteral("display_currency"), displayCurrency },
            { QStringLiteral("currencies"), QJsonArray::fromStringList(currencies) },
            { QStringLiteral("available"), available },
        };
        // An unset optional leaves its key out instead of sending null, so the tests cover terms
        // in which the service does not mention a local price.
        if (localCurrency)
            o.insert(QStringLiteral("local_currency"), *localCurrency);
        if (localUnitPrice)
            o.insert(QStringLiteral("local_unit_price"), *localUnitPrice);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    // Goes through the JSON instead of filling a WordsPricing by hand, so the rules are tested on
    // terms as they are read from a body, and the result can be compared with what the page has
    // loaded.
    WordsPricing pricing() const { return WordsPricing::fromJson(JsonReader::fromBody(json())); }

    // Sets the local currency and its price together, as one without the other falls back to
    // rupees. 6,000 words come to 6 × 3.6 = €21.60.
    static Terms euro()
    {
        Terms t;
        t.displayCurrency = QStringLiteral("EUR");
        t.localCurrency = QStringLiteral("EUR");
        t.localUnitPrice = 3.6;
        return t;
    }
};

// The page against the fake service, signed in with a known account, in en_US; the browser
// is a list of the addresses it was asked to open.
struct Rig
{
    // Declared before page and so destroyed after it, since the page is built from the api, auth,
    // defaults and timers in here.
    StoreEnv env;
    QList<QUrl> opened;
    // The opener reads this at every call, so a test can let one checkout fail and the next one
    // work.
    bool browserWorks = true;
    // Samples the purchase watch at the moment of opening, which shows whether the browser or the
    // watch came first.
    bool watchingWhenOpened = false;
    // Null until make() and again after a reset; settle() allows for that, settleLoads() does not.
    std::unique_ptr<AddWordsModel> page;

    // The routes must be in place before the refresh, which asks for the account. It leaves a
    // balance of 20,000 words and the pace known before a page exists; an empty perDay means an
    // account without a pace.
    explicit Rig(const Terms &terms = {}, const QString &perDay = QStringLiteral("1000"))
    {
        routeTerms(terms);
        routeAccount(20000, perDay);
        runTask(env.auth->refresh());
        // Drops the sign-in traffic, so that tests can compare exact request counts starting from
        // zero.
        env.service.clearRequests();
    }

    ~Rig()
    {
        // Calls still out are answered before the objects they touch go.
        settle();
        // The page goes while env and opened still exist, and the second settle runs whatever its
        // end has left in the event queue.
        page.reset();
        settle();
    }

    void routeTerms(const Terms &terms)
    {
        // Calling this again changes the answer for later loads, which is how tests switch terms
        // halfway.
        env.service.route("GET", pricingPath, Reply::json(200, terms.json()));
    }

    void routeAccount(qint64 words, const QString &perDay = QStringLiteral("1000"))
    {
        // The pace is put in as bare JSON text, so 20000 and "1000" give
        // "words_remaining":20000,"words_per_day":1000. An empty pace leaves out the comma and the
        // key, which keeps the JSON valid.
        env.service.route("GET", mePath,
            Reply::json(200,
                QStringLiteral(R"({"id":"u1","email":"ana@example.com","words_remaining":%1%2})")
                    .arg(words)
                    .arg(perDay.isEmpty() ? QString() : QStringLiteral(",\"words_per_day\":") + perDay)
                    .toUtf8()));
    }

    void routeCheckout(const QString &address)
    {
        // The address is passed on unchecked, so tests can have the service answer with one that
        // the page must refuse.
        env.service.route("POST", checkoutPath,
            Reply::json(200,
                QJsonDocument(QJsonObject { { QStringLiteral("checkout_url"), address } })
                    .toJson(QJsonDocument::Compact)));
    }

    // Makes the page without loading anything, so a test can look at it in its Loading state. A
    // second call replaces the page.
    AddWordsModel &make()
    {
        // Captures the rig and not the page, so that it still works for a checkout answered after
        // the page has gone.
        UrlOpener opener = [this](const QUrl &url) {
            opened.append(url);
            watchingWhenOpened = env.auth->isAwaitingPurchase();
            return browserWorks;
        };
        // The locale is fixed here because the expected texts contain grouped numbers and prices,
        // which would otherwise vary with the machine.
        page = std::make_unique<AddWordsModel>(
            AddWordsServices { env.api, *env.auth, env.defaults, env.timers, opener },
            QLocale(QLocale::English, QLocale::UnitedStates));
        return *page;
    }

    // Made and its first load answered.
    AddWordsModel &open()
    {
        make().loadPricing();
        settleLoads(1);
        return *page;
    }

    // Waits until count loads of the terms went out and were written.
    bool settleLoads(int count)
    {
        // The request is logged before its answer is handled, so isLoading() is needed as well.
        // count is the total since the requests were last cleared, not the number of new loads.
        // The wait accepts a surplus but the final comparison does not, so one load too many fails
        // the test.
        const bool arrived = StoreEnv::spinUntil(
            [&] { return env.service.requests("GET", pricingPath).size() >= count && !page->isLoading(); });
        settle();
        return arrived && env.service.requests("GET", pricingPath).size() == count;
    }

    void settle()
    {
        // The fixed rounds let replies and their follow-up calls arrive. A checkout that hangs
        // until its timeout takes longer, hence the wait for isStarting() to end, and the last
        // rounds deliver what that end has queued. Without a page there is no checkout state to
        // wait for.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        StoreEnv::spinUntil([&] { return !page || !page->isStarting(); });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void buy()
    {
        // The checkout route has to be set before this. On return the checkout has ended, whether
        // it opened an address or failed.
        page->startCheckout();
        settle();
    }
};

// The words of the packs in the order shown. A pack without the key would come out as 0 and not be
// skipped, so a comparison notices it.
QList<qint64> packWords(const AddWordsModel &page)
{
    QList<qint64> out;
    for (const QVariant &pack : page.packs())
        out.append(pack.toMap().value(QStringLiteral("words")).toLongLong());
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot of the same name. Tests that need a page build their own Rig, so no
// balance, setting or route carries over from one to the next.
class TestAddWordsModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---------------------------------------------------------------- the rules alone

    void normalisation_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("normalized");
        // 0 lies below the smallest amount and so becomes 1,000, which is what a page shows after
        // its first load.
        QTest::newRow("first load") << qint64(0) << qint64(1000) << qint64(1000) << qint64(50000)
                                    << qint64(1000);
        QTest::newRow("kept") << qint64(3000) << qint64(1000) << qint64(1000) << qint64(50000)
                              << qint64(3000);
        // 2,500 leaves 500 over a multiple of 1,000. It falls back to the smallest amount and is
        // not rounded to 2,000 or 3,000.
        QTest::newRow("off the step")
            << qint64(2500) << qint64(1000) << qint64(1000) << qint64(50000) << qint64(1000);
        // On the step but too large: the result is the smallest amount, not the largest.
        QTest::newRow("above the largest")
            << qint64(60000) << qint64(1000) << qint64(1000) << qint64(50000) << qint64(1000);
        // The upper limit itself can be bought.
        QTest::newRow("the largest") << qint64(50000) << qint64(1000) << qint64(1000) << qint64(50000)
                                     << qint64(50000);
        // A multiple of the step counts, not the smallest amount plus steps.
        QTest::newRow("min plus a step")
            << qint64(2500) << qint64(500) << qint64(2000) << qint64(10000) << qint64(500);
        // 4,000 is 2 × 2,000 and stays, although it is not 500 plus whole steps. In the row
        // before, 2,500 is 500 plus one step and yet falls back to 500.
        QTest::newRow("a multiple of the step")
            << qint64(4000) << qint64(500) << qint64(2000) << qint64(10000) << qint64(4000);
    }

    void normalisation()
    {
        QFETCH(qint64, amount);
        QFETCH(qint64, min);
        QFETCH(qint64, step);
        QFETCH(qint64, max);
        QFETCH(qint64, normalized);
        Terms terms;
        terms.minWords = min;
        terms.stepWords = step;
        terms.maxWords = max;
        // The rows must hold usable terms, as being a multiple of the step means nothing for a
        // step of 0.
        QVERIFY(AddWordsModel::isUsable(terms.pricing()));
        QCOMPARE(AddWordsModel::normalized(amount, terms.pricing()), normalized);
    }

    void unusableTerms_data()
    {
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<bool>("usable");
        // Without a positive step there are no multiples to sell, and the stepper could not move
        // up.
        QTest::newRow("step 0") << qint64(0) << qint64(50000) << false;
        QTest::newRow("step -1000") << qint64(-1000) << qint64(50000) << false;
        // min stays at the default 1,000, so 999 is one word short, while a max of 1,000 still
        // leaves a single amount to sell.
        QTest::newRow("max below min") << qint64(1000) << qint64(999) << false;
        QTest::newRow("max equal to min") << qint64(1000) << qint64(1000) << true;
        QTest::newRow("step 1") << qint64(1) << qint64(50000) << true;
    }

    void unusableTerms()
    {
        QFETCH(qint64, step);
        QFETCH(qint64, max);
        QFETCH(bool, usable);
        Terms terms;
        terms.stepWords = step;
        terms.maxWords = max;
        QCOMPARE(AddWordsModel::isUsable(terms.pricing()), usable);
    }

    void priceText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("currency"); // empty: no local currency
        QTest::addColumn<double>("unitPrice"); // below 0: none
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("approximate");
        QTest::addColumn<QString>("exact");
        const QString us = QStringLiteral("en_US");
        // A rupee price is exact, so both forms are the same and neither says "about".
        QTest::newRow("rupees") << us << QString() << -1.0 << qint64(5000) << "₹1,500"
                                << "₹1,500";
        // 1,000 thousands × 300 = 300,000, grouped the Indian way: the last three digits, then
        // pairs, even though the locale is en_US.
        QTest::newRow("rupees, Indian grouping") << us << QString() << -1.0 << qint64(1000000) << "₹3,00,000"
                                                 << "₹3,00,000";
        // 1,500 words hold one whole thousand, so the price is 1 × 300 and the other 500 words add
        // nothing.
        QTest::newRow("rupees, whole thousands") << us << QString() << -1.0 << qint64(1500) << "₹300"
                                                 << "₹300";
        // German would write 15.000; rupee prices keep their own form in every locale tested here.
        QTest::newRow("rupees in German too")
            << QStringLiteral("de_DE") << QString() << -1.0 << qint64(50000) << "₹15,000"
            << "₹15,000";
        // 5 units × 3.6 = 18.00. A converted price is marked "about" in the approximate form and
        // stands bare in the other.
        QTest::newRow("euro") << us << "EUR" << 3.6 << qint64(5000) << "about €18.00"
                              << "€18.00";
        // For other currencies the locale decides the decimal comma, the place of the sign and the
        // no-break space before it.
        QTest::newRow("euro in German")
            << QStringLiteral("de_DE") << "EUR" << 3.6 << qint64(5000) << "about 18,00\u00a0€"
            << "18,00\u00a0€";
        // 2 units × 4.25 = 8.50, with a plain $ where British English would usually write US$.
        QTest::newRow("dollars, narrow symbol")
            << QStringLiteral("en_GB") << "USD" << 4.25 << qint64(2000) << "about $8.50"
            << "$8.50";
        // 5 × 600 = 3,000. The number of decimals follows the currency, and yen has none.
        QTest::newRow("yen without decimals") << us << "JPY" << 600.0 << qint64(5000) << "about ¥3,000"
                                              << "¥3,000";
        // One unit at 0.005 is half a cent, which goes up to a whole one and not down to zero.
        QTest::newRow("whole cents, halves up") << us << "EUR" << 0.005 << qint64(1000) << "about €0.01"
                                                << "€0.01";
        // 1,999 words are one whole unit of 1,000, so 3.60 is charged and not 7.20.
        QTest::newRow("whole units only") << us << "EUR" << 3.6 << qint64(1999) << "about €3.60"
                                          << "€3.60";
        // The negative price leaves the key out, and a currency alone cannot be converted: 5 ×
        // ₹300 is shown.
        QTest::newRow("local currency without a price") << us << "EUR" << -1.0 << qint64(5000) << "₹1,500"
                                                        << "₹1,500";
    }

    void priceText()
    {
        QFETCH(QString, locale);
        QFETCH(QString, currency);
        QFETCH(double, unitPrice);
        QFETCH(qint64, amount);
        QFETCH(QString, approximate);
        QFETCH(QString, exact);
        Terms terms;
        if (!currency.isEmpty())
            terms.localCurrency = currency;
        // Below 0 is this table's mark for no price, so a price of 0 would still be sent.
        if (unitPrice >= 0)
            terms.localUnitPrice = unitPrice;
        const WordsPricing pricing = terms.pricing();
        QCOMPARE(AddWordsModel::priceText(pricing, amount, true, QLocale(locale)), approximate);
        QCOMPARE(AddWordsModel::priceText(pricing, amount, false, QLocale(locale)), exact);
    }

    void currencyName_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("EUR") << "EUR"
                             << "Euro";
        QTest::newRow("USD") << "USD"
                             << "US Dollar";
        QTest::newRow("INR") << "INR"
                             << "Indian Rupee";
        // A code without a known name comes back unchanged, so the menu still has something to
        // show.
        QTest::newRow("unknown") << "XQQ"
                                 << "XQQ";
        QTest::newRow("not a code") << "EURO"
                                    << "EURO";
    }

    void currencyName()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(AddWordsModel::currencyName(code), name);
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<Count>("perDay");
        QTest::addColumn<QString>("text"); // empty: none
        const Count pace = 1000;
        QTest::newRow("1,000") << qint64(1000) << pace << "About a day of dictating";
        // 1,500 / 1,000 = 1.5 days, and halves round up.
        QTest::newRow("1,500") << qint64(1500) << pace << "About 2 days of dictating";
        QTest::newRow("5,000") << qint64(5000) << pace << "About 5 days of dictating";
        // 6.999 days are still counted in days, although they round to 7; the unit is chosen
        // before rounding.
        QTest::newRow("6,999") << qint64(6999) << pace << "About 7 days of dictating";
        QTest::newRow("7,000") << qint64(7000) << pace << "About a week of dictating";
        // 10 / 7 = 1.43 weeks, which rounds down to one and is written "a week".
        QTest::newRow("10,000") << qint64(10000) << pace << "About a week of dictating";
        // 10.5 / 7 is exactly 1.5 weeks and rounds up to 2.
        QTest::newRow("10,500") << qint64(10500) << pace << "About 2 weeks of dictating";
        // 44.999 / 7 = 6.43, so 6 weeks; an amount this close to 45 days is not yet given in
        // months.
        QTest::newRow("44,999") << qint64(44999) << pace << "About 6 weeks of dictating";
        QTest::newRow("50,000") << qint64(50000) << pace << "About 2 months of dictating";
        // 75 days are 2.5 months of 30 days and round up to 3, which a month of 30.4 days would
        // not give.
        QTest::newRow("75,000") << qint64(75000) << pace << "About 3 months of dictating";
        // 364.999 / 30 = 12.17, so 12 months. From 365 days on there is no text at all.
        QTest::newRow("364,999") << qint64(364999) << pace << "About 12 months of dictating";
        QTest::newRow("365,000") << qint64(365000) << pace << "";
        QTest::newRow("400,000") << qint64(400000) << pace << "";
        // An unknown pace and a pace of 0 both give no text, and the second must not lead to a
        // division by zero.
        QTest::newRow("no pace") << qint64(5000) << Count() << "";
        QTest::newRow("pace 0") << qint64(5000) << Count(0) << "";
    }

    void durationText()
    {
        QFETCH(qint64, amount);
        QFETCH(Count, perDay);
        QFETCH(QString, text);
        const auto duration = AddWordsModel::durationText(amount, perDay);
        QCOMPARE(duration.value_or(QString()), text);
        // value_or cannot tell a missing text from an empty one, so this makes sure that no
        // duration means no value.
        QCOMPARE(duration.has_value(), !text.isEmpty());
    }

    // Terms without a local currency promise the rupee price as it stands. With one, the text has
    // to say that rupees are the basis and that the exact amount appears at checkout, because the
    // price on the page is an estimate.
    void finePrint()
    {
        QCOMPARE(AddWordsModel::finePrint(Terms().pricing()),
            QStringLiteral("₹300 per 1,000 words, tax included. You pay on Dodo Payments' secure checkout in "
                           "your browser."));
        QCOMPARE(AddWordsModel::finePrint(Terms::euro().pricing()),
            QStringLiteral(
                "Prices are set in rupees (₹300 per 1,000 words, tax included) and charged in EUR at "
                "the payment provider's rate, so the exact amount is shown at checkout. You pay on "
                "Dodo Payments' secure checkout in your browser."));
    }

    void openableCheckout_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("openable");
        const QString real = QStringLiteral("https://api.sayvo.app");
        const QString local = QStringLiteral("http://127.0.0.1:8080/");
        QTest::newRow("https") << "https://pay.example.com/c/1" << real << true;
        // QUrl lowercases the scheme when it parses, so capitals make no difference.
        QTest::newRow("HTTPS") << "HTTPS://pay.example.com/c/1" << real << true;
        // A real service has to send https, so that the payment page is not opened over an
        // unencrypted connection.
        QTest::newRow("http to a real service") << "http://pay.example.com/c/1" << real << false;
        // Plain http is accepted when the service itself runs on this machine. The ports may
        // differ: 9 here against 8080.
        QTest::newRow("http to a local service") << "http://127.0.0.1:9/c/1" << local << true;
        QTest::newRow("http to localhost") << "http://localhost:9/c/1"
                                           << "http://localhost:8080/" << true;
        // QUrl::host() gives the IPv6 address without its brackets, so the loopback check has to
        // match ::1.
        QTest::newRow("http to IPv6 loopback") << "http://[::1]:9/c/1"
                                               << "http://[::1]:8080/" << true;
        // A local service admits plain http but no other scheme, as this row and the next two
        // show.
        QTest::newRow("ftp") << "ftp://pay.example.com/c/1" << local << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << local << false;
        QTest::newRow("file") << "file:///etc/passwd" << local << false;
        // Three slashes leave the host empty and put everything in the path, so the right scheme
        // is not enough.
        QTest::newRow("https without a host") << "https:///c/1" << real << false;
    }

    void openableCheckout()
    {
        QFETCH(QString, address);
        QFETCH(QString, service);
        QFETCH(bool, openable);
        QCOMPARE(AddWordsModel::isOpenableCheckout(QUrl(address), QUrl(service)), openable);
    }

    // ---------------------------------------------------------------- loading

    void firstLoadShowsTheSmallestAmountAndThePacks()
    {
        Rig rig;
        AddWordsModel &page = rig.make();
        // Nothing has been asked for yet: a new page is in Loading before any request goes out.
        QCOMPARE(page.body(), int(AddWordsModel::Loading));
        page.refreshAndLoad();
        QVERIFY(rig.settleLoads(1));
        // The account is refreshed before the terms are asked for, without a currency.
        const auto requests = rig.env.service.requests();
        // The exact count shows that neither the account nor the terms were fetched twice.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, mePath);
        QCOMPARE(requests[1].path, pricingPath);
        // rawPath includes any query, so this shows that no currency is sent while none is stored
        // in the settings.
        QCOMPARE(requests[1].rawPath, QByteArray("/v1/pricing"));

        QCOMPARE(page.body(), int(AddWordsModel::Terms));
        QCOMPARE(page.words(), 1000);
        // The smallest amount heads the packs, and it is also the amount chosen at first.
        QCOMPARE(packWords(page), (QList<qint64> { 1000, 2000, 5000 }));
        const QVariantMap first = page.packs().first().toMap();
        QCOMPARE(first.value("wordsText").toString(), QStringLiteral("1,000"));
        QCOMPARE(first.value("price").toString(), QStringLiteral("₹300"));
        QCOMPARE(first.value("duration").toString(), QStringLiteral("About a day of dictating"));
        QVERIFY(first.value("selected").toBool());
        QVERIFY(!page.packs().at(1).toMap().value("selected").toBool());
        QCOMPARE(page.amountText(), QStringLiteral("1,000 words"));
        QCOMPARE(page.buyLabel(), QStringLiteral("Buy 1,000 words for ₹300"));
        QVERIFY(page.canBuy());
        // The terms carry no local price, so the rupee amounts are exact and no "about" is needed.
        QVERIFY(!page.showsAbout());
        QCOMPARE(page.statusKind(), int(AddWordsModel::Balance));
        QCOMPARE(page.statusText(), QStringLiteral("You have 20,000 words left."));
        QCOMPARE(page.displayCurrency(), QStringLiteral("INR"));
        QCOMPARE(page.currencyAccessibleName(), QStringLiteral("Currency: INR · Indian Rupee"));
        const QVariantList menu = page.currencyMenu();
        // One entry per currency in the terms, in the order sent. The check mark follows the
        // terms' display currency, as nothing has been picked.
        QCOMPARE(menu.size(), 3);
        QCOMPARE(menu[1].toMap().value("label").toString(), QStringLiteral("EUR · Euro"));
        QVERIFY(menu[0].toMap().value("checked").toBool());
        QVERIFY(!menu[1].toMap().value("checked").toBool());
    }

    void packsStayWithinTheLargestAmount()
    {
        Terms terms;
        terms.maxWords = 4000;
        // The empty second argument leaves the pace out of the account.
        Rig rig(terms, QString());
        AddWordsModel &page = rig.open();
        // The 5,000 pack lies above the limit of 4,000 and is dropped, not cut down to it.
        QCOMPARE(packWords(page), (QList<qint64> { 1000, 2000 }));
        // Without a pace a card keeps a space in place of its duration.
        QCOMPARE(page.packs().first().toMap().value("duration").toString(), QStringLiteral(" "));
        QCOMPARE(page.duration(), QString());
    }

    void laterLoadsKeepAValidAmount()
    {
        Rig rig;
        AddWordsModel &page = rig.open();
        page.pickPack(5000);
        page.stepUp();
        // 5,000 plus one step of 1,000. 6,000 is not a pack, so what follows shows that a load
        // keeps stepped amounts too.
        QCOMPARE(page.words(), 6000);

        // Another currency: remembered, asked for, and the amount stays.
        rig.routeTerms(Terms::euro());
        page.pickCurrency(QStringLiteral("EUR"));
        QCOMPARE(rig.env.defaults.stringValue(QString::fromLatin1(DefaultsKey::priceCurrency)),
            QStringLiteral("EUR"));
        // The count includes the load made by open(), so the one for the new currency is the
        // second.
        QVERIFY(rig.settleLoads(2));
        QCOMPARE(rig.env.service.requests("GET", pricingPath).last().rawPath,
            QByteArray("/v1/pricing?currency=EUR"));
        // 6,000 is a multiple of the step and below the limit under the new terms as well, so it
        // survives the load.
        QCOMPARE(page.words(), 6000);
        QCOMPARE(page.displayCurrency(), QStringLiteral("EUR"));
        QVERIFY(page.showsAbout());
        // 6 units × 3.6 = 21.60. price() gives the bare figure, while the buy label adds "about".
        QCOMPARE(page.price(), QStringLiteral("€21.60"));
        QCOMPARE(page.buyLabel(), QStringLiteral("Buy 6,000 words for about €21.60"));
        QVERIFY(page.finePrint().startsWith(QStringLiteral("Prices are set in rupees")));

        // Terms on which 2,500 is off the step: back to the smallest amount.
        page.pickPack(2500);
        page.loadPricing();
        QVERIFY(rig.settleLoads(3));
        QCOMPARE(page.words(), 1000);
    }

    // Terms the page cannot work with count as a failed load: the terms from before stay.
    void unusableTermsAreAFailedLoad_data()
    {
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("max");
        QTest::newRow("step 0") << qint64(0) << qint64(50000);
        QTest::newRow("max below min") << qint64(1000) << qint64(500);
    }

    void unusableTermsAreAFailedLoad()
    {
        QFETCH(qint64, step);
        QFETCH(qint64, max);
        Terms bad;
        bad.stepWords = step;
        bad.maxWords = max;
        // Sets these terms apart from the good ones in a field that is valid in itself, so the
        // comparison with Terms() below also notices a partial takeover.
        bad.displayCurrency = QStringLiteral("USD");

        // Never loaded: the page shows the failure in place of its content.
        {
            // The inner block ends this rig before the next one is made.
            Rig rig(bad);
            AddWordsModel &page = rig.open();
            QCOMPARE(page.body(), int(AddWordsModel::Failed));
            QCOMPARE(page.errorMessageText(), QString::fromLatin1(AddWordsModel::couldNotLoad));
            QVERIFY(!page.pricing());
            QVERIFY(!page.canBuy());
        }
        // Loaded before: those terms stay and the failure heads the status line.
        Rig rig;
        AddWordsModel &page = rig.open();
        page.pickPack(2000);
        rig.routeTerms(bad);
        page.loadPricing();
        QVERIFY(rig.settleLoads(2));
        QCOMPARE(page.body(), int(AddWordsModel::Terms));
        // Compares the whole of the terms, so nothing from the refused answer may have been taken
        // over.
        QCOMPARE(page.pricing(), std::optional(Terms().pricing()));
        // The picked amount stays as well, since it is not put through the rule for refused terms.
        QCOMPARE(page.words(), 2000);
        QCOMPARE(page.statusKind(), int(AddWordsModel::Error));
        QCOMPARE(page.statusText(), QString::fromLatin1(AddWordsModel::couldNotLoad));
        QCOMPARE(page.statusSymbol(), QStringLiteral("exclamationmark.triangle.fill"));

        // The next good load clears it.
        rig.routeTerms(Terms());
        page.loadPricing();
        QVERIFY(rig.settleLoads(3));
        QCOMPARE(page.statusKind(), int(AddWordsModel::Balance));
    }

    void failedLoads()
    {
        Rig rig;
        // Routed after the sign-in and before open(), so the account is fine and the very first
        // load fails.
        rig.env.service.route(
            "GET", pricingPath, Reply::error(500, QStringLiteral("oops"), QStringLiteral("Boom")));
        AddWordsModel &page = rig.open();
        QCOMPARE(page.body(), int(AddWordsModel::Failed));
        // The service's own text is not shown.
        QCOMPARE(page.errorMessageText(), QString::fromLatin1(AddWordsModel::couldNotLoad));

        // Showing the page again retries.
        rig.routeTerms(Terms());
        page.refreshAndLoad();
        QVERIFY(rig.settleLoads(2));
        QCOMPARE(page.body(), int(AddWordsModel::Terms));
        QCOMPARE(page.errorMessageText(), QString());

        // A currency whose load fails: kept in the settings for the next load, the terms stay.
        Reply hang;
        hang.hang = true;
        // A hanging reply never comes, so the load ends by timeout; the short limits keep that
        // wait brief.
        rig.env.api.setTimeoutsForTesting(300, 300);
        rig.env.service.route("GET", pricingPath, hang);
        page.pickCurrency(QStringLiteral("USD"));
        QVERIFY(rig.settleLoads(3));
        // The currency shown belongs to the terms still on the page, while the stored one is the
        // user's pick. The two differ until a load succeeds.
        QCOMPARE(page.displayCurrency(), QStringLiteral("INR"));
        QCOMPARE(page.statusText(), QString::fromLatin1(AddWordsModel::couldNotLoad));
        QCOMPARE(rig.env.defaults.stringValue(QString::fromLatin1(DefaultsKey::priceCurrency)),
            QStringLiteral("USD"));
        rig.routeTerms(Terms());
        page.loadPricing();
        // The fourth load names no currency itself: USD in its query comes from the settings.
        QVERIFY(rig.settleLoads(4));
        QCOMPARE(rig.env.service.requests("GET", pricingPath).last().rawPath,
            QByteArray("/v1/pricing?currency=USD"));
    }

    // Two currencies picked quickly: the answer for the last one stands, whichever arrives last.
    void theNewestLoadWins()
    {
        Rig rig;
        AddWordsModel &page = rig.open();
        Terms slow = Terms::euro();
        Reply late = Reply::json(200, slow.json());
        late.delayMs = 200;
        // The queued reply serves the next request, which is the one for EUR, and the routed terms
        // answer the one for USD. EUR is thus asked for first but answered last.
        rig.env.service.queue("GET", pricingPath, late);
        Terms usd;
        usd.displayCurrency = QStringLiteral("USD");
        rig.routeTerms(usd);
        page.pickCurrency(QStringLiteral("EUR"));
        page.pickCurrency(QStringLiteral("USD"));
        // The first load plus one for each pick: the second pick does not wait for the first or
        // replace its request.
        QVERIFY(rig.settleLoads(3));
        QTest::qWait(300); // the late answer has come and gone
        rig.settle();
        // The EUR answer arrived 200 ms later and must have been dropped, or it would have
        // overwritten the newer terms.
        QCOMPARE(page.displayCurrency(), QStringLiteral("USD"));
    }

    // ---------------------------------------------------------------- the stepper

    void stepperPassesTheLargestAmountOnce()
    {
        Terms terms;
        terms.stepWords = 2000;
        terms.maxWords = 4000;
        Rig rig(terms);
        AddWordsModel &page = rig.open();
        QCOMPARE(page.words(), 1000);
        QVERIFY(!page.canStepDown());
        // Stepping up is allowed while the amount is below the largest, not while the next amount
        // would fit: 3,000 < 4,000 still lets it go to 5,000.
        QVERIFY(page.canStepUp());
        page.stepDown(); // disabled: nothing
        QCOMPARE(page.words(), 1000);
        page.stepUp();
        // Steps are added to the current amount and not aligned: 1,000 + 2,000 = 3,000, which is
        // no multiple of 2,000.
        QCOMPARE(page.words(), 3000);
        QVERIFY(page.canStepDown());
        page.stepUp();
        QCOMPARE(page.words(), 5000);
        QVERIFY(!page.canStepUp());
        page.stepUp();
        QCOMPARE(page.words(), 5000);
        // The service's own rule then puts it back.
        page.loadPricing();
        QVERIFY(rig.settleLoads(2));
        // 5,000 is above the limit of 4,000, so the load falls back to the smallest amount and not
        // to 4,000.
        QCOMPARE(page.words(), 1000);
    }

    void heldButtonRepeatsUntilDisabled()
    {
        Terms terms;
        terms.maxWords = 5000;
        Rig rig(terms);
        AddWordsModel &page = rig.open();
        QSignalSpy changed(&page, &AddWordsModel::amountChanged);

        // The press itself makes the first step. The next one comes after repeatDelayMs and the
        // following ones every repeatIntervalMs.
        page.pressStep(1);
        QCOMPARE(page.words(), 2000);
        rig.env.timers.advance(AddWordsModel::repeatDelayMs - 1);
        QCOMPARE(page.words(), 2000);
        rig.env.timers.advance(1);
        QCOMPARE(page.words(), 3000);
        rig.env.timers.advance(AddWordsModel::repeatIntervalMs);
        QCOMPARE(page.words(), 4000);
        rig.env.timers.advance(AddWordsModel::repeatIntervalMs);
        QCOMPARE(page.words(), 5000);
        // The maximum disabled the button: holding on does nothing more.
        rig.env.timers.advance(10 * AddWordsModel::repeatIntervalMs);
        QCOMPARE(page.words(), 5000);
        // The repeat has stopped by itself at the limit, without waiting for the release, so no
        // timer is left running.
        QCOMPARE(rig.env.timers.activeCount(), 0);
        page.releaseStep();
        // One signal per step from 2,000 to 5,000; the time spent holding the disabled button adds
        // none.
        QCOMPARE(changed.size(), 4);

        // Down, let go after two repeats.
        page.pressStep(-1);
        rig.env.timers.advance(AddWordsModel::repeatDelayMs + AddWordsModel::repeatIntervalMs);
        // 5,000 goes to 4,000 at the press, 3,000 after the delay and 2,000 after one interval.
        QCOMPARE(page.words(), 2000);
        page.releaseStep();
        rig.env.timers.advance(1000);
        // Letting go must cancel the pending repeat, as 1,000 ms would otherwise bring it down to
        // the smallest amount.
        QCOMPARE(page.words(), 2000);
        // Pressing a disabled button does nothing.
        page.pickPack(1000);
        page.pressStep(-1);
        rig.env.timers.advance(1000);
        QCOMPARE(page.words(), 1000);
    }

    // ---------------------------------------------------------------- checkout

    void checkoutOpensTheAddressThenWatches()
    {
        Rig rig(Terms::euro());
        AddWordsModel &page = rig.open();
        page.pickPack(5000);
        rig.routeCheckout(QStringLiteral("https://pay.example.com/c/42"));
        QSignalSpy buy(&page, &AddWordsModel::buyChanged);
        page.startCheckout();
        // True as soon as startCheckout() returns, before the event loop has run. This is what
        // makes a second press harmless.
        QVERIFY(page.isStarting());
        QCOMPARE(page.buyLabel(), QStringLiteral("Opening checkout…"));
        QVERIFY(!page.canBuy());
        page.startCheckout(); // a second press while it starts: nothing
        rig.settle();

        const auto posts = rig.env.service.requests("POST", checkoutPath);
        // One request for two presses: the second must not create another checkout.
        QCOMPARE(posts.size(), 1);
        // The amount goes out as a number, and the currency is the one shown on the page. No price
        // is sent.
        QCOMPARE(posts[0].json(),
            (QJsonObject {
                { QStringLiteral("words"), 5000 }, { QStringLiteral("currency"), QStringLiteral("EUR") } }));
        QCOMPARE(rig.opened, (QList<QUrl> { QUrl(QStringLiteral("https://pay.example.com/c/42")) }));
        // The address was opened before the watch began, so a browser that fails leaves no watch
        // behind.
        QVERIFY(!rig.watchingWhenOpened);
        QVERIFY(rig.env.auth->isAwaitingPurchase());
        QVERIFY(!page.isStarting());
        // Buying again is possible while a payment is awaited.
        QVERIFY(page.canBuy());
        QCOMPARE(page.statusKind(), int(AddWordsModel::Awaiting));
        QCOMPARE(page.statusText(), QString::fromLatin1(AddWordsModel::finishPaying));
        QCOMPARE(page.statusSymbol(), QStringLiteral("safari"));
        QCOMPARE(page.buyLabel(), QStringLiteral("Buy 5,000 words for about €18.00"));
        rig.env.auth->signOut(); // ends the watch
    }

    void checkoutFailures_data()
    {
        QTest::addColumn<QString>("address"); // empty: the reply below
        // Selects how the service is set up: 400 refuses with its own text, 0 never answers, and
        // 200 returns the address.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("browserWorks");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message");
        const QString connection = QString::fromLatin1(AddWordsModel::couldNotCheckout);
        // The one row where the service's own words are shown, because they tell the user what to
        // change. The other rows give the page's fixed message.
        QTest::newRow("the service refuses")
            << QString() << 400 << true << false << "That amount is too large.";
        QTest::newRow("no connection") << QString() << 0 << true << false << connection;
        QTest::newRow("ftp address") << "ftp://pay.example.com/c/1" << 200 << true << false << connection;
        QTest::newRow("javascript address") << "javascript:alert(1)" << 200 << true << false << connection;
        // The address is good, so the opener is called and opens is true, but it reports failure.
        QTest::newRow("no browser") << "https://pay.example.com/c/1" << 200 << false << true << connection;
    }

    void checkoutFailures()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(bool, browserWorks);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        Rig rig;
        AddWordsModel &page = rig.open();
        rig.browserWorks = browserWorks;
        if (status == 400) {
            rig.env.service.route("POST", checkoutPath,
                Reply::error(
                    400, QStringLiteral("too_many_words"), QStringLiteral("That amount is too large.")));
        } else if (status == 0) {
            Reply hang;
            hang.hang = true;
            rig.env.api.setTimeoutsForTesting(300, 300);
            rig.env.service.route("POST", checkoutPath, hang);
        } else {
            rig.routeCheckout(address);
        }
        rig.buy();
        QCOMPARE(rig.env.service.requests("POST", checkoutPath).size(), 1);
        // The opener records the address before it returns its result, so an attempt that fails
        // still counts as one.
        QCOMPARE(rig.opened.size(), opens ? 1 : 0);
        // Nothing was opened, so nothing is waited for.
        QVERIFY(!rig.env.auth->isAwaitingPurchase());
        // The purchase watch sleeps on these timers, so zero means that no poll is planned either.
        QCOMPARE(rig.env.timers.activeCount(), 0);
        QCOMPARE(page.statusKind(), int(AddWordsModel::Error));
        QCOMPARE(page.statusText(), message);
        // Buy is usable again, and a new try clears the message.
        QVERIFY(page.canBuy());
        rig.routeCheckout(QStringLiteral("https://pay.example.com/c/2"));
        rig.browserWorks = true;
        rig.buy();
        QCOMPARE(page.statusKind(), int(AddWordsModel::Awaiting));
        rig.env.auth->signOut();
    }

    // The whole purchase: the checkout, the browser, the watch polling the account until the
    // words arrive, and the thanks that stay until the next checkout.
    void purchaseEndToEnd()
    {
        Rig rig;
        AddWordsModel &page = rig.open();
        page.pickPack(5000);
        // Plain http is accepted here because the fake service is local too; see
        // openableCheckout_data.
        rig.routeCheckout(QStringLiteral("http://127.0.0.1:1/pay"));
        rig.buy();
        QCOMPARE(rig.opened.size(), 1);
        QCOMPARE(page.statusKind(), int(AddWordsModel::Awaiting));

        // The first poll: nothing yet.
        rig.env.service.clearRequests();
        // Moves time by exactly one poll interval, so a single account request goes out.
        rig.env.timers.advance(AuthStore::purchasePollMs);
        QVERIFY(rig.env.service.waitForRequests(1));
        // Its answer is in once the watch sleeps again.
        QVERIFY(StoreEnv::spinUntil([&] { return rig.env.timers.activeCount() == 1; }));
        QCOMPARE(page.statusKind(), int(AddWordsModel::Awaiting));

        // The payment lands: the service raises "words_remaining".
        rig.routeAccount(25000);
        QSignalSpy status(&page, &AddWordsModel::statusChanged);
        rig.env.timers.advance(AuthStore::purchasePollMs);
        // Counts from the clearing above, so this is the second poll and the first to see the new
        // balance.
        QVERIFY(rig.env.service.waitForRequests(2));
        QVERIFY(StoreEnv::spinUntil([&] { return page.statusKind() == AddWordsModel::Added; }));
        QVERIFY(status.size() >= 1);
        // The number is what the balance gained, 25,000 − 20,000 = 5,000, which here equals the
        // pack bought.
        QCOMPARE(page.statusText(), QStringLiteral("5,000 words added. Thank you!"));
        QCOMPARE(page.statusSymbol(), QStringLiteral("checkmark.circle.fill"));
        QVERIFY(!rig.env.auth->isAwaitingPurchase());
        // Two polls and no more: the watch ended with the one that found the words.
        QCOMPARE(rig.env.service.requests("GET", mePath).size(), 2);

        // Still there after the page is shown again; the next checkout starts a new watch.
        page.refreshAndLoad();
        // The count is 1 because the requests were cleared after open(). The account is refreshed
        // here too, and that must not remove the thanks.
        QVERIFY(rig.settleLoads(1));
        QCOMPARE(page.statusKind(), int(AddWordsModel::Added));
        rig.buy();
        QCOMPARE(page.statusKind(), int(AddWordsModel::Awaiting));
        rig.env.auth->signOut();
    }

    // Walks down the order in which the messages give way to each other: an error, buying closed,
    // a purchase awaited, then nothing once signed out. The error and closed buying are shown
    // while a watch is running, so they hide it without ending it.
    void statusLinePrecedence()
    {
        Terms closed;
        closed.available = false;
        Rig rig(closed);
        AddWordsModel &page = rig.open();
        QVERIFY(!page.canBuy());
        QCOMPARE(page.statusKind(), int(AddWordsModel::Unavailable));
        QCOMPARE(page.statusText(), QString::fromLatin1(AddWordsModel::unavailable));
        // Even with a purchase waited for, closed buying says so.
        rig.env.auth->beginPurchaseWatch();
        QCOMPARE(page.statusKind(), int(AddWordsModel::Unavailable));
        // An error comes first.
        rig.env.service.route(
            "GET", pricingPath, Reply::error(500, QStringLiteral("x"), QStringLiteral("x")));
        page.loadPricing();
        QVERIFY(rig.settleLoads(2));
        QCOMPARE(page.statusKind(), int(AddWordsModel::Error));
        // Open again: the watch shows, then the balance once signed-in state goes.
        rig.routeTerms(Terms());
        page.loadPricing();
        QVERIFY(rig.settleLoads(3));
        // One good load removes both higher messages: it clears the error, and its terms are open
        // for buying.
        QCOMPARE(page.statusKind(), int(AddWordsModel::Awaiting));
        rig.env.auth->signOut();
        // Signing out ends the watch and leaves no balance to show, so the line is empty.
        QCOMPARE(page.statusKind(), int(AddWordsModel::NoStatus));
        QCOMPARE(page.statusText(), QString());
    }

    // A checkout that answers after the page has gone still opens and is watched.
    void checkoutOutlivesThePage()
    {
        Rig rig;
        rig.open();
        Reply slow = Reply::json(200,
            QJsonDocument(QJsonObject { { QStringLiteral("checkout_url"),
                              QStringLiteral("https://pay.example.com/c/9") } })
                .toJson(QJsonDocument::Compact));
        // Long enough for the page to be gone before the answer comes.
        slow.delayMs = 100;
        rig.env.service.route("POST", checkoutPath, slow);
        rig.page->startCheckout();
        rig.page.reset();
        // settle() would not do here: without a page it has nothing to wait for after its fixed
        // rounds. The watch begins after the address has been opened, so the count below can be
        // checked at once.
        QVERIFY(StoreEnv::spinUntil([&] { return rig.env.auth->isAwaitingPurchase(); }));
        QCOMPARE(rig.opened.size(), 1);
        rig.env.auth->signOut();
    }
};

// Runs on a QCoreApplication, so no display is needed, and settle() works on that application's
// event loop.
QTEST_GUILESS_MAIN(TestAddWordsModel)
#include "tst_addwordsmodel.moc"
