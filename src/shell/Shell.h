#pragma once

#include "shell/kit/Icons.h"
#include "shell/kit/Kit.h"
#include "shell/kit/Palette.h"
#include "shell/kit/Typography.h"
#include "shell/scenes/HeroScenes.h"
#include "shell/window/ContentModel.h"
#include "shell/window/WindowContent.h"

#include <QObject>

class AppEvents;
class Defaults;
class Clock;
class Timers;
class QQmlEngine;
class QQmlApplicationEngine;
struct OnboardingServices;
struct SignInServices;

// The main window's shell: the objects its views read (palette, typography, kit helpers,
// the content model) and the QML module "Sayvo.Shell" that draws them. The composition
// root creates one, installs it into its engine (which registers these objects as that
// engine's instances of the module's singletons) and loads the main window.
class Shell : public QObject
{
    Q_OBJECT
public:
    static constexpr auto qmlUri = "Sayvo.Shell";
    static constexpr auto mainWindowUrl = "qrc:/qt/qml/Sayvo/Shell/MainWindow.qml";
    static constexpr auto contentViewUrl = "qrc:/qt/qml/Sayvo/Shell/ContentView.qml";

    // defaults: where onboarding's completion is kept; null counts onboarding as finished.
    Shell(AccountState &account, AppEvents &events, Clock &clock, Timers &timers,
        Defaults *defaults = nullptr, QObject *parent = nullptr);

    ContentModel &content() { return m_content; }
    Icons &icons() { return m_icons; }
    HeroScenes &scenes() { return m_scenes; }
    WindowContent &windowContent() { return m_windowContent; }

    // What the sign-in cards of this shell talk to; without it (views drawn with fake
    // accounts) a card draws but sends nothing.
    void setSignInServices(SignInServices *services) { m_signIn = services; }
    SignInServices *signInServices() const { return m_signIn; }
    // What onboarding reads of the desktop and the account; without it the page draws but
    // finds nothing granted.
    void setOnboardingServices(OnboardingServices *services) { m_onboarding = services; }

    // Registers this shell's objects on engine (QmlInstances) for the module's singletons
    // and view models, and adds the icon provider and the module's import path. One shell
    // per engine.
    void install(QQmlEngine &engine);

    // Registers the program's fonts (before any window is shown).
    static void registerFonts();
    // Lets them go again once no window uses them (a closed main window).
    static void releaseFonts();

    // install() and load the main window; false when it could not be created.
    bool loadMainWindow(QQmlApplicationEngine &engine);

private:
    Icons m_icons;
    PaletteObject m_palette;
    Typography m_typography;
    Kit m_kit;
    ContentModel m_content;
    HeroScenes m_scenes;
    WindowContent m_windowContent;
    SignInServices *m_signIn = nullptr;
    OnboardingServices *m_onboarding = nullptr;
};
