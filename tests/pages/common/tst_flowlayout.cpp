/*
 * Checks a layout that fills rows from left to right and starts a new row when the next item would
 * pass the offered width. The static arrange function is tested as plain arithmetic from sizes to
 * positions and a total size. The item is then tested in a shown window, where its implicit size
 * must follow its children as they are hidden, grow or are deleted.
 */
#include <QtTest>

#include "pages/common/FlowLayout.h"

#include <QQuickWindow>

using Points = QList<QPointF>;

class TestFlowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // All rows use a gap of 8, both between items and between rows. Three 60 by 30 items in 150
    // give 60 + 8 + 60 = 128 on the first row; a third would need 196, so it starts at y = 30 + 8
    // = 38.
    void arrange_data()
    {
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<qreal>("offered"); // negative: none
        QTest::addColumn<Points>("positions");
        QTest::addColumn<QSizeF>("size");
        const QList<QSizeF> three(3, QSizeF(60, 30));
        QTest::newRow("100: one a row")
            << three << 100.0 << Points { { 0, 0 }, { 0, 38 }, { 0, 76 } } << QSizeF(60, 106);
        QTest::newRow("150: two, then one")
            << three << 150.0 << Points { { 0, 0 }, { 68, 0 }, { 0, 38 } } << QSizeF(128, 68);
        QTest::newRow("200: one row")
            << three << 200.0 << Points { { 0, 0 }, { 68, 0 }, { 136, 0 } } << QSizeF(196, 30);
        QTest::newRow("exactly the offer fits")
            << three << 196.0 << Points { { 0, 0 }, { 68, 0 }, { 136, 0 } } << QSizeF(196, 30);
        QTest::newRow("no width: one row")
            << QList<QSizeF>(5, QSizeF(500, 20)) << -1.0
            << Points { { 0, 0 }, { 508, 0 }, { 1016, 0 }, { 1524, 0 }, { 2032, 0 } } << QSizeF(2532, 20);
        // The 300 wide item exceeds the offer of 100 yet keeps its width, so the total size is
        // wider than the offer.
        QTest::newRow("wider than the offer: its own row, not clipped")
            << QList<QSizeF> { { 40, 20 }, { 300, 30 }, { 40, 20 } } << 100.0
            << Points { { 0, 0 }, { 0, 28 }, { 0, 66 } } << QSizeF(300, 86);
        QTest::newRow("rows top-aligned, as tall as their tallest")
            << QList<QSizeF> { { 30, 10 }, { 30, 40 }, { 30, 20 } } << 70.0
            << Points { { 0, 0 }, { 38, 0 }, { 0, 48 } } << QSizeF(68, 68);
        QTest::newRow("no items") << QList<QSizeF>() << 100.0 << Points() << QSizeF(0, 0);
    }

    void arrange()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(qreal, offered);
        QFETCH(Points, positions);
        QFETCH(QSizeF, size);
        // A negative offer in the table becomes an empty optional, which means unlimited width and
        // so a single row.
        const auto a
            = FlowLayout::arrange(sizes, offered >= 0 ? std::optional<qreal>(offered) : std::nullopt, 8);
        QCOMPARE(a.positions, positions);
        QCOMPARE(a.size, size);
    }

    // The item places its children at their own sizes and takes the size of the rows.
    void itemPlacesChildren()
    {
        QQuickWindow window;
        window.resize(300, 200);
        auto *flow = new FlowLayout(window.contentItem());
        flow->setSpacing(8);
        // This width, not the window's 300, decides the wrapping.
        flow->setAvailableWidth(150);
        QList<QQuickItem *> chips;
        for (int i = 0; i < 3; ++i) {
            auto *chip = new QQuickItem(flow);
            chip->setImplicitWidth(60);
            chip->setImplicitHeight(30);
            chips << chip;
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto flowSize = [&] { return QSizeF(flow->implicitWidth(), flow->implicitHeight()); };
        QTRY_COMPARE(flowSize(), QSizeF(128, 68));
        QCOMPARE(chips[1]->position(), QPointF(68, 0));
        QCOMPARE(chips[2]->position(), QPointF(0, 38));
        QCOMPARE(chips[2]->size(), QSizeF(60, 30));
        chips[0]->setVisible(false); // hidden items take no place
        QTRY_COMPARE(flowSize(), QSizeF(128, 30));
        QCOMPARE(chips[1]->position(), QPointF(0, 0));
        chips[1]->setImplicitWidth(200); // a chip that grows moves the rest on
        QTRY_COMPARE(flowSize(), QSizeF(200, 68));
        QCOMPARE(chips[2]->position(), QPointF(0, 38));
        // The first chip is still a child but hidden, so deleting the other two must leave an
        // empty layout of size 0 by 0.
        delete chips[1];
        delete chips[2];
        QTRY_COMPARE(flowSize(), QSizeF(0, 0));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
