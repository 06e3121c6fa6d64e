#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "NotesRig.h"
#include "support/PageWindow.h"
#include "support/QuickItems.h"

namespace {

// The Notes page's rig as its view tests use it: the page's loads and work ended before the
// window goes.
struct NotesViewRig : NotesRig
{
    PageServices pageServices()
    {
        return { .api = &env.api,
            .events = &env.events,
            .clock = &env.clock,
            .timers = &env.timers,
            .clipboard = &clipboard,
            .recorderState = &recorders,
            .formats = &formats,
            .audio = &audio,
            .noteAudio = &cache };
    }
    void beforeClose(QQuickItem *page)
    {
        StoreEnv::spinUntil([page] {
            NotesModel *notes = PageWindow<NotesViewRig>::modelOf<NotesModel>(page);
            return !notes || (!notes->loads()->isLoading() && !notes->isBusy());
        });
    }
};

using Window = PageWindow<NotesViewRig>;

NotesModel *notes(const Window &w)
{
    return Window::modelOf<NotesModel>(w.root());
}
QList<QQuickItem *> all(const Window &w, const char *name)
{
    return QuickItems::all(w.root(), QString::fromLatin1(name));
}

} // namespace

// The Notes page drawn offscreen against the fake service: the section shows it, its rows
// take their clicks, its prompt leads to the Recorder section.
class TestNotesView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void rowsShowTheNotesAndRenameInPlace()
    {
        Window w;
        QList<RemoteNote> listed = w.rig.notes({ "a", "b" });
        listed[0].title = QStringLiteral("Old <b>title</b>");
        w.rig.routePage(listed, {});
        w.rig.env.service.route("PUT", NotesRig::notePath("a"), [&](const FakeService::Request &request) {
            RemoteNote renamed = listed[0];
            renamed.title = request.json().value("title").toString();
            return NotesRig::noteReply(renamed);
        });
        w.showPage(SidebarItem::Notes);
        QCOMPARE(w.root()->objectName(), QStringLiteral("notesPage"));
        QVERIFY(notes(w));
        QTRY_COMPARE(all(w, "noteTitle").size(), 2);
        QQuickItem *title = all(w, "noteTitle").first();
        QCOMPARE(title->property("text").toString(), QStringLiteral("Old <b>title</b>"));
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));

        QTest::mouseDClick(&w.view, Qt::LeftButton, {}, QuickItems::scenePoint(title));
        QTRY_VERIFY(notes(w)->data(notes(w)->index(0), NotesModel::EditingRole).toBool());
        QQuickItem *field = all(w, "titleField").first();
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QStringLiteral("Old <b>title</b>"));
        QTest::keyClick(&w.view, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : QStringLiteral("Groceries"))
            QTest::keyClick(&w.view, c.toLatin1());
        QTest::keyClick(&w.view, Qt::Key_Return);
        QTRY_COMPARE(all(w, "noteTitle").first()->property("text").toString(), QStringLiteral("Groceries"));
        QCOMPARE(w.rig.env.service.requests("PUT", NotesRig::notePath("a")).size(), 1);
    }

    void setUpPromptLeadsToTheRecorder()
    {
        Window w;
        w.showPage(SidebarItem::Notes);
        QTRY_COMPARE(notes(w)->contentState(), int(NotesModel::SetUpPrompt));
        QList<QQuickItem *> buttons;
        for (QQuickItem *b : all(w, "messageButton"))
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
