/*
 * Tests the steps that turn an edited text field into word corrections, first one by one and then
 * together. Text is split into tokens, two token lists are compared into hunks, and a hunk's two
 * sides are trimmed and judged as a pair of heard and corrected words. The corrections tests run
 * the whole path on a field with pasted text somewhere in it. Two negative results are kept apart
 * throughout: an empty list means that there is nothing to learn, and no answer means that the
 * edit could not be judged. Test functions with a _data partner run once for each of its rows.
 */
#include <QtTest>

#include "dictation/learning/CorrectionDiff.h"

using namespace CorrectionDiff;

using Corrections = QList<Correction>;
using Answer = std::optional<Corrections>;
using Pair = std::optional<std::pair<QString, QString>>;

// Needed to carry the type in a test data column. The aliases matter too: a comma inside template
// arguments would split the macro's argument.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Pair)

namespace QTest {
// Lets QCOMPARE print both sides when an answer differs.
template <> char *toString(const Answer &answer)
{
    // Printed differently from an empty list, which gives "{}", since the two are different
    // results.
    if (!answer)
        return qstrdup("no answer");
    QStringList parts;
    // All four texts go into one arg call, so a "%1" inside one of them is not taken for a
    // placeholder.
    for (const Correction &c : *answer)
        parts.append(QStringLiteral("[%1 -> %2 | %3 | %4]").arg(c.heard, c.corrected, c.pasted, c.edited));
    // QtTest frees the returned string with delete[], which is what qstrdup allocates for.
    return qstrdup(qPrintable(QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}")));
}
} // namespace QTest

namespace {

// The pasted text sits in the field between before and after; the span is where it lies.
struct Field
{
    QString baseline;
    TextRange span;
    QString spanText;
};

Field field(const QString &before, const QString &pasted, const QString &after = {})
{
    return { before + pasted + after, TextRange { before.size(), pasted.size() }, pasted };
}

// pasted and edited are whole texts: the paste as it was, and the paste with this one correction
// applied.
Correction correction(
    const QString &heard, const QString &corrected, const QString &pasted, const QString &edited)
{
    return { heard, corrected, pasted, edited };
}

QString repeated(const QString &piece, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// The same letter in two spellings: two code units here, one in the composed form below. They are
// canonically equal but differ as strings.
const QString eAcuteDecomposed = QStringLiteral(u"e\u0301");
const QString eAcute = QStringLiteral(u"\u00E9");

} // namespace

// Finding the words a user corrected in pasted text, and refusing everything else.
class TestCorrectionDiff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The starts are offsets in UTF-16 units, so a character outside the basic plane counts as
    // two.
    void tokenizeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<qsizetype>>("starts");

        QTest::newRow("empty") << QString() << QStringList {} << QList<qsizetype> {};
        QTest::newRow("separators only")
            << QStringLiteral(u" \t\n\u00A0\u2028\uFFFC") << QStringList {} << QList<qsizetype> {};
        // The comma belongs to "cat,", which covers 12 to 15; "ok" therefore starts at 17.
        QTest::newRow("punctuation stays on its word")
            << QStringLiteral("  I saw teh cat, ok") << QStringList { "I", "saw", "teh", "cat,", "ok" }
            << QList<qsizetype> { 2, 4, 8, 12, 17 };
        QTest::newRow("object replacement separates")
            << QStringLiteral(u"a\uFFFCb") << QStringList { "a", "b" } << QList<qsizetype> { 0, 2 };
        // Carriage return and line feed make one gap of two units, so "b" starts at 3 and no empty
        // token lies between them.
        QTest::newRow("line breaks and wide spaces separate")
            << QStringLiteral(u"a\r\nb\u3000c\u0085d\u2029e") << QStringList { "a", "b", "c", "d", "e" }
            << QList<qsizetype> { 0, 3, 5, 7, 9 };
        // The first emoji takes units 0 and 1, "x" is 2 and the space 3, so the second token
        // starts at 4.
        QTest::newRow("surrogate pairs stay whole")
            << QStringLiteral(u"\U0001F600x \U0001D49Cb")
            << QStringList { u"\U0001F600x"_qs, u"\U0001D49Cb"_qs } << QList<qsizetype> { 0, 4 };
        // A zero width space and a word joiner stay inside the word, although one is a space by
        // name.
        QTest::newRow("no-break joiners are not separators")
            << QStringLiteral(u"a\u200Bb\u2060c") << QStringList { u"a\u200Bb\u2060c"_qs }
            << QList<qsizetype> { 0 };
    }

