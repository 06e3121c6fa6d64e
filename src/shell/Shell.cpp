/*
 * Owns the objects the main window's views read and hands them to a QML engine. Views look them up
 * while they are created, so install must run before the QML is loaded, as loadMainWindow does.
 * The sign-in and onboarding services are optional and must be set before install, which registers
 * them only if present.
 */
#include "shell/Shell.h"

#include "base/QmlInstances.h"
#include "shell/ShellLog.h"
#include "shell/account/OnboardingModel.h"
#include "shell/account/SignInModel.h"
#include "shell/kit/FontRegistry.h"

#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQmlEngine>

// The module's declared types are registered by code the build generates; referring to it
// keeps the linker from leaving it out of the static library.
void qml_register_types_Sayvo_Shell();

// m_kit is given m_icons, which the class declares earlier and so constructs first. Keep that
// order.
Shell::Shell(AccountState &account, AppEvents &events, Clock &clock, Timers &timers, Defaults *defaults,
    QObject *parent)
    : QObject(parent)
    , m_kit(m_icons)
    , m_content(account, events)
    , m_scenes(clock, timers)
    , m_windowContent(defaults)
{
}

void Shell::install(QQmlEngine &engine)
{
    // The function is not called here; volatile keeps the compiler from dropping the unused
    // address.
    [[maybe_unused]] volatile auto registration = &qml_register_types_Sayvo_Shell;
    QmlInstances &instances = QmlInstances::of(engine);
    instances.add(m_palette);
    instances.add(m_typography);
    instances.add(m_kit);
    instances.add(m_content);
    instances.add(m_scenes);
    instances.add(m_windowContent);
    if (m_signIn)
        instances.add(*m_signIn);
    if (m_onboarding)
        instances.add(*m_onboarding);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider, but the icon map stays in this shell, which must
    // outlive the provider.
    engine.addImageProvider(QString::fromLatin1(Icons::providerId), new IconProvider(m_icons));
}

void Shell::registerFonts()
{
    FontRegistry::registerFonts();
}

void Shell::releaseFonts()
{
    QFontDatabase::removeAllApplicationFonts();
}

bool Shell::loadMainWindow(QQmlApplicationEngine &engine)
{
    install(engine);
    engine.load(QUrl(QString::fromLatin1(mainWindowUrl)));
    // load() returns no result, so an empty list of root objects is the sign of failure.
    if (engine.rootObjects().isEmpty()) {
        qCCritical(lcShell) << "The main window could not be created";
        return false;
    }
    return true;
}
