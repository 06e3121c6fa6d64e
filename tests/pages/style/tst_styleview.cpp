/*
 * Draws the Style page in a QQuickView over a fake service and checks it through the items on
 * screen, the models found under the page and the PUT bodies the service recorded. A test builds
 * its own Window, which wires account, shell and the engine's instances before show() loads the
 * root QML. Input then goes in as clicks, model edits or a change of section. Results are mostly
 * awaited, because replies and bindings arrive through the event loop.
 */
#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "StyleRig.h"
#include "base/QmlInstances.h"
#include "pages/common/Pages.h"
#include "pages/style/InstructionsModel.h"
#include "pages/style/StyleModel.h"
#include "shell/Shell.h"
#include "support/FakeAccountState.h"
#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"
#include "support/QuickItems.h"

// The Style page drawn offscreen against the fake service: the section shows it, a click on a
// card saves, and leaving the page sends an edit still waiting.
class TestStyleView : public QObject
{
    Q_OBJECT

    struct Window
    {
        // Members are built from top to bottom and destroyed in reverse, so the shell goes before
        // the account and rig it was built from, and the pause and the warning check span the
        // lives of everything below them.
        LeakCheckPause pause;
        FailOnQmlWarnings qmlWarnings;
        StyleRig rig;
        FakeAccountState account;
        Shell shell { account, rig.env.events, rig.env.clock, rig.env.timers };
        // Bound to a heap object so that the destructor can delete the view by hand while shell,
        // account and rig still exist.
        QQuickView &view = *new QQuickView;

        Window()
        {
            account.setSignedIn(true);
            shell.install(*view.engine());
            Pages::install(shell.content());
            shell.content().select(SidebarItem::Style);
            QmlInstances &instances = QmlInstances::of(*view.engine());
            instances.add(rig.env.api);
            instances.add(*rig.env.auth);
            instances.add(rig.env.events);
            instances.add(rig.env.defaults);
            instances.add(rig.env.settings);
            // The spelled-out types make add() take these two as Clock and Timers, whatever the
            // members' own types are.
            instances.add<Clock>(rig.env.clock);
            instances.add<Timers>(rig.env.timers);
        }
        ~Window()
        {
            // Saves under way finish while the page is still there. After the view is deleted,
            // objects waiting on deleteLater() are flushed by hand, and the second drain waits for
            // whatever the teardown itself set off.
            rig.drain();
            delete &view;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            rig.drain();
        }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        void show()
        {
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
            view.resize(1180, 760);
            view.show();
        }
        QQuickItem *page() const
        {
            return view.rootObject() ? view.rootObject()->findChild<QQuickItem *>(QStringLiteral("stylePage"))
                                     : nullptr;
        }
        QList<QQuickItem *> cards() const { return QuickItems::all(page(), QStringLiteral("cleanupCard")); }
        // Near the top of a card, clear of what it holds.
        void click(QQuickItem *item) { QuickItems::click(view, item, QPointF(item->width() / 2, 20)); }
    };

private Q_SLOTS:
    void theStyleSectionShowsThisPage()
    {
        // Errors of the page's own views fail the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/qt/qml/Sayvo/Pages/")));
        Window w;
        w.show();
        QVERIFY(w.page());
        auto *style = w.page()->findChild<StyleModel *>();
        QVERIFY(style);
        QTRY_VERIFY(style->hasStyles()); // loaded on appearance
        QCOMPARE(w.cards().size(), 4);
        QTRY_VERIFY(w.cards().at(1)->property("isSelected").toBool()); // Light, as stored
        QVERIFY(!w.cards().at(2)->property("isSelected").toBool());
    }

    void aClickOnACardSaves()
    {
        Window w;
        w.rig.loadStore();
        w.show();
        QVERIFY(w.page());
        QTRY_COMPARE(w.cards().size(), 4);
        QTest::qWait(50);
        w.click(w.cards().at(3));
        QTRY_COMPARE(w.rig.puts().size(), 1);
        QCOMPARE(w.rig.puts().at(0),
            (QJsonObject { { QStringLiteral("cleanup_level"), QStringLiteral("high") } }));
        QTRY_VERIFY(w.cards().at(3)->property("isSelected").toBool());
    }

    void leavingSendsTheWaitingEdit()
    {
        Window w;
        w.rig.loadStore();
        w.show();
        QVERIFY(w.page());
        auto *instructions = w.page()->findChild<InstructionsModel *>();
        QVERIFY(instructions);
        QTRY_VERIFY(instructions->loaded());
        instructions->setInstructions(QStringLiteral("Short sentences."));
        // Fake time moves by these 300 and no further, so the real time spent in QTRY_COMPARE
        // below cannot run out a longer delay.
        w.rig.env.timers.advance(300);
        w.shell.content().select(SidebarItem::Home);
        QTRY_COMPARE(w.rig.puts().size(), 1);
        QCOMPARE(w.rig.puts().at(0),
            (QJsonObject { { QStringLiteral("custom_instructions"), QStringLiteral("Short sentences.") } }));
        // A recorded PUT only shows that the request arrived; the store is read after the reply
        // has been handled too.
        QVERIFY(w.rig.drain());
        QCOMPARE(w.rig.env.settings.settings()->customInstructions, QStringLiteral("Short sentences."));
    }
};

QTEST_MAIN(TestStyleView)
#include "tst_styleview.moc"
