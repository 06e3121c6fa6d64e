/*
 * Runs the real QML content view in a QQuickView and checks what it shows, through item
 * properties, simulated input and pixels of the grabbed window. Each test builds its own Window,
 * which wires a Shell to a fake account, events, clock and timers before loading the view. Tests
 * then change the account, post events or click, and look up the resulting items by object name.
 * QTRY checks are used where the view may need the event loop to catch up, above all when items
 * are destroyed.
 */
#include <QtTest>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "base/AppEvents.h"
#include "shell/Shell.h"
#include "shell/kit/Palette.h"
#include "shell/scenes/HeroScene.h"
#include "support/FakeAccountState.h"
#include "support/FakeTime.h"

#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"
#include "support/QuickItems.h"

using namespace SidebarItem;

// The main window's content drawn by the software renderer, offscreen, with a fake account.
class TestShellView : public QObject
{
    Q_OBJECT

    struct Window
    {
        // Members are built in this order and destroyed in reverse, so the order matters: the
        // timers take the clock, and the shell takes the account, events, clock and timers, all of
        // which must outlive it. The first two members span the whole life of the rest.
        LeakCheckPause pause;
        FailOnQmlWarnings qmlWarnings;
        FakeAccountState account;
        AppEvents events;
        FakeClock clock;
        FakeTimers timers { clock };
        Shell shell { account, events, clock, timers };
        // Held by reference to a heap object, so the view is not destroyed with the members. The
        // destructor deletes it by hand while the shell is still there.
        QQuickView &view = *new QQuickView;
        int randomCalls = 0;

        // Everything the view reads on loading is set before setSource(): the sign-in state
        // decides which layout comes first, and the time zone and random source decide its scene.
        // The shell must also be installed in the engine by then, since setSource() loads the QML.
        explicit Window(bool signedIn, QSize size = { 1180, 760 })
        {
            account.setSignedIn(signedIn);
            shell.scenes().setTimeZone(QTimeZone::utc());
            // A predictable pick that also counts its calls: the first returns 1 % bound and the
            // second 2 % bound, so two picks in a row differ whenever the bound is above 1.
            shell.scenes().setRandom([this](quint32 bound) {
                ++randomCalls;
                return quint32(randomCalls) % bound;
            });
            shell.install(*view.engine());
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
            view.resize(size);
            view.show();
        }

        ~Window()
        {
            // The window's textures and images go by deferred deletion: let it run before
            // the stores the view reads go away.
            delete &view;
            // A null receiver means the deferred deletions of all objects in this thread. They run
            // here, in the destructor body, before any member is destroyed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        QQuickItem *find(const char *name) const
        {
            // Searches all descendants by object name and gives null when there is no match or the
            // view has no root object. Tests use that null to tell that a layout is absent.
            return view.rootObject() ? view.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name))
                                     : nullptr;
        }
        QQuickItem *page() const
        {
            // The page is read from the loader each time and not stored, because a new selection
            // replaces it. The result is null while there is no loader or it has no item.
            QQuickItem *loader = find("pageLoader");
            return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        }
        QList<QQuickItem *> rows() const
        {
            QList<QQuickItem *> out;
            if (QQuickItem *column = find("navigationRows")) {
                // The column may hold children that are not rows, so only those with a "shortcut"
                // property are kept.
                for (QQuickItem *child : column->childItems())
                    if (child->property("shortcut").isValid())
                        out.append(child);
            }
            // Sorting by y puts the rows in the order seen on screen, whatever order childItems()
            // has. Tests rely on it when they index: 0 is Home, 1 Notes and 3 Vocabulary.
            std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
            return out;
        }
    };

    // Sets the alpha byte to opaque, so that a pixel can be compared with an opaque colour
    // whatever alpha the grabbed image holds. The point must lie inside the image.
    static QRgb at(const QImage &image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }

