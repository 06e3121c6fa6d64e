/*
 * Builds the key listening and paste typing for one desktop session and words their state for the
 * user. A BackendChoice decides the shape: build turns it either into a plain X11 monitor and
 * synth, or into two chains whose backends keep the order the choice lists them in. After that the
 * chain pointers act as the mode switch, since the accessors and the status methods take a null
 * chain to mean X11. The status texts are worked out from the backends' current states on each
 * call, so they follow a chain as its backends start or fail.
 */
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
    // Registers this object with the monitor and the destructor takes it out again, so the monitor
    // must outlive it. Availability is checked once, here: without a display the backend starts
    // out as Failed and stays in the chain only to report its problem.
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
    // Passes deliver's answer back to the monitor unchanged.
    bool keyDown(const KeyEvent &event) override { return deliver(event); }

    X11KeyMonitor &m_monitor;
};
const QString allowKeys = QStringLiteral("To use it in every window, add your user to the input group (sudo "
                                         "usermod -aG input $USER) and log in again.");
const QString allowPaste
    = QStringLiteral("To let Sayvo paste in this Wayland session, allow /dev/uinput with "
                     "the udev rule in Sayvo's README, then start Sayvo again.");

// The first thing a better path than the one in use could not do, as a sentence.
template <typename Backend> QString firstProblem(const std::vector<std::unique_ptr<Backend>> &backends)
{
    // Walks from the best backend down and stops at the first Ready one, because failures behind
    // it do not affect the user. For Failed "A", Ready, Failed "B" the result is "A. "; with a
    // Ready one in front it is empty. The trailing space lets callers append their next sentence
    // directly.
    for (const auto &backend : backends) {
        if (backend->state() == InputBackend::State::Failed && !backend->problem().isEmpty())
            return backend->problem() + QStringLiteral(". ");
        if (backend->state() == InputBackend::State::Ready)
            break;
    }
    return {};
}

template <typename Backend> bool anyStarting(const std::vector<std::unique_ptr<Backend>> &backends)
{
    for (const auto &backend : backends) {
        if (backend->state() == InputBackend::State::Starting)
            return true;
    }
    return false;
}
} // namespace

// The lambda finishes before the other constructor's body starts, so building works from a
// complete choice. For an X11 session choose gets the offers with their default values.
DesktopInput::DesktopInput(Clock &clock, Timers &timers, Defaults &defaults)
    : DesktopInput(clock, timers, defaults, [] {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const SessionKind session = DesktopBackends::sessionKind(environment);
        // An X11 session needs nothing else: the portal and the device files are not asked.
        DesktopOffers offers;
        if (session != SessionKind::X11)
            offers = DesktopBackends::probe(environment);
        return DesktopBackends::choose(session, offers);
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
    // The XWayland backend and the X11 synth both take this monitor by reference. A choice with
    // PastePath::X11 must therefore list one of these two key paths as well, or the dereference
    // below has no object.
    if (m_choice.keys.contains(KeyPath::X11) || m_choice.keys.contains(KeyPath::XWaylandOnly))
        m_x11Keys = std::make_unique<X11KeyMonitor>(clock);
    if (m_choice.paste.contains(PastePath::X11))
        m_x11Paste = std::make_unique<X11KeySynth>(*m_x11Keys);
    // X11 among the keys means no chains, whatever else the choice lists. Such a choice needs
    // PastePath::X11 too, because keySynth then has only m_x11Paste to return.
    if (m_choice.keys.contains(KeyPath::X11))
        return;

    std::vector<std::unique_ptr<KeyBackend>> keys;
    // The order of insertion is the order of preference, which firstProblem relies on when it
    // reads the backends back.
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
        // Not reached, since build has already returned for a choice with X11; the case keeps the
        // switch complete.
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
        // Neither path adds a backend, so a choice of CopyOnly alone leads to an empty chain
        // rather than a null one, and the session still counts as Wayland.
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

QString DesktopInput::keyStatus() const
{
    if (!m_keyChain)
        return {};
    const KeyBackend *active = m_keyChain->active();
    // With no active backend both casts yield null, so control falls through to the texts for a
    // chain that is waiting or has failed.
    if (const auto *portal = qobject_cast<const PortalShortcuts *>(active)) {
        const QString bound = portal->boundTrigger().isEmpty()
            ? QStringLiteral("The desktop gives Sayvo your key as a global shortcut.")
            : QStringLiteral("The desktop gives Sayvo the key %1 as a global shortcut.")
                  .arg(portal->boundTrigger());
        // The desktop reports only that one key.
        return bound + QStringLiteral(" Esc does not cancel there: use the pill's close button.");
    }
    if (qobject_cast<const EvdevKeyboards *>(active))
        return QStringLiteral("Sayvo reads your key from the keyboards themselves.");
    const QString problem = firstProblem(m_keyChain->backends());
    // Of the backends build creates, only XWaylandKeys is left at this point, hence the text about
    // X11 apps. The problem in front tells why a better path was passed over.
    if (active)
        return problem + QStringLiteral("Your key works only while an X11 app is in front. ") + allowKeys;
    // Checked after the active backend, so a better path still starting does not hide one that
    // already works. Failures so far are left out while there is hope.
    if (anyStarting(m_keyChain->backends()))
        return QStringLiteral("Waiting for the desktop to give Sayvo your key.");
    return problem
        + QStringLiteral(
            "Sayvo cannot hear your key in this Wayland session; start a dictation from the tray "
            "menu. ")
        + allowKeys;
}

QString DesktopInput::pasteStatus() const
{
    if (!m_pasteChain)
        return {};
    const PasteBackend *active = m_pasteChain->active();
    if (qobject_cast<const PortalKeyboard *>(active))
        return QStringLiteral("Sayvo types the paste through the desktop's remote desktop keyboard.");
    if (qobject_cast<const UinputKeyboard *>(active))
        return QStringLiteral("Sayvo types the paste on a virtual keyboard of its own.");
    if (anyStarting(m_pasteChain->backends()))
        return QStringLiteral("Waiting for the desktop to let Sayvo type the paste.");
    // Reached with nothing active and nothing starting: the words are only copied, and the
    // sentence in front names the first failure, if one gave a reason.
    return firstProblem(m_pasteChain->backends())
        + QStringLiteral("Your words are copied, and you press Ctrl+V to paste them. ") + allowPaste;
}
