/*
 * Owns one Xlib connection and uses it both to read raw key events and to type through XTest.
 * open() returns an object only once setUp() has found the needed extensions and selected the
 * events. After that readEvents() drains the connection, turning raw keys into plain structs and
 * refreshing the cached keycodes whenever the keymap changes. Requests that name a window or send
 * keys run inside an ErrorTrap, since a failed request would otherwise reach Xlib's default
 * handler, which ends the process.
 */
#include "platform/linux/X11Keyboard.h"

#include "base/Log.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/X11Windows.h"

#include <cstring>
#include <poll.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// XInput 2.0 stops raw events while another client holds a grab, which loses releases.
constexpr int wantedXiMajor = 2;
// Version 2.2 is asked for, but 2.1 is accepted, as raw events already keep coming during grabs
// there.
constexpr int wantedXiMinor = 2;
constexpr int lowestXiMinor = 1;

// Keycode n is bit n % 8 of byte n / 8: keycode 50 is bit 2 of byte 6.
std::bitset<256> keymapBits(const char keys[32])
{
    std::bitset<256> held;
    for (int i = 0; i < 256; ++i) {
        if (keys[i / 8] & (1 << (i % 8)))
            held.set(size_t(i));
    }
    return held;
}

// XKB names are fixed four-byte fields, padded with zeros when shorter and without a terminator
// when full: "RALT" fills the field, "ESC" does not. The length must therefore be bounded.
QByteArray keyName(const char *name)
{
    return QByteArray(name, int(strnlen(name, XkbKeyNameLength)));
}

} // namespace

std::unique_ptr<X11Keyboard> X11Keyboard::open()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        qCWarning(lcDesktop) << "No X display: keys cannot be watched or typed";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used. If setUp() fails, the
    // pointer's destructor closes the display.
    std::unique_ptr<X11Keyboard> keyboard(new X11Keyboard(display));
    if (!keyboard->setUp())
        return nullptr;
    return keyboard;
}

X11Keyboard::X11Keyboard(Display *display)
    : m_display(display)
{
}

X11Keyboard::~X11Keyboard()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11Keyboard::setUp()
{
    int event = 0, error = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)) {
        qCWarning(lcDesktop) << "The X server has no XInput: keys cannot be watched";
        return false;
    }
    int major = wantedXiMajor, minor = wantedXiMinor;
    // The call overwrites major and minor with the version the server agrees to. A server that
    // only knows 2.0 leaves minor at 0 and is turned down here.
    if (XIQueryVersion(m_display, &major, &minor) != Success || major < 2
        || (major == 2 && minor < lowestXiMinor)) {
        qCWarning(lcDesktop) << "The X server's XInput is too old to watch keys:" << major << minor;
        return false;
    }

    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(m_display, &xkbOpcode, &m_xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        qCWarning(lcDesktop) << "The X server has no XKB: keys cannot be found by name";
        return false;
    }
    // A new keyboard or layout may move keys to other keycodes.
    XkbSelectEvents(m_display, XkbUseCoreKbd,
        XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask,
        XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask);

    // The mask has one bit per XInput event type, sized to reach the last one.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    // Raw events are delivered to root windows only. Selecting on the master devices reports each
    // key once, while its sourceid still names the physical or XTest device behind it.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);

    int xtestEvent = 0, xtestError = 0, xtestMajor = 0, xtestMinor = 0;
    m_hasXTest = XTestQueryExtension(m_display, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor);
    // XTest is optional: without it keys can still be watched, but hasXTest() is false and
    // sendKeys() does nothing.
    m_xtestDevice = m_hasXTest ? findXtestDevice() : 0;
    refreshKeymap();
    // Makes sure the server has processed the event selection before open() hands the object out.
    XSync(m_display, False);
    return true;
}

