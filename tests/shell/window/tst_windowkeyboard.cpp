/*
 * Drives the real main window, and small pieces of QML placed in it, with key presses, clicks and
 * accessibility actions, then reads back focus, properties and the selected section. The tests
 * that need a window build their own Window, which wires the shell to fake account and time
 * objects, loads the content view and takes it all down again. They wait for the window to be
 * active or exposed before acting, because showing and activating are asynchronous. Items are
 * found by object name or by the properties they carry, so renaming those in QML breaks the tests.
 */
#include <QtTest>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "base/AppEvents.h"
#include "shell/Shell.h"
#include "shell/kit/MenuTypeAhead.h"
#include "support/FakeAccountState.h"
#include "support/FakeTime.h"

#include "support/LeakCheckPause.h"
#include "support/QuickItems.h"

using namespace SidebarItem;

// The main window by keyboard and through its accessibility interfaces: the focus look, the
// keys that press, the section keys over an open popover, the Press action of the sidebar.
class TestWindowKeyboard : public QObject
{
    Q_OBJECT

    struct Window
    {
        // Member order matters. The pause comes first and so outlasts the other members, and the
        // shell comes after the four fakes it is built from, so it is destroyed before them.
        LeakCheckPause pause;
        FakeAccountState account;
        AppEvents events;
        FakeClock clock;
        FakeTimers timers { clock };
        Shell shell { account, events, clock, timers };
        // A reference to a heap object, so that the destructor can delete the view at a moment of
        // its choosing, ahead of the members.
        QQuickView &view = *new QQuickView;

        explicit Window(QSize size = { 1180, 760 })
        {
            // The account is signed in and the shell installed in the engine before the source is
            // loaded, so the QML finds both in place from its first binding.
            account.setSignedIn(true);
            shell.install(*view.engine());
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
            view.resize(size);
            view.show();
            // This is a request to the window system and takes effect later. Tests that send keys
            // first wait with qWaitForWindowActive().
            view.requestActivate();
        }

        ~Window()
        {
            // The QML goes first, while the shell and the fakes are still alive; members are
            // destroyed after this body has run.
            delete &view;
            // Objects given to deleteLater() would otherwise wait for an event loop that may not
            // run before the shell is gone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        QQuickItem *find(const char *name) const
        {
            // From the window's content item: popups live in its overlay, beside the root.
            return QuickItems::first(view.contentItem(), QString::fromLatin1(name));
        }
        // The sidebar rows from top to bottom, told from the column's other children by their
        // "shortcut" property. The list is empty while the column is not there yet, so callers can
        // poll its size until it reaches 5.
        QList<QQuickItem *> rows() const
        {
            QList<QQuickItem *> out;
            if (QQuickItem *column = find("navigationRows")) {
                for (QQuickItem *child : column->childItems())
                    if (child->property("shortcut").isValid())
                        out.append(child);
            }
            // Sorting by position makes index 0 the topmost row, whatever order the children were
            // created or stacked in.
            std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
            return out;
        }

        // An item made from QML text in this window's engine, placed on the window's content.
        QQuickItem *make(const QByteArray &qml, QQuickItem *parent = nullptr)
        {
            // The URL is just the base for resolving names in the text; no such file has to exist.
            // Errors in the QML are logged and give null, which the tests check before using the
            // item.
            QQmlComponent component(view.engine());
            component.setData(qml, QUrl(QStringLiteral("qrc:/test/Made.qml")));
            QObject *object = component.create();
            if (!object) {
                qWarning() << component.errors();
                return nullptr;
            }
            auto *item = qobject_cast<QQuickItem *>(object);
            // Two different parents: the visual one places the item in the scene, and the QObject
            // one makes the root object its owner, so it is deleted along with the view.
            item->setParentItem(parent ? parent : view.rootObject());
            item->setParent(view.rootObject());
            return item;
        }

        QQuickItem *focused() const { return view.activeFocusItem(); }
    };

    // Looks among direct children alone, so a ring nested deeper counts as not shown. isVisible()
    // also takes in the ancestors, so a ring inside a hidden control gives false.
    static bool ringShown(QQuickItem *control)
    {
        for (QQuickItem *child : control->childItems())
            if (child->objectName() == QLatin1String("focusRing"))
                return child->isVisible();
        return false;
    }

