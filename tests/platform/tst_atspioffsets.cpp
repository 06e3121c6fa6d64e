/*
 * Exercises three parts of the accessibility code: turning offsets that applications report in
 * characters or UTF-16 units into QString positions, deciding whether a field holds a password,
 * and remembering which element has the focus. The offset and password checks are table driven: a
 * function ending in _data fills the rows, and QTest runs the function of the same name once per
 * row. The focus checks each build their own cache, feed it focus and service events in a set
 * order, and compare what it holds after each step. No accessibility bus is needed, since elements
 * are plain pairs of strings.
 */
#include "platform/Accessibility.h"
#include "platform/linux/AtSpiFocusCache.h"
#include "platform/linux/AtSpiTextOffsets.h"

#include <QTest>

using AtSpiTextOffsets::Unit;

// QTest stores the values of a table column by metatype, so the unit type is declared here both
// plain and as an optional.
Q_DECLARE_METATYPE(Unit)
Q_DECLARE_METATYPE(std::optional<Unit>)

namespace {
// U+1F600 (one character, two UTF-16 units) and U+00E9 (one of each).
const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
const QString eAcute = QString::fromUtf8("\xC3\xA9");

// Both strings are read as Latin-1, so callers pass plain ASCII bus names and paths.
AccessibleElement element(const char *service, const char *path)
{
    return { QLatin1String(service), QLatin1String(path) };
}
} // namespace

