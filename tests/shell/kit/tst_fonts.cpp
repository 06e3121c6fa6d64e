/*
 * Checks that the bundled font files are the ones the text styles really draw with. Registration
 * runs once, before the other tests, and adds the fonts for the whole process, so the style tests
 * depend on it. A style is resolved to a real font, and its "head" table is compared with the one
 * read straight from the bundled file, which exposes a silent fallback to another face or weight.
 * Two tests measure digits through glyph bounds and advances. The last two give the registry a
 * folder holding a broken file, and a folder that doesn't exist.
 */
#include <QtTest>

#include <QFontInfo>

#include <QFontDatabase>
#include <QRawFont>
#include <QTemporaryDir>

#include "shell/kit/FontRegistry.h"
#include "shell/kit/Typography.h"
#include "support/LogCapture.h"

namespace {

// Loads the file straight from the resources, past the font database, to give the reference a
// registered style is held against. The size of 20 has no effect on the table's bytes. A file that
// can't be loaded gives an empty array, which the caller has to rule out.
QByteArray fileHead(const QString &file)
{
    return QRawFont(QStringLiteral(":/sayvo/fonts/") + file, 20).fontTable("head");
}

// The tables of the file a font resolves to; "head" carries each file's own checksum and dates.
QByteArray resolvedHead(const QFont &font)
{
    return QRawFont::fromFont(font).fontTable("head");
}

QList<quint32> glyphsOf(const QRawFont &raw, const QString &text)
{
    QList<quint32> glyphs;
    for (quint32 g : raw.glyphIndexesForString(text))
        glyphs.append(g);
    return glyphs;
}

// The lowest point of the digits, as a fraction of the em below the baseline.
qreal digitsDescent(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    // In glyph bounds y grows downwards from the baseline, so bottom() is positive below it.
    // Starting at 0 means digits that stay above the line give 0, not a negative number.
    qreal lowest = 0;
    for (quint32 g : glyphsOf(raw, QStringLiteral("0123456789")))
        lowest = qMax(lowest, raw.boundingRect(g).bottom());
    // Dividing by the pixel size frees the limits from the size: 6 pixels below the baseline at
    // size 30 is 0.2.
    return lowest / raw.pixelSize();
}

} // namespace

