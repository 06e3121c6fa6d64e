#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "pages/addwords/AddWordsModel.h"
#include "shell/kit/Palette.h"
#include "shell/window/WordsBalanceModel.h"
#include "support/PageWindow.h"
#include "support/QuickItems.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

using Reply = FakeService::Reply;

namespace {

// The service as the Add words page meets it (a signed-in account with 900 words left, prices
// in rupees, a checkout address), and a browser that records what it is asked to open.
struct AddWordsViewRig
{
    StoreEnv env;
    // Declared ahead of browser, whose callback appends to it, so the list is built first and
    // destroyed after the callback.
    QList<QUrl> opened;
    AddWordsUrlOpener browser { [this](const QUrl &url) {
        opened.append(url);
        // Every address is reported as opened, so a checkout in these tests goes on as if the
        // browser had come up.
        return true;
    } };

    AddWordsViewRig()
    {
        // With 900 words left at 1000 a day the balance lasts less than one day, which is what the
        // sidebar and popover texts are checked for.
        env.service.route("GET", QStringLiteral("/v1/me"),
            Reply::json(200,
                "{\"id\":\"u1\",\"email\":\"ana@example.com\",\"words_remaining\":900,\"words_per_day\":"
                "1000}"));
        // The limits leave four amounts, 1000 to 4000 in steps of 1000, so a few repeats of the
        // plus button are enough to reach the maximum.
        env.service.route("GET", QStringLiteral("/v1/pricing"),
            Reply::json(200,
                "{\"rupees_per_thousand\":300,\"min_words\":1000,\"step_words\":1000,\"max_words\":4000,"
                "\"words_per_unit\":1000,\"in_india\":true,\"display_currency\":\"INR\","
                "\"currencies\":[\"INR\",\"EUR\"],\"available\":true}"));
        env.service.route("POST", QStringLiteral("/v1/checkout"),
            Reply::json(200,
                QJsonDocument(QJsonObject { { "checkout_url", "https://pay.example.com/c/7" } })
                    .toJson(QJsonDocument::Compact)));
        // The refresh runs after the routes are set, so its requests find their answers in place.
        runTask(env.auth->refresh());
    }
    PageServices pageServices()
    {
        PageServices services = env.pageServices();
        // The pages get no settings here; the rest comes from the shared environment, apart from
        // the checkout opener below.
        services.settings = nullptr;
        services.checkoutOpener = &browser;
        return services;
    }
    // Finds the model through the page item's "model" property. The result is null without a root,
    // before the page item exists, or if the property holds another type, so callers can poll it.
    static AddWordsModel *words(QQuickItem *root)
    {
        QQuickItem *page = root ? root->findChild<QQuickItem *>(QStringLiteral("addWordsPage")) : nullptr;
        return page ? page->property("model").value<AddWordsModel *>() : nullptr;
    }
    void beforeClose(QQuickItem *root)
    {
        // The model is looked up again on every turn, because the page may not exist. No page ends
        // the wait at once; otherwise both the terms load and a starting checkout must be over
        // before the sign-out.
        StoreEnv::spinUntil([root] {
            AddWordsModel *page = words(root);
            return !page || (!page->isLoading() && !page->isStarting());
        });
        env.auth->signOut(); // ends a purchase watch
    }
    void afterClose()
    {
        // Handling one round of events can queue more, so several rounds run; the count is fixed
        // and does not wait for any particular result.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

using Window = PageWindow<AddWordsViewRig>;

AddWordsModel *words(const Window &w)
{
    return AddWordsViewRig::words(w.root());
}
// Returns null while nothing has that name, so tests check the pointer before asking whether the
// item is visible.
QQuickItem *anywhere(const Window &w, const char *name)
{
    // Popups draw in the window's overlay, outside the item that owns them.
    return QuickItems::first(w.view.contentItem(), QString::fromLatin1(name));
}

} // namespace

// The main window drawn offscreen against the fake service: the balance at the sidebar's
// foot leads to Add words, and the page's controls reach its model.
class TestAddWordsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected texts contain grouped numbers such as "1,000", so the locale is fixed and the
    // machine's own settings cannot change them.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void balanceLeadsToAddWords()
    {
        Window w;
        w.showContent(SidebarItem::Home);
        QQuickItem *button = w.find("balanceButton");
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(w.find("balanceDescription")->property("text").toString(),
            QStringLiteral("Less than a day left"));
        QCOMPARE(w.find("balanceDescription")->property("color").value<QColor>(),
            QColor::fromRgb(Palette::warning));
        QCOMPARE(w.find("balanceShortLabel")->property("text").toString(), QStringLiteral("900 words left"));

        auto *balance = button->property("model").value<WordsBalanceModel *>();
        QVERIFY(balance);
        // Earlier loads may already have asked for the account, so the test counts from here and
        // expects exactly one request more from opening the popover.
        const auto refreshes = w.rig.env.service.requests("GET", QStringLiteral("/v1/me")).size();
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(button));
        // The model's flag must turn within the click itself; the popover's items are given time
        // to appear in the next check.
        QVERIFY(balance->showsPopover());
        QTRY_VERIFY(anywhere(w, "addMoreWords") && anywhere(w, "addMoreWords")->isVisible());
        QCOMPARE(anywhere(w, "popoverSentence")->property("text").toString(),
            QStringLiteral("You dictate about 1,000 words a day, so that's less than a day."));
        QTRY_VERIFY(w.rig.env.service.requests("GET", QStringLiteral("/v1/me")).size() == refreshes + 1);

