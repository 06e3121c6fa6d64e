#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The application whose window is active.
struct FrontAppInfo
{
    // The name the desktop shows for it (its desktop entry's name in the user's language),
    // else its window class; empty when neither is known.
    QString name;
    // Its process id, 0 when the window does not say.
    qint64 pid = 0;
    // Its desktop entry's id ("org.gnome.gedit.desktop"), empty when none matched.
    QString desktopId;
    // The window's class (WM_CLASS), empty when it has none.
    QString windowClass;

    bool operator==(const FrontAppInfo &) const = default;
};

class FrontApp
{
public:
    virtual ~FrontApp() = default;

    // The application in front, or nothing when no window is active or the active window
    // is one of this program's own.
    virtual std::optional<FrontAppInfo> current() = 0;
};
