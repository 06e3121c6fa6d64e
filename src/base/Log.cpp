#include "base/Log.h"

#include <atomic>

SAYVO_LOGGING_CATEGORY(lcApp, "app")

namespace Log {

namespace {
std::atomic<bool> g_showPrivate { false };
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
