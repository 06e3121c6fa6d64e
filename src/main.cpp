#include <QApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml>

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "service/Services.h"
#include "shell/AuthStoreAccount.h"
#include "shell/Shell.h"

// Composition root. For now it wires the service stores and shows the main window's
// content; dictation and the recorder join it as they are built.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sayvo"));
    QApplication::setOrganizationName(QStringLiteral("sayvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sayvo"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    Shell::registerFonts();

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

    AuthStoreAccount account(services.auth());
    Shell shell(account, events, clock, timers);
    QQmlApplicationEngine engine;
    if (!shell.loadMainWindow(engine))
        return 1;
    qCInfo(lcApp) << "Sayvo started";
    const int status = app.exec();
    // A sign-out just before quitting must still reach the secret store.
    services.secrets().waitForWrites(5000);
    return status;
}
