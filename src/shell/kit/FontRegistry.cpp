/*
 * Loads a folder's fonts one by one into Qt's application font database.
 */
#include "shell/kit/FontRegistry.h"

#include "base/Log.h"

#include <QDir>
#include <QFontDatabase>

namespace FontRegistry {

QStringList registerFonts(const QString &dir)
{
    QStringList registered;
    const QDir folder(dir);
    // An empty or missing folder lists nothing, so the result is empty.
    const QStringList files = folder.entryList({ QStringLiteral("*.ttf") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // Only a negative id means failure; 0 is valid.
        if (QFontDatabase::addApplicationFont(folder.filePath(file)) < 0) {
            qCCritical(lcApp).noquote() << "Couldn't register font" << file;
            continue;
        }
        registered.append(file);
    }
    return registered;
}

} // namespace FontRegistry
