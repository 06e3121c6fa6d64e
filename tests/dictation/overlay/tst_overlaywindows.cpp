/*
 * Checks the dictation overlay against a real X server by looking at it from outside, over a
 * second connection that plays the other applications. Desktop owns that connection: it makes
 * windows to focus and click, injects mouse input and reads back focus, pixels and window
 * properties. The tests drive an overlay on Qt's connection, then compare what the server reports.
 * The two connections are not ordered against each other, hence the XSync calls on one side and
 * waits that run Qt's event loop on the other.
 */
#include <QtTest>

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "dictation/overlay/OverlayPanel.h"
#include "dictation/overlay/OverlayWindows.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11FloatingWindows.h"

#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// Not dark by isDark's measure, since its green byte 0x66 is over the 0x60 limit, so a pixel can
// be told to be desktop or pill.
constexpr unsigned long desktopColour = 0x3366aa;

// A connection of the test's own, playing the other applications on the desktop.
struct Desktop
{
    Display *display = XOpenDisplay(nullptr);
    Window app = 0;

    // The root window's background outlives this connection, so it goes back to black here;
    // otherwise the colour from paintBackground would carry over into the next test.
    ~Desktop()
    {
        if (app)
            XDestroyWindow(display, app);
        if (under)
            XDestroyWindow(display, under);
        XSetWindowBackground(
            display, DefaultRootWindow(display), BlackPixel(display, DefaultScreen(display)));
        XClearWindow(display, DefaultRootWindow(display));
        XCloseDisplay(display);
    }

    // An application window holding the keyboard focus, away from the bottom of the screen.
    void focusAnApplication()
    {
        app = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 400, 300, 0, 0, 0xffffff);
        // Only a viewable window can take the focus, so mapping comes first. The last XSync
        // returns once the server has handled the focus change, so an overlay shown afterwards
        // over Qt's connection cannot overtake it.
        XMapWindow(display, app);
        XSync(display, False);
        XSetInputFocus(display, app, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    // A window of another application under the whole bottom of the screen, told about
    // button presses.
    Window under = 0;
    // Call this before the overlay is created: a new X window starts on top of its siblings, so
    // the overlay's windows then lie above this one. On a screen 1080 pixels high the strip covers
    // rows 880 to 1079.
    void putAWindowUnderThePill()
    {
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int height = DisplayHeight(display, DefaultScreen(display));
        under = XCreateSimpleWindow(
            display, DefaultRootWindow(display), 0, height - 200, width, 200, 0, 0, 0x808080);
        XSelectInput(display, under, ButtonPressMask);
        XMapWindow(display, under);
        XSync(display, False);
    }

    // How many presses the window under the pill has had so far.
    int underPresses()
    {
        // The sync brings in presses the server has already sent, and the loop takes them off the
        // queue. The total stays in presses, so the repeated calls that QTRY_COMPARE makes neither
        // lose nor recount them.
        XSync(display, False);
        XEvent event;
        while (XCheckWindowEvent(display, under, ButtonPressMask, &event))
            ++presses;
        return presses;
    }
    int presses = 0;

    Window focus() const
    {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        return window;
    }

    void paintBackground()
    {
        XSetWindowBackground(display, DefaultRootWindow(display), desktopColour);
        XClearWindow(display, DefaultRootWindow(display));
        XSync(display, False);
    }

    // Reads from the root window, whose image includes the windows lying over it, so this is the
    // colour seen on the screen. The mask keeps the 24 colour bits. The failure value is wider
    // than that, so it equals no colour, and isDark rejects it too because its red byte is 0xad.
    unsigned long pixel(QPoint at) const
    {
        XImage *image
            = XGetImage(display, DefaultRootWindow(display), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xdeadbeef;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }

    // The server itself picks the receiving window, from stacking and input shape, as for a real
    // mouse. XSync waits for the server only; the clients still have to handle their events, so
    // callers poll for the effect.
    void click(QPoint at)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    // Gives -1 when the property is missing or has another type, so that a stored 0 can be told
    // from no value.
    long cardinal(Window window, const char *property) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        long value = -1;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False,
                XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data) {
            // Xlib hands out 32-bit items as an array of long, even where long has 64 bits, so
            // reading through a 32-bit type would be wrong in general.
            if (count == 1)
                value = *reinterpret_cast<const long *>(data);
            XFree(data);
        }
        return value;
    }

    // Reads up to 64 atoms in stored order; the list is empty if the property is absent. The array
    // and each name are Xlib allocations that need XFree, and append has copied the name by then.
    QList<QByteArray> atoms(Window window, const char *property) const
    {
        QList<QByteArray> names;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM,
                &type, &format, &count, &after, &data)
                == Success
            && data) {
            const auto *list = reinterpret_cast<const Atom *>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char *name = XGetAtomName(display, list[i]);
                names.append(name);
                XFree(name);
            }
            XFree(data);
        }
        return names;
    }
};

