#include "platform/linux/DesktopInput.h"

#include "platform/linux/BackendChains.h"
#include "platform/linux/EvdevKeyboards.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/PortalKeyboard.h"
#include "platform/linux/PortalShortcuts.h"
#include "platform/linux/UinputKeyboard.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySynth.h"

namespace {
// XInput2 through XWayland, as a last resort in a Wayland session: it hears the key only
// while one of XWayland's windows has the focus.
class XWaylandKeys final : public KeyBackend, private KeySink
{
public:
    explicit XWaylandKeys(X11KeyMonitor &monitor)
        : m_monitor(monitor)
    {
        setObjectName(DesktopBackends::name(KeyPath::XWaylandOnly));
        m_monitor.addSink(this);
        if (m_monitor.isAvailable())
            setState(State::Ready);
        else
            setState(State::Failed, QStringLiteral("no X display"));
    }
    ~XWaylandKeys() override { m_monitor.removeSink(this); }

private:
    void flagsChanged(const KeyEvent &event) override { deliver(event); }
    bool keyDown(const KeyEvent &event) override { return deliver(event); }

    X11KeyMonitor &m_monitor;
};
} // namespace

DesktopInput::DesktopInput(Clock &clock, Timers &timers, Defaults &defaults)
    : DesktopInput(clock, timers, defaults, [] {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        return DesktopBackends::choose(
            DesktopBackends::sessionKind(environment), DesktopBackends::probe(environment));
    }())
{
}

DesktopInput::DesktopInput(Clock &clock, Timers &timers, Defaults &defaults, const BackendChoice &choice)
    : m_choice(choice)
{
    qCInfo(lcDesktop).noquote() << "Desktop input:" << DesktopBackends::describe(m_choice);
    build(clock, timers, defaults);
}

DesktopInput::~DesktopInput()
{
    // The chains hold backends that may watch the X11 monitor: they go first.
    m_keyChain.reset();
    m_pasteChain.reset();
}

void DesktopInput::build(Clock &clock, Timers &timers, Defaults &defaults)
{
    const PortalBus portal { QDBusConnection::sessionBus(), &timers };
    if (m_choice.keys.contains(KeyPath::X11) || m_choice.keys.contains(KeyPath::XWaylandOnly))
        m_x11Keys = std::make_unique<X11KeyMonitor>(clock);
    if (m_choice.paste.contains(PastePath::X11))
        m_x11Paste = std::make_unique<X11KeySynth>(*m_x11Keys);
    if (m_choice.keys.contains(KeyPath::X11))
        return;

    std::vector<std::unique_ptr<KeyBackend>> keys;
    for (KeyPath path : std::as_const(m_choice.keys)) {
        switch (path) {
        case KeyPath::XWaylandOnly:
            keys.push_back(std::make_unique<XWaylandKeys>(*m_x11Keys));
            break;
        case KeyPath::Evdev:
            keys.push_back(std::make_unique<EvdevKeyboards>());
            break;
        case KeyPath::ShortcutsPortal:
            keys.push_back(std::make_unique<PortalShortcuts>(portal, defaults));
            break;
        case KeyPath::X11:
            break;
        }
    }
    m_keyChain = std::make_unique<KeyMonitorChain>(std::move(keys));

    std::vector<std::unique_ptr<PasteBackend>> paste;
    for (PastePath path : std::as_const(m_choice.paste)) {
        switch (path) {
        case PastePath::Uinput:
            paste.push_back(std::make_unique<UinputKeyboard>());
            break;
        case PastePath::RemoteDesktopPortal:
            paste.push_back(std::make_unique<PortalKeyboard>(portal, defaults));
            break;
        case PastePath::CopyOnly:
        case PastePath::X11:
            break;
        }
    }
    m_pasteChain = std::make_unique<PasteChain>(std::move(paste));
}

KeyMonitor &DesktopInput::keyMonitor()
{
    if (m_keyChain)
        return *m_keyChain;
    return *m_x11Keys;
}

KeySynth &DesktopInput::keySynth()
{
    if (m_pasteChain)
        return *m_pasteChain;
    return *m_x11Paste;
}
