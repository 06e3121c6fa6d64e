#include <QApplication>
#include <QQmlApplicationEngine>

#include "base/Log.h"

// Composition root. For now it only opens a window that says the app is starting; the
// real wiring of stores, dictation and recorder replaces this.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sayvo"));
    QApplication::setOrganizationName(QStringLiteral("sayvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sayvo"));

    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Window
Window {
    width: 480; height: 240; visible: true; title: "Sayvo"
    color: "#f4efe6"
    Text { anchors.centerIn: parent; text: "Sayvo is starting…"; font.pixelSize: 22; color: "#2d2a26" }
}
)");
    if (engine.rootObjects().isEmpty()) {
        qCCritical(lcApp) << "The main window could not be created";
        return 1;
    }
    qCInfo(lcApp) << "Sayvo started";
    return app.exec();
}