// One bright channel is enough to fail: 0x202020 is dark, 0x2020ff is not.
bool isDark(unsigned long pixel)
{
    return ((pixel >> 16) & 0xff) < 0x60 && ((pixel >> 8) & 0xff) < 0x60 && (pixel & 0xff) < 0x60;
}

} // namespace

class TestOverlayWindows : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    SystemClock m_clock;
    QtTimers m_timers;
    QtScreenGeometry m_screens;
    X11FloatingWindows m_floating;

    // Members are destroyed in reverse order, so the panel goes before the settings it was given.
    // windows is borrowed from the panel and must not be used once that is gone.
    struct Live
    {
        std::unique_ptr<Defaults> defaults;
        OverlayWindows *windows = nullptr;
        std::unique_ptr<OverlayPanel> panel;
    };

    // The panel gets its windows from a factory, which notes their address in live before passing
    // ownership on. Defaults sits on the heap, so the reference handed to the panel still holds
    // after live is returned. The settings file lies in the fixture's temporary directory, away
    // from the user's own.
    Live makeOverlay()
    {
        Live live;
        live.defaults = std::make_unique<Defaults>(m_dir.path() + QStringLiteral("/settings.ini"));
        live.panel = std::make_unique<OverlayPanel>(
            OverlayPanel::Dependencies { m_clock, m_timers, *live.defaults, m_screens, [this, &live] {
                                            auto windows = std::make_unique<OverlayWindows>(m_floating);
                                            live.windows = windows.get();
                                            return windows;
                                        } });
        live.panel->setUp();
        return live;
    }

