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
    QList<QUrl> opened;
    AddWordsUrlOpener browser { [this](const QUrl &url) {
        opened.append(url);
        return true;
    } };

    AddWordsViewRig()
    {
        env.service.route("GET", QStringLiteral("/v1/me"),
            Reply::json(200,
                "{\"id\":\"u1\",\"email\":\"ana@example.com\",\"words_remaining\":900,\"words_per_day\":"
                "1000}"));
        env.service.route("GET", QStringLiteral("/v1/pricing"),
            Reply::json(200,
                "{\"rupees_per_thousand\":300,\"min_words\":1000,\"step_words\":1000,\"max_words\":4000,"
                "\"words_per_unit\":1000,\"in_india\":true,\"display_currency\":\"INR\","
                "\"currencies\":[\"INR\",\"EUR\"],\"available\":true}"));
        env.service.route("POST", QStringLiteral("/v1/checkout"),
            Reply::json(200,
                QJsonDocument(QJsonObject { { "checkout_url", "https://pay.example.com/c/7" } })
                    .toJson(QJsonDocument::Compact)));
        runTask(env.auth->refresh());
    }
    PageServices pageServices()
    {
        PageServices services = env.pageServices();
        services.settings = nullptr;
        services.checkoutOpener = &browser;
        return services;
    }
    static AddWordsModel *words(QQuickItem *root)
    {
        QQuickItem *page = root ? root->findChild<QQuickItem *>(QStringLiteral("addWordsPage")) : nullptr;
        return page ? page->property("model").value<AddWordsModel *>() : nullptr;
    }
    void beforeClose(QQuickItem *root)
    {
        StoreEnv::spinUntil([root] {
            AddWordsModel *page = words(root);
            return !page || (!page->isLoading() && !page->isStarting());
        });
        env.auth->signOut(); // ends a purchase watch
    }
    void afterClose()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

using Window = PageWindow<AddWordsViewRig>;

AddWordsModel *words(const Window &w)
{
    return AddWordsViewRig::words(w.root());
}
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
        const auto refreshes = w.rig.env.service.requests("GET", QStringLiteral("/v1/me")).size();
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(button));
        QVERIFY(balance->showsPopover());
        QTRY_VERIFY(anywhere(w, "addMoreWords") && anywhere(w, "addMoreWords")->isVisible());
        QCOMPARE(anywhere(w, "popoverSentence")->property("text").toString(),
            QStringLiteral("You dictate about 1,000 words a day, so that's less than a day."));
        QTRY_VERIFY(w.rig.env.service.requests("GET", QStringLiteral("/v1/me")).size() == refreshes + 1);

        QSignalSpy showAddWords(&w.rig.env.events, &AppEvents::sayvoShowAddWords);
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(anywhere(w, "addMoreWords")));
        QCOMPARE(showAddWords.size(), 1);
        QVERIFY(!balance->showsPopover());
        QCOMPARE(w.shell.content().selection(), int(SidebarItem::AddWords));
        QTRY_VERIFY(words(w));
        QTRY_COMPARE(words(w)->body(), int(AddWordsModel::Terms));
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
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("StepButton")))
                steps.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(custom);
        QCOMPARE(steps.size(), 2);
        plus = steps[1];
        QTest::mousePress(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(plus));
        QCOMPARE(page->words(), 2000);
        w.rig.env.timers.advance(AddWordsModel::repeatDelayMs);
        w.rig.env.timers.advance(AddWordsModel::repeatIntervalMs * 5);
        QCOMPARE(page->words(), 4000);
        QTest::mouseRelease(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(plus));
        QVERIFY(!plus->isEnabled());

        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(w.find("buyButton")));
        QTRY_COMPARE(w.rig.opened.size(), 1);
        QCOMPARE(w.rig.opened[0], QUrl(QStringLiteral("https://pay.example.com/c/7")));
        QTRY_COMPARE(page->statusKind(), int(AddWordsModel::Awaiting));
        QCOMPARE(w.rig.env.service.requests("POST", QStringLiteral("/v1/checkout"))
                     .value(0)
                     .json()
                     .value("words")
                     .toInt(),
            4000);
    }
};

QTEST_MAIN(TestAddWordsView)
#include "tst_addwordsview.moc"
