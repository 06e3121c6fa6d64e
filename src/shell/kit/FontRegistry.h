#pragma once

#include <QString>
#include <QStringList>

namespace FontRegistry {

// Where the program's own font files are compiled in.
inline constexpr auto bundledFontsDir = ":/sayvo/fonts";

// Registers every .ttf file of dir (sorted by name) for the process. A file that cannot
// be registered is logged on the app category and skipped. Returns the files registered.
QStringList registerFonts(const QString &dir = QString::fromLatin1(bundledFontsDir));

} // namespace FontRegistry