class TestFonts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this first and runs no other test if it fails. The names are compared in
    // order; the hyphen sorts before letters, so "Manrope-SemiBold.ttf" comes before
    // "ManropeTabular-SemiBold.ttf".
    void initTestCase()
    {
        const QStringList registered = FontRegistry::registerFonts();
        QCOMPARE(registered,
            (QStringList { "CormorantGaramond-Medium.ttf", "CormorantGaramond-SemiBold.ttf",
                "CormorantGaramondLining-SemiBold.ttf", "Manrope-Medium.ttf", "Manrope-Regular.ttf",
                "Manrope-SemiBold.ttf", "ManropeTabular-SemiBold.ttf" }));
    }

    // Every face, size and weight of the text styles in use draws from the intended file.
    void stylesResolveToTheirFiles_data()
    {
        QTest::addColumn<QString>("face");
        // Half sizes are checked after qRound, so 13.5 has to report 14 and 12.5 has to report 13.
        QTest::addColumn<qreal>("px");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("file");
        const QString cg = QStringLiteral("display");
        const QString ui = QStringLiteral("ui");
        QTest::newRow("display 58 medium")
            << cg << 58.0 << int(Typography::Medium) << "CormorantGaramond-Medium.ttf";
        QTest::newRow("display 48 medium")
            << cg << 48.0 << int(Typography::Medium) << "CormorantGaramond-Medium.ttf";
        QTest::newRow("display 27 semibold")
            << cg << 27.0 << int(Typography::Semibold) << "CormorantGaramond-SemiBold.ttf";
        QTest::newRow("display 22 semibold")
            << cg << 22.0 << int(Typography::Semibold) << "CormorantGaramond-SemiBold.ttf";
        QTest::newRow("ui 15 regular") << ui << 15.0 << int(Typography::Regular) << "Manrope-Regular.ttf";
        QTest::newRow("ui 14 medium") << ui << 14.0 << int(Typography::Medium) << "Manrope-Medium.ttf";
        QTest::newRow("ui 13.5 semibold")
            << ui << 13.5 << int(Typography::Semibold) << "Manrope-SemiBold.ttf";
        QTest::newRow("ui 12.5 medium") << ui << 12.5 << int(Typography::Medium) << "Manrope-Medium.ttf";
        QTest::newRow("ui 10.5 semibold")
            << ui << 10.5 << int(Typography::Semibold) << "Manrope-SemiBold.ttf";
        QTest::newRow("ui 9 semibold") << ui << 9.0 << int(Typography::Semibold) << "Manrope-SemiBold.ttf";
        QTest::newRow("serif 42") << QStringLiteral("serif") << 42.0 << int(Typography::Semibold)
                                  << "CormorantGaramondLining-SemiBold.ttf";
        // Every caller asks for semibold; any other weight still draws the semibold lining cut.
        QTest::newRow("serif 30 medium") << QStringLiteral("serif") << 30.0 << int(Typography::Medium)
                                         << "CormorantGaramondLining-SemiBold.ttf";
        QTest::newRow("code 26") << QStringLiteral("tabular") << 26.0 << int(Typography::Semibold)
                                 << "ManropeTabular-SemiBold.ttf";
    }

    void stylesResolveToTheirFiles()
    {
        QFETCH(QString, face);
        QFETCH(qreal, px);
        QFETCH(int, weight);
        QFETCH(QString, file);
        QFont font;
        // tabular() takes no weight, so the weight in the code row is not used.
        if (face == QLatin1String("ui"))
            font = Typography::ui(px, weight);
        else if (face == QLatin1String("display"))
            font = Typography::display(px, weight);
        else if (face == QLatin1String("serif"))
            font = Typography::serif(px, weight);
        else
            font = Typography::tabular(px);

        const QByteArray expected = fileHead(file);
        // Two empty tables would compare equal, so the reference must have loaded before the
        // comparison means anything.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(resolvedHead(font), expected);
        // The size is in layout pixels.
        QCOMPARE(QFontInfo(font).pixelSize(), qRound(px));
    }

    void liningDigitsStayOnTheBaseline()
    {
        // The display face's own digits are old-style: some descend well below the baseline.
        QVERIFY(digitsDescent(Typography::display(30, Typography::Semibold)) > 0.2);
        // The numerals' face has them all on the baseline (round ones overshoot a hair).
        QVERIFY(digitsDescent(Typography::serif(30)) < 0.02);
    }

    void codeDigitsShareOneWidth()
    {
        const QRawFont raw = QRawFont::fromFont(Typography::tabular(26));
        const QList<QPointF> advances
            = raw.advancesForGlyphIndexes(glyphsOf(raw, QStringLiteral("0123456789")));
        for (const QPointF &a : std::as_const(advances))
            QCOMPARE(a.x(), advances.first().x());
        // The interface face's own "1" is narrower than its "0".
        const QRawFont plain = QRawFont::fromFont(Typography::ui(26, Typography::Semibold));
        // Advances come in the order of the glyphs, so index 0 is "0" and index 1 is "1".
        const auto plainAdvances = plain.advancesForGlyphIndexes(glyphsOf(plain, QStringLiteral("01")));
        QVERIFY(plainAdvances[1].x() < plainAdvances[0].x());
    }

    void badFileLogsOneLineAndOthersRegister()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile bad(dir.filePath(QStringLiteral("Broken.ttf")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("this is not a font file");
        // Closing flushes the text, so the registry reads the whole broken file and not an empty
        // one.
        bad.close();
        QVERIFY(QFile::copy(QStringLiteral(":/sayvo/fonts/ManropeTabular-SemiBold.ttf"),
            dir.filePath(QStringLiteral("Good.ttf"))));
        // The temporary QFile leaves an empty file behind and closes it at the end of the
        // statement. It must be neither registered nor logged: the one name and one log line
        // expected below leave no room for it.
        QFile(dir.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);

        LogCapture capture;
        const QStringList registered = FontRegistry::registerFonts(dir.path());
        QCOMPARE(registered, QStringList { QStringLiteral("Good.ttf") });
        const auto lines = capture.lines(QStringLiteral("app"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().type, QtCriticalMsg);
        QCOMPARE(lines.first().message, QStringLiteral("Couldn't register font Broken.ttf"));
    }

    // An absent folder is not an error: the result is empty and nothing is logged.
    void missingFolderRegistersNothing()
    {
        LogCapture capture;
        QVERIFY(FontRegistry::registerFonts(QStringLiteral("/nonexistent/fonts")).isEmpty());
        QVERIFY(capture.lines().isEmpty());
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
