/*
 * Checks how key codes map to names, to modifier flags and to the keys that can be chosen for
 * push-to-talk. A test with a matching _data function runs once per row, and QFETCH hands it that
 * row's columns. One rule ties the tests together: a key can be chosen or captured when its code
 * has a modifier flag of its own, and a code without one gets a plain numbered name and flag 0.
 */
#include <QtTest>

#include "dictation/KeyNames.h"

class TestKeyNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("flag");
        QTest::newRow("54") << 54 << "Right Super" << ModifierFlag::super;
        QTest::newRow("55") << 55 << "Left Super" << ModifierFlag::super;
        QTest::newRow("56") << 56 << "Left Shift" << ModifierFlag::shift;
        // A code without a flag is still valid input: 57 gives the name Key 57 and flag 0, not an
        // error or an empty name.
        QTest::newRow("57 caps lock") << 57 << "Key 57" << 0u;
        QTest::newRow("58") << 58 << "Left Alt" << ModifierFlag::alt;
        QTest::newRow("59") << 59 << "Left Ctrl" << ModifierFlag::ctrl;
        QTest::newRow("60") << 60 << "Right Shift" << ModifierFlag::shift;
        QTest::newRow("61") << 61 << "Right Alt" << ModifierFlag::alt;
        QTest::newRow("62") << 62 << "Right Ctrl" << ModifierFlag::ctrl;
        QTest::newRow("53 esc") << 53 << "Key 53" << 0u;
        QTest::newRow("63") << 63 << "Key 63" << 0u;
        QTest::newRow("0") << 0 << "Key 0" << 0u;
        QTest::newRow("65535") << 65535 << "Key 65535" << 0u;
    }

    void table()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(quint32, flag);
        QCOMPARE(KeyNames::pushToTalkKeyName(code), name);
        QCOMPARE(modifierFlagForKeyCode(code), flag);
    }

    void flagsAreTheStoredValues()
    {
        // The values are part of what other code and stored settings agree on.
        QCOMPARE(ModifierFlag::shift, 0x20000u);
        QCOMPARE(ModifierFlag::ctrl, 0x40000u);
        QCOMPARE(ModifierFlag::alt, 0x80000u);
        QCOMPARE(ModifierFlag::super, 0x100000u);
    }

    void chooseableKeysAreTheEightWithAFlag()
    {
        const QList<int> codes = KeyNames::pushToTalkKeyCodes();
        QCOMPARE(codes, (QList<int> { 54, 55, 56, 58, 59, 60, 61, 62 }));
        // Checks both directions from 0 to 199: a listed code must have a flag and an unlisted one
        // must have none, so a key added to the list or the flag mapping alone fails here.
        for (int code = 0; code < 200; ++code)
            QCOMPARE(codes.contains(code), modifierFlagForKeyCode(code) != 0);
    }

    void capture_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("captured");
        // The enum travels through the table as int, so it needs no meta-type declaration;
        // capture() casts it back.
        const int flags = int(KeyEvent::Type::FlagsChanged);
        const int down = int(KeyEvent::Type::KeyDown);
        QTest::newRow("right alt down") << flags << 61 << ModifierFlag::alt << 61;
        // Further flags do not hide a press: 0x80000 | 0x20000 is 0xA0000, which still holds the
        // alt bit that belongs to code 61.
        QTest::newRow("right alt down with shift")
            << flags << 61 << (ModifierFlag::alt | ModifierFlag::shift) << 61;
        QTest::newRow("right alt up") << flags << 61 << 0u << -1;
        // Flags that are not zero are not enough: 0x20000 lacks the alt bit of code 61, so this is
        // a release and nothing is captured.
        QTest::newRow("right alt up, shift held") << flags << 61 << ModifierFlag::shift << -1;
        QTest::newRow("left ctrl down") << flags << 59 << ModifierFlag::ctrl << 59;
        QTest::newRow("right super down") << flags << 54 << ModifierFlag::super << 54;
        QTest::newRow("caps lock") << flags << 57 << 0u << -1;
        QTest::newRow("caps lock with shift held") << flags << 57 << ModifierFlag::shift << -1;
        QTest::newRow("unknown code with a flag set") << flags << 63 << ModifierFlag::alt << -1;
        QTest::newRow("key-down is no flag change") << down << 61 << ModifierFlag::alt << -1;
    }

    void capture()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(quint32, flags);
        QFETCH(int, captured);
        const KeyEvent event { KeyEvent::Type(type), code, flags, true };
        // An empty optional means nothing was captured; -1 stands for it because no row uses -1 as
        // a key code.
        QCOMPARE(KeyNames::capturedPushToTalkKey(event).value_or(-1), captured);
    }
};

QTEST_GUILESS_MAIN(TestKeyNames)
#include "tst_keynames.moc"
