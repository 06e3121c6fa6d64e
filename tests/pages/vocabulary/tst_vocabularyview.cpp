#include <QtTest>

#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "base/QmlInstances.h"
#include "pages/common/Pages.h"
#include "pages/vocabulary/VocabularyModel.h"
#include "shell/Shell.h"
#include "shell/kit/StatusText.h"
#include "support/FakeAccountState.h"
#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"
#include "support/QuickItems.h"
#include "support/StoreEnv.h"
#include "support/TextBounds.h"

// The Vocabulary page drawn offscreen against the fake service: what typing, Return and a
// chip's remove button send, and what the chips show afterwards.
class TestVocabularyView : public QObject
{
    Q_OBJECT

    struct Window
    {
        LeakCheckPause pause;
        FailOnQmlWarnings qmlWarnings;
        StoreEnv env;
        FakeAccountState account;
        Shell shell { account, env.events, env.clock, env.timers };
        QQuickView &view = *new QQuickView;
        // What the service holds; a save replaces it and is answered with it.
        QStringList words;
        QStringList learned;

        Window(QStringList stored, QStringList learnedWords = {})
            : words(std::move(stored))
            , learned(std::move(learnedWords))
        {
            account.setSignedIn(true);
            shell.scenes().setTimeZone(QTimeZone::utc());
            shell.install(*view.engine());
            Pages::install(shell.content());
            shell.content().select(SidebarItem::Vocabulary);
            QmlInstances &instances = QmlInstances::of(*view.engine());
            instances.add(env.api);
            instances.add(*env.auth);
            instances.add(env.events);
            instances.add(env.defaults);
            instances.add<Clock>(env.clock);
            instances.add<Timers>(env.timers);
            instances.add(env.settings);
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
        ~Window()
        {
            StoreEnv::spinUntil([this] { return !model() || model()->statusKind() != StatusText::Saving; });
            delete &view;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        void show()
        {
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(shell.content().pageUrl());
            view.resize(1180, 760);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
        }
        QQuickItem *page() const { return view.rootObject(); }
        VocabularyModel *model() const
        {
            return page() ? page()->property("model_").value<VocabularyModel *>() : nullptr;
        }
        // The word a chip draws.
        static QString chipText(QQuickItem *chip)
        {
            QQuickItem *label = QuickItems::first(chip, QStringLiteral("chipLabel"));
            return label ? label->property("text").toString() : QString();
        }
        // The chips as drawn: reading order, top row first.
        QList<QQuickItem *> chips() const
        {
            QList<QQuickItem *> found = QuickItems::all(page(), QStringLiteral("wordChip"));
            std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
                return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
            });
            return found;
        }
        QStringList chipWords() const
        {
            QStringList out;
            for (QQuickItem *chip : chips())
                out << chipText(chip);
            return out;
        }
        QQuickItem *chip(const QString &word) const
        {
            for (QQuickItem *c : chips())
                if (chipText(c) == word)
                    return c;
            return nullptr;
        }
        QList<QStringList> sentLists() const
        {
            QList<QStringList> out;
            for (const FakeService::Request &r :
                env.service.requests("PUT", QStringLiteral("/v1/settings"))) {
                QStringList list;
                for (const QJsonValue &w : r.json().value(QStringLiteral("vocabulary")).toArray())
                    list.append(w.toString());
                out.append(list);
            }
            return out;
        }
    };

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Typed words and Return: one save with the whole list, new chips at the end, and the chips
    // already shown kept (an add must not rebuild every chip).
    void returnAddsChipsAndKeepsTheShownOnes()
    {
        Window w({ QStringLiteral("Sayvo"), QStringLiteral("Kubernetes") }, { QStringLiteral("Kubernetes") });
        w.show();
        QTRY_COMPARE(w.chipWords(), QStringList({ "Sayvo", "Kubernetes" }));
        QVERIFY(!w.chip(QStringLiteral("Sayvo"))->property("isLearned").toBool());
        QVERIFY(w.chip(QStringLiteral("Kubernetes"))->property("isLearned").toBool());
        const QPointer<QQuickItem> first = w.chip(QStringLiteral("Sayvo"));
        const QPointer<QQuickItem> second = w.chip(QStringLiteral("Kubernetes"));

        QQuickItem *field = QuickItems::first(w.page(), QStringLiteral("wordField"));
        QVERIFY(field);
        QuickItems::click(w.view, field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char c : QByteArray("Kivan, mycrew"))
            QTest::keyClick(&w.view, c);
        QCOMPARE(w.model()->newWord(), QStringLiteral("Kivan, mycrew"));
        QTest::keyClick(&w.view, Qt::Key_Return);

        QTRY_COMPARE(w.chipWords(), QStringList({ "Sayvo", "Kubernetes", "Kivan", "mycrew" }));
        QCOMPARE(w.sentLists(), QList<QStringList>({ { "Sayvo", "Kubernetes", "Kivan", "mycrew" } }));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(first && second);
        QCOMPARE(w.chip(QStringLiteral("Sayvo")), first.data());
        QCOMPARE(w.chip(QStringLiteral("Kubernetes")), second.data());
        QVERIFY(w.chip(QStringLiteral("Kubernetes"))->property("isLearned").toBool());
    }

