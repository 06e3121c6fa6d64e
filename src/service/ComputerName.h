#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The name of this computer as the desktop shows it: the pretty host name that
// systemd-hostnamed keeps, else the host name, else "computer".
namespace ComputerName {

inline constexpr auto fallback = "computer";

QCoro::Task<QString> query();
QString choose(const QString &prettyName, const QString &hostName);

} // namespace ComputerName
