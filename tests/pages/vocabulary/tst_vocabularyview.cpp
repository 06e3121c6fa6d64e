/*
 * Draws the Vocabulary page in a window against a fake service and works it as a user would, with
 * clicks, keys and the mouse pointer. VocabularyViewRig plays the service and keeps the word list,
 * so a PUT changes what later requests are answered with. The helpers read the chips back in the
 * order they appear on screen, which lets a test compare what was sent with what is drawn. Chips
 * are awaited after an action, since they follow the reply and not the click.
 */
#include <QtTest>

#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "pages/vocabulary/VocabularyModel.h"
#include "shell/kit/StatusText.h"
#include "support/PageWindow.h"
#include "support/QuickItems.h"
#include "support/StoreEnv.h"
#include "support/TextBounds.h"

namespace {

// What the service holds for the Vocabulary page: a save replaces it and is answered with it.
struct VocabularyViewRig
{
    StoreEnv env;
    // The service's state. A PUT replaces words and leaves learned as it was, so a learned word
    // keeps its mark in the reply to a save.
    QStringList words;
    QStringList learned;

    explicit VocabularyViewRig(QStringList stored, QStringList learnedWords = {})
        : words(std::move(stored))
        , learned(std::move(learnedWords))
    {
        // Both handlers capture this and read the members on each request, so the rig must stay at
        // the same address for as long as the service can be asked.
        env.service.route("GET", QStringLiteral("/v1/settings"), [this](const FakeService::Request &) {
            return FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords(words, learned));
        });
        env.service.route("PUT", QStringLiteral("/v1/settings"), [this](const FakeService::Request &r) {
            words.clear();
            for (const QJsonValue &w : r.json().value(QStringLiteral("vocabulary")).toArray())
                words.append(w.toString());
            return FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords(words, learned));
        });
    }
    PageServices pageServices() { return env.pageServices(); }
    // Waits for a save under way to end while the page still exists. The model is looked up again
    // on each round, and the wait also ends if there is none.
    void beforeClose(QQuickItem *page)
    {
        StoreEnv::spinUntil([page] {
            VocabularyModel *model = PageWindow<VocabularyViewRig>::modelOf<VocabularyModel>(page);
            return !model || model->statusKind() != StatusText::Saving;
        });
    }
};

using Window = PageWindow<VocabularyViewRig>;

void show(Window &w)
{
    w.showPage(SidebarItem::Vocabulary);
    // Mouse and key events are sent to the view later, so it has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&w.view));
}
VocabularyModel *model(const Window &w)
{
    return Window::modelOf<VocabularyModel>(w.root());
}
// The word a chip draws.
QString chipText(QQuickItem *chip)
{
    QQuickItem *label = QuickItems::first(chip, QStringLiteral("chipLabel"));
    return label ? label->property("text").toString() : QString();
}
// The chips as drawn: reading order, top row first.
QList<QQuickItem *> chips(const Window &w)
{
    QList<QQuickItem *> found = QuickItems::all(w.root(), QStringLiteral("wordChip"));
    // Compares y first and x only within a row: a chip at (200, 0) comes before one at (0, 40).
    // The coordinates are relative to the parent, so this holds for chips that share one.
    std::sort(found.begin(), found.end(),
        [](QQuickItem *a, QQuickItem *b) { return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x(); });
    return found;
}
QStringList chipWords(const Window &w)
{
    QStringList out;
    for (QQuickItem *chip : chips(w))
        out << chipText(chip);
    return out;
}
// Returns the first chip in reading order whose text is exactly the word, or null if there is
// none.
QQuickItem *chip(const Window &w, const QString &word)
{
    for (QQuickItem *c : chips(w))
        if (chipText(c) == word)
            return c;
    return nullptr;
}
// The vocabulary of each PUT in the order of arrival, whatever it was answered with.
QList<QStringList> sentLists(const Window &w)
{
    QList<QStringList> out;
    for (const FakeService::Request &r : w.rig.env.service.requests("PUT", QStringLiteral("/v1/settings"))) {
        QStringList list;
        for (const QJsonValue &word : r.json().value(QStringLiteral("vocabulary")).toArray())
            list.append(word.toString());
        out.append(list);
    }
    return out;
}

} // namespace

