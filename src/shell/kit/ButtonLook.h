#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Colours and opacity of the kit's buttons in each state. Hover shades are precomputed
// because the software renderer has no colour effects.
class ButtonLook
{
    Q_GADGET
public:
    enum Kind { Primary, Secondary, Destructive };
    Q_ENUM(Kind)

    static constexpr qreal height = 36;
    static constexpr qreal horizontalPadding = 16;
    static constexpr qreal radius = 10;

    static QColor text(Kind kind);
    // The fill under the label. The primary fill darkens under the pointer only when the
    // button is enabled; the others take their hover fill whether enabled or not.
    static QColor fill(Kind kind, bool hovered, bool enabled);
    // Transparent for a primary button, which has no border.
    static QColor border(Kind kind);
    static qreal opacity(bool enabled, bool pressed);

    // Link buttons: accent when enabled, faint otherwise, 0.6 while pressed.
    static QColor linkText(bool enabled);
    static qreal linkOpacity(bool pressed) { return pressed ? 0.6 : 1.0; }
};

// QML reads the kinds as ButtonKind.Primary, ...
namespace ButtonKindQml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(ButtonLook)
QML_NAMED_ELEMENT(ButtonKind)
} // namespace ButtonKindQml
