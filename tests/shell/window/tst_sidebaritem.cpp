/*
 * Pins down the fixed facts about the sidebar's sections: titles, symbols, digits, key sequences,
 * order, and the lookup from a title back to its section. A data-driven test takes the seven
 * sections one row at a time, another compares the two ordered lists, and the last feeds near
 * misses to the lookup. The tests share no state, so their order does not matter.
 */
#include <QtTest>

#include "shell/window/SidebarItem.h"

using namespace SidebarItem;

class TestSidebarItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void table_data()
    {
        // Sections travel through the table as int, and table() casts them back to Item.
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("digit");
        QTest::addColumn<QString>("keys");
        QTest::newRow("home") << int(Home) << "Home"
                              << "house"
                              << "1"
                              << "Ctrl+1";
        QTest::newRow("notes") << int(Notes) << "Notes"
                               << "note.text"
                               << "2"
                               << "Ctrl+2";
        QTest::newRow("style") << int(Style) << "Style"
                               << "textformat"
                               << "3"
                               << "Ctrl+3";
        QTest::newRow("vocabulary") << int(Vocabulary) << "Vocabulary"
                                    << "character.book.closed"
                                    << "4"
                                    << "Ctrl+4";
        QTest::newRow("settings") << int(Settings) << "Settings"
                                  << "gearshape"
                                  << "5"
                                  << "Ctrl+5";
        QTest::newRow("recorder") << int(Recorder) << "Recorder"
                                  << "rectangle.portrait"
                                  << "6"
                                  << "Ctrl+6";
        // The digit is 7, yet the key column is empty: a QKeySequence made from an empty string is
        // an empty sequence, so keySequence() must give no shortcut for this section.
        QTest::newRow("add words") << int(AddWords) << "Add words"
                                   << "plus.circle"
                                   << "7"
                                   << "";
    }

    void table()
    {
        QFETCH(int, item);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(QString, digit);
        QFETCH(QString, keys);
        const auto section = static_cast<Item>(item);
        QCOMPARE(SidebarItem::title(section), title);
        QCOMPARE(SidebarItem::symbol(section), symbol);
        QCOMPARE(QString(shortcutDigit(section)), digit);
        QCOMPARE(keySequence(section), QKeySequence(keys));
        // The title doubles as the raw value: "Home" must lead back to Home. Changing a title
        // therefore changes what the lookup accepts.
        QCOMPARE(fromRawValue(title), std::optional<Item>(section));
    }

    void orderOfSectionsAndRows()
    {
        // Lists compare position by position, so a reordering fails here as much as a missing
        // section.
        QCOMPARE(allCases(), (QList<Item> { Home, Notes, Style, Vocabulary, Settings, Recorder, AddWords }));
        // Recorder and Add words have no row.
        QCOMPARE(navigationRows(), (QList<Item> { Home, Notes, Style, Vocabulary, Settings }));
    }

    void rawValueMatchesExactly_data()
    {
        // The accepted spelling is "Add words" with one space. The rows stray from a real title by
        // case or spacing, and the empty string must not fall back to some section.
        QTest::addColumn<QString>("raw");
        QTest::newRow("lower case") << "add words";
        QTest::newRow("title case") << "Add Words";
        QTest::newRow("no space") << "Addwords";
        QTest::newRow("two spaces") << "Add  words";
        QTest::newRow("trailing space") << "Home ";
        QTest::newRow("case name") << "addWords";
        QTest::newRow("empty") << "";
    }

    void rawValueMatchesExactly()
    {
        QFETCH(QString, raw);
        QVERIFY(!fromRawValue(raw).has_value());
    }
};

QTEST_GUILESS_MAIN(TestSidebarItem)
#include "tst_sidebaritem.moc"
