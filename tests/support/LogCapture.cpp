/*
 * Hooks Qt's process-wide message handler and keeps what it receives in a file-level list guarded
 * by one mutex. Constructing a capture empties that list and remembers the handler it replaced,
 * which the destructor reinstalls.
 */
#include "support/LogCapture.h"

#include <QMutex>

namespace {
QMutex g_mutex;
LogCapture *g_active = nullptr;
QList<LogCapture::Line> g_lines;
QtMessageHandler g_chain = nullptr;
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_active = this;
    g_lines.clear();
    // Installing under the mutex makes a message from another thread wait in handler() until
    // g_chain is set, so it is still passed on.
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    g_chain = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_mutex);
    g_active = nullptr;
    g_chain = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler chain = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        if (g_active)
            g_lines.append({ type, QString::fromUtf8(context.category ? context.category : ""), message });
        chain = g_chain;
    }
    // Called after the mutex is released: it is not recursive, so a chained handler that read
    // lines() would otherwise deadlock.
    if (chain)
        chain(type, context, message);
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QList<LogCapture::Line> LogCapture::lines(const QString &category) const
{
    QList<Line> out;
    for (const Line &l : lines())
        if (l.category == category || l.category == QStringLiteral("com.quorvane.sayvo.") + category)
            out.append(l);
    return out;
}

bool LogCapture::contains(const QString &fragment) const
{
    for (const Line &l : lines())
        if (l.message.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}
