#include "base/Log.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcApp, "com.quorvane.sayvo.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAudio, "com.quorvane.sayvo.audio", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStream, "com.quorvane.sayvo.stream", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApi, "com.quorvane.sayvo.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecorder, "com.quorvane.sayvo.recorder", QtInfoMsg)

namespace Log {

namespace {
std::atomic<bool> g_showPrivate{false};
const QString redacted = QStringLiteral("<private>");
} // namespace

void setShowPrivate(bool show)
{
    g_showPrivate.store(show);
}

bool showPrivate()
{
    return g_showPrivate.load();
}

QString priv(const QString &value)
{
    return showPrivate() ? value : redacted;
}

QString priv(qint64 value)
{
    return showPrivate() ? QString::number(value) : redacted;
}

} // namespace Log
