/*
 * Drives the notes page with synthetic mouse and key events in a real QQuickView and reads back
 * item properties, model roles and the requests the fake service recorded. Each test builds its
 * own Window, which sets up the shell and the engine's instances first; show() then loads the
 * page, so items and model can be looked up only after it. Results that arrive through the event
 * loop are awaited with the QTRY macros, while plain comparisons follow once the state has
 * settled.
 */
#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "NotesRig.h"
#include "base/QmlInstances.h"
#include "pages/common/Pages.h"
#include "shell/Shell.h"
#include "shell/window/ContentModel.h"
#include "shell/window/SidebarItem.h"
#include "support/FakeAccountState.h"
#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"
#include "support/QuickItems.h"

// The Notes page drawn offscreen against the fake service: the section shows it, its rows
// take their clicks, its prompt leads to the Recorder section.
class TestNotesView : public QObject
{
    Q_OBJECT

    struct Window
    {
        // Members are destroyed in reverse order, so this one and the next outlast the rig, the
        // account and the shell.
        LeakCheckPause pause;
        FailOnQmlWarnings qmlWarnings;
        NotesRig rig;
        FakeAccountState account;
        Shell shell { account, rig.env.events, rig.env.clock, rig.env.timers };
        // Held by reference to a heap object so that the destructor can delete the view before the
        // members its page uses.
        QQuickView &view = *new QQuickView;

        Window()
        {
            account.setSignedIn(true);
            shell.scenes().setTimeZone(QTimeZone::utc());
            shell.install(*view.engine());
            Pages::install(shell.content());
            shell.content().select(SidebarItem::Notes);
            // Registered before show() sets the source, since the page's objects are created at
            // that point.
            QmlInstances &instances = QmlInstances::of(*view.engine());
            instances.add(rig.env.api);
            instances.add(rig.env.events);
            instances.add<RecorderState>(rig.recorders);
            instances.add<Clock>(rig.env.clock);
            instances.add<Timers>(rig.env.timers);
            instances.add<Clipboard>(rig.clipboard);
            instances.add<AudioPlayers>(rig.audio);
            instances.add(rig.cache);
            instances.add(rig.formats);
        }
        ~Window()
        {
            // Lets running loads and changes finish while the model still exists. With no page
            // loaded notes() is null and the wait ends at once.
            StoreEnv::spinUntil(
                [this] { return !notes() || (!notes()->loads()->isLoading() && !notes()->isBusy()); });
            delete &view;
            // Objects queued with deleteLater go here, while the rig and the shell are still
            // alive.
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
        }
        QQuickItem *page() const { return view.rootObject(); }
        NotesModel *notes() const
        {
            return page() ? page()->property("model_").value<NotesModel *>() : nullptr;
        }
        QList<QQuickItem *> all(const char *name) const
        {
            return QuickItems::all(page(), QString::fromLatin1(name));
        }
    };

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void rowsShowTheNotesAndRenameInPlace()
    {
        Window w;
        QList<RemoteNote> listed = w.rig.notes({ "a", "b" });
        listed[0].title = QStringLiteral("Old <b>title</b>");
        w.rig.routePage(listed, {});
        // Echoes the title from the request body, so the new text in the row shows what was really
        // sent.
        w.rig.env.service.route("PUT", NotesRig::notePath("a"), [&](const FakeService::Request &request) {
            RemoteNote renamed = listed[0];
            renamed.title = request.json().value("title").toString();
            return NotesRig::noteReply(renamed);
        });
        w.show();
        QCOMPARE(w.page()->objectName(), QStringLiteral("notesPage"));
        QVERIFY(w.notes());
        QTRY_COMPARE(w.all("noteTitle").size(), 2);
        QQuickItem *title = w.all("noteTitle").first();
        QCOMPARE(title->property("text").toString(), QStringLiteral("Old <b>title</b>"));
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));

        QTest::mouseDClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(title));
        QTRY_VERIFY(w.notes()->data(w.notes()->index(0), NotesModel::EditingRole).toBool());
        QQuickItem *field = w.all("titleField").first();
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QStringLiteral("Old <b>title</b>"));
        // Selects the old title so that the typed letters replace it instead of being added to it.
        QTest::keyClick(&w.view, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : QStringLiteral("Groceries"))
            QTest::keyClick(&w.view, c.toLatin1());
        QTest::keyClick(&w.view, Qt::Key_Return);
        QTRY_COMPARE(w.all("noteTitle").first()->property("text").toString(), QStringLiteral("Groceries"));
        // The whole edit costs one PUT; neither a keystroke nor the commit may send a second.
        QCOMPARE(w.rig.env.service.requests("PUT", NotesRig::notePath("a")).size(), 1);
    }

    void setUpPromptLeadsToTheRecorder()
    {
        Window w;
        w.show();
        QTRY_COMPARE(w.notes()->contentState(), int(NotesModel::SetUpPrompt));
        QList<QQuickItem *> buttons;
        // The lookup goes by object name alone, so visibility is checked here before the count.
        for (QQuickItem *b : w.all("messageButton"))
            if (b->isVisible())
                buttons.append(b);
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->property("text").toString(), QStringLiteral("Set up a recorder"));
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(buttons.first()));
        QTRY_COMPARE(w.shell.content().selection(), int(SidebarItem::Recorder));
    }
};

QTEST_MAIN(TestNotesView)
#include "tst_notesview.moc"
