/*
 * Defines the application's log category and prepares values before they are logged. One
 * process-wide flag, off at first, decides whether priv() returns its argument or a fixed
 * placeholder; it is set directly or kept in step with the stored setting. Cleaning outside text
 * does not depend on that flag.
 */
#include "base/Log.h"

#include "base/Defaults.h"

#include <algorithm>
#include <atomic>

SAYVO_LOGGING_CATEGORY(lcApp, "app")

namespace Log {

namespace {
// Atomic, so a thread that logs can read it while another changes the setting.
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

void followPrivateSetting(Defaults &defaults)
{
    const auto apply = [&defaults] { setShowPrivate(defaults.boolValue(DefaultsKey::logPrivateData)); };
    apply();
    // With defaults as the context, the connection ends when that object is destroyed, so the
    // captured reference is not used afterwards.
    QObject::connect(&defaults, &Defaults::changed, &defaults, [apply](const QString &key) {
        if (key == QLatin1StringView(DefaultsKey::logPrivateData))
            apply();
    });
}

QString priv(const QString &value)
{
    return showPrivate() ? value : redacted;
}

QString priv(qint64 value)
{
    return showPrivate() ? QString::number(value) : redacted;
}

QString outside(const QString &text)
{
    QString out;
    out.reserve(std::min(text.size(), outsideTextLimit) + 1);
    // Adds a piece whole or not at all, so the cut never splits an escape or a surrogate pair. At
    // 199 characters a tab's two-character escape no longer fits, and the ellipsis follows.
    const auto append = [&out](const QString &piece) {
        if (out.size() + piece.size() > outsideTextLimit)
            return false;
        out += piece;
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        QString piece;
        if (c == u'\n')
            piece = QStringLiteral("\\n");
        else if (c == u'\r')
            piece = QStringLiteral("\\r");
        else if (c == u'\t')
            piece = QStringLiteral("\\t");
        else if (c < 0x20 || c == 0x7f)
            piece = QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029)
            piece = QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            piece = text.mid(i++, 2); // a character outside the BMP is kept whole
        else
            piece = QChar(c);
        if (!append(piece)) {
            out += QChar(0x2026);
            return out;
        }
    }
    return out;
}

} // namespace Log
