#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per area, all under "com.quorvane.sayvo". Levels: errors go out as
// qCCritical, notices as qCInfo, details as qCDebug (off unless enabled with QT_LOGGING_RULES).
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcStream)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcRecorder)

namespace Log {

inline constexpr auto subsystem = "com.quorvane.sayvo";

// Private arguments (e-mail addresses, corrected words, device names) appear in the log
// only when the user turned on the debug setting; otherwise they read "<private>".
void setShowPrivate(bool show);
bool showPrivate();

QString priv(const QString &value);
QString priv(qint64 value);

} // namespace Log
