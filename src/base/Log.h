#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per area, all under "com.quorvane.sayvo", each declared beside its
// area (ServiceLog.h, AudioLog.h, ...) with SAYVO_LOGGING_CATEGORY. Levels: errors go out as
// qCCritical, notices as qCInfo, details as qCDebug (off unless enabled with QT_LOGGING_RULES).
#define SAYVO_LOGGING_CATEGORY(name, area) Q_LOGGING_CATEGORY(name, "com.quorvane.sayvo." area, QtInfoMsg)

// The application itself: start and quit, the launch, fonts, the dictation controller.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

class Defaults;

namespace Log {

inline constexpr auto subsystem = "com.quorvane.sayvo";

// Private arguments (e-mail addresses, corrected words, device names) appear in the log
// only when the user turned on the debug setting; otherwise they read "<private>".
void setShowPrivate(bool show);
bool showPrivate();

// Shows the private arguments while "logPrivateData" is true in the settings file, from
// start and for every later change made through these defaults.
void followPrivateSetting(Defaults &defaults);

QString priv(const QString &value);
QString priv(qint64 value);

// Text that comes from outside the program (the service's error codes and messages, a
// recorder's replies), made safe for one log line: control characters are written as
// escapes, so a newline cannot forge a line, and the result is cut at outsideTextLimit
// characters ("…" marks the cut), so a huge reply cannot flood the log.
inline constexpr qsizetype outsideTextLimit = 200;
QString outside(const QString &text);

} // namespace Log
