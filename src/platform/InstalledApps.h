#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class QImage;

// The applications installed on this computer, found by their desktop-file ids. Lookups are
// cheap to repeat: an implementation keeps what it found until the desktop's application
// folders change, and then says so.
class InstalledApps : public QObject
{
    Q_OBJECT
public:
    struct App
    {
        QString id; // the desktop-file id it was found by ("org.telegram.desktop.desktop")
        QString name; // its name as the desktop shows it

        bool operator==(const App &) const = default;
    };

    using QObject::QObject;

    // The installed applications among ids, in the order of ids; ids of nothing installed
    // (or of a hidden or nameless entry) are left out.
    virtual QList<App> find(const QStringList &ids) = 0;

    // The icon of the installed application id at size pixels, or a null image when it has
    // none that can be drawn.
    virtual QImage icon(const QString &id, const QSize &size) = 0;

Q_SIGNALS:
    // Applications came or went: earlier answers may be out of date.
    void changed();
};
