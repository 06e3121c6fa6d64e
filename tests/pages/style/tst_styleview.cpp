#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "StyleRig.h"
#include "pages/style/InstructionsModel.h"
#include "pages/style/StyleModel.h"
#include "support/PageWindow.h"
#include "support/QuickItems.h"

namespace {

// The Style page's rig as its view tests use it: every save done before and after the window goes.
struct StyleViewRig : StyleRig
{
    PageServices pageServices() { return env.pageServices(); }
    void beforeClose(QQuickItem *) { drain(); }
    void afterClose() { drain(); }
};

using Window = PageWindow<StyleViewRig>;

QQuickItem *page(const Window &w)
{
    return w.find("stylePage");
}
QList<QQuickItem *> cards(const Window &w)
{
    return QuickItems::all(page(w), QStringLiteral("cleanupCard"));
}
// Near the top of a card, clear of what it holds.
void click(Window &w, QQuickItem *item)
{
    QuickItems::click(w.view, item, QPointF(item->width() / 2, 20));
}

} // namespace

// The Style page drawn offscreen against the fake service: the section shows it, a click on a
// card saves, and leaving the page sends an edit still waiting.
class TestStyleView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theStyleSectionShowsThisPage()
    {
        // Errors of the page's own views fail the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/qt/qml/Sayvo/Pages/")));
        Window w;
        w.showContent(SidebarItem::Style);
        QVERIFY(page(w));
        auto *style = page(w)->findChild<StyleModel *>();
        QVERIFY(style);
        QTRY_VERIFY(style->hasStyles()); // loaded on appearance
        QCOMPARE(cards(w).size(), 4);
        QTRY_VERIFY(cards(w).at(1)->property("isSelected").toBool()); // Light, as stored
        QVERIFY(!cards(w).at(2)->property("isSelected").toBool());
    }

    void aClickOnACardSaves()
    {
        Window w;
        w.rig.loadStore();
        w.showContent(SidebarItem::Style);
        QVERIFY(page(w));
        QTRY_COMPARE(cards(w).size(), 4);
        QTest::qWait(50);
        click(w, cards(w).at(3));
        QTRY_COMPARE(w.rig.puts().size(), 1);
        QCOMPARE(w.rig.puts().at(0),
            (QJsonObject { { QStringLiteral("cleanup_level"), QStringLiteral("high") } }));
        QTRY_VERIFY(cards(w).at(3)->property("isSelected").toBool());
    }

    void leavingSendsTheWaitingEdit()
    {
        Window w;
        w.rig.loadStore();
        w.showContent(SidebarItem::Style);
        QVERIFY(page(w));
        auto *instructions = page(w)->findChild<InstructionsModel *>();
        QVERIFY(instructions);
        QTRY_VERIFY(instructions->loaded());
        instructions->setInstructions(QStringLiteral("Short sentences."));
        w.rig.env.timers.advance(300);
        w.shell.content().select(SidebarItem::Home);
        QTRY_COMPARE(w.rig.puts().size(), 1);
        QCOMPARE(w.rig.puts().at(0),
            (QJsonObject { { QStringLiteral("custom_instructions"), QStringLiteral("Short sentences.") } }));
        QVERIFY(w.rig.drain());
        QCOMPARE(w.rig.env.settings.settings()->customInstructions, QStringLiteral("Short sentences."));
    }
};

QTEST_MAIN(TestStyleView)
#include "tst_styleview.moc"
