#pragma once

#include <QString>

// Where the desktop's accessibility launcher answers on the session bus: the address of the
// accessibility bus, and its on/off switch.
namespace A11yBusNames {

inline const QString launcherService = QStringLiteral("org.a11y.Bus");
inline const QString launcherPath = QStringLiteral("/org/a11y/bus");
inline const QString launcherInterface = QStringLiteral("org.a11y.Bus");
inline const QString statusInterface = QStringLiteral("org.a11y.Status");
inline const QString enabledProperty = QStringLiteral("IsEnabled");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace A11yBusNames
