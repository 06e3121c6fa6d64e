#pragma once

#include "dictation/DictationOverlay.h"

#include <QColor>
#include <QSizeF>

// The overlay pill's look: phases, message kinds, sizes, colours and timings, named once.
// Sizes are logical pixels (device-independent), y grows downwards as everywhere in Qt.

namespace OverlayStyle {

// The panel that carries the pill, and the pill's centre inside it.
inline constexpr double panelWidth = 460;
inline constexpr double panelHeight = 80;
inline constexpr double pillCentreX = 230;
inline constexpr double pillCentreY = panelHeight - 26; // 26 above the panel's bottom edge
// Gap between the panel and the bottom of the screen's usable area.
inline constexpr double bottomMargin = 2;

inline constexpr QSizeF restSize { 36, 6 };
inline constexpr QSizeF listeningSize { 188, 36 };
inline constexpr QSizeF handsFreeSize { 218, 36 };
inline constexpr QSizeF processingSize { 80, 36 };
inline constexpr double messageHeight = 36;
inline constexpr double messageMaxTextWidth = 300;
inline constexpr double messageIconBox = 15; // icon, then a 7 px gap, then the text
inline constexpr double messageIconGap = 7;
inline constexpr double messageSideMargin = 17;
inline constexpr double messageFontSize = 12.5;
inline constexpr double messageSymbolSize = 13;

// The close button of hands-free dictation: its own small window, centred 18 px inside the
// right end of the hands-free pill.
inline constexpr double closeButtonSize = 22;
inline constexpr double closeButtonInset = 18;

inline QColor rgba(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

inline QColor fillActive()
{
    return rgba(0.075, 0.075, 0.085, 0.9);
}
inline QColor fillRest()
{
    return rgba(0.075, 0.075, 0.085, 0.55);
}
inline QColor borderActive()
{
    return rgba(1, 1, 1, 0.13);
}
inline QColor borderRest()
{
    return rgba(1, 1, 1, 0.32);
}
inline QColor recordBlue()
{
    return rgba(0.357, 0.549, 1.0, 1.0);
}
inline QColor errorRed()
{
    return rgba(1.0, 0.45, 0.4, 1.0);
}
inline QColor messageText()
{
    return rgba(1, 1, 1, 0.93);
}
inline QColor messageTextDimmed()
{
    return rgba(1, 1, 1, 0.72);
}

inline QColor accent(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error:
        return errorRed();
    case MessageKind::Learned:
        return recordBlue();
    case MessageKind::Info:
        break;
    }
    return rgba(1, 1, 1, 0.85);
}

// How long a message stays before the pill returns to rest.
inline constexpr qint64 messageDurationMs(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error:
        return 3200;
    case MessageKind::Info:
        return 3600;
    case MessageKind::Learned:
        return 4200;
    }
    return 3600;
}

// Learned words that waited for the pill appear this long after it came back to rest.
inline constexpr qint64 learnedQueueDelayMs = 450;

// Where the record dot's centre and the wave's left edge sit, inside the pill's left end.
inline constexpr double dotInset = 17;
inline constexpr double waveInset = 30;

} // namespace OverlayStyle
