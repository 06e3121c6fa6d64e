#pragma once

#include "platform/linux/X11KeyTranslator.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <bitset>
#include <memory>

struct _XDisplay;

// The app's own connection to the X server for the keyboard: raw key events of the whole
// desktop (XInput 2.1 or later, observed on the root window, nothing grabbed) and synthesized
// keys (XTest). Xlib stays inside this class and its .cpp; callers see plain numbers.
class X11Keyboard
{
public:
    // One event read from the server.
    struct Event
    {
        enum class Kind { Key, KeymapChanged };
        Kind kind = Kind::Key;
        int xKeycode = 0;
        bool press = false;
        int sourceDevice = 0;
        // Server time in milliseconds, as carried by the core key events of the same press.
        quint32 time = 0;
    };

    // Connects to $DISPLAY; nothing when there is no X display or its XInput is older than 2.1.
    static std::unique_ptr<X11Keyboard> open();
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard &) = delete;
    X11Keyboard &operator=(const X11Keyboard &) = delete;

    int fileDescriptor() const;

    // Every event the server has sent so far; never blocks.
    QList<Event> readEvents();
    // Waits up to ms for the server to send something; false when nothing came.
    bool waitReadable(int ms) const;

    // The X keycode of each XKB key name on the keyboard, aliases resolved.
    QHash<QByteArray, int> keycodesByName() const;
    // The keys the server counts as held now (bit n: X keycode n).
    std::bitset<256> heldKeys() const;

    bool hasXTest() const { return m_hasXTest; }
    // The device synthesized keys come from, 0 when the server names none.
    int xtestDevice() const { return m_xtestDevice; }
    // The keycode that types "v" in the first layout (what applications match Ctrl+V by).
    int pasteKeycode() const { return m_pasteKeycode; }
    // The keycode that types Insert, 0 when none does.
    int insertKeycode() const { return m_insertKeycode; }
    // A keycode that types nothing and is no modifier, which no application acts on; 0 when
    // every keycode is in use.
    int spareKeycode() const { return m_spareKeycode; }
    // Sends the keys in order and waits until the server has taken them.
    void sendKeys(const QList<X11KeyTranslator::SynthKey> &keys);
    // Whether the keyboard focus is in an X window that would receive synthesized keys.
    bool focusIsXWindow() const;
    // The class (WM_CLASS) of the window the user works in; false when there is no such
    // window or it has no class.
    bool activeWindowClass(QString *resName, QString *resClass) const;

private:
    explicit X11Keyboard(_XDisplay *display);
    bool setUp();
    void refreshKeymap();
    int findXtestDevice() const;

    _XDisplay *m_display = nullptr;
    int m_xiOpcode = 0;
    int m_xkbEventBase = 0;
    bool m_hasXTest = false;
    int m_xtestDevice = 0;
    int m_pasteKeycode = 0;
    int m_insertKeycode = 0;
    int m_spareKeycode = 0;
};
