#pragma once

#include "platform/InputPaths.h"
#include "platform/linux/DesktopBackends.h"

#include <memory>

class Clock;
class Defaults;
class Timers;
class KeyMonitor;
class KeyMonitorChain;
class KeySynth;
class PasteChain;
class X11KeyMonitor;
class X11KeySynth;

// The global key and the paste of this desktop session: XInput2 and XTest in an X11 session;
// in a Wayland session the ways the desktop offers, best first, each taking over when a
// better one fails (BackendChains.h). Chosen once at launch, and the choice logged.
class DesktopInput final : public InputPaths
{
public:
    // Reads the session from the environment and asks the desktop what it offers.
    DesktopInput(Clock &clock, Timers &timers, Defaults &defaults);
    DesktopInput(Clock &clock, Timers &timers, Defaults &defaults, const BackendChoice &choice);
    ~DesktopInput() override;
    DesktopInput(const DesktopInput &) = delete;
    DesktopInput &operator=(const DesktopInput &) = delete;

    KeyMonitor &keyMonitor();
    KeySynth &keySynth();
    const BackendChoice &choice() const { return m_choice; }

    // The Wayland chains; null in an X11 session.
    KeyMonitorChain *keyChain() const { return m_keyChain.get(); }
    PasteChain *pasteChain() const { return m_pasteChain.get(); }

    QString keyStatus() const override;
    QString pasteStatus() const override;

private:
    void build(Clock &clock, Timers &timers, Defaults &defaults);

    BackendChoice m_choice;
    std::unique_ptr<X11KeyMonitor> m_x11Keys;
    std::unique_ptr<X11KeySynth> m_x11Paste;
    std::unique_ptr<KeyMonitorChain> m_keyChain;
    std::unique_ptr<PasteChain> m_pasteChain;
};
