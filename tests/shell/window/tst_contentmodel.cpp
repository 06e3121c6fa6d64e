/*
 * Drives a ContentModel directly, without a window, and reads back its selection, page and sidebar
 * state. Input reaches the model by three ways: direct calls such as select(), requests posted
 * through AppEvents, and sign-in changes on the fake account. In each test the account and the
 * events are declared before the model, which takes both in its constructor, so they outlive it.
 * As no window is made, the guiless test main is enough.
 */
#include <QtTest>

#include "base/AppEvents.h"
#include "shell/window/ContentModel.h"
#include "support/FakeAccountState.h"

using namespace SidebarItem;

class TestContentModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsAtHomeAndSwitchesOncePerChange()
    {
        FakeAccountState account;
        AppEvents events;
        ContentModel content(account, events);
        QSignalSpy changed(&content, &ContentModel::selectionChanged);
        QCOMPARE(content.selection(), int(Home));

        content.select(Notes);
        content.select(Notes);
        QCOMPARE(content.selection(), int(Notes));
        // Two calls with Notes give one signal, as the second finds the selection already there.
        QCOMPARE(changed.size(), 1);

        content.select(Recorder);
        QCOMPARE(changed.size(), 2);
        // Out of range: nothing happens.
        content.select(99);
        content.select(-1);
        QCOMPARE(content.selection(), int(Recorder));
        // The count stays at 2, one for Notes and one for Recorder: a refused index must not emit
        // either.
        QCOMPARE(changed.size(), 2);
    }

    void showAddWordsOnlyWhileSignedIn()
    {
        FakeAccountState account;
        AppEvents events;
        ContentModel content(account, events);
        content.select(Style);

        // While signed out the request is dropped, not kept for later: signing in below still
        // leaves Style selected.
        events.postShowAddWords();
        QCOMPARE(content.selection(), int(Style));

        // The selection from before stays for the next sign-in.
        account.setSignedIn(true);
        QCOMPARE(content.selection(), int(Style));

        QSignalSpy changed(&content, &ContentModel::selectionChanged);
        events.postShowAddWords();
        QCOMPARE(content.selection(), int(AddWords));
        // Already on Add words: no change, so the page is not created again.
        events.postShowAddWords();
        QCOMPARE(changed.size(), 1);
    }

    void selectionSurvivesSignOutAndIn()
    {
        FakeAccountState account;
        account.setSignedIn(true);
        AppEvents events;
        ContentModel content(account, events);
        // The spy starts after the first sign-in, so the two signals counted below are the
        // sign-out and the second sign-in.
        QSignalSpy signedIn(&content, &ContentModel::isSignedInChanged);
        content.select(Vocabulary);
        account.setSignedIn(false);
        QVERIFY(!content.isSignedIn());
        account.setSignedIn(true);
        QVERIFY(content.isSignedIn());
        QCOMPARE(signedIn.size(), 2);
        QCOMPARE(content.selection(), int(Vocabulary));
    }

    void eachSidebarAppearanceRefreshesTheAccount()
    {
        FakeAccountState account;
        account.setSignedIn(true);
        AppEvents events;
        ContentModel content(account, events);
        // Building the model for an account already signed in refreshes nothing; the refresh comes
        // with sidebarShown().
        QCOMPARE(account.refreshCount, 0);
        content.sidebarShown();
        QCOMPARE(account.refreshCount, 1);
        QVERIFY(content.sidebarVisible());
        content.sidebarHidden();
        QVERIFY(!content.sidebarVisible());
        content.sidebarShown();
        QCOMPARE(account.refreshCount, 2);
    }

    void pagesAreRegisteredOrStandIn()
    {
        FakeAccountState account;
        AppEvents events;
        ContentModel content(account, events);
        // No page is set for Home here, so the URL falls back to the placeholder, which gets its
        // title through pageProperties().
        QCOMPARE(content.pageUrl(), ContentModel::placeholderPageUrl());
        QCOMPARE(content.pageProperties().value(QStringLiteral("title")).toString(), QStringLiteral("Home"));

        const QUrl notes(QStringLiteral("qrc:/pages/NotesView.qml"));
        content.setPage(Notes, notes);
        content.select(Notes);
        QCOMPARE(content.pageUrl(), notes);
        // A page set with setPage() gets no properties, unlike the placeholder.
        QVERIFY(content.pageProperties().isEmpty());
        content.select(AddWords);
        QCOMPARE(content.pageTitle(), QStringLiteral("Add words"));
    }

    void navigationRowsForTheSidebar()
    {
        FakeAccountState account;
        AppEvents events;
        ContentModel content(account, events);
        const QVariantList rows = content.navigationRows();
        QStringList titles, keys;
        for (const QVariant &row : rows) {
            titles << row.toMap().value(QStringLiteral("title")).toString();
            keys << row.toMap().value(QStringLiteral("shortcut")).toString();
        }
        QCOMPARE(titles, (QStringList { "Home", "Notes", "Style", "Vocabulary", "Settings" }));
        QCOMPARE(keys, (QStringList { "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5" }));
        // Recorder has a shortcut but no row among the five, and AddWords has neither.
        QCOMPARE(content.shortcut(Recorder), QStringLiteral("Ctrl+6"));
        QCOMPARE(content.shortcut(AddWords), QString());
    }
};

QTEST_GUILESS_MAIN(TestContentModel)
#include "tst_contentmodel.moc"
