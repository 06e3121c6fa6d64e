/*
 * Checks the values and small decisions the shell's views share: palette colours, status texts,
 * button looks, a segmented choice, escaping and icons. Most expectations sit in tables of rows,
 * with enum kinds stored as int because Kit takes them that way. Kit is built on an Icons object,
 * and the tests ask it for the same answers they define through Palette, StatusText and
 * ButtonLook. The icon test is the widest: it gathers names from the code and from the QML
 * sources, then renders each one through the image provider.
 */
#include <QtTest>

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include "shell/kit/ButtonLook.h"
#include "shell/kit/Icons.h"
#include "shell/kit/Kit.h"
#include "shell/kit/Palette.h"
#include "shell/kit/SegmentedChoiceModel.h"
#include "shell/kit/StatusText.h"
#include "shell/window/SidebarItem.h"

class TestKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void palette_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hex");
        // The hex strings are lower case with a leading "#", as QColor::name() writes them,
        // because the comparison is on text.
        const char *rows[][2] = { { "accent", "#2a55c9" }, { "ink", "#13254f" }, { "inkSoft", "#3e4f78" },
            { "inkMuted", "#5d6e94" }, { "inkFaint", "#8592ae" }, { "slate", "#46557a" },
            { "warning", "#b4532a" }, { "red", "#c2362f" }, { "redWash", "#fdf0ef" },
            { "redLine", "#f2cfcc" }, { "white", "#ffffff" }, { "canvas", "#fafbfd" },
            { "accentWash", "#eaf0fc" }, { "surface", "#f2f5fb" }, { "surfaceDim", "#edf0f6" },
            { "divider", "#f1f3f8" }, { "accentLine", "#d9e2f5" } };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }

    void palette()
    {
        QFETCH(QString, name);
        QFETCH(QString, hex);
        PaletteObject object;
        // Reads the colour by name through the meta-object, the way QML does. An unknown name
        // would give an invalid colour, which names itself "#000000"; no row is black, so the
        // comparison below would fail.
        const QColor viaQml = object.property(name.toLatin1().constData()).value<QColor>();
        QCOMPARE(viaQml.name(QColor::HexRgb), hex);
        QCOMPARE(viaQml.alpha(), 255);
        // The loop compares only when the name turns up in the table, so a missing entry would
        // pass unnoticed without this flag.
        bool listed = false;
        for (const Palette::Entry &entry : Palette::all) {
            if (name == QLatin1String(entry.name)) {
                listed = true;
                QCOMPARE(QColor::fromRgba(entry.rgb).name(QColor::HexRgb), hex);
            }
        }
        QVERIFY(listed);
    }

    void paletteHasSeventeenDistinctColours()
    {
        QSet<QRgb> colours;
        for (const Palette::Entry &entry : Palette::all)
            colours.insert(entry.rgb);
        // The array has to hold 17 entries and the set 17 values. Two entries with the same colour
        // would leave the first number alone but bring the second down to 16.
        QCOMPARE(std::size(Palette::all), size_t(17));
        QCOMPARE(colours.size(), 17);
        // The sidebar is not pure white; the page area is.
        QVERIFY(Palette::canvas != Palette::white);
        // 0.7 of 255 is 178.5, which qRound takes up to 179. rgb() reports full alpha whatever the
        // colour holds, so the next line compares the channels alone.
        QCOMPARE(PaletteObject().focusRing().alpha(), qRound(0.7 * 255));
        QCOMPARE(PaletteObject().focusRing().rgb(), QColor::fromRgb(Palette::accent).rgb());
    }

    void brightnessShiftsEachChannel()
    {
        // The shift is a fraction of the full range: -0.04 of 255 is -10.2. Accent is 42, 85, 201,
        // which gives 31.8, 74.8 and 190.8, rounded to 32, 75 and 191. The other two cases hold
        // the ends of the range: 5 less 10.2 stops at 0, and 255 plus 25.5 stops at 255.
        QCOMPARE(Palette::adjustedBrightness(Palette::accent, -0.04), QColor(32, 75, 191));
        QCOMPARE(Palette::adjustedBrightness(0xFF050505, -0.04), QColor(0, 0, 0));
        QCOMPARE(Palette::adjustedBrightness(Palette::white, 0.1), QColor(255, 255, 255));
    }

    void statusText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("shown");
        QTest::newRow("idle") << int(StatusText::Idle) << ""
                              << ""
                              << "" << QColor(Qt::transparent) << false;
        // The text ends in the single ellipsis character, not three dots. Saving has a text but no
        // symbol.
        QTest::newRow("saving") << int(StatusText::Saving) << "" << QString::fromUtf8("Saving\u2026") << ""
                                << QColor::fromRgb(Palette::inkFaint) << true;
        QTest::newRow("saved") << int(StatusText::Saved) << ""
                               << "Saved"
                               << "checkmark" << QColor::fromRgb(Palette::inkMuted) << true;
        QTest::newRow("failed") << int(StatusText::Failed) << "Couldn't save."
                                << "Couldn't save."
                                << "exclamationmark.triangle.fill" << QColor::fromRgb(Palette::failureRed)
                                << true;
        // The symbol alone, in red.
        QTest::newRow("failed without message")
            << int(StatusText::Failed) << ""
            << ""
            << "exclamationmark.triangle.fill" << QColor::fromRgb(Palette::failureRed) << true;
        // The status text hands the message on unchanged; turning markup into entities is left to
        // Kit::escaped.
        QTest::newRow("markup stays text")
            << int(StatusText::Failed) << "<b>x</b>"
            << "<b>x</b>"
            << "exclamationmark.triangle.fill" << QColor::fromRgb(Palette::failureRed) << true;
    }

    void statusText()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QFETCH(bool, shown);
        // Icons is declared before Kit, which takes it in its constructor, so it is also destroyed
        // after it.
        Icons icons;
        Kit kit(icons);
        QCOMPARE(kit.statusText(kind, message), text);
        QCOMPARE(kit.statusSymbol(kind), symbol);
        QCOMPARE(kit.statusColor(kind), color);
        QCOMPARE(StatusText::isShown(static_cast<StatusText::Kind>(kind)), shown);
        // The failure red is the desktop's, not the palette's destructive red.
        QVERIFY(kit.statusColor(kind) != QColor::fromRgb(Palette::red));
    }

    // Equality takes in both the kind and the message. Two failures with different messages
    // differ, and a failure with an empty message is still not idle, though both have an empty
    // text.
    void statusEquality()
    {
        using S = StatusText::Status;
        QVERIFY(S() == S::idle());
        QVERIFY(S::saving() == S::saving());
        QVERIFY(!(S::saving() == S::saved()));
        QVERIFY(S::failed(QStringLiteral("a")) == S::failed(QStringLiteral("a")));
        QVERIFY(!(S::failed(QStringLiteral("a")) == S::failed(QStringLiteral("b"))));
        QVERIFY(!(S::failed(QString()) == S::idle()));
        QCOMPARE(S::saved().message(), QString());
    }

    void buttonLook_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("fill");
        const QColor accent = QColor::fromRgb(Palette::accent);
        const QColor white = QColor::fromRgb(Palette::white);
        QTest::newRow("primary") << int(ButtonLook::Primary) << false << true << accent;
        // The same colour that brightnessShiftsEachChannel expects for accent shifted by -0.04.
        QTest::newRow("primary hovered") << int(ButtonLook::Primary) << true << true << QColor(32, 75, 191);
        // A disabled primary button under the pointer is not darkened.
        QTest::newRow("primary hovered disabled") << int(ButtonLook::Primary) << true << false << accent;
        QTest::newRow("secondary") << int(ButtonLook::Secondary) << false << true << white;
        QTest::newRow("secondary hovered")
            << int(ButtonLook::Secondary) << true << true << QColor::fromRgb(Palette::surface);
        // The hover fill of secondary and destructive does not depend on being enabled.
        QTest::newRow("secondary hovered disabled")
            << int(ButtonLook::Secondary) << true << false << QColor::fromRgb(Palette::surface);
        QTest::newRow("destructive") << int(ButtonLook::Destructive) << false << true << white;
        QTest::newRow("destructive hovered")
            << int(ButtonLook::Destructive) << true << true << QColor::fromRgb(Palette::redWash);
        QTest::newRow("destructive hovered disabled")
            << int(ButtonLook::Destructive) << true << false << QColor::fromRgb(Palette::redWash);
    }

    void buttonLook()
    {
        QFETCH(int, kind);
        QFETCH(bool, hovered);
        QFETCH(bool, enabled);
        QFETCH(QColor, fill);
        Icons icons;
        Kit kit(icons);
        QCOMPARE(kit.buttonFill(kind, hovered, enabled), fill);
    }

    void buttonTextBorderAndOpacity()
    {
        using B = ButtonLook;
        QCOMPARE(B::text(B::Primary), QColor::fromRgb(Palette::white));
        QCOMPARE(B::text(B::Secondary), QColor::fromRgb(Palette::accent));
        QCOMPARE(B::text(B::Destructive), QColor::fromRgb(Palette::red));
        // Only the alpha is checked, since a fully transparent border shows no colour.
        QCOMPARE(B::border(B::Primary).alpha(), 0);
        QCOMPARE(B::border(B::Secondary), QColor::fromRgb(Palette::accentLine));
        QCOMPARE(B::border(B::Destructive), QColor::fromRgb(Palette::redLine));
        // A false first argument gives 0.4 whatever the second one is. Only when the first is true
        // does the second choose between 0.8 and 1.0.
        QCOMPARE(B::opacity(false, false), 0.4);
        QCOMPARE(B::opacity(false, true), 0.4);
        QCOMPARE(B::opacity(true, true), 0.8);
        QCOMPARE(B::opacity(true, false), 1.0);
        QCOMPARE(B::linkText(true), QColor::fromRgb(Palette::accent));
        QCOMPARE(B::linkText(false), QColor::fromRgb(Palette::inkFaint));
        QCOMPARE(B::linkOpacity(true), 0.6);
    }

    void segmentedChoiceWritesOnlyChanges()
    {
        SegmentedChoiceModel choice;
        choice.setOptions({ QStringLiteral("verbatim"), QStringLiteral("light"), QStringLiteral("medium"),
            QStringLiteral("high") });
        choice.setTitles({ QStringLiteral("Verbatim"), QStringLiteral("Light"), QStringLiteral("Medium"),
            QStringLiteral("High") });
        choice.setSelection(QStringLiteral("light"));
        QCOMPARE(choice.selectedIndex(), 1);
        // The spies are created after the setup, so signals sent while the options and the first
        // selection were set are not counted.
        QSignalSpy chosen(&choice, &SegmentedChoiceModel::chosen);
        QSignalSpy changed(&choice, &SegmentedChoiceModel::selectionChanged);

        // Index 1 is already selected, so choosing it again must send neither signal.
        choice.choose(1);
        QCOMPARE(chosen.size(), 0);
        QCOMPARE(changed.size(), 0);

        choice.choose(3);
        QCOMPARE(chosen.size(), 1);
        // The signal carries the option's value, "high", and not its title, "High".
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("high"));
        QCOMPARE(choice.selectedIndex(), 3);
        QCOMPARE(changed.size(), 1);

        // With four options the valid indexes are 0 to 3. One beyond the end and a negative one
        // both leave the selection and the signal count as they were.
        choice.choose(7);
        choice.choose(-1);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(choice.selection().toString(), QStringLiteral("high"));

        // Setting a value that is not among the options is accepted, and the index then reads -1,
        // so users of the index must cope with that.
        choice.setSelection(QStringLiteral("unknown"));
        QCOMPARE(choice.selectedIndex(), -1);
    }

    // The ampersand is escaped along with the angle brackets and quotes. The ampersands that start
    // the new entities must not be escaped again, which would happen if the ampersand were
    // replaced after the brackets.
    void escapesOutsideText()
    {
        QCOMPARE(Kit::escaped(QStringLiteral("<b>Ana & \"Bo\"</b>")),
            QStringLiteral("&lt;b&gt;Ana &amp; &quot;Bo&quot;&lt;/b&gt;"));
    }

    // Every symbol name the shell's code and views use has a drawing that renders.
    void everyIconNameResolves()
    {
        QSet<QString> used;
        for (SidebarItem::Item item : SidebarItem::allCases())
            used.insert(SidebarItem::symbol(item));
        // Only these two kinds have a symbol; idle and saving give an empty name, which would fail
        // the lookup below.
        for (auto kind : { StatusText::Saved, StatusText::Failed })
            used.insert(StatusText::symbol(kind));

        // Finds the quoted name inside a SayvoIcon block without crossing a closing brace:
        // SayvoIcon { size: 16; name: "house" } gives house. The word boundary keeps out
        // properties that merely end in "name". A name bound to an expression, or one placed after
        // a nested block, is not collected.
        static const QRegularExpression literalName(
            QStringLiteral("SayvoIcon\\s*\\{[^}]*?\\bname:\\s*\"([^\"]+)\""));
        // Every view of the shell and the pages, in their feature folders.
        const QString qmlDir = qEnvironmentVariable("SAYVO_SOURCE_DIR") + QStringLiteral("/src");
        QDirIterator it(qmlDir, { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            ++files;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literalName.globalMatch(text); m.hasNext();)
                used.insert(m.next().captured(1));
        }
        // With a wrong folder the loop would read nothing and no view's icon would be checked, yet
        // the rest could still pass.
        QVERIFY(files > 10);

        Icons icons;
        IconProvider provider(icons);
        for (const QString &name : std::as_const(used)) {
            QVERIFY2(icons.contains(name), qPrintable(name));
            QSize size;
            const QImage image
                = provider.requestImage(name + QStringLiteral("?color=2a55c9"), &size, { 32, 32 });
            QCOMPARE(size, QSize(32, 32));
            // Drawn, and tinted in the asked colour.
            int painted = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb px = image.pixel(x, y);
                    // Nearly opaque pixels count, so soft edges don't matter. Red must lie within
                    // 19 to 65 and blue within 178 to 224, around the asked 42 and 201. More than
                    // 20 of the 1024 pixels have to match, which even a thin drawing can reach.
                    if (qAlpha(px) > 200 && qAbs(qRed(px) - 0x2a) < 24 && qAbs(qBlue(px) - 0xc9) < 24)
                        ++painted;
                }
            }
            QVERIFY2(painted > 20, qPrintable(name));
        }
        // Every drawing in the map exists, including those no view names yet.
        for (const QString &name : icons.names())
            QVERIFY2(!icons.svg(name, Qt::black).isEmpty(), qPrintable(name));
        // A name without a drawing gives empty data, and iconUrl below turns the same case into an
        // empty URL.
        QVERIFY(icons.svg(QStringLiteral("no.such.symbol"), Qt::black).isEmpty());

        Kit kit(icons);
        // The colour is written without "#", which in a URL would start the fragment and cut it
        // off from the query.
        QCOMPARE(kit.iconUrl(QStringLiteral("house"), QColor::fromRgb(Palette::accent)).toString(),
            QStringLiteral("image://sayvoicon/house?color=2a55c9"));
        QVERIFY(kit.iconUrl(QStringLiteral("no.such.symbol"), Qt::black).isEmpty());
    }
};

QTEST_MAIN(TestKit)
#include "tst_kit.moc"
