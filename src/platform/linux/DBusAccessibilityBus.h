#pragma once

#include "platform/AccessibilityBus.h"

#include <QDBusConnection>

// The desktop's accessibility switch: the IsEnabled property of org.a11y.Status, served by the
// accessibility bus launcher on the session bus. Reading it starts no launcher.
class DBusAccessibilityBus final : public AccessibilityBus
{
public:
    // The session bus of the desktop.
    DBusAccessibilityBus();
    // Another bus (tests run a private one).
    explicit DBusAccessibilityBus(const QDBusConnection &bus);

    State state() override;
    bool turnOn() override;

private:
    QDBusConnection m_bus;
};