private Q_SLOTS:
    void initTestCase()
    {
        // The graphics API has to be chosen before the first Quick window is created, hence here
        // and not in Window.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        Shell::registerFonts();
    }

    void layoutFollowsTheAccount()
    {
        Window w(false);
        QVERIFY(w.view.status() == QQuickView::Ready);
        QVERIFY(w.find("signedOutLayout"));
        QVERIFY(!w.find("sidebar"));
        QCOMPARE(w.account.refreshCount, 0);

        w.account.setSignedIn(true);
        QTRY_VERIFY(w.find("sidebar"));
        QTRY_VERIFY(!w.find("signedOutLayout"));
        // One refresh for one appearance of the sidebar. It is 0 while signed out and becomes 2
        // after the next sign-in.
        QCOMPARE(w.account.refreshCount, 1);

        w.shell.content().select(Notes);
        w.account.setSignedIn(false);
        QTRY_VERIFY(!w.find("sidebar"));
        QVERIFY(w.find("signedOutLayout"));
        // The model learns of the sidebar's removal as well, not only the view.
        QVERIFY(!w.shell.content().sidebarVisible());

        // Back in: the sidebar refreshes again, and the section from before is shown afresh.
        w.account.setSignedIn(true);
        QTRY_VERIFY(w.find("sidebar"));
        QCOMPARE(w.account.refreshCount, 2);
        QVERIFY(w.page());
        QCOMPARE(w.page()->property("title").toString(), QStringLiteral("Notes"));
    }

    void sidebarShowsFiveRowsInOrder()
    {
        Window w(true);
        QTRY_VERIFY(w.find("sidebar"));
        QStringList titles;
        for (QQuickItem *row : w.rows())
            titles << row->property("title").toString();
        QCOMPARE(titles, (QStringList { "Home", "Notes", "Style", "Vocabulary", "Settings" }));
    }

    void clickingARowSwitchesTheSection()
    {
        Window w(true);
        // Clicks are sent to positions in the window, so it must be exposed before the rows are
        // used.
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        const auto rows = w.rows();
        QCOMPARE(rows.size(), 5);
        QuickItems::click(w.view, rows[3]);
        QCOMPARE(w.shell.content().selection(), int(Vocabulary));
        QCOMPARE(w.page()->property("title").toString(), QStringLiteral("Vocabulary"));
        // The row pointers taken before the click are used again here: switching sections replaces
        // the page but keeps the rows.
        QVERIFY(rows[3]->property("selected").toBool());
        QVERIFY(!rows[0]->property("selected").toBool());

        QQuickItem *card = w.find("recorderCard");
        QVERIFY(card);
        QuickItems::click(w.view, card);
        // Recorder has no row of its own in the sidebar; the card is the way to it by mouse.
        QCOMPARE(w.shell.content().selection(), int(Recorder));
    }

    void pageIsCreatedPerSelection()
    {
        Window w(true);
        QTRY_VERIFY(w.page());
        // QPointer turns null when its item is destroyed, which lets the checks below prove that
        // an old page is really gone and not just hidden.
        QPointer<QQuickItem> home = w.page();
        QCOMPARE(home->property("title").toString(), QStringLiteral("Home"));

        // The same selection re-creates nothing.
        w.shell.content().select(Home);
        QCOMPARE(w.page(), home.data());

        // A new selection creates its page and discards the old one.
        w.shell.content().select(Style);
        QPointer<QQuickItem> style = w.page();
        QVERIFY(style && style != home);
        // The old page may outlive the select() call, so the check lets the event loop run until
        // it is gone.
        QTRY_VERIFY(home.isNull());

        // Coming back gives a fresh page, not the one from before.
        w.shell.content().select(Home);
        QVERIFY(w.page() != style.data());
        QCOMPARE(w.page()->property("title").toString(), QStringLiteral("Home"));
        QTRY_VERIFY(style.isNull());
    }

    void addWordsOnlyWhileSignedIn()
    {
        Window w(true);
        QTRY_VERIFY(w.page());
        w.shell.content().select(Settings);
        w.events.postShowAddWords();
        // No waiting here: the posted event has changed the selection and the page by the time the
        // call returns.
        QCOMPARE(w.page()->property("title").toString(), QStringLiteral("Add words"));
        QPointer<QQuickItem> addWords = w.page();
        w.events.postShowAddWords();
        QCOMPARE(w.page(), addWords.data());

        // Home is selected first so that a request kept from the signed-out time would show: the
        // page after sign-in would then be "Add words".
        w.shell.content().select(Home);
        w.account.setSignedIn(false);
        QTRY_VERIFY(!w.find("sidebar"));
        w.events.postShowAddWords();
        w.account.setSignedIn(true);
        QTRY_VERIFY(w.page());
        QCOMPARE(w.page()->property("title").toString(), QStringLiteral("Home"));
    }

    void shortcutsSelectSections_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << int(Home);
        QTest::newRow("Ctrl+2") << int(Qt::Key_2) << int(Notes);
        QTest::newRow("Ctrl+3") << int(Qt::Key_3) << int(Style);
        QTest::newRow("Ctrl+4") << int(Qt::Key_4) << int(Vocabulary);
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << int(Settings);
        QTest::newRow("Ctrl+6") << int(Qt::Key_6) << int(Recorder);
        // Seven is bound nowhere: the selection stays where it was.
        QTest::newRow("Ctrl+7") << int(Qt::Key_7) << int(AddWords);
    }

    void shortcutsSelectSections()
    {
        QFETCH(int, key);
        QFETCH(int, expected);
        Window w(true);
        w.view.requestActivate();
        // Key shortcuts go to the active window, so being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        // AddWords has no shortcut, which makes it a good start: each of the six bound keys must
        // cause a real change, Ctrl+1 to Home included, and Ctrl+7 must leave AddWords in place.
        w.shell.content().select(AddWords);
        QTest::keyClick(&w.view, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(w.shell.content().selection(), expected);
        // Without Ctrl the digit selects nothing.
        w.shell.content().select(AddWords);
        QTest::keyClick(&w.view, Qt::Key(key));
        QCOMPARE(w.shell.content().selection(), int(AddWords));
    }

    void shortcutsNeedTheSidebar()
    {
        Window w(false);
        w.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTest::keyClick(&w.view, Qt::Key_3, Qt::ControlModifier);
        // Ctrl+3 would select Style if the sidebar were there, so Home shows that the key did
        // nothing.
        QCOMPARE(w.shell.content().selection(), int(Home));
    }

    // Probes at known points of the drawn window.
    void geometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(1180, 760);
        QTest::newRow("wide") << QSize(1600, 900);
        QTest::newRow("minimum") << QSize(1110, 600);
    }

    void geometry()
    {
        QFETCH(QSize, size);
        Window w(true, size);
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QQuickItem *sidebar = w.find("sidebar");
        QVERIFY(sidebar);
        QCOMPARE(sidebar->width(), 216.0);
        QCOMPARE(sidebar->height(), qreal(size.height()));
        QQuickItem *area = w.find("pageArea");
        QCOMPARE(area->x(), 216.0);
        QCOMPARE(area->width(), qreal(size.width() - 216));

        const QImage shot = w.view.grabWindow();
        // Item positions are used below as pixel positions, which holds only while the image is
        // exactly as large as the window.
        QCOMPARE(shot.size(), size);
        const int midY = size.height() / 2;
        // Sidebar canvas, its trailing line, then the white page area.
        QCOMPARE(at(shot, 4, midY), Palette::canvas);
        // The sidebar covers columns 0 to 215. Probes at 214, 215 and 216 pin down the one-pixel
        // line in its last column and the start of the page area.
        QCOMPARE(at(shot, 214, midY), Palette::canvas);
        QCOMPARE(at(shot, 215, midY), Palette::surfaceDim);
        QCOMPARE(at(shot, 216, midY), Palette::white);
        QCOMPARE(at(shot, size.width() - 2, size.height() - 2), Palette::white);

        // The selected row (Home) on its wash, the others on the canvas.
        const auto rows = w.rows();
        // Takes a point 4 inside the row's right edge at half height and turns it into window
        // coordinates, where the image can be probed.
        const QPointF home = rows[0]->mapToScene(QPointF(rows[0]->width() - 4, rows[0]->height() / 2));
        QCOMPARE(at(shot, int(home.x()), int(home.y())), Palette::accentWash);
        const QPointF notes = rows[1]->mapToScene(QPointF(rows[1]->width() - 4, rows[1]->height() / 2));
        QCOMPARE(at(shot, int(notes.x()), int(notes.y())), Palette::canvas);
        QCOMPARE(rows[0]->mapToScene(QPointF(0, 0)).x(), 16.0);
        // The row leaves 16 free on each side of the sidebar: 216 - 32 = 184.
        QCOMPARE(rows[0]->width(), 216.0 - 32);

        // The page's title begins 52 right of the page area's edge and 62 below its top.
        QQuickItem *page = w.page();
        QVERIFY(page);
        const QPointF titleOrigin = page->mapToScene(QPointF(52, 62));
        // The mapped point is (268, 62) only if the page starts at (216, 0) in the window and is
        // not scaled.
        QCOMPARE(titleOrigin, QPointF(216 + 52, 62));
    }

    void signedOutStandsOnTheSceneOfTheHour()
    {
        // The fake clock starts at 09:00 UTC: a morning scene.
        Window w(false);
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QQuickItem *backdrop = w.find("signedOutLayout");
        QVERIFY(backdrop);
        const QString first = backdrop->property("sceneName").toString();
        QVERIFY2(first.startsWith(QStringLiteral("scene-morning-")), qPrintable(first));
        QQuickItem *image = w.find("sceneImage");
        // The picture touches the right edge, as 400 + 780 = 1180, and is centred vertically, with
        // 120 above it and 760 - 640 = 120 below.
        QCOMPARE(QRectF(image->x(), image->y(), image->width(), image->height()), QRectF(400, 120, 780, 520));

        const QImage shot = w.view.grabWindow();
        const HeroScene *scene = nullptr;
        // Finds the scene by its image name to get the paper colour that belongs to it, as the
        // pick decides which one is drawn.
        for (const HeroScene &s : HeroScene::all())
            if (s.image == first)
                scene = &s;
        QVERIFY(scene);
        // Paper around the picture and the column on the left.
        QCOMPARE(at(shot, 1179, 2), scene->paper | 0xFF000000);
        QCOMPARE(at(shot, 30, 700), scene->paper | 0xFF000000);
        // Over the image's left edge the fade is the paper itself (the image's own edge may be
        // a unit off, as JPEG holds it).
        const QRgb edge = at(shot, 400, 380);
        QVERIFY(qAbs(qRed(edge) - qRed(scene->paper)) <= 1 && qAbs(qGreen(edge) - qGreen(scene->paper)) <= 1
            && qAbs(qBlue(edge) - qBlue(scene->paper)) <= 1);
        // And the picture inside.
        QVERIFY(at(shot, 900, 380) != (scene->paper | 0xFF000000));

        // The scene stays for the life of the layout; a layout made again picks again.
        QCOMPARE(w.randomCalls, 1);
        w.account.setSignedIn(true);
        QTRY_VERIFY(!w.find("signedOutLayout"));
        w.account.setSignedIn(false);
        QTRY_VERIFY(w.find("signedOutLayout"));
        // The second pick uses 2 % bound where the first used 1 % bound, which is why the two
        // names can be expected to differ.
        QCOMPARE(w.randomCalls, 2);
        QVERIFY(w.find("signedOutLayout")->property("sceneName").toString() != first);
    }

    void bandRotatesWhileItLives()
    {
        Window w(false);
        QQmlComponent component(w.view.engine());
        // The band is made by the view's engine, so it gets the same shell, clock and timers, but
        // it is not placed in the window. That makes its size free to set.
        component.setData(
            "import QtQuick\nimport Sayvo.Shell\nHeroBand { width: 1000; height: 380 }", QUrl());
        QScopedPointer<QObject> band(component.create());
        QVERIFY2(band, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(band.data());
        QQuickItem *image = item->findChild<QQuickItem *>(QStringLiteral("bandImage"));
        QVERIFY(image);
        QCOMPARE(QRectF(image->x(), image->y(), image->width(), image->height()), QRectF(430, 0, 570, 380));
        item->setWidth(800);
        // The picture does not just keep its width of 570 and stay at the right edge, which would
        // put it at 800 - 570 = 230.
        QCOMPARE(image->x(), 320.0);

        const QString first = item->property("sceneName").toString();
        QVERIFY(first.startsWith(QStringLiteral("scene-morning-")));
        // Counted while the band exists, so its own timer is included. The last check depends on
        // that.
        const int timersBefore = w.timers.activeCount();
        QVERIFY(timersBefore >= 1);
        // Moves the fake time forward, so the rotation happens without any real waiting. The new
        // scene must still be a morning one.
        w.timers.advance(150'000);
        const QString second = item->property("sceneName").toString();
        QVERIFY(second != first);
        QVERIFY(second.startsWith(QStringLiteral("scene-morning-")));

        // Destroying the band must stop its timer and no other: the count falls by exactly one.
        band.reset();
        QCOMPARE(w.timers.activeCount(), timersBefore - 1);
    }

    void signedOutLayoutGeometry()
    {
        Window w(false);
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QQuickItem *card = w.find("signInCard");
        QVERIFY(card);
        const QPointF origin = card->mapToScene(QPointF(0, 0));
        QCOMPARE(origin.x(), 72.0);
        QCOMPARE(card->width(), 380.0);
        // A third of the free height above the card, two thirds below.
        const qreal above = origin.y();
        // 760 is the default window height; taking off the card's top and its height leaves the
        // space under it.
        const qreal below = 760 - (origin.y() + card->height());
        QVERIFY(below > above);
    }
};

QTEST_MAIN(TestShellView)
#include "tst_shellview.moc"