    // A chip's remove button sends the list without that word; the others keep their places.
    void removeButtonSendsTheListWithoutTheWord()
    {
        Window w({ QStringLiteral("Sayvo"), QStringLiteral("Kubernetes"), QStringLiteral("Kivan") });
        w.show();
        QTRY_COMPARE(w.chipWords().size(), 3);
        QQuickItem *remove
            = QuickItems::first(w.chip(QStringLiteral("Kubernetes")), QStringLiteral("removeButton"));
        QVERIFY(remove);
        QuickItems::click(w.view, remove);
        QTRY_COMPARE(w.chipWords(), QStringList({ "Sayvo", "Kivan" }));
        QCOMPARE(w.sentLists(), QList<QStringList>({ { "Sayvo", "Kivan" } }));
    }

    // The Add button does what Return does; with only commas and spaces it sends nothing.
    void addButtonAddsAndIgnoresEmptyPieces()
    {
        Window w({ QStringLiteral("Sayvo") });
        w.show();
        QTRY_COMPARE(w.chipWords(), QStringList({ "Sayvo" }));
        QQuickItem *add = QuickItems::first(w.page(), QStringLiteral("addButton"));
        QVERIFY(add);
        w.model()->setNewWord(QStringLiteral(" , ,"));
        QuickItems::click(w.view, add);
        QTest::qWait(50);
        QCOMPARE(w.sentLists().size(), 0);
        QCOMPARE(w.model()->newWord(), QStringLiteral(" , ,"));

        w.model()->setNewWord(QStringLiteral("Koramangala"));
        QuickItems::click(w.view, add);
        QTRY_COMPARE(w.chipWords(), QStringList({ "Sayvo", "Koramangala" }));
        QCOMPARE(w.sentLists(), QList<QStringList>({ { "Sayvo", "Koramangala" } }));
    }

    // A long word, one written right to left and one in CJK stay inside the window at its
    // smallest and at its usual size: the chip elides the word in the middle, shows it whole
    // in its tooltip, and keeps its remove button in reach.
    void longAndForeignWordsStayInPlace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("word");
        const QList<std::pair<const char *, QString>> words {
            { "2,000 characters", QString(2000, u'w') },
            { "right to left", QString::fromUtf8("שלום עולם ").repeated(40) },
            { "CJK", QString::fromUtf8("語彙の単語").repeated(120) },
        };
        for (const auto &[name, word] : words)
            QTest::addRow("%s, 1110x600", name) << QSize(1110, 600) << word;
        QTest::addRow("%s, 1180x760", words[0].first) << QSize(1180, 760) << words[0].second;
    }
    void longAndForeignWordsStayInPlace()
    {
        QFETCH(QSize, size);
        QFETCH(QString, word);
        Window w({ QStringLiteral("Sayvo"), word });
        w.show();
        w.view.resize(size);
        QTRY_COMPARE(w.chipWords().size(), 2);
        QVERIFY(QQuickTest::qWaitForPolish(&w.view));
        const QStringList out = TextBounds::outOfPlace(w.view);
        QVERIFY2(out.isEmpty(), qPrintable(out.join(u'\n')));

        QQuickItem *chip = w.chip(word);
        QVERIFY(chip);
        QQuickItem *label = QuickItems::first(chip, QStringLiteral("chipLabel"));
        QVERIFY(label->property("truncated").toBool());
        QTest::mouseMove(&w.view, QuickItems::scenePoint(label));
        QObject *tip = nullptr;
        QTRY_VERIFY((tip = chip->findChild<QObject *>(QStringLiteral("chipToolTip"))));
        QCOMPARE(tip->property("text").toString(), word);

        QQuickItem *remove = QuickItems::first(chip, QStringLiteral("removeButton"));
        const QRectF area(0, 0, w.view.width(), w.view.height());
        QVERIFY(area.contains(remove->mapRectToScene(QRectF(0, 0, remove->width(), remove->height()))));
        QuickItems::click(w.view, remove);
        QTRY_COMPARE(w.chipWords(), QStringList { QStringLiteral("Sayvo") });
    }

    // A long failure of a save wraps within its section instead of running over the title.
    void aLongSaveErrorStaysInItsSection()
    {
        Window w({ QStringLiteral("Sayvo") });
        const QString message = QStringLiteral("The service could not save your words. ").repeated(50);
        w.env.service.route("PUT", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(500, QStringLiteral("server_error"), message));
        w.show();
        w.view.resize(1110, 600);
        QTRY_COMPARE(w.chipWords().size(), 1);
        w.model()->setNewWord(QStringLiteral("Koramangala"));
        QuickItems::click(w.view, QuickItems::first(w.page(), QStringLiteral("addButton")));
        QTRY_COMPARE(w.model()->statusKind(), int(StatusText::Failed));
        QVERIFY(QQuickTest::qWaitForPolish(&w.view));
        const QStringList out = TextBounds::outOfPlace(w.view);
        QVERIFY2(out.isEmpty(), qPrintable(out.join(u'\n')));
    }

    // A failed load shows its text and "Try again"; the retry shows the chips.
    void tryAgainAfterAFailedLoad()
    {
        Window w({ QStringLiteral("Sayvo") });
        w.env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(503, QStringLiteral("unavailable"), QStringLiteral("Down for a bit.")));
        w.show();
        QQuickItem *retry = QuickItems::first(w.page(), QStringLiteral("tryAgain"));
        QVERIFY(retry);
        QTRY_VERIFY(retry->isVisible());
        QVERIFY(w.chips().isEmpty());

        w.env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ QStringLiteral("Sayvo") })));
        QuickItems::click(w.view, retry);
        QTRY_COMPARE(w.chipWords(), QStringList({ "Sayvo" }));
        QVERIFY(!retry->isVisible());
    }
};

QTEST_MAIN(TestVocabularyView)
#include "tst_vocabularyview.moc"