    void tokenizeText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QFETCH(QList<qsizetype>, starts);
        const QList<Token> tokens = tokenize(text);
        // Compared first, so that the indexing below stays within both lists.
        QCOMPARE(tokens.size(), words.size());
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            QCOMPARE(tokens[i].text, words[i]);
            QCOMPARE(tokens[i].range.start, starts[i]);
            QCOMPARE(tokens[i].range.length, words[i].size());
            // The range has to cut the very same token out of the original text; corrections
            // depends on such ranges to place an edit.
            QCOMPARE(text.mid(tokens[i].range.start, tokens[i].range.length), words[i]);
        }
    }

    void tokensCompareByCanonicalText()
    {
        const QList<Token> a = tokenize(QStringLiteral("caf") + eAcuteDecomposed);
        const QList<Token> b = tokenize(QStringLiteral("  caf") + eAcute);
        QCOMPARE(a.size(), 1);
        QCOMPARE(b.size(), 1);
        // The spellings differ but the tokens are equal, so a field that merely normalises its
        // text shows no edit.
        QVERIFY(a[0] == b[0]);
        // "caf" plus a letter of two units is 5. A length taken from the normalised text would be
        // 4 and miss the accent.
        QCOMPARE(a[0].range.length, 5); // ranges stay in the original units
        QCOMPARE(b[0].range.start, 2);
        // Case does count, or a correction of "paris" to "Paris" would never be noticed.
        QVERIFY(!(tokenize(QStringLiteral("Paris"))[0] == tokenize(QStringLiteral("paris"))[0]));
    }

    // A hunk holds token indexes, with the end excluded: oldStart, oldEnd, newStart, newEnd. Equal
    // starts and ends on one side mean that nothing lies there.
    void hunks_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QList<Hunk>>("expected");

        QTest::newRow("same") << "a b c"
                              << "a b c" << QList<Hunk> {};
        QTest::newRow("both empty") << ""
                                    << "" << QList<Hunk> {};
        // Either word could be kept at equal cost. Keeping x means "y" is inserted before it, { 0,
        // 0, 0, 1 }, and deleted after it, { 1, 2, 2, 2 }. The row pins this down so that results
        // stay predictable.
        QTest::newRow("swap keeps x by the tie rule")
            << "x y"
            << "y x" << QList<Hunk> { { 0, 0, 0, 1 }, { 1, 2, 2, 2 } };
        QTest::newRow("replacement") << "I saw teh cat"
                                     << "I saw the cat" << QList<Hunk> { { 2, 3, 2, 3 } };
        // Both old indexes are 2, the end of the old list, so an insertion also says where it
        // happened.
        QTest::newRow("insertion at the end") << "a b"
                                              << "a b c d" << QList<Hunk> { { 2, 2, 2, 4 } };
        QTest::newRow("deletion at the start") << "a b c"
                                               << "c" << QList<Hunk> { { 0, 2, 0, 0 } };
        QTest::newRow("everything new") << "a b"
                                        << "c d e" << QList<Hunk> { { 0, 2, 0, 3 } };
        QTest::newRow("from nothing") << ""
                                      << "a" << QList<Hunk> { { 0, 0, 0, 1 } };
        // The kept "c" separates the two changes. The second hunk replaces one word by two: old 3
        // to 4, new 3 to 5.
        QTest::newRow("two gaps") << "a b c d e"
                                  << "a X c Y Z e" << QList<Hunk> { { 1, 2, 1, 2 }, { 3, 4, 3, 5 } };
    }

    void hunks()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QList<Hunk>, expected);
        const QList<Hunk> actual = diffHunks(tokenize(oldText), tokenize(newText));
        // Checked before the fields, because the loop indexes expected by the size of actual.
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            QCOMPARE(actual[i].oldStart, expected[i].oldStart);
            QCOMPARE(actual[i].oldEnd, expected[i].oldEnd);
            QCOMPARE(actual[i].newStart, expected[i].newStart);
            QCOMPARE(actual[i].newEnd, expected[i].newEnd);
        }
    }

    void trimming_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("trailing comma") << "teh,"
                                        << "teh";
        // A full stop is trimmed at the end but not at the start, where it can be part of the
        // word.
        QTest::newRow("leading full stop stays") << ".teh"
                                                 << ".teh";
        QTest::newRow("trailing full stops go") << "teh..."
                                                << "teh";
        QTest::newRow("quotes and brackets") << QStringLiteral(u"\u201C(teh)\u201D") << "teh";
        QTest::newRow("spaces and tabs") << " \tteh \t"
                                         << "teh";
        // Line breaks are not blanks for the trimming, so they stop it at both ends.
        QTest::newRow("line breaks stay") << "\nteh\n"
                                          << "\nteh\n";
        QTest::newRow("inner punctuation stays") << "don't, ok"
                                                 << "don't, ok";
        // Nothing is left, and the result is an empty string; correctionPair has to refuse such a
        // side.
        QTest::newRow("all trimmed") << QStringLiteral(u"\u2026!?") << "";
        QTest::newRow("other symbols stay") << "#teh*"
                                            << "#teh*";
        // Going backwards, the two surrogates must be read as one scalar. Neither half may be
        // tested or cut off by itself.
        QTest::newRow("astral scalar at the end stays")
            << QStringLiteral(u"ok\U0001F600") << QStringLiteral(u"ok\U0001F600");
        // Half a pair is neither punctuation nor blank: the commas on both sides go and the broken
        // unit stays untouched.
        QTest::newRow("lone surrogate stops the trim")
            << QString(QStringLiteral(",a") + QChar(0xD800) + QStringLiteral(","))
            << QString(QStringLiteral("a") + QChar(0xD800));
    }

    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        // The predicates see whole code points, not UTF-16 units. The two differ just in the full
        // stop, which trailing adds because isPunctuation leaves it out.
        auto leading = [](char32_t c) { return isPunctuation(c) || isBlank(c); };
        auto trailing = [](char32_t c) { return isPunctuation(c) || c == U'.' || isBlank(c); };
        QCOMPARE(trimEdges(text, leading, trailing), trimmed);
    }

    void punctuationSet()
    {
        const QString members = QStringLiteral(u",;:!?\"'()[]{}\u201C\u201D\u2018\u2019\u00AB\u00BB\u2026");
        // Guards the test's own list, so that a member lost from the literal does not pass
        // unnoticed.
        QCOMPARE(members.size(), 20);
        for (QChar c : members)
            QVERIFY2(isPunctuation(c.unicode()), qPrintable(QString(c)));
        // Near misses: the full stop is handled by the trimming, and the inverted question mark is
        // out although "?" is in.
        for (char32_t c : { U'.', U'\\', U'-', U'a', U' ', U'#', U'\u00BF' })
            QVERIFY(!isPunctuation(c));
    }

    void lettersAndDigitsKeepMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("ascii") << "don't 42!"
                               << "dont42";
        // The mark belongs to a kept letter and stays with it, still decomposed, while the
        // exclamation mark goes.
        QTest::newRow("accent as a combining mark")
            << QStringLiteral("caf") + eAcuteDecomposed + "!" << QStringLiteral("caf") + eAcuteDecomposed;
        // These vowel signs are marks, not letters. Dropping them would make both words the same,
        // and a correction from one to the other would look like a change of punctuation.
        QTest::newRow("Devanagari vowel signs") << QStringLiteral(u"दिन, दीन") << QStringLiteral(u"दिनदीन");
        // The mark follows a space, which is dropped, so it goes as well instead of landing on the
        // "a".
        QTest::newRow("stray mark after a space") << QStringLiteral(u"a \u0301b") << "ab";
        // Fractions and Roman numeral characters count as numbers though they are not decimal
        // digits.
        QTest::newRow("other numbers") << QStringLiteral(u"\u00BD \u2166") << QStringLiteral(u"\u00BD\u2166");
        QTest::newRow("emoji dropped") << QStringLiteral(u"ok \U0001F600") << "ok";
    }

    void lettersAndDigitsKeepMarks()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(lettersAndDigits(text), kept);
    }

    // An expected Pair without a value means that the change is not worth learning as a word
    // correction.
    void pairs_data()
    {
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<Pair>("expected");
        auto pair = [](const QString &h, const QString &c) { return Pair { std::pair { h, c } }; };

        QTest::newRow("spelling") << "teh"
                                  << "the" << pair("teh", "the");
        QTest::newRow("case only") << "paris"
                                   << "Paris" << pair("paris", "Paris");
        // Both sides reduce to the letters "cat", so only punctuation changed and no pair results.
        // The apostrophe and hyphen rows fail in the same way.
        QTest::newRow("punctuation only") << "cat,"
                                          << "cat." << Pair {};
        QTest::newRow("apostrophe only") << "dont" << QStringLiteral(u"don\u2019t") << Pair {};
        QTest::newRow("hyphen only") << "e-mail"
                                     << "email" << Pair {};
        // The pair holds the trimmed words, so the comma after both sides does not get into what
        // is learned.
        QTest::newRow("trailing punctuation trimmed") << "teh,"
                                                      << "the," << pair("teh", "the");
        QTest::newRow("leading full stop kept") << ".teh"
                                                << ".the" << pair(".teh", ".the");
        // The corrected side must contain a letter; digits alone do not make a word.
        QTest::newRow("no letter") << "forty two"
                                   << "42" << Pair {};
        QTest::newRow("emoji has no letter") << "smile" << QStringLiteral(u"\U0001F600") << Pair {};
        // "..." consists of trailing full stops and trims to nothing; the next row has the same on
        // the heard side.
        QTest::newRow("empty after trimming") << "teh"
                                              << "..." << Pair {};
        QTest::newRow("heard empty after trimming") << "?"
                                                    << "the" << Pair {};
        // The limit is inclusive: 64 characters pass and 65 do not.
        QTest::newRow("64 characters") << "x" << repeated("a", 64) << pair("x", repeated("a", 64));
        QTest::newRow("65 characters") << "x" << repeated("a", 65) << Pair {};
        // 64 letters of two units each are 128 units, so the limit counts what a reader sees as
        // characters, not units or code points.
        QTest::newRow("64 characters of two code points")
            << "x" << repeated(eAcuteDecomposed, 64) << pair("x", repeated(eAcuteDecomposed, 64));
        QTest::newRow("65 characters of two code points") << "x" << repeated(eAcuteDecomposed, 65) << Pair {};
        // Each flag takes two code points, or four units, yet counts once: "a" and 63 flags make
        // 64 characters in 253 units. The "a" also supplies the letter that a pair needs.
        QTest::newRow("64 flags are 64 characters")
            << "flag" << QStringLiteral("a") + repeated(QStringLiteral(u"\U0001F1EB\U0001F1F7"), 63)
            << pair("flag", QStringLiteral("a") + repeated(QStringLiteral(u"\U0001F1EB\U0001F1F7"), 63));
        // No visible difference, so no pair, although the strings are unequal. In the next row the
        // accent is really new and does count.
        QTest::newRow("canonically equal")
            << QStringLiteral("caf") + eAcuteDecomposed << QStringLiteral("caf") + eAcute << Pair {};
        QTest::newRow("accent added")
            << "cafe" << QStringLiteral("caf") + eAcute << pair("cafe", QStringLiteral("caf") + eAcute);
        QTest::newRow("Devanagari vowel sign")
            << QStringLiteral(u"दिन") << QStringLiteral(u"दीन") << pair(u"दिन"_qs, u"दीन"_qs);
        QTest::newRow("Tamil vowel sign")
            << QStringLiteral(u"கிளி") << QStringLiteral(u"கீளி") << pair(u"கிளி"_qs, u"கீளி"_qs);
        QTest::newRow("several words") << "new york"
                                       << "New York City" << pair("new york", "New York City");
    }

    void pairs()
    {
        QFETCH(QString, heard);
        QFETCH(QString, corrected);
        QFETCH(Pair, expected);
        const Pair actual = correctionPair(heard, corrected);
        // Decides first whether there is a pair at all, so actual can be dereferenced below
        // whenever expected has a value.
        QCOMPARE(actual.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(actual->first, expected->first);
            QCOMPARE(actual->second, expected->second);
        }
    }

    // The value column is the new text of the whole field, not of the pasted part alone; finding
    // the paste in it is part of what is tested.
    void corrections_data()
    {
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<TextRange>("span");
        QTest::addColumn<QString>("spanText");
        QTest::addColumn<QString>("value");
        QTest::addColumn<Answer>("expected");

        // Spreads a Field over its three columns, so that a row can be written from one object.
        auto row = [](const char *name, const Field &f, const QString &value, const Answer &expected) {
            QTest::newRow(name) << f.baseline << f.span << f.spanText << value << expected;
        };
        // An answer with no corrections in it. Answer {} in the rows below is the other case, the
        // missing answer.
        const Corrections none;

        {
            const Field f = field({}, QStringLiteral("I saw teh cat"));
            row("one word", f, QStringLiteral("I saw the cat"),
                Corrections { correction("teh", "the", "I saw teh cat", "I saw the cat") });
            row("same text", f, f.baseline, none);
            // The insertion begins where the paste ends, so the new words are not part of it, and
            // "teh" itself was left alone.
            row("words typed after the paste", f, QStringLiteral("I saw teh cat and a dog"), none);
        }
        {
            const Field f = field({}, QStringLiteral("we flew to paris"));
            row("case only", f, QStringLiteral("we flew to Paris"),
                Corrections { correction("paris", "Paris", "we flew to paris", "we flew to Paris") });
        }
        row("punctuation only", field({}, QStringLiteral("the cat, sat")), QStringLiteral("the cat. sat"),
            none);
        row("apostrophe only", field({}, QStringLiteral("I dont know")), QStringLiteral(u"I don\u2019t know"),
            none);
        {
            const Field f = field({}, QStringLiteral("I saw teh, cat"));
            row("trailing punctuation trimmed, edited untrimmed", f, QStringLiteral("I saw the, cat"),
                Corrections { correction("teh", "the", "I saw teh, cat", "I saw the, cat") });
        }
        // The edit is found but refused as a pair, because "42" has no letter. That leaves an
        // empty answer, not a missing one.
        row("digits for words", field({}, QStringLiteral("give me forty two apples")),
            QStringLiteral("give me 42 apples"), none);
        {
            const Field f = field({}, QStringLiteral("one two three four five six seven eight"));
            // Four tokens on each side still make a correction. They are also exactly half of the
            // eight pasted tokens, which is still accepted.
            row("four tokens by four", f, QStringLiteral("one A B C D six seven eight"),
                Corrections { correction(
                    "two three four five", "A B C D", f.spanText, "one A B C D six seven eight") });
        }
        {
            // Five replaced by one count five; ten pasted tokens bear that, nine do not.
            const Field ten = field({}, QStringLiteral("one two three four five six seven eight nine ten"));
            row("five by one in ten tokens", ten, QStringLiteral("one X seven eight nine ten"), none);
            // Half of nine is 4.5, so a change that counts five is too much and there is no
            // answer. In the ten tokens above the same change is within half, but too large to be
            // a correction.
            const Field nine = field({}, QStringLiteral("one two three four five six seven eight nine"));
            row("five by one in nine tokens", nine, QStringLiteral("one X seven eight nine"), Answer {});
        }
        {
            const Field f = field({}, QStringLiteral("alpha beta gamma delta"));
            // Deleted tokens count as changed: two of four are half and give an empty answer,
            // three of four give none.
            row("two of four deleted", f, QStringLiteral("alpha delta"), none);
            row("three of four deleted", f, QStringLiteral("delta"), Answer {});
        }
        {
            const Field f = field(QStringLiteral("Dear Sam, "), QStringLiteral("I saw teh cat"),
                QStringLiteral(" Best wishes from the whole family"));
            // "Dear" is replaced and five words after the paste are deleted. Counted against the
            // four pasted tokens these six would exceed half, so the row shows that edits outside
            // are left out of the sum.
            row("edits outside the paste neither correct nor count", f,
                QStringLiteral("Hi Sam, I saw teh cat Best"), none);
            row("correction between untouched text", f,
                QStringLiteral("Dear Sam, I saw the cat Best wishes from the whole family"),
                Corrections { correction("teh", "the", "I saw teh cat", "I saw the cat") });
        }
        {
            // Pasted straight after "abc" with no space: its first token reaches outside.
            const Field f = field(QStringLiteral("abc"), QStringLiteral("Teh cat sat"));
            // The token is "abcTeh", which starts before the span. What was heard cannot be
            // separated from the text that was there, so nothing is learned.
            row("token glued to outside text", f, QStringLiteral("abcThe cat sat"), none);
        }
        {
            QString pasted;
            QString fixed;
            QString firstFiveFixed;
            for (int i = 1; i <= 7; ++i) {
                // Fourteen tokens, every other one misspelt: the seven changes are exactly half
                // and stay answerable. The kept words between them make seven separate hunks.
                pasted += QStringLiteral("wrd%1 keep%1 ").arg(i);
                fixed += QStringLiteral("word%1 keep%1 ").arg(i);
                firstFiveFixed = i <= 5 ? fixed : firstFiveFixed;
            }
            // Takes off the space that the loop left at the end.
            pasted.chop(1);
            fixed.chop(1);
            const Field f = field({}, pasted);
            Corrections five;
            for (int i = 1; i <= 5; ++i) {
                // Each correction's edited text starts again from the pasted text and changes one
                // word, so the corrections do not build on one another.
                QString edited = pasted;
                edited.replace(QStringLiteral("wrd%1 ").arg(i), QStringLiteral("word%1 ").arg(i));
                five.append(correction(
                    QStringLiteral("wrd%1").arg(i), QStringLiteral("word%1").arg(i), pasted, edited));
            }
            // The limit keeps the first five in text order; the rest are dropped without spoiling
            // the answer.
            row("seven corrections, five answered", f, fixed, five);
        }
        {
            // There are no spaces here at all, so the three tokens exist solely because of the
            // object replacement character.
            const Field f = field({}, QStringLiteral(u"a\uFFFCteh\uFFFCb"));
            row("object replacement separates", f, QStringLiteral(u"a\uFFFCthe\uFFFCb"),
                Corrections { correction("teh", "the", f.spanText, QStringLiteral(u"a\uFFFCthe\uFFFCb")) });
        }
        {
            const QString pasted = QStringLiteral(u"ok \U0001F600teh cat");
            // The emoji is glued to the word and is not punctuation, so it stays on both sides of
            // the pair.
            row("astral text in a token", field({}, pasted), QStringLiteral(u"ok \U0001F600the cat"),
                Corrections { correction(
                    u"\U0001F600teh"_qs, u"\U0001F600the"_qs, pasted, u"ok \U0001F600the cat"_qs) });
        }
        {
            // The field stores "é" decomposed; the new text has it composed.
            const QString pasted = QStringLiteral("Caf") + eAcuteDecomposed + QStringLiteral(" teh menu");
            const Field f = field({}, pasted);
            // The edited text keeps the decomposed "Café" of the paste: words that did not change
            // are copied from the pasted text, not from the new value.
            row("canonically equal words match", f,
                QStringLiteral("Caf") + eAcute + QStringLiteral(" the menu"),
                Corrections { correction("teh", "the", pasted,
                    QStringLiteral("Caf") + eAcuteDecomposed + QStringLiteral(" the menu")) });
            row("normalisation alone is no edit", f,
                QStringLiteral("Caf") + eAcute + QStringLiteral(" teh menu"), none);
        }
        {
            // Ranges stay in the field's own units when text before the paste is decomposed.
            const Field f = field(
                QStringLiteral("R") + eAcuteDecomposed + QStringLiteral("sum") + eAcuteDecomposed + " ",
                QStringLiteral("teh plan"));
            // "Résumé " takes 9 units decomposed and 7 composed. The paste starts at 9 in the
            // baseline, so positions measured in normalised text would be off by two and cut the
            // wrong piece.
            row("ranges after decomposed text", f,
                QStringLiteral("R") + eAcute + QStringLiteral("sum") + eAcute + QStringLiteral(" the plan"),
                Corrections { correction("teh", "the", "teh plan", "the plan") });
        }
        {
            const QString pasted = QStringLiteral(u"आज का दिन अच्छा है");
            row("Devanagari vowel sign", field({}, pasted), QStringLiteral(u"आज का दीन अच्छा है"),
                Corrections { correction(u"दिन"_qs, u"दीन"_qs, pasted, u"आज का दीन अच्छा है"_qs) });
        }
        {
            const Field f = field({}, QStringLiteral("I live in new york now"));
            // Two tokens become three in one hunk. They stay together as one correction, since
            // "new" alone would say little without its neighbours.
            row("several tokens by several", f, QStringLiteral("I live in New York City now"),
                Corrections {
                    correction("new york", "New York City", f.spanText, "I live in New York City now") });
        }
        {
            const Field f = field(QStringLiteral("note: "), QStringLiteral("meet at teh cafe"));
            // An empty span covers no token, so there is nothing to measure the edit against and
            // no answer is given, although the value does contain a correction.
            row("empty span", Field { f.baseline, TextRange { 3, 0 }, QString() },
                QStringLiteral("note: meet at the cafe"), Answer {});
            // Unit 5 is the space after "note:". The span is not empty, but it holds no token
            // either.
            row("span over separators only", Field { f.baseline, TextRange { 5, 1 }, QStringLiteral(" ") },
                QStringLiteral("note: meet at the cafe"), Answer {});
        }
        {
            QString longText;
            for (int i = 0; i < 401; ++i)
                longText += QStringLiteral("w%1 ").arg(i);
            // Reversed order leaves no equal words at the start or the end, so all 401 tokens
            // remain to be compared.
            QString reversed;
            for (int i = 400; i >= 0; --i)
                reversed += QStringLiteral("w%1 ").arg(i);
            const Field f = field({}, longText);
            row("more than 400 tokens in the middle", f, reversed, Answer {});
            QString oneFixed = longText;
            oneFixed.replace(QStringLiteral("w200 "), QStringLiteral("word200 "));
            // The same length is accepted here: 200 equal words before the change and 200 after it
            // can be left out, and a single token remains in the middle.
            row("long field with a local edit", f, oneFixed,
                Corrections { correction("w200", "word200", longText, oneFixed) });
        }
    }

    void corrections()
    {
        QFETCH(QString, baseline);
        QFETCH(TextRange, span);
        QFETCH(QString, spanText);
        QFETCH(QString, value);
        QFETCH(Answer, expected);
        // The qualification is needed because this member function has the same name and hides the
        // one from the namespace.
        QCOMPARE(CorrectionDiff::corrections(baseline, span, spanText, value), expected);
    }

    void correctionsCompareAndHashByAllFields()
    {
        const Correction a = correction("teh", "the", "teh cat", "the cat");
        Correction b = a;
        QCOMPARE(a, b);
        // Equal values must hash alike for the same seed, which QSet relies on below.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        // Changes the last field alone, which shows that edited takes part in the comparison.
        b.edited = QStringLiteral("the cat!");
        QVERIFY(!(a == b));
        // The third entry repeats the first, so two remain.
        QSet<Correction> set { a, b, a };
        QCOMPARE(set.size(), 2);
    }

    void mismatchedSpanTextIsNotTrusted()
    {
        // A span text shorter than the span must not make the edit reach past its end.
        const QString baseline = QStringLiteral("I saw teh cat");
        // The span covers 13 units but its text has 5. The change from "teh" to "the" starts at
        // unit 6, beyond the end of that text, so it has no place in it.
        const auto answer = CorrectionDiff::corrections(baseline, TextRange { 0, baseline.size() },
            QStringLiteral("I saw"), QStringLiteral("I saw the cat"));
        // The answer exists but holds nothing: the edit is ignored rather than refused. Checked
        // first, since the next line dereferences it.
        QVERIFY(answer);
        QVERIFY(answer->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCorrectionDiff)
#include "tst_correctiondiff.moc"
