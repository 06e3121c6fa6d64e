#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

// The program's own symbol images, named as the rest of the program names them
// ("mic.slash", "wifi.slash", "house", ...). The names map to SVG files under resources/icons
// through one list, resources/icons/icons.qrc; adding a symbol is one file and one line. The
// pill, the tray and the views all draw from this one set.
namespace SymbolIcons {

// The resource path of a symbol, or an empty string when the program has no such symbol.
QString path(const QString &name);
bool exists(const QString &name);
// Every symbol name the program has.
QStringList names();

// The symbol in one colour, fitted into a square of size logical pixels (keeping its
// aspect) and drawn at the given device pixel ratio; a null image for an unknown name.
QImage render(const QString &name, const QColor &colour, double size, double devicePixelRatio);

// Every symbol the overlay pill can show.
QStringList overlaySymbols();

} // namespace SymbolIcons