private Q_SLOTS:
    // A skip here skips the whole class, as the tests call Xlib directly.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
    }

    void showingThePillLeavesTheFocusWhereItWas()
    {
        Desktop desktop;
        desktop.focusAnApplication();
        QCOMPARE(desktop.focus(), desktop.app);

        Live live = makeOverlay();
        live.panel->setListening(true);
        QTRY_VERIFY(live.windows->pillWindow()->isExposed());
        // A focus change could follow the expose, so leave it time to show up before looking.
        QTest::qWait(50);
        QCOMPARE(desktop.focus(), desktop.app);
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);
        live.panel->showMessage(
            QStringLiteral("You're offline"), QStringLiteral("wifi.slash"), MessageKind::Error);
        QTest::qWait(50);
        QCOMPARE(desktop.focus(), desktop.app);
    }

    void theWindowsFloatOnEveryWorkspaceOutOfTheTaskbar()
    {
        Desktop desktop;
        Live live = makeOverlay();
        live.panel->setListening(true);
        live.panel->showHandsFree();
        // The close window may not exist yet, so the pointer is tested before it is asked for its
        // state.
        QTRY_VERIFY(live.windows->closeWindow() && live.windows->closeWindow()->isExposed());
        for (QWindow *window : { static_cast<QWindow *>(live.windows->pillWindow()),
                 static_cast<QWindow *>(live.windows->closeWindow()) }) {
            const Window id = Window(window->winId());
            const QList<QByteArray> states = desktop.atoms(id, "_NET_WM_STATE");
            for (const char *state : { "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                     "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE" })
                QVERIFY2(states.contains(state), state);
            // value(0) gives an empty name if the property is missing, so the comparison fails
            // instead of reading past the list.
            QCOMPARE(desktop.atoms(id, "_NET_WM_WINDOW_TYPE").value(0),
                QByteArray("_NET_WM_WINDOW_TYPE_NOTIFICATION"));
            // A user time of 0 asks the window manager not to focus the window when it is mapped.
            QCOMPARE(desktop.cardinal(id, "_NET_WM_USER_TIME"), 0L);
            XWMHints *hints = XGetWMHints(desktop.display, id);
            QVERIFY(hints);
            // The input field means something only when its flag is set, so the flag is checked
            // first.
            QVERIFY(hints->flags & InputHint);
            QCOMPARE(hints->input, False);
            XFree(hints);
        }
    }

    void aClickOnTheCloseButtonCancelsWithoutTakingTheFocus()
    {
        Desktop desktop;
        desktop.focusAnApplication();
        desktop.putAWindowUnderThePill();
        Live live = makeOverlay();
        int cancels = 0;
        live.panel->setOnCancel([&] { ++cancels; });
        live.panel->setListening(true);
        live.panel->showHandsFree();
        CloseButtonWindow *close = live.windows->closeWindow();
        QVERIFY(close);
        QTRY_VERIFY(close->isExposed());
        QCOMPARE(close->position(), live.windows->origin() + OverlayWindows::closeButtonOffset());

        // A click on the pill itself, once grown, goes through to whatever lies below.
        QTRY_VERIFY(!live.panel->animator().busy(live.panel->now()));
        QTest::qWait(50);
        // This point is 50 pixels left of the pill's centre at x = 230. The press must reach the
        // window below and leave the cancel count alone.
        desktop.click(live.windows->origin() + QPoint(180, 54));
        QTRY_COMPARE(desktop.underPresses(), 1);
        QCOMPARE(cancels, 0);

        // The count below stays at 1 afterwards, which shows that the close button kept this press
        // for itself.
        desktop.click(close->geometry().center());
        QTRY_COMPARE(cancels, 1);
        QCOMPARE(desktop.underPresses(), 1);
        QCOMPARE(desktop.focus(), desktop.app);
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);
    }

    void withoutACompositorThePillIsCutToItsShape()
    {
        Desktop desktop;
        desktop.paintBackground();
        QVERIFY(!m_floating.hasCompositor());
        Live live = makeOverlay();
        QVERIFY(!live.windows->pillWindow()->composited());
        live.panel->setListening(true);
        const QPoint origin = live.windows->origin();
        const QPoint centre = origin + QPoint(230, 54);
        // Once the pill has grown, its inside is dark and everything around it is the desktop.
        QTRY_VERIFY(isDark(desktop.pixel(centre + QPoint(85, 0))));
        QTRY_VERIFY(!live.panel->animator().busy(live.panel->now()));
        QTest::qWait(50);
        // Four points lie near the corners, two lie 24 pixels above and below the centre, and two
        // lie 100 pixels to either side. With the dark probes at 85 pixels sideways and 14 down,
        // this places the side edges between 85 and 100 pixels from the centre and the lower edge
        // between 14 and 24.
        for (const QPoint at : { QPoint(2, 2), QPoint(457, 2), QPoint(2, 77), QPoint(457, 77),
                 QPoint(230, 30), QPoint(230, 78), QPoint(230 - 100, 54), QPoint(230 + 100, 54) })
            QCOMPARE(desktop.pixel(origin + at), desktopColour);
        QVERIFY(isDark(desktop.pixel(centre + QPoint(-85, 0))));
        QVERIFY(isDark(desktop.pixel(centre + QPoint(0, 14))));

        // At rest only the small dash remains.
        live.panel->setListening(false);
        QTRY_VERIFY(!live.panel->animator().busy(live.panel->now()));
        QTest::qWait(50);
        // 60 pixels out was inside the grown pill, so seeing the desktop there proves that the
        // shape shrank with the animation.
        QCOMPARE(desktop.pixel(centre + QPoint(60, 0)), desktopColour);
        QVERIFY(desktop.pixel(centre) != desktopColour);
    }

    // Works on OverlayWindows without a panel and keeps one PillWindow pointer throughout, so
    // switching looks must not replace that object.
    void theLookFollowsTheCompositor()
    {
        Desktop desktop;
        QVERIFY(!m_floating.hasCompositor());
        OverlayWindows windows(m_floating);
        PillWindow *pill = windows.pillWindow();
        windows.render(PillFrame {});
        QVERIFY(!pill->composited());
        QVERIFY(!pill->shape().isEmpty());

        // A compositor is whoever owns the _NET_WM_CM_S<screen> selection.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(desktop.display));
        const Window owner
            = XCreateSimpleWindow(desktop.display, DefaultRootWindow(desktop.display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(
            desktop.display, XInternAtom(desktop.display, name.constData(), False), owner, CurrentTime);
        XSync(desktop.display, False);
        // The server knows the new owner at once, but the pill learns of it through Qt's event
        // loop, so only the second check has to wait. With a compositor the shape is empty,
        // meaning no cut, and the alpha channel draws the outline.
        QVERIFY(m_floating.hasCompositor());
        QTRY_VERIFY(pill->composited());
        QVERIFY(pill->shape().isEmpty());
        QVERIFY(pill->format().hasAlpha());

        // It stops: the pill is cut to its outline again.
        XDestroyWindow(desktop.display, owner);
        // Destroying the owner window also gives up the selection, so no separate release is
        // needed.
        XSync(desktop.display, False);
        QVERIFY(!m_floating.hasCompositor());
        QTRY_VERIFY(!pill->composited());
        QVERIFY(!pill->shape().isEmpty());
    }
};

QTEST_MAIN(TestOverlayWindows)
#include "tst_overlaywindows.moc"
