/*
 * Gives QML one object through which to reach the status, button and icon helpers. QML passes
 * kinds as plain ints, so each call that takes one first runs it through statusKind or buttonKind,
 * and the helpers' switches see only declared values. Icon addresses built here are in the form
 * that IconProvider takes apart again.
 */
#include "shell/kit/Kit.h"

#include "base/QmlInstances.h"
#include "shell/kit/ButtonLook.h"
#include "shell/kit/Icons.h"
#include "shell/kit/StatusText.h"

namespace {

// The range test relies on Idle being the first kind and Failed the last; -1 becomes Idle.
StatusText::Kind statusKind(int kind)
{
    if (kind < StatusText::Idle || kind > StatusText::Failed)
        return StatusText::Idle;
    return static_cast<StatusText::Kind>(kind);
}

// Destructive is 2, so 3 or -1 gives the Secondary look.
ButtonLook::Kind buttonKind(int kind)
{
    if (kind < ButtonLook::Primary || kind > ButtonLook::Destructive)
        return ButtonLook::Secondary;
    return static_cast<ButtonLook::Kind>(kind);
}

} // namespace

// Only a reference is kept, so the icons must outlive this object.
Kit::Kit(const Icons &icons, QObject *parent)
    : QObject(parent)
    , m_icons(icons)
{
}

QString Kit::statusText(int kind, const QString &message) const
{
    switch (statusKind(kind)) {
    case StatusText::Idle:
        return StatusText::text(StatusText::Status::idle());
    case StatusText::Saving:
        return StatusText::text(StatusText::Status::saving());
    case StatusText::Saved:
        return StatusText::text(StatusText::Status::saved());
    case StatusText::Failed:
        return StatusText::text(StatusText::Status::failed(message));
    }
    return {};
}

QString Kit::statusSymbol(int kind) const
{
    return StatusText::symbol(statusKind(kind));
}

QColor Kit::statusColor(int kind) const
{
    return StatusText::color(statusKind(kind));
}

QColor Kit::buttonText(int kind) const
{
    return ButtonLook::text(buttonKind(kind));
}

QColor Kit::buttonFill(int kind, bool hovered, bool enabled) const
{
    return ButtonLook::fill(buttonKind(kind), hovered, enabled);
}

QColor Kit::buttonBorder(int kind) const
{
    return ButtonLook::border(buttonKind(kind));
}

qreal Kit::buttonOpacity(bool enabled, bool pressed) const
{
    return ButtonLook::opacity(enabled, pressed);
}

QColor Kit::linkText(bool enabled) const
{
    return ButtonLook::linkText(enabled);
}

QUrl Kit::iconUrl(const QString &name, const QColor &color) const
{
    if (!m_icons.contains(name))
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QString::fromLatin1(Icons::providerId));
    url.setPath(u'/' + name);
    // mid(1) drops the "#": red gives "color=ff0000".
    url.setQuery(QStringLiteral("color=") + color.name(QColor::HexRgb).mid(1));
    return url;
}

bool Kit::hasIcon(const QString &name) const
{
    return m_icons.contains(name);
}

QString Kit::escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The constructor needs an Icons, so the QML engine cannot make the singleton by itself and calls
// this instead.
Kit *Kit::create(QQmlEngine *engine, QJSEngine *)
{
    return QmlInstances::singleton<Kit>(engine);
}
