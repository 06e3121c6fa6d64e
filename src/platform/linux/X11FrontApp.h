#pragma once

#include "platform/FrontApp.h"
#include "platform/linux/DesktopEntries.h"

struct _XDisplay;

// The X desktop's active window and the application behind it, on a connection of its own.
class X11FrontApp final : public FrontApp
{
public:
    // entries: where application names are looked up.
    explicit X11FrontApp(DesktopEntries entries = DesktopEntries());
    ~X11FrontApp() override;
    X11FrontApp(const X11FrontApp &) = delete;
    X11FrontApp &operator=(const X11FrontApp &) = delete;

    std::optional<FrontAppInfo> current() override;

private:
    _XDisplay *m_display = nullptr;
    DesktopEntries m_entries;
};
