#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The main window's fixed colours. There is no dark variant: every view draws on white
// with these, so the values are plain constants rather than anything read from the desktop.
namespace Palette {

inline constexpr QRgb accent = 0xFF2A55C9;
inline constexpr QRgb ink = 0xFF13254F;
inline constexpr QRgb inkSoft = 0xFF3E4F78;
inline constexpr QRgb inkMuted = 0xFF5D6E94;
inline constexpr QRgb inkFaint = 0xFF8592AE;
inline constexpr QRgb slate = 0xFF46557A;
inline constexpr QRgb warning = 0xFFB4532A;
inline constexpr QRgb red = 0xFFC2362F;
inline constexpr QRgb redWash = 0xFFFDF0EF;
inline constexpr QRgb redLine = 0xFFF2CFCC;
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb canvas = 0xFFFAFBFD;
inline constexpr QRgb accentWash = 0xFFEAF0FC;
inline constexpr QRgb surface = 0xFFF2F5FB;
inline constexpr QRgb surfaceDim = 0xFFEDF0F6;
inline constexpr QRgb divider = 0xFFF1F3F8;
inline constexpr QRgb accentLine = 0xFFD9E2F5;

// Outside the palette: the red of failure lines (the desktop's usual error red), the green
// of a connected recorder.
inline constexpr QRgb failureRed = 0xFFE0312B;
inline constexpr QRgb connectedGreen = 0xFF2E9E5B;

// Every colour of the palette with its name, in the order the table of colours lists them.
struct Entry
{
    const char *name;
    QRgb rgb;
};
inline constexpr Entry all[] = {
    { "accent", accent },
    { "ink", ink },
    { "inkSoft", inkSoft },
    { "inkMuted", inkMuted },
    { "inkFaint", inkFaint },
    { "slate", slate },
    { "warning", warning },
    { "red", red },
    { "redWash", redWash },
    { "redLine", redLine },
    { "white", white },
    { "canvas", canvas },
    { "accentWash", accentWash },
    { "surface", surface },
    { "surfaceDim", surfaceDim },
    { "divider", divider },
    { "accentLine", accentLine },
};

// Shifts each channel by delta (-1..1), as a brightness adjustment does; the software
// renderer has no colour effects, so hover shades are computed here once.
QColor adjustedBrightness(QRgb rgb, double delta);

} // namespace Palette

// The palette as QML reads it ("Colors", since QtQuick has a type of its own named Palette):
// one constant property per colour.
class PaletteObject : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Colors)
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor inkSoft READ inkSoft CONSTANT)
    Q_PROPERTY(QColor inkMuted READ inkMuted CONSTANT)
    Q_PROPERTY(QColor inkFaint READ inkFaint CONSTANT)
    Q_PROPERTY(QColor slate READ slate CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor redWash READ redWash CONSTANT)
    Q_PROPERTY(QColor redLine READ redLine CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor canvas READ canvas CONSTANT)
    Q_PROPERTY(QColor accentWash READ accentWash CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor accentLine READ accentLine CONSTANT)
    Q_PROPERTY(QColor failureRed READ failureRed CONSTANT)
    Q_PROPERTY(QColor connectedGreen READ connectedGreen CONSTANT)
    Q_PROPERTY(QColor focusRing READ focusRing CONSTANT)
public:
    using QObject::QObject;
    static PaletteObject *create(QQmlEngine *engine, QJSEngine *);

    QColor accent() const { return QColor::fromRgb(Palette::accent); }
    QColor ink() const { return QColor::fromRgb(Palette::ink); }
    QColor inkSoft() const { return QColor::fromRgb(Palette::inkSoft); }
    QColor inkMuted() const { return QColor::fromRgb(Palette::inkMuted); }
    QColor inkFaint() const { return QColor::fromRgb(Palette::inkFaint); }
    QColor slate() const { return QColor::fromRgb(Palette::slate); }
    QColor warning() const { return QColor::fromRgb(Palette::warning); }
    QColor red() const { return QColor::fromRgb(Palette::red); }
    QColor redWash() const { return QColor::fromRgb(Palette::redWash); }
    QColor redLine() const { return QColor::fromRgb(Palette::redLine); }
    QColor white() const { return QColor::fromRgb(Palette::white); }
    QColor canvas() const { return QColor::fromRgb(Palette::canvas); }
    QColor accentWash() const { return QColor::fromRgb(Palette::accentWash); }
    QColor surface() const { return QColor::fromRgb(Palette::surface); }
    QColor surfaceDim() const { return QColor::fromRgb(Palette::surfaceDim); }
    QColor divider() const { return QColor::fromRgb(Palette::divider); }
    QColor accentLine() const { return QColor::fromRgb(Palette::accentLine); }
    QColor failureRed() const { return QColor::fromRgb(Palette::failureRed); }
    QColor connectedGreen() const { return QColor::fromRgb(Palette::connectedGreen); }
    // The focused field ring: the accent at 0.7 opacity.
    QColor focusRing() const;
};
