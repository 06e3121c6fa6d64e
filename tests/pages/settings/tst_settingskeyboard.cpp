/*
 * Loads the Settings page in a window and works it with key presses and through the accessibility
 * tree. Each test makes its own Window, which sets up the shell, the pages, the services and the
 * canned account answers before the page is loaded, then looks up items by name. The microphone
 * menu is filled by hand, so the indexes compared do not depend on the microphones the page would
 * list itself. Opening and closing the popup takes time, so the tests wait for its state before
 * sending the next key.
 */
#include <QtTest>

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "SettingsRig.h"
#include "base/QmlInstances.h"
#include "pages/common/Pages.h"
#include "shell/Shell.h"
#include "support/FakeAccountState.h"
#include "support/LeakCheckPause.h"
#include "support/QuickItems.h"

// The Settings page by keyboard and screen reader: the microphone menu is a keyboard menu
// kept inside the window, and the push-to-talk key button says what it sets.
class TestSettingsKeyboard : public QObject
{
    Q_OBJECT

    struct Window
    {
        // First member, so it is built before everything else here and destroyed after it.
        LeakCheckPause pause;
        SettingsRig rig;
        FakeAccountState account;
        Shell shell { account, rig.env.events, rig.env.clock, rig.env.timers };
        // Held on the heap so that the destructor can delete it and then flush pending deletions
        // while the shell and the rig still stand.
        QQuickView &view = *new QQuickView;

        Window()
        {
            account.setSignedIn(true);
            shell.install(*view.engine());
            Pages::install(shell.content());
            // The services go into the engine before setSource, which loads the page that is to
            // use them.
            QmlInstances::of(*view.engine()).add(rig.services);
            QmlInstances::of(*view.engine()).add(rig.formats);
            // Both answers are in place before the page loads, so a request made on loading finds
            // them. The destructor relies on the settings arriving.
            rig.env.service.route(
                "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(4200)));
            rig.env.service.route("GET", QStringLiteral("/v1/settings"),
                FakeService::Reply::json(200, StoreEnv::settingsJson("x")));
            // Selected first, since pageUrl is the address of the page now chosen.
            shell.content().select(SidebarItem::Settings);
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(shell.content().pageUrl());
            view.resize(1000, 900);
            view.show();
            view.requestActivate();
        }
        ~Window()
        {
            // Waits for the settings to load, so the view is not torn down while that request is
            // still open.
            StoreEnv::spinUntil([this] { return rig.env.settings.hasSettings(); });
            delete &view;
            // Objects handed to deleteLater are freed now, not after the shell and the rig have
            // gone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // A copy would share the view and delete it a second time.
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        QQuickItem *page() const { return view.rootObject(); }
        QQuickItem *child(const char *name) const
        {
            return QuickItems::first(page(), QString::fromLatin1(name));
        }

        // The microphone menu with three microphones and a separator, the second chosen.
        QQuickItem *microphoneMenu()
        {
            QQuickItem *menu = child("microphoneMenu");
            if (!menu)
                return nullptr;
            // The text doubles as the uid, which is enough to tell the entries apart.
            auto entry = [](const char *text, bool separator = false) {
                return QVariantMap { { "text", QString::fromUtf8(text) }, { "uid", QString::fromUtf8(text) },
                    { "separator", separator } };
            };
            menu->setProperty("items",
                QVariantList { entry("Automatic"), entry("", true), entry("Desk microphone"),
                    entry("Headset"), entry("Webcam") });
            // Indexes count the separator: Automatic is 0, the separator 1, Desk microphone 2,
            // Headset 3 and Webcam 4.
            menu->setProperty("selectedIndex", 2);
            return menu;
        }
    };

    // Walks the tree depth first, a parent before its children, so the matches come out in the
    // order of the tree. A null interface gives an empty list, which also ends the recursion for a
    // missing child.
    static QList<QAccessibleInterface *> withRole(QAccessibleInterface *iface, QAccessible::Role role)
    {
        QList<QAccessibleInterface *> out;
        if (!iface)
            return out;
        if (iface->role() == role)
            out << iface;
        for (int i = 0; i < iface->childCount(); ++i)
            out << withRole(iface->child(i), role);
        return out;
    }

private Q_SLOTS:
    void microphoneMenuByKeyboard()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QQuickItem *menu = w.microphoneMenu();
        QVERIFY(menu);
        // The signal is looked up by its text because QQuickItem, the type at hand, does not
        // declare it.
        QSignalSpy chosen(menu, SIGNAL(chosen(int)));
        QQuickItem *popup = nullptr;
        menu->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&w.view, Qt::Key_Return);
        // The popup is not an item itself, so it is found as a plain object and its content item
        // is read from a property.
        QObject *popupObject = menu->findChild<QObject *>(QStringLiteral("microphonePopup"));
        QVERIFY(popupObject);
        QTRY_VERIFY(popupObject->property("opened").toBool());
        popup = popupObject->property("contentItem").value<QQuickItem *>();
        QVERIFY(popup);
        // Accessibility is turned on by hand, as no screen reader is there to do it.
        QAccessible::setActive(true);