class TestAtSpiOffsets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The unit is inferred by comparing the reported length with the two lengths the text can
    // have. For "a", emoji, "b" these are 4 units and 3 characters, so 4 means UTF-16 and 3 means
    // code points. If both lengths agree the answer is UTF-16, and if neither fits there is no
    // answer.
    void unitOf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("reported");
        QTest::addColumn<std::optional<Unit>>("unit");
        // Zero fits both ways of counting, and the tie goes to UTF-16.
        QTest::newRow("empty") << QString() << qint64(0) << std::optional(Unit::Utf16);
        QTest::newRow("bmp only") << QString(QStringLiteral("caf") + eAcute) << qint64(4)
                                  << std::optional(Unit::Utf16);
        QTest::newRow("qt counts units") << QString(QStringLiteral("a") + grin + QStringLiteral("b"))
                                         << qint64(4) << std::optional(Unit::Utf16);
        QTest::newRow("gtk counts characters") << QString(QStringLiteral("a") + grin + QStringLiteral("b"))
                                               << qint64(3) << std::optional(Unit::CodePoint);
        // 7 is neither 4 nor 3, so the result is an empty optional and not a guess at the nearer
        // unit.
        QTest::newRow("text changed between reads")
            << QString(QStringLiteral("a") + grin + QStringLiteral("b")) << qint64(7)
            << std::optional<Unit>();
        QTest::newRow("shorter than both") << QStringLiteral("abc") << qint64(2) << std::optional<Unit>();
        // A high surrogate without its partner counts as one unit and one character, so this text
        // has length 2 either way.
        QTest::newRow("lone surrogate counts as a character")
            << QString(QChar(0xD83D)) + QStringLiteral("x") << qint64(2) << std::optional(Unit::Utf16);
    }
    void unitOf()
    {
        QFETCH(QString, text);
        QFETCH(qint64, reported);
        QFETCH(std::optional<Unit>, unit);
        QCOMPARE(AtSpiTextOffsets::unitOf(text, reported), unit);
    }

    void toUtf16_data()
    {
        // The mixed text has 6 characters in 9 units, so each emoji before an offset adds one to
        // the converted position. Offsets outside the text are clamped to 0 or 9 and do not fail.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<Unit>("unit");
        QTest::addColumn<qsizetype>("expected");
        const QString mixed = QStringLiteral("a") + grin + QStringLiteral("b") + grin + grin
            + QStringLiteral("c"); // units: a=0 grin=1,2 b=3 grin=4,5 grin=6,7 c=8
        QTest::newRow("characters: start") << mixed << qint64(0) << Unit::CodePoint << qsizetype(0);
        QTest::newRow("characters: before first emoji")
            << mixed << qint64(1) << Unit::CodePoint << qsizetype(1);
        QTest::newRow("characters: after first emoji")
            << mixed << qint64(2) << Unit::CodePoint << qsizetype(3);
        // Four characters lie before this point: a, emoji, b, emoji, which take 1 + 2 + 1 + 2 = 6
        // units.
        QTest::newRow("characters: between emoji") << mixed << qint64(4) << Unit::CodePoint << qsizetype(6);
        QTest::newRow("characters: before last") << mixed << qint64(5) << Unit::CodePoint << qsizetype(8);
        QTest::newRow("characters: end") << mixed << qint64(6) << Unit::CodePoint << qsizetype(9);
        QTest::newRow("characters: past the end") << mixed << qint64(60) << Unit::CodePoint << qsizetype(9);
        // A negative offset, here -1, becomes the start of the text.
        QTest::newRow("characters: -1") << mixed << qint64(-1) << Unit::CodePoint << qsizetype(0);
        QTest::newRow("units: taken as they are") << mixed << qint64(3) << Unit::Utf16 << qsizetype(3);
        // Unit 5 is the second half of the emoji at 4 and 5. The result steps back to 4, so that a
        // later edit cannot split the pair.
        QTest::newRow("units: never inside a pair") << mixed << qint64(5) << Unit::Utf16 << qsizetype(4);
        QTest::newRow("units: past the end") << mixed << qint64(99) << Unit::Utf16 << qsizetype(9);
        QTest::newRow("units: negative") << mixed << qint64(-5) << Unit::Utf16 << qsizetype(0);
        // An accented letter outside ASCII still takes one unit here, so only characters that need
        // a surrogate pair shift the offset.
        QTest::newRow("characters: accented letters are one unit")
            << QString(eAcute + eAcute + QStringLiteral("x")) << qint64(2) << Unit::CodePoint << qsizetype(2);
    }
    void toUtf16()
    {
        QFETCH(QString, text);
        QFETCH(qint64, offset);
        QFETCH(Unit, unit);
        QFETCH(qsizetype, expected);
        QCOMPARE(AtSpiTextOffsets::toUtf16(text, offset, unit), expected);
    }

    void rangeToUtf16_data()
    {
        // The expected range is a start and a length, not a start and an end: characters 8 to 11
        // become units 9 to 12, written { 9, 3 }.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<Unit>("unit");
        QTest::addColumn<TextRange>("range");
        // "I saw <grin> teh cat": in characters "teh" is 8..11, in units 9..12.
        QTest::newRow("selection in characters")
            << qint64(8) << qint64(11) << Unit::CodePoint << TextRange { 9, 3 };
        // The ends may come in either order; they are sorted, so the length is never negative
        // here.
        QTest::newRow("selection backwards")
            << qint64(11) << qint64(8) << Unit::CodePoint << TextRange { 9, 3 };
        QTest::newRow("caret in characters")
            << qint64(7) << qint64(7) << Unit::CodePoint << TextRange { 8, 0 };
        QTest::newRow("selection in units") << qint64(9) << qint64(12) << Unit::Utf16 << TextRange { 9, 3 };
        // One character selected gives a length of 2, because the emoji fills units 6 and 7.
        QTest::newRow("over the emoji") << qint64(6) << qint64(7) << Unit::CodePoint << TextRange { 6, 2 };
        // Character 12 is unit 13, and 40 is clamped to the text's end at 16, which leaves the
        // three units of "cat".
        QTest::newRow("reaching past the end")
            << qint64(12) << qint64(40) << Unit::CodePoint << TextRange { 13, 3 };
    }
    void rangeToUtf16()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(Unit, unit);
        QFETCH(TextRange, range);
        const QString text = QStringLiteral("I saw ") + grin + QStringLiteral(" teh cat");
        QCOMPARE(AtSpiTextOffsets::rangeToUtf16(text, start, end, unit), range);
    }

    void passwordField_data()
    {
        // A field is secret when its role is the password role, or when it is an entry whose
        // subrole reads "password" in upper or lower case.
        QTest::addColumn<std::optional<AccessibleRole>>("role");
        QTest::addColumn<std::optional<QString>>("subrole");
        QTest::addColumn<bool>("secret");
        using R = std::optional<AccessibleRole>;
        using S = std::optional<QString>;
        QTest::newRow("password role") << R(AccessibleRole::PasswordText) << S() << true;
        QTest::newRow("entry") << R(AccessibleRole::Entry) << S() << false;
        QTest::newRow("web password input")
            << R(AccessibleRole::Entry) << S(QStringLiteral("password")) << true;
        QTest::newRow("web password input, any case")
            << R(AccessibleRole::Entry) << S(QStringLiteral("Password")) << true;
        QTest::newRow("web e-mail input") << R(AccessibleRole::Entry) << S(QStringLiteral("email")) << false;
        // When neither role nor subrole could be read, the field is not reported as a password
        // field.
        QTest::newRow("unreadable role") << R() << S() << false;
    }
    void passwordField()
    {
        QFETCH(std::optional<AccessibleRole>, role);
        QFETCH(std::optional<QString>, subrole);
        QFETCH(bool, secret);
        QCOMPARE(isPasswordField(role, subrole), secret);
    }

    void focusCacheFollowsEvents()
    {
        AtSpiFocusCache cache;
        const auto field = element(":1.7", "/org/a11y/atspi/accessible/12");
        const auto other = element(":1.7", "/org/a11y/atspi/accessible/13");
        QCOMPARE(cache.current(), std::nullopt);

        cache.focusChanged(field, true);
        QCOMPARE(cache.current(), field);
        // The new field gains the focus before the old one reports losing it.
        cache.focusChanged(other, true);
        // The late loss names the old element, so only that element is dropped and the new focus
        // stays current.
        cache.focusChanged(field, false);
        QCOMPARE(cache.current(), other);
        cache.focusChanged(other, false);
        QCOMPARE(cache.current(), std::nullopt);
    }

    void focusCacheKeepsEarlierReports()
    {
        // An office suite reports the paragraph, then the pane around it: both are kept.
        AtSpiFocusCache cache;
        // Reports are listed newest first, and the front one is what current() returns. Two
        // elements share a service here and the third has its own, so the later steps can tell
        // removal by element from removal by service.
        const auto paragraph = element(":1.7", "/para");
        const auto pane = element(":1.7", "/pane");
        const auto other = element(":1.8", "/field");
        cache.focusChanged(paragraph, true);
        cache.focusChanged(pane, true);
        QCOMPARE(cache.reports(), (QList<AccessibleElement> { pane, paragraph }));
        // Reported again, an element moves to the front without a second copy.
        cache.focusChanged(paragraph, true);
        QCOMPARE(cache.reports(), (QList<AccessibleElement> { paragraph, pane }));
        cache.focusChanged(other, true);
        // Losing the focus removes the pane from the middle of the list and leaves the order of
        // the others alone.
        cache.focusChanged(pane, false);
        QCOMPARE(cache.reports(), (QList<AccessibleElement> { other, paragraph }));
        // A service that leaves takes its elements with it, and the next older report becomes the
        // front one.
        cache.serviceGone(QStringLiteral(":1.8"));
        QCOMPARE(cache.reports(), QList<AccessibleElement> { paragraph });

        // Only the latest few are kept.
        for (int i = 0; i < 3 * AtSpiFocusCache::depth; ++i)
            cache.focusChanged(element(":1.9", qPrintable(QStringLiteral("/e%1").arg(i))), true);
        QCOMPARE(cache.reports().size(), AtSpiFocusCache::depth);
        // The loop reports 3 * depth different elements, so the newest is numbered 3 * depth - 1
        // and the older ones have been pushed out.
        QCOMPARE(cache.current(),
            element(":1.9", qPrintable(QStringLiteral("/e%1").arg(3 * AtSpiFocusCache::depth - 1))));
    }

    void focusCacheForgetsAnApplicationThatLeft()
    {
        AtSpiFocusCache cache;
        cache.focusChanged(element(":1.7", "/a"), true);
        // Another service leaving must not touch this one's element.
        cache.serviceGone(QStringLiteral(":1.8"));
        QCOMPARE(cache.current(), element(":1.7", "/a"));
        cache.serviceGone(QStringLiteral(":1.7"));
        QCOMPARE(cache.current(), std::nullopt);
    }

    void focusCacheSeedLosesToNewerEvents()
    {
        AtSpiFocusCache cache;
        // The generation is read before a search starts and handed back with its result. The seed
        // is taken only if no event has come in between, and seed() returns whether it was.
        const quint64 before = cache.generation();
        QVERIFY(cache.seed(element(":1.7", "/found"), before));
        QCOMPARE(cache.current(), element(":1.7", "/found"));

        // A search that began before a focus event must not undo it.
        const quint64 searchStart = cache.generation();
        cache.focusChanged(element(":1.9", "/newer"), true);
        QVERIFY(!cache.seed(element(":1.7", "/found"), searchStart));
        QCOMPARE(cache.current(), element(":1.9", "/newer"));

        // Clearing also makes older generations stale: a search begun before clear() cannot bring
        // its element back.
        const quint64 clearedAt = cache.generation();
        cache.clear();
        QCOMPARE(cache.current(), std::nullopt);
        QVERIFY(!cache.seed(element(":1.7", "/found"), clearedAt));
    }
};

QTEST_GUILESS_MAIN(TestAtSpiOffsets)
#include "tst_atspioffsets.moc"