    static QAccessibleInterface *accessible(QQuickItem *item)
    {
        return QAccessible::queryAccessibleInterface(item);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The graphics API has to be chosen before the first window is made. Software rendering
        // lets the tests run without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        Shell::registerFonts();
    }

    void ringShowsOnKeyboardFocusOnly()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTRY_COMPARE(w.rows().size(), 5);
        QVERIFY(!ringShown(w.rows()[1]));

        // Tab walks from the first control: some control holds focus and shows the ring.
        QTest::keyClick(&w.view, Qt::Key_Tab);
        // Which control comes first is left open; what matters is that the ring moves along with
        // the focus.
        QQuickItem *first = w.focused();
        QVERIFY(first);
        QVERIFY(first->property("visualFocus").toBool());
        QVERIFY(ringShown(first));
        QTest::keyClick(&w.view, Qt::Key_Tab);
        QVERIFY(w.focused() != first);
        QVERIFY(ringShown(w.focused()));
        QVERIFY(!ringShown(first));

        // A click gives another control focus without the ring.
        QQuickItem *row = w.focused() == w.rows()[3] ? w.rows()[2] : w.rows()[3];
        QuickItems::click(w.view, row);
        QTRY_VERIFY(row->hasActiveFocus());
        QVERIFY(!ringShown(row));
    }

    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        // Qt tells the main Return key from Enter on the keypad, so both need a row.
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(int, key);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTRY_COMPARE(w.rows().size(), 5);
        // Row 3 is the fourth from the top, which is Vocabulary: Home is 0, Notes 1, Style 2.
        QQuickItem *row = w.rows()[3];
        // The Tab reason makes this count as keyboard focus; another reason could give focus
        // without the ring checked next.
        row->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(ringShown(row));
        QTest::keyClick(&w.view, Qt::Key(key));
        QCOMPARE(w.shell.content().selection(), int(Vocabulary));
    }

    void pressActionChangesTheSection_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("section");
        QTest::newRow("notes") << 1 << int(Notes);
        QTest::newRow("settings") << 4 << int(Settings);
    }

    void pressActionChangesTheSection()
    {
        QFETCH(int, row);
        QFETCH(int, section);
        Window w;
        // Being exposed is enough here, since the action goes straight to the accessible interface
        // and not through keyboard focus.
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QTRY_COMPARE(w.rows().size(), 5);
        QAccessibleInterface *iface = accessible(w.rows()[row]);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QVERIFY(iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(w.shell.content().selection(), section);
        // The interface must report the new state as well, or a screen reader would go on
        // announcing the row as unselected.
        QVERIFY(iface->state().selected);
    }

    void sectionKeysWorkOverAnOpenPopover_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("section");
        QTest::newRow("ctrl+2") << int(Qt::Key_2) << int(Notes);
        QTest::newRow("ctrl+5") << int(Qt::Key_5) << int(Settings);
        // Recorder has no row in the sidebar, so this shows that its shortcut does not depend on
        // one.
        QTest::newRow("ctrl+6") << int(Qt::Key_6) << int(Recorder);
    }

    void sectionKeysWorkOverAnOpenPopover()
    {
        QFETCH(int, key);
        QFETCH(int, section);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTRY_VERIFY(w.find("sidebar"));
        // The popover is wrapped in an Item because make() casts what it creates to QQuickItem;
        // the alias hands the popover itself back to the test.
        QQuickItem *holder
            = w.make("import QtQuick\nimport Sayvo.Shell\nItem { width: 10; height: 10;"
                     " property alias popover: p; WordsPopover { id: p; headline: \"12 words\" } }");
        QVERIFY(holder);
        QObject *popover = holder->property("popover").value<QObject *>();
        QMetaObject::invokeMethod(popover, "open");
        // "opened" turns true once the opening transition has ended, so the key is sent with the
        // popover fully in the way.
        QTRY_VERIFY(popover->property("opened").toBool());
        QTest::keyClick(&w.view, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(w.shell.content().selection(), section);
    }

    void popoverTakesFocusAndEscapeGivesItBack()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTRY_VERIFY(w.find("sidebar"));
        // The button notes in onAboutToShow whether it had keyboard focus, before the popover
        // takes focus away. On closing it uses that note to take focus back with the Tab reason,
        // which brings the ring back too. Qt.callLater puts this off until the closing has been
        // dealt with.
        QQuickItem *holder = w.make("import QtQuick\nimport Sayvo.Shell\n"
                                    "SayvoButton { text: \"Words\"; property alias popover: p;"
                                    " onClicked: p.open();"
                                    " WordsPopover { id: p; headline: \"12 words\";"
                                    "  onAboutToShow: openedByKeyboard = parent.visualFocus;"
                                    "  onClosed: if (openedByKeyboard) Qt.callLater(() => "
                                    "parent.forceActiveFocus(Qt.TabFocusReason)) } }");
        QVERIFY(holder);
        QObject *popover = holder->property("popover").value<QObject *>();
        // Keyboard focus followed by Return makes openedByKeyboard true; opened by a click, the
        // popover would not hand focus back this way.
        holder->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&w.view, Qt::Key_Return);
        QTRY_VERIFY(popover->property("opened").toBool());
        QQuickItem *add = w.find("addMoreWords");
        QVERIFY(add);
        QTRY_VERIFY(add->hasActiveFocus());
        QVERIFY(ringShown(add));

        QTest::keyClick(&w.view, Qt::Key_Escape);
        // Waits on "visible" rather than "opened", because "opened" is already false while the
        // closing transition runs.
        QTRY_VERIFY(!popover->property("visible").toBool());
        QTRY_VERIFY(holder->hasActiveFocus());
        QVERIFY(ringShown(holder));
    }

    void pagesScrollToTheFocusedControl()
    {
        Window w({ 900, 600 });
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        // Forty buttons are far more than a height of 600 can show, so walking down the column has
        // to scroll.
        QQuickItem *page = w.make("import QtQuick\nimport Sayvo.Shell\n"
                                  "Page { width: 900; height: 600; title: \"Many\";"
                                  " Repeater { model: 40; SayvoButton { text: \"Button \" + index } } }");
        QVERIFY(page);
        // Lifts the page above the window's own content, which stays loaded underneath.
        page->setZ(1000);
        // Into the page's first button, then down the column past the window's foot.
        QMetaObject::invokeMethod(page, "forceActiveFocus");
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(&w.view, Qt::Key_Tab);
            QQuickItem *focused = w.focused();
            QVERIFY(focused);
            // Focus may be on a control outside the page at some steps, and those say nothing
            // about its scrolling.
            if (!page->isAncestorOf(focused))
                continue;
            // Mapped to the page itself, the rectangle already includes the scroll offset: 0 to
            // the page's height is the part in view, and a button scrolled off the top would have
            // a negative y.
            const QRectF inPage
                = focused->mapRectToItem(page, QRectF(0, 0, focused->width(), focused->height()));
            QVERIFY2(inPage.top() >= 0 && inPage.bottom() <= page->height(),
                qPrintable(QStringLiteral("step %1: %2 at y %3")
                               .arg(i)
                               .arg(focused->property("text").toString())
                               .arg(inPage.top())));
        }
        // Guards against an empty pass: if focus had never gone far enough into the page, the loop
        // would have proved nothing.
        QVERIFY(page->property("contentY").toReal() > 0);
    }

    void segmentsExposeTheSelectedOne()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QQuickItem *choice = w.make("import QtQuick\nimport Sayvo.Shell\n"
                                    "SegmentedChoice { options: [\"on\", \"off\"]; titles: [\"On\", \"Off\"];"
                                    " selection: \"off\" }");
        QVERIFY(choice);
        QList<QQuickItem *> segments;
        // Collects the segments depth first, parents before children, knowing them by having both
        // properties. It is a std::function because the lambda has to call itself by name.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->property("selected").isValid() && item->property("focusRadius").isValid())
                segments.append(item);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(choice);
        QCOMPARE(segments.size(), 2);
        QAccessibleInterface *on = accessible(segments[0]);
        QAccessibleInterface *off = accessible(segments[1]);
        QVERIFY(on && off);
        // Confirms that the walk found the segments in display order before the states below are
        // read.
        QCOMPARE(on->text(QAccessible::Name), QStringLiteral("On"));
        QVERIFY(!on->state().selected);
        QVERIFY(off->state().selected);
        QVERIFY(off->state().checked);
        QVERIFY(on->state().selectable);

        // The screen reader's Press picks the segment.
        on->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(choice->property("selectedIndex").toInt(), 0);
        QVERIFY(on->state().selected);
        QVERIFY(!off->state().selected);
    }
    void typeAheadChoosesByLetters_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("chosen");
        // Older than 7 days, Older than 14 days, (separator), Everything, (disabled)
        QTest::newRow("first o") << -1 << "o" << 0;
        // Repeating one letter steps through the entries that begin with it: "oo" from index 0
        // goes to 1, and "ooo" from 1 passes the end and comes back to 0.
        QTest::newRow("o again walks on") << 0 << "oo" << 1;
        QTest::newRow("o wraps round") << 1 << "ooo" << 0;
        QTest::newRow("e") << 0 << "e" << 3;
        QTest::newRow("upper case") << -1 << "E" << 3;
        // Entry 0 still fits "older", so the choice stays put. Adding "than 1" rules out "Older
        // than 7 days" and moves it to 1.
        QTest::newRow("prefix stays") << 0 << "older" << 0;
        QTest::newRow("longer prefix") << 0 << "older than 1" << 1;
        QTest::newRow("no match") << 0 << "z" << -1;
        QTest::newRow("skips what cannot be chosen") << 3 << "d" << -1;
    }

    void typeAheadChoosesByLetters()
    {
        QFETCH(int, current);
        QFETCH(QString, typed);
        QFETCH(int, chosen);
        // Empty texts stand for the separator and the disabled entry. They keep their places,
        // which is why Everything is 3 and not 2, but can never be matched; -1 means no match.
        const QStringList texts { "Older than 7 days", "Older than 14 days", "", "Everything", "" };
        QCOMPARE(MenuTypeAhead::match(texts, current, typed), chosen);
    }

    void menuByKeyboard()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTRY_VERIFY(w.find("sidebar"));
        // The typeAhead object is held in a property of the menu it serves, and "picked" records
        // which entry was triggered.
        QQuickItem *holder
            = w.make("import QtQuick\nimport QtQuick.Controls.Basic\nimport Sayvo.Shell\n"
                     "Item { width: 10; height: 10; property alias menu: m; property string picked;"
                     " Menu { id: m; property MenuTypeAhead typeAhead: MenuTypeAhead { menu: m }"
                     "  MenuItem { text: \"Older than 7 days\"; onTriggered: picked = \"7\" }"
                     "  MenuItem { text: \"Older than 14 days\"; onTriggered: picked = \"14\" }"
                     "  MenuSeparator {}"
                     "  MenuItem { text: \"Everything\"; onTriggered: picked = \"all\" } } }");
        QVERIFY(holder);
        QObject *menu = holder->property("menu").value<QObject *>();
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        // What a screen reader's bridge does when it connects: controls made before take
        // their roles.
        QAccessible::setActive(true);

        // Its items are in the accessibility tree as menu items.
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        QVERIFY(first);
        QAccessibleInterface *item = accessible(first);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::MenuItem);

        QTest::keyClick(&w.view, Qt::Key_E);
        // The index counts the separator at 2, so Everything is 3. Up then skips the separator and
        // lands on 1, and Return picks "14".
        QCOMPARE(menu->property("currentIndex").toInt(), 3);
        QTest::keyClick(&w.view, Qt::Key_Up);
        QTest::keyClick(&w.view, Qt::Key_Return);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(holder->property("picked").toString(), QStringLiteral("14"));

        // Escape closes it with nothing picked.
        holder->setProperty("picked", QString());
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::keyClick(&w.view, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(holder->property("picked").toString(), QString());
    }
};

// Windows and key events need a GUI application object, so the guiless macro of the other tests
// would not do.
QTEST_MAIN(TestWindowKeyboard)
#include "tst_windowkeyboard.moc"