        // Its items are menu items in the tree, the chosen one checked.
        const auto items = withRole(QAccessible::queryAccessibleInterface(popup), QAccessible::MenuItem);
        // Five entries less the separator. Positions in this list therefore differ from menu
        // indexes: Desk microphone is 1 here and 2 in the menu.
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[1]->text(QAccessible::Name), QStringLiteral("Desk microphone"));
        QVERIFY(items[1]->state().checked);
        QVERIFY(!items[0]->state().checked);

        // Down from the chosen one, then Return.
        QTest::keyClick(&w.view, Qt::Key_Down);
        QTest::keyClick(&w.view, Qt::Key_Return);
        QCOMPARE(chosen.size(), 1);
        // One step down from index 2.
        QCOMPARE(chosen[0][0].toInt(), 3);
        QTRY_VERIFY(!popupObject->property("visible").toBool());
        QTRY_VERIFY(menu->hasActiveFocus());

        // Up skips the separator; a typed letter finds its item; Escape picks nothing.
        QTest::keyClick(&w.view, Qt::Key_Space);
        QTRY_VERIFY(popupObject->property("opened").toBool());
        QTest::keyClick(&w.view, Qt::Key_Up);
        QTest::keyClick(&w.view, Qt::Key_Up);
        QTest::keyClick(&w.view, Qt::Key_Return);
        QCOMPARE(chosen.size(), 2);
        // Index 0 is reached although the separator lies between it and the microphones.
        QCOMPARE(chosen[1][0].toInt(), 0);
        // The page's model took the choice and listed its own microphones: the fixture's again.
        QTRY_VERIFY(menu->hasActiveFocus());
        w.microphoneMenu();
        QTest::keyClick(&w.view, Qt::Key_Return);
        QTRY_VERIFY(popupObject->property("opened").toBool());
        QTest::keyClick(&w.view, Qt::Key_W);
        QTest::keyClick(&w.view, Qt::Key_Return);
        QCOMPARE(chosen.size(), 3);
        // Webcam is the one entry that begins with W.
        QCOMPARE(chosen[2][0].toInt(), 4);
        QTest::keyClick(&w.view, Qt::Key_Return);
        QTRY_VERIFY(popupObject->property("opened").toBool());
        QTest::keyClick(&w.view, Qt::Key_Escape);
        QTRY_VERIFY(!popupObject->property("visible").toBool());
        QCOMPARE(chosen.size(), 3);
    }

    void microphoneMenuStaysInsideTheWindow()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QQuickItem *menu = w.microphoneMenu();
        QVERIFY(menu);
        // The layout has to be settled before the button's position is read, and again after the
        // resize below.
        QVERIFY(QQuickTest::qWaitForPolish(&w.view));
        // The window ends just under the button: the list has no room below it.
        const QPointF foot = menu->mapToScene(QPointF(0, menu->height()));
        // Only 20 pixels are left under the button, too few for the list.
        w.view.resize(1000, int(foot.y()) + 20);
        QVERIFY(QQuickTest::qWaitForPolish(&w.view));
        QObject *popupObject = menu->findChild<QObject *>(QStringLiteral("microphonePopup"));
        // Opened directly, without a key press, so the window need not be active for this test.
        QMetaObject::invokeMethod(popupObject, "open");
        QTRY_VERIFY(popupObject->property("opened").toBool());
        QQuickItem *list = popupObject->property("contentItem").value<QQuickItem *>();
        // Scene coordinates are those of the window, so the list's edges can be compared with 0
        // and the view's height.
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        QVERIFY2(shown.bottom() <= w.view.height() && shown.top() >= 0,
            qPrintable(
                QStringLiteral("%1..%2 in %3").arg(shown.top()).arg(shown.bottom()).arg(w.view.height())));
    }

    void pushToTalkButtonIsNamed()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QQuickItem *button = w.child("hotkeyButton");
        QVERIFY(button);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        // No key is stored in this rig, so the button names the default one.
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Push-to-talk key: Right Alt"));
    }
};

QTEST_MAIN(TestSettingsKeyboard)
#include "tst_settingskeyboard.moc"
