#pragma once

#include "platform/KeySynth.h"

class X11KeyMonitor;

// Types Ctrl+V through XTest on the key monitor's connection, so the monitor knows which
// keys it will see come back as our own.
class X11KeySynth final : public KeySynth
{
public:
    explicit X11KeySynth(X11KeyMonitor &monitor);

    bool canPaste() override;
    bool canSynthesize() override;
    bool paste() override;

private:
    X11KeyMonitor &m_monitor;
};