        // The spy is attached before the click, since it records only signals sent after it was
        // made.
        QSignalSpy showAddWords(&w.rig.env.events, &AppEvents::sayvoShowAddWords);
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(anywhere(w, "addMoreWords")));
        QCOMPARE(showAddWords.size(), 1);
        QVERIFY(!balance->showsPopover());
        QCOMPARE(w.shell.content().selection(), int(SidebarItem::AddWords));
        // Selecting the page takes effect at once in the shell, but its item and model may come
        // later, and the terms later still.
        QTRY_VERIFY(words(w));
        QTRY_COMPARE(words(w)->body(), int(AddWordsModel::Terms));
    }

    // A click on the balance while its popover is open closes it, and fetches nothing more.
    void theBalanceButtonClosesItsPopover()
    {
        Window w;
        w.showContent(SidebarItem::Home);
        QQuickItem *button = w.find("balanceButton");
        QTRY_VERIFY(button->isVisible());
        auto *balance = button->property("model").value<WordsBalanceModel *>();
        const auto refreshes
            = [&w] { return w.rig.env.service.requests("GET", QStringLiteral("/v1/me")).size(); };
        // Waiting for a request to be on record keeps the baseline below from being taken before
        // the account was first asked for.
        QTRY_VERIFY(refreshes() >= 1);
        const auto before = refreshes();
        QuickItems::click(w.view, button);
        QTRY_VERIFY(anywhere(w, "popoverHeadline") && anywhere(w, "popoverHeadline")->isVisible());
        QTRY_COMPARE(refreshes(), before + 1);

        QuickItems::click(w.view, button);
        QVERIFY(!balance->showsPopover());
        QTRY_VERIFY(!anywhere(w, "popoverHeadline") || !anywhere(w, "popoverHeadline")->isVisible());
        // Closing on the press and opening again on the release would pass the checks above. The
        // pause gives such a reopening, and the extra request it would make, time to show.
        QTest::qWait(50);
        QVERIFY(!balance->showsPopover());
        QCOMPARE(refreshes(), before + 1);
    }

    // While the terms load, the page shows the kit's spinner, its dots drawn and turning.
    void theLoadingSpinnerDraws()
    {
        Window w;
        w.showContent(SidebarItem::Home);
        FakeService::Reply slow = FakeService::Reply::json(200,
            "{\"rupees_per_thousand\":300,\"min_words\":1000,\"step_words\":1000,\"max_words\":4000,"
            "\"words_per_unit\":1000,\"in_india\":true,\"display_currency\":\"INR\","
            "\"currencies\":[\"INR\",\"EUR\"],\"available\":true}");
        // The delay holds the page in its loading state long enough to inspect the spinner. The
        // route is replaced before the page is selected, so the load started by that selection
        // meets the slow reply.
        slow.delayMs = 600;
        w.rig.env.service.route("GET", QStringLiteral("/v1/pricing"), slow);
        w.shell.content().select(SidebarItem::AddWords);
        QTRY_VERIFY(words(w));
        QTRY_COMPARE(words(w)->body(), int(AddWordsModel::Loading));
        QQuickItem *spinner = QuickItems::first(w.find("addWordsPage"), QStringLiteral("loadingSpinner"));
        QVERIFY(spinner && spinner->isVisible());
        QVERIFY(spinner->property("running").toBool());
        QQuickItem *ring = QuickItems::first(spinner, QStringLiteral("spinnerRing"));
        QVERIFY(ring);
        QVERIFY(ring->width() >= 16 && ring->opacity() > 0);
        int dots = 0;
        // Child positions are relative to the ring, so the box starts at 0, 0 whatever the ring's
        // place on the page.
        const QRectF box(0, 0, ring->width(), ring->height());
        // A dot counts only if it could be seen: visible, not fully transparent, with a width, and
        // wholly inside the ring.
        for (QQuickItem *dot : ring->childItems())
            if (dot->isVisible() && dot->opacity() > 0 && dot->width() > 0
                && box.contains(QRectF(dot->position(), dot->size())))
                ++dots;
        QCOMPARE(dots, 8);
        // One sample cannot show movement, so the angle is kept and the test waits for a different
        // one.
        const qreal turned = ring->rotation();
        QTRY_VERIFY(ring->rotation() != turned);
        QTRY_COMPARE(words(w)->body(), int(AddWordsModel::Terms));
        QVERIFY(!spinner->isVisible());
    }

    void pageControlsReachTheModel()
    {
        Window w;
        w.showContent(SidebarItem::Home);
        w.shell.content().select(SidebarItem::AddWords);
        QTRY_VERIFY(words(w));
        AddWordsModel *page = words(w);
        QTRY_COMPARE(page->body(), int(AddWordsModel::Terms));
        QTRY_VERIFY(w.find("buyButton") && w.find("buyButton")->isVisible());
        QCOMPARE(page->words(), 1000);

        // Holding plus repeats on the page's timers until the largest amount turns it off.
        QQuickItem *plus = nullptr;
        QQuickItem *custom = w.find("customAmount");
        QList<QQuickItem *> steps;
        // Classes generated for QML components carry a suffix after the component's name, so only
        // the start is compared. The function object calls itself to walk the whole tree, parents
        // before children.
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("StepButton")))
                steps.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(custom);
        QCOMPARE(steps.size(), 2);
        // The buttons are told apart by order alone: the second one found must be plus, so
        // swapping them in the page breaks this test.
        plus = steps[1];
        // Press and release are sent separately, so the button stays held while the timers are
        // advanced. The press itself already adds one step, from 1000 to 2000.
        QTest::mousePress(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(plus));
        QCOMPARE(page->words(), 2000);
        w.rig.env.timers.advance(AddWordsModel::repeatDelayMs);
        // Two repeats lead from 2000 to 4000; the time allowed covers more than that, so the
        // amount must also stop at the maximum.
        w.rig.env.timers.advance(AddWordsModel::repeatIntervalMs * 5);
        QCOMPARE(page->words(), 4000);
        QTest::mouseRelease(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(plus));
        QVERIFY(!plus->isEnabled());

        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(w.find("buyButton")));
        QTRY_COMPARE(w.rig.opened.size(), 1);
        QCOMPARE(w.rig.opened[0], QUrl(QStringLiteral("https://pay.example.com/c/7")));
        QTRY_COMPARE(page->statusKind(), int(AddWordsModel::Awaiting));
        // The body must carry the 4000 reached by holding plus, not the 1000 the page opened with.
        QCOMPARE(w.rig.env.service.requests("POST", QStringLiteral("/v1/checkout"))
                     .value(0)
                     .json()
                     .value("words")
                     .toInt(),
            4000);
    }

    // A pack card picks its amount on a click, on Space and on Return.
    void aPackCardPicksItsAmount()
    {
        Window w;
        w.showContent(SidebarItem::Home);
        w.shell.content().select(SidebarItem::AddWords);
        QTRY_VERIFY(words(w));
        AddWordsModel *page = words(w);
        QTRY_COMPARE(page->body(), int(AddWordsModel::Terms));
        QTRY_COMPARE(QuickItems::all(w.find("addWordsPage"), QStringLiteral("packCard")).size(), 2);
        // The cards are searched for anew on each call, so no pointer is kept across a change of
        // the page.
        const auto cards
            = [&w] { return QuickItems::all(w.find("addWordsPage"), QStringLiteral("packCard")); };
        QCOMPARE(page->words(), 1000);

        QuickItems::click(w.view, cards().at(1));
        QCOMPARE(page->words(), 2000);
        QTRY_VERIFY(cards().at(1)->property("selected").toBool());
        QVERIFY(!cards().at(0)->property("selected").toBool());

        // Key events go to the item with focus, so the card is focused first. Each key press must
        // change the amount, 2000 to 1000 and then back, so a key without effect fails the check
        // after it.
        cards().at(0)->forceActiveFocus();
        QTest::keyClick(&w.view, Qt::Key_Space);
        QCOMPARE(page->words(), 1000);

        cards().at(1)->forceActiveFocus();
        QTest::keyClick(&w.view, Qt::Key_Return);
        QCOMPARE(page->words(), 2000);
    }
};

QTEST_MAIN(TestAddWordsView)
#include "tst_addwordsview.moc"