// The Vocabulary page drawn offscreen against the fake service: what typing, Return and a
// chip's remove button send, and what the chips show afterwards.
class TestVocabularyView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixes the default locale, so that texts which depend on it do not vary with the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Typed words and Return: one save with the whole list, new chips at the end, and the chips
    // already shown kept (an add must not rebuild every chip).
    void returnAddsChipsAndKeepsTheShownOnes()
    {
        Window w(QStringList { QStringLiteral("Sayvo"), QStringLiteral("Kubernetes") },
            QStringList { QStringLiteral("Kubernetes") });
        show(w);
        QTRY_COMPARE(chipWords(w), QStringList({ "Sayvo", "Kubernetes" }));
        QVERIFY(!chip(w, QStringLiteral("Sayvo"))->property("isLearned").toBool());
        QVERIFY(chip(w, QStringLiteral("Kubernetes"))->property("isLearned").toBool());
        // A QPointer turns null when its item is destroyed. Comparing plain addresses would not be
        // enough, as a rebuilt chip could be given the address of the old one.
        const QPointer<QQuickItem> first = chip(w, QStringLiteral("Sayvo"));
        const QPointer<QQuickItem> second = chip(w, QStringLiteral("Kubernetes"));

        QQuickItem *field = QuickItems::first(w.root(), QStringLiteral("wordField"));
        QVERIFY(field);
        QuickItems::click(w.view, field);
        QTRY_VERIFY(field->hasActiveFocus());
        // Typed key by key through the window, so the text reaches the model by way of the field;
        // the check below proves that link before Return is pressed.
        for (const char c : QByteArray("Kivan, mycrew"))
            QTest::keyClick(&w.view, c);
        QCOMPARE(model(w)->newWord(), QStringLiteral("Kivan, mycrew"));
        QTest::keyClick(&w.view, Qt::Key_Return);

        QTRY_COMPARE(chipWords(w), QStringList({ "Sayvo", "Kubernetes", "Kivan", "mycrew" }));
        // One list holding both words shows that a single Return makes a single save, not one for
        // each word.
        QCOMPARE(sentLists(w), QList<QStringList>({ { "Sayvo", "Kubernetes", "Kivan", "mycrew" } }));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(first && second);
        QCOMPARE(chip(w, QStringLiteral("Sayvo")), first.data());
        QCOMPARE(chip(w, QStringLiteral("Kubernetes")), second.data());
        QVERIFY(chip(w, QStringLiteral("Kubernetes"))->property("isLearned").toBool());
    }

    // A chip's remove button sends the list without that word; the others keep their places.
    void removeButtonSendsTheListWithoutTheWord()
    {
        Window w(
            QStringList { QStringLiteral("Sayvo"), QStringLiteral("Kubernetes"), QStringLiteral("Kivan") });
        show(w);
        QTRY_COMPARE(chipWords(w).size(), 3);
        QQuickItem *remove
            = QuickItems::first(chip(w, QStringLiteral("Kubernetes")), QStringLiteral("removeButton"));
        QVERIFY(remove);
        QuickItems::click(w.view, remove);
        QTRY_COMPARE(chipWords(w), QStringList({ "Sayvo", "Kivan" }));
        QCOMPARE(sentLists(w), QList<QStringList>({ { "Sayvo", "Kivan" } }));
    }

    // The Add button does what Return does; with only commas and spaces it sends nothing.
    void addButtonAddsAndIgnoresEmptyPieces()
    {
        Window w(QStringList { QStringLiteral("Sayvo") });
        show(w);
        QTRY_COMPARE(chipWords(w), QStringList({ "Sayvo" }));
        QQuickItem *add = QuickItems::first(w.root(), QStringLiteral("addButton"));
        QVERIFY(add);
        model(w)->setNewWord(QStringLiteral(" , ,"));
        QuickItems::click(w.view, add);
        // That nothing is sent cannot be awaited with a QTRY macro, so the test lets real time
        // pass in which a save would show up.
        QTest::qWait(50);
        QCOMPARE(sentLists(w).size(), 0);
        QCOMPARE(model(w)->newWord(), QStringLiteral(" , ,"));

        model(w)->setNewWord(QStringLiteral("Koramangala"));
        QuickItems::click(w.view, add);
        QTRY_COMPARE(chipWords(w), QStringList({ "Sayvo", "Koramangala" }));
        QCOMPARE(sentLists(w), QList<QStringList>({ { "Sayvo", "Koramangala" } }));
    }

    // A long word, one written right to left and one in CJK stay inside the window at its
    // smallest and at its usual size: the chip elides the word in the middle, shows it whole
    // in its tooltip, and keeps its remove button in reach.
    void longAndForeignWordsStayInPlace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("word");
        // Each word is repeated until it is far too wide for a row, so eliding has to take place
        // for every script.
        const QList<std::pair<const char *, QString>> words {
            { "2,000 characters", QString(2000, u'w') },
            { "right to left", QString::fromUtf8("שלום עולם ").repeated(40) },
            { "CJK", QString::fromUtf8("語彙の単語").repeated(120) },
        };
        for (const auto &[name, word] : words)
            QTest::addRow("%s, 1110x600", name) << QSize(1110, 600) << word;
        // The larger size is tried with the 2,000 characters alone, which makes four rows in
        // total.
        QTest::addRow("%s, 1180x760", words[0].first) << QSize(1180, 760) << words[0].second;
    }
    void longAndForeignWordsStayInPlace()
    {
        QFETCH(QSize, size);
        QFETCH(QString, word);
        Window w(QStringList { QStringLiteral("Sayvo"), word });
        show(w);
        w.view.resize(size);
        QTRY_COMPARE(chipWords(w).size(), 2);
        // Item layouts are worked out in the polish step, so positions measured before it could
        // still be those of the old window size.
        QVERIFY(QQuickTest::qWaitForPolish(&w.view));
        const QStringList out = TextBounds::outOfPlace(w.view);
        QVERIFY2(out.isEmpty(), qPrintable(out.join(u'\n')));

        // The lookup by the full word works although the chip is elided, because eliding changes
        // what is painted and not the label's text property.
        QQuickItem *longChip = chip(w, word);
        QVERIFY(longChip);
        QQuickItem *label = QuickItems::first(longChip, QStringLiteral("chipLabel"));
        QVERIFY(label->property("truncated").toBool());
        QTest::mouseMove(&w.view, QuickItems::scenePoint(label));
        QObject *tip = nullptr;
        // The tooltip is searched for on every try, because it may not exist until the pointer has
        // rested on the label. The extra brackets keep the assignment together as one macro
        // argument.
        QTRY_VERIFY((tip = longChip->findChild<QObject *>(QStringLiteral("chipToolTip"))));
        QCOMPARE(tip->property("text").toString(), word);

        QQuickItem *remove = QuickItems::first(longChip, QStringLiteral("removeButton"));
        const QRectF area(0, 0, w.view.width(), w.view.height());
        // The button's rectangle is mapped to the scene and must lie wholly inside the window; the
        // click after it shows that the button also works there.
        QVERIFY(area.contains(remove->mapRectToScene(QRectF(0, 0, remove->width(), remove->height()))));
        QuickItems::click(w.view, remove);
        QTRY_COMPARE(chipWords(w), QStringList { QStringLiteral("Sayvo") });
    }

    // A long failure of a save wraps within its section instead of running over the title.
    void aLongSaveErrorStaysInItsSection()
    {
        Window w(QStringList { QStringLiteral("Sayvo") });
        const QString message = QStringLiteral("The service could not save your words. ").repeated(50);
        // Takes the place of the rig's PUT handler, so the save is refused and the service's words
        // stay as they were.
        w.rig.env.service.route("PUT", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(500, QStringLiteral("server_error"), message));
        show(w);
        w.view.resize(1110, 600);
        QTRY_COMPARE(chipWords(w).size(), 1);
        model(w)->setNewWord(QStringLiteral("Koramangala"));
        QuickItems::click(w.view, QuickItems::first(w.root(), QStringLiteral("addButton")));
        QTRY_COMPARE(model(w)->statusKind(), int(StatusText::Failed));
        QVERIFY(QQuickTest::qWaitForPolish(&w.view));
        // Measured once the status is Failed and the layout is polished, so the message is already
        // in place.
        const QStringList out = TextBounds::outOfPlace(w.view);
        QVERIFY2(out.isEmpty(), qPrintable(out.join(u'\n')));
    }

    // A failed load shows its text and "Try again"; the retry shows the chips.
    void tryAgainAfterAFailedLoad()
    {
        Window w(QStringList { QStringLiteral("Sayvo") });
        // Set before show(), because the page loads its settings when it appears.
        w.rig.env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(503, QStringLiteral("unavailable"), QStringLiteral("Down for a bit.")));
        show(w);
        QQuickItem *retry = QuickItems::first(w.root(), QStringLiteral("tryAgain"));
        QVERIFY(retry);
        QTRY_VERIFY(retry->isVisible());
        QVERIFY(chips(w).isEmpty());

        // The working reply has to be in place before the click, since the retry sends its GET at
        // once or soon after.
        w.rig.env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ QStringLiteral("Sayvo") })));
        QuickItems::click(w.view, retry);
        QTRY_COMPARE(chipWords(w), QStringList({ "Sayvo" }));
        QVERIFY(!retry->isVisible());
    }
};

QTEST_MAIN(TestVocabularyView)
#include "tst_vocabularyview.moc"
