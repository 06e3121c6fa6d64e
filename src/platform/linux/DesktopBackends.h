#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

// The kind of desktop session the program was started in, as the session's environment says.
enum class SessionKind { X11, Wayland, Unknown };

// What the desktop offers for watching the keys and for pasting, found once at launch.
struct DesktopOffers
{
    // An X server: the desktop itself, or XWayland beside a Wayland compositor.
    bool x11Display = false;
    // The desktop portal's GlobalShortcuts and RemoteDesktop interfaces.
    bool shortcutsPortal = false;
    bool remoteDesktopPortal = false;
    // Keyboards under /dev/input this user may read (the `input` group).
    bool readableKeyboards = false;
    // /dev/uinput, where a virtual keyboard can be made.
    bool writableUinput = false;

    bool operator==(const DesktopOffers &) const = default;
};

// How the global key is watched.
enum class KeyPath {
    X11, // XInput2: every window of an X11 session
    ShortcutsPortal, // the desktop's global shortcut, bound through its portal
    Evdev, // the keyboards' input devices, read directly
    XWaylandOnly, // XInput2 through XWayland: only while one of its windows has the focus
};

// How the dictated text reaches the focused window.
enum class PastePath {
    X11, // XTest: X11 windows (it leaves the text on the clipboard when it cannot paste)
    RemoteDesktopPortal, // the desktop's remote-control keyboard, allowed once by the user
    Uinput, // a virtual keyboard of our own
    CopyOnly, // the text stays on the clipboard for the user to paste
};

// The paths to try, best first; a later one serves while an earlier one is not ready or
// has failed. No key path at all means only the tray menu can start a dictation.
struct BackendChoice
{
    SessionKind session = SessionKind::Unknown;
    QList<KeyPath> keys;
    QList<PastePath> paste;

    bool operator==(const BackendChoice &) const = default;
};

namespace DesktopBackends {

SessionKind sessionKind(const QProcessEnvironment &environment);
BackendChoice choose(SessionKind session, const DesktopOffers &offers);
// Asks this computer what it offers: the environment, the session bus and the device files.
DesktopOffers probe(const QProcessEnvironment &environment,
    const QString &inputDir = QStringLiteral("/dev/input"),
    const QString &uinputPath = QStringLiteral("/dev/uinput"));

QString name(SessionKind session);
QString name(KeyPath path);
QString name(PastePath path);
// One line for the log: the session and the paths in order of preference.
QString describe(const BackendChoice &choice);

} // namespace DesktopBackends
