/*
 * Puts the word balance and the Add words page into named states using a fake account, fake prices
 * and a fake checkout. prepare runs before the window loads and sets the account and the routes;
 * drive then works the loaded page through its models. The purchase states share the same clicks
 * and differ in what the service answers and whether the balance grows afterwards. Waits run a
 * real event loop, while the purchase poll is moved on by the rig's fake timers.
 */
#include "words_shot.h"

#include "pages/addwords/AddWordsModel.h"
#include "pages/common/PageServices.h"
#include "service/AuthStore.h"
#include "shell/window/WordsBalanceModel.h"
#include "support/StoreEnv.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>

namespace WordsShot {

namespace {

using Reply = FakeService::Reply;

// popover belongs here because drive opens it from the balance button and does not need the Add
// words page.
const QStringList balanceStates { QStringLiteral("balance-pace"), QStringLiteral("balance-none"),
    QStringLiteral("balance-under-day"), QStringLiteral("balance-out"), QStringLiteral("popover") };
const QStringList pageStates { QStringLiteral("loading"), QStringLiteral("failed"), QStringLiteral("packs"),
    QStringLiteral("local"), QStringLiteral("unavailable"), QStringLiteral("opening"),
    QStringLiteral("finishing"), QStringLiteral("added") };

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray accountJson(qint64 words, std::optional<qint64> perDay)
{
    QJsonObject o { { "id", "u1" }, { "email", "ana.lindqvist@example.com" }, { "name", "Ana" },
        { "words_remaining", words } };
    // Without a pace the field is left out entirely rather than sent as 0 or null.
    if (perDay)
        o.insert("words_per_day", *perDay);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The account, both as the store holds it now and as the service answers a refresh.
void setAccount(StoreEnv &rig, qint64 words, std::optional<qint64> perDay)
{
    APIUser user = StoreEnv::user(words);
    user.name = QStringLiteral("Ana");
    user.wordsPerDay = perDay;
    // The store and the route must agree, or a refresh would bring back different numbers from
    // those set here.
    rig.auth->setUser(user);
    rig.service.route("GET", QStringLiteral("/v1/me"), Reply::json(200, accountJson(words, perDay)));
}

QByteArray termsJson(bool local, bool available)
{
    QJsonObject o { { "rupees_per_thousand", 300 }, { "min_words", 1000 }, { "step_words", 1000 },
        { "max_words", 100000 }, { "words_per_unit", 1000 }, { "in_india", false },
        { "display_currency", local ? "EUR" : "INR" },
        { "currencies", QJsonArray { "INR", "USD", "EUR", "GBP", "JPY" } }, { "available", available } };
    // The local currency and its unit price go in together, and display_currency is EUR in the
    // same case; otherwise it is INR.
    if (local) {
        o.insert("local_currency", "EUR");
        o.insert("local_unit_price", 3.6);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

AddWordsModel *pageModel(QQuickItem *root)
{
    QQuickItem *page = root ? root->findChild<QQuickItem *>(QStringLiteral("addWordsPage")) : nullptr;
    // Null when there is no root, no page or no model of this type, which drive reports as false.
    return page ? page->property("model").value<AddWordsModel *>() : nullptr;
}

} // namespace

bool prepare(const QString &state, StoreEnv &rig, PageServices &services)
{
    if (!balanceStates.contains(state) && !pageStates.contains(state))
        return false;
    // Static because services keeps its address after this returns. It answers true without
    // opening anything, so the checkout carries on as if a browser had opened.
    static AddWordsUrlOpener browser { [](const QUrl &) { return true; } };
    services.checkoutOpener = &browser;

    if (state == u"balance-none")
        setAccount(rig, 12345, std::nullopt);
    else if (state == u"balance-under-day")
        setAccount(rig, 900, 1000);
    else if (state == u"balance-out")
        setAccount(rig, 0, 500);
    else
        setAccount(rig, 21000, 1000);

    const QString pricing = QStringLiteral("/v1/pricing");
    if (state == u"loading") {
        Reply hang;
        hang.hang = true;
        rig.service.route("GET", pricing, hang);
    } else if (state == u"failed") {
        rig.service.route(
            "GET", pricing, Reply::error(503, QStringLiteral("unavailable"), QStringLiteral("Down")));
    } else {
        // Pricing loads normally for the balance states as well; just unavailable turns the
        // available flag off.
        rig.service.route(
            "GET", pricing, Reply::json(200, termsJson(state == u"local", state != u"unavailable")));
    }
    // With no answer to the checkout request, the page stays at opening after drive presses Buy.
    if (state == u"opening") {
        Reply hang;
        hang.hang = true;
        rig.service.route("POST", QStringLiteral("/v1/checkout"), hang);
    } else {
        rig.service.route("POST", QStringLiteral("/v1/checkout"),
            Reply::json(200, R"({"checkout_url":"https://checkout.example.com/s/1"})"));
    }
    return true;
}

bool drive(const QString &state, StoreEnv &rig, QQuickItem *root)
{
    if (state == u"popover") {
        QQuickItem *button = root ? root->findChild<QQuickItem *>(QStringLiteral("balanceButton")) : nullptr;
        auto *balance = button ? button->property("model").value<WordsBalanceModel *>() : nullptr;
        if (!balance)
            return false;
        balance->toggle();
        wait(300);
        return true;
    }
    // The remaining balance states are complete once prepare has set the account, so there is
    // nothing to drive.
    if (!pageStates.contains(state))
        return true;
    AddWordsModel *page = pageModel(root);
    if (!page)
        return false;
    // The pricing reply needs time to arrive before an amount is picked.
    wait(300);
    if (state == u"local") {
        page->pickPack(5000);
    } else if (state == u"packs") {
        page->pickPack(2000);
        page->stepUp();
    } else if (state == u"opening" || state == u"finishing" || state == u"added") {
        page->pickPack(5000);
        page->startCheckout();
        // Lets the checkout reply arrive, so the watch for the purchase can begin with the old
        // balance of 21000. finishing stops here, with no new words.
        wait(300);
    }
    if (state == u"added") {
        // The payment lands: the next poll of the watch finds the words.
        setAccount(rig, 26000, 1000);
        // Moves the fake clock by one poll interval instead of waiting for it. The balance was
        // raised first, 21000 plus the 5000 picked, so this poll can find it.
        rig.timers.advance(AuthStore::purchasePollMs);
        // The reply still comes through the event loop, so this waits in steps of 10 ms, about a
        // second at most, and stops as soon as the watch ends. Running out of steps does not make
        // drive return false.
        for (int i = 0; i < 100 && rig.auth->isAwaitingPurchase(); ++i)
            wait(10);
    }
    wait(300);
    return true;
}

} // namespace WordsShot