// Returns the first matching slave keyboard. If there is none, the 0 makes the translator accept
// echoes from any device.
int X11Keyboard::findXtestDevice() const
{
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(m_display, XIAllDevices, &count);
    int id = 0;
    for (int i = 0; i < count && id == 0; ++i) {
        // The server names the device it gives synthesized keys "<master> XTEST keyboard".
        if (devices[i].use == XISlaveKeyboard && devices[i].name
            && std::strstr(devices[i].name, "XTEST keyboard"))
            id = devices[i].deviceid;
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return id;
}

void X11Keyboard::refreshKeymap()
{
    // Cleared first, so that a failed map request leaves 0, meaning no such key, rather than
    // keycodes of the old layout.
    m_pasteKeycode = 0;
    m_insertKeycode = 0;
    m_spareKeycode = 0;
    XkbDescPtr xkb = XkbGetMap(m_display, XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        // A key without groups has no symbols, so there is no entry to look up.
        if (XkbKeyNumGroups(xkb, kc) == 0)
            continue;
        // Level 0 of group 0 is the unshifted symbol in the first layout, which is why lowercase
        // XK_v is compared. The lowest matching keycode wins.
        const KeySym sym = XkbKeySymEntry(xkb, kc, 0, 0);
        if (sym == XK_v && m_pasteKeycode == 0)
            m_pasteKeycode = kc;
        if (sym == XK_Insert && m_insertKeycode == 0)
            m_insertKeycode = kc;
    }
    // From the top: the low keycodes are the keys of a real keyboard.
    for (int kc = xkb->max_key_code; kc > xkb->min_key_code && m_spareKeycode == 0; --kc) {
        // A symbol at any level of any layout makes the keycode unfit, not just one in the first
        // layout.
        bool types = false;
        const KeySym *syms = XkbKeySymsPtr(xkb, kc);
        for (int i = 0; i < XkbKeyNumSyms(xkb, kc) && !types; ++i)
            types = syms[i] != NoSymbol;
        // A keycode without symbols may still be bound to a modifier, and pressing it would then
        // change the modifier state.
        const bool modifier = xkb->map && xkb->map->modmap && xkb->map->modmap[kc] != 0;
        if (!types && !modifier)
            m_spareKeycode = kc;
    }
    XkbFreeKeyboard(xkb, 0, True);
    // If the first layout has no "v", as with a Cyrillic one, the key at the usual V position is
    // used. It stays 0 if that name is missing too.
    if (m_pasteKeycode == 0)
        m_pasteKeycode = keycodesByName().value("AB04", 0);
}

int X11Keyboard::fileDescriptor() const
{
    return ConnectionNumber(m_display);
}

QList<X11Keyboard::Event> X11Keyboard::readEvents()
{
    QList<Event> events;
    // XPending() also reads what waits on the socket, without blocking, and XNextEvent() then has
    // an event to return. Events that Xlib queues during refreshKeymap()'s round trips are picked
    // up by the same loop.
    while (XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        // All XKB events share this one event type. The marker keeps its place among the keys, so
        // a caller can tell which keycodes came before the change.
        if (ev.type == m_xkbEventBase) {
            refreshKeymap();
            events.append(Event { Event::Kind::KeymapChanged });
            continue;
        }
        XGenericEventCookie *cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode)
            continue;
        // The payload of a generic event must be fetched separately. Once fetched, it has to be
        // freed below, whatever its type.
        if (!XGetEventData(m_display, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            Event event;
            event.xKeycode = raw->detail;
            event.press = cookie->evtype == XI_RawKeyPress;
            // sourceid is the device that produced the key, the value compared with xtestDevice()
            // to recognise echoes; deviceid would be the master.
            event.sourceDevice = raw->sourceid;
            event.time = quint32(raw->time);
            events.append(event);
        }
        XFreeEventData(m_display, cookie);
    }
    return events;
}

bool X11Keyboard::waitReadable(int ms) const
{
    // Events already moved into Xlib's queue no longer show on the socket, so poll() alone could
    // wait although there is something to read.
    if (XEventsQueued(m_display, QueuedAlready) > 0)
        return true;
    pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
    // A timeout gives 0 and an interrupted wait gives -1; both count as nothing came.
    return ::poll(&fd, 1, ms) > 0;
}

QHash<QByteArray, int> X11Keyboard::keycodesByName() const
{
    QHash<QByteArray, int> byName;
    // An empty map still carries the keyboard's keycode range, which the names need.
    XkbDescPtr xkb = XkbGetMap(m_display, 0, XkbUseCoreKbd);
    if (!xkb)
        return byName;
    if (XkbGetNames(m_display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names) {
        if (xkb->names->keys) {
            for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
                const QByteArray name = keyName(xkb->names->keys[kc].name);
                // If two keycodes carry the same name, the lower one is kept.
                if (!name.isEmpty() && !byName.contains(name))
                    byName.insert(name, kc);
            }
        }
        for (int i = 0; xkb->names->key_aliases && i < xkb->names->num_key_aliases; ++i) {
            const QByteArray alias = keyName(xkb->names->key_aliases[i].alias);
            const QByteArray real = keyName(xkb->names->key_aliases[i].real);
            // A real name takes precedence over an alias. If LWIN is an alias of LMTA and LMTA is
            // keycode 133, LWIN gives 133 as well; an alias of an unknown key is skipped.
            if (!byName.contains(alias) && byName.contains(real))
                byName.insert(alias, byName.value(real));
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return byName;
}

std::bitset<256> X11Keyboard::heldKeys() const
{
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    return keymapBits(keys);
}

void X11Keyboard::sendKeys(const QList<X11KeyTranslator::SynthKey> &keys)
{
    // Also guards the XTest request below, which needs the extension on the server.
    if (!m_hasXTest)
        return;
    X11Windows::ErrorTrap trap(m_display);
    // CurrentTime is 0, which XTest reads as no delay, so the keys go out back to back in list
    // order.
    for (const auto &key : keys)
        XTestFakeKeyEvent(m_display, unsigned(key.xKeycode), key.press ? True : False, CurrentTime);
    // Waits for the server to process the batch, so that a readEvents() afterwards can find the
    // echoes.
    XSync(m_display, False);
}

bool X11Keyboard::focusIsXWindow() const
{
    // Under XWayland a native Wayland window may hold the focus; the X side then reports no
    // active window, and synthesized keys would reach nobody.
    const unsigned long window = X11Windows::activeWindow(m_display);
    if (window == 0)
        return false;
    // A window manager may still name a window whose application has just died: keys typed
    // now would land wherever the focus fell back to.
    X11Windows::ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    // The attributes themselves are not used; the request merely proves that the window still
    // exists.
    return XGetWindowAttributes(m_display, Window(window), &attributes) != 0 && !trap.failed();
}

bool X11Keyboard::activeWindowClass(QString *resName, QString *resClass) const
{
    X11Windows::ErrorTrap trap(m_display);
    // The active window may be a child without a class, so clientWindow() climbs to the nearest
    // ancestor that has one. The trap is set first because the window can vanish at any step.
    const unsigned long window = X11Windows::clientWindow(m_display, X11Windows::activeWindow(m_display));
    if (window == 0)
        return false;
    const bool found = X11Windows::windowClass(m_display, window, resName, resClass);
    // A window that vanished on the way has no class worth trusting.
    return found && !trap.failed();
}
