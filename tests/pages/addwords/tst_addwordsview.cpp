#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "base/QmlInstances.h"
#include "pages/addwords/AddWordsModel.h"
#include "pages/common/Pages.h"
#include "shell/Shell.h"
#include "shell/kit/Palette.h"
#include "shell/window/WordsBalanceModel.h"
#include "support/FakeAccountState.h"
#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"
#include "support/QuickItems.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

using Reply = FakeService::Reply;

// The main window drawn offscreen against the fake service: the balance at the sidebar's
// foot leads to Add words, and the page's controls reach its model.
class TestAddWordsView : public QObject
{
    Q_OBJECT

    struct Window
    {
        LeakCheckPause pause;
        FailOnQmlWarnings qmlWarnings;
        StoreEnv env;
        FakeAccountState account;
        Shell shell { account, env.events, env.clock, env.timers };
        QList<QUrl> opened;
        AddWordsUrlOpener browser { [this](const QUrl &url) {
            opened.append(url);
            return true;
        } };
        QQuickView &view = *new QQuickView;

        Window()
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
            account.setSignedIn(true);
            shell.scenes().setTimeZone(QTimeZone::utc());
            shell.install(*view.engine());
            Pages::install(shell.content());
            QmlInstances &instances = QmlInstances::of(*view.engine());
            instances.add(env.api);
            instances.add(*env.auth);
            instances.add(env.events);
            instances.add(env.defaults);
            instances.add<Clock>(env.clock);
            instances.add<Timers>(env.timers);
            instances.add(browser);
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
            view.resize(1180, 760);
            view.show();
        }
        ~Window()
        {
            StoreEnv::spinUntil([this] {
                AddWordsModel *page = words();
                return !page || (!page->isLoading() && !page->isStarting());
            });
            env.auth->signOut(); // ends a purchase watch
            delete &view;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        QQuickItem *find(const char *name) const
        {
            return view.rootObject() ? view.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name))
                                     : nullptr;
        }
        QQuickItem *anywhere(const char *name) const
        {
            // Popups draw in the window's overlay, outside the item that owns them.
            return QuickItems::first(view.contentItem(), QString::fromLatin1(name));
        }
        AddWordsModel *words() const
        {
            QQuickItem *page = find("addWordsPage");
            return page ? page->property("model").value<AddWordsModel *>() : nullptr;
        }
    };

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void balanceLeadsToAddWords()
    {
        Window w;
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
        const auto refreshes = w.env.service.requests("GET", QStringLiteral("/v1/me")).size();
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(button));
        QVERIFY(balance->showsPopover());
        QTRY_VERIFY(w.anywhere("addMoreWords") && w.anywhere("addMoreWords")->isVisible());
        QCOMPARE(w.anywhere("popoverSentence")->property("text").toString(),
            QStringLiteral("You dictate about 1,000 words a day, so that's less than a day."));
        QTRY_VERIFY(w.env.service.requests("GET", QStringLiteral("/v1/me")).size() == refreshes + 1);

        QSignalSpy showAddWords(&w.env.events, &AppEvents::sayvoShowAddWords);
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(w.anywhere("addMoreWords")));
        QCOMPARE(showAddWords.size(), 1);
        QVERIFY(!balance->showsPopover());
        QCOMPARE(w.shell.content().selection(), int(SidebarItem::AddWords));
        QTRY_VERIFY(w.words());
        QTRY_COMPARE(w.words()->body(), int(AddWordsModel::Terms));
    }

    // A click on the balance while its popover is open closes it, and fetches nothing more.
    void theBalanceButtonClosesItsPopover()
    {
        Window w;
        QQuickItem *button = w.find("balanceButton");
        QTRY_VERIFY(button->isVisible());
        auto *balance = button->property("model").value<WordsBalanceModel *>();
        const auto refreshes
            = [&w] { return w.env.service.requests("GET", QStringLiteral("/v1/me")).size(); };
        QTRY_VERIFY(refreshes() >= 1);
        const auto before = refreshes();
        QuickItems::click(w.view, button);
        QTRY_VERIFY(w.anywhere("popoverHeadline") && w.anywhere("popoverHeadline")->isVisible());
        QTRY_COMPARE(refreshes(), before + 1);

        QuickItems::click(w.view, button);
        QVERIFY(!balance->showsPopover());
        QTRY_VERIFY(!w.anywhere("popoverHeadline") || !w.anywhere("popoverHeadline")->isVisible());
        QTest::qWait(50);
        QVERIFY(!balance->showsPopover());
        QCOMPARE(refreshes(), before + 1);
    }

    // While the terms load, the page shows the kit's spinner, its dots drawn and turning.
    void theLoadingSpinnerDraws()
    {
        Window w;
        FakeService::Reply slow = FakeService::Reply::json(200,
            "{\"rupees_per_thousand\":300,\"min_words\":1000,\"step_words\":1000,\"max_words\":4000,"
            "\"words_per_unit\":1000,\"in_india\":true,\"display_currency\":\"INR\","
            "\"currencies\":[\"INR\",\"EUR\"],\"available\":true}");
        slow.delayMs = 600;
        w.env.service.route("GET", QStringLiteral("/v1/pricing"), slow);
        w.shell.content().select(SidebarItem::AddWords);
        QTRY_VERIFY(w.words());
        QTRY_COMPARE(w.words()->body(), int(AddWordsModel::Loading));
        QQuickItem *spinner = QuickItems::first(w.find("addWordsPage"), QStringLiteral("loadingSpinner"));
        QVERIFY(spinner && spinner->isVisible());
        QVERIFY(spinner->property("running").toBool());
        QQuickItem *ring = QuickItems::first(spinner, QStringLiteral("spinnerRing"));
        QVERIFY(ring);
        QVERIFY(ring->width() >= 16 && ring->opacity() > 0);
        int dots = 0;
        const QRectF box(0, 0, ring->width(), ring->height());
        for (QQuickItem *dot : ring->childItems())
            if (dot->isVisible() && dot->opacity() > 0 && dot->width() > 0
                && box.contains(QRectF(dot->position(), dot->size())))
                ++dots;
        QCOMPARE(dots, 8);
        const qreal turned = ring->rotation();
        QTRY_VERIFY(ring->rotation() != turned);
        QTRY_COMPARE(w.words()->body(), int(AddWordsModel::Terms));
        QVERIFY(!spinner->isVisible());
    }

    void pageControlsReachTheModel()
    {
        Window w;
        w.shell.content().select(SidebarItem::AddWords);
        QTRY_VERIFY(w.words());
        AddWordsModel *page = w.words();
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
        w.env.timers.advance(AddWordsModel::repeatDelayMs);
        w.env.timers.advance(AddWordsModel::repeatIntervalMs * 5);
        QCOMPARE(page->words(), 4000);
        QTest::mouseRelease(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(plus));
        QVERIFY(!plus->isEnabled());

        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(w.find("buyButton")));
        QTRY_COMPARE(w.opened.size(), 1);
        QCOMPARE(w.opened[0], QUrl(QStringLiteral("https://pay.example.com/c/7")));
        QTRY_COMPARE(page->statusKind(), int(AddWordsModel::Awaiting));
        QCOMPARE(w.env.service.requests("POST", QStringLiteral("/v1/checkout"))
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
        w.shell.content().select(SidebarItem::AddWords);
        QTRY_VERIFY(w.words());
        AddWordsModel *page = w.words();
        QTRY_COMPARE(page->body(), int(AddWordsModel::Terms));
        QTRY_COMPARE(QuickItems::all(w.find("addWordsPage"), QStringLiteral("packCard")).size(), 2);
        const auto cards
            = [&w] { return QuickItems::all(w.find("addWordsPage"), QStringLiteral("packCard")); };
        QCOMPARE(page->words(), 1000);

        QuickItems::click(w.view, cards().at(1));
        QCOMPARE(page->words(), 2000);
        QTRY_VERIFY(cards().at(1)->property("selected").toBool());
        QVERIFY(!cards().at(0)->property("selected").toBool());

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
