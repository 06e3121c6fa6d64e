#include <QApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QtQml>

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "service/Services.h"

// Composition root. For now it only opens a window that says the app is starting; the
// real wiring of stores, dictation and recorder replaces this.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sayvo"));
    QApplication::setOrganizationName(QStringLiteral("sayvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sayvo"));

    // One of each for the life of the process.
    QNetworkAccessManager network;
    AppEvents events;
    Defaults defaults;
    SystemClock clock;
    QtTimers timers;
    Services services(network, events, defaults, clock, timers,
        std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
    qmlRegisterSingletonInstance("Sayvo.Service", 1, 0, "AuthStore", &services.auth());
    qmlRegisterSingletonInstance("Sayvo.Service", 1, 0, "SettingsStore", &services.settings());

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
    const int status = app.exec();
    // A sign-out just before quitting must still reach the secret store.
    services.secrets().waitForWrites(5000);
    return status;
}
