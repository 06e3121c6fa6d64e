#include "app/AppRoot.h"

#include "app/LaunchSequence.h"
#include "app/LoginItems.h"
#include "app/SingleInstance.h"
#include "app/TrayMenu.h"
#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "dictation/DictationController.h"
#include "dictation/HotkeyCapture.h"
#include "dictation/KeyRouter.h"
#include "dictation/ServiceAccount.h"
#include "dictation/StreamSession.h"
#include "dictation/TextInserter.h"
#include "dictation/audio/AudioCapture.h"
#include "dictation/audio/Microphone.h"
#include "dictation/audio/MicrophoneList.h"
#include "dictation/learning/CorrectionLearner.h"
#include "dictation/learning/FieldWatchQueue.h"
#include "dictation/overlay/OverlayPanel.h"
#include "dictation/overlay/OverlayWindows.h"
#include "dictation/sound/AudioSinkCueSound.h"
#include "dictation/sound/SoundFeedback.h"
#include "pages/common/Pages.h"
#include "pages/notes/NoteAudioCache.h"
#include "pages/settings/SettingsModel.h"
#include "platform/OnDemandBleCentral.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/DBusAccessibilityBus.h"
#include "platform/linux/DesktopInput.h"
#include "platform/linux/DesktopSettingsOpener.h"
#include "platform/linux/FreedMemory.h"
#include "platform/linux/MemoryMarks.h"
#include "platform/linux/ProcProcessTree.h"
#include "platform/linux/PulseAudioServer.h"
#include "platform/linux/QtBleCentral.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/SystemRandom.h"
#include "platform/linux/X11Clipboard.h"
#include "platform/linux/X11FloatingWindows.h"
#include "platform/linux/X11FrontApp.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/XdgInstalledApps.h"
#include "recorder/RecorderManager.h"
#include "service/Services.h"
#include "shell/Shell.h"
#include "shell/account/AuthStoreAccount.h"
#include "shell/account/OnboardingModel.h"
#include "shell/account/SignInModel.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <optional>

struct AppRoot::Parts
{
    explicit Parts(std::unique_ptr<CueSoundMaker> maker)
        : cueMaker(maker ? std::move(maker) : std::make_unique<AudioSinkCueSoundMaker>())
    {
    }

    // Base.
    QNetworkAccessManager network;
    AppEvents events;
    Defaults defaults;
    SystemClock clock;
    QtTimers timers;

    // Account.
    Services services { network, events, defaults, clock, timers,
        std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)) };

    // Desktop.
    DesktopInput input { clock, timers, defaults };
    KeyMonitor &keyMonitor = input.keyMonitor();
    KeySynth &keySynth = input.keySynth();
    X11Clipboard clipboard;
    X11FrontApp frontApp;
    PulseAudioServer audioServer;
    SystemRandom random;
    QtScreenGeometry screens;
    X11FloatingWindows floating;
    XdgAutostart autostart { QCoreApplication::applicationFilePath() };
    XdgInstalledApps installedApps;

    // Dictation.
    AudioCapture capture { audioServer };
    MicrophoneList microphones { audioServer, defaults };
    std::unique_ptr<CueSoundMaker> cueMaker;
    SoundFeedback cues { defaults, timers, random, *cueMaker };
    OverlayPanel overlay { { clock, timers, defaults, screens,
        [this] { return std::make_unique<OverlayWindows>(floating); },
        [this] { return random.uniform(0.0, 1.0); },
        [this] { return SoundStyles::current(defaults) == SoundStyle::Off; } } };
    TextInserter inserter { clipboard, keySynth, timers };
    ServiceAccount account { services.auth(), services.settings() };
    AtSpiAccessibility accessibility;
    ProcProcessTree processTree;
    ClockWatchTicks watchTicks { clock };
    FieldWatchQueue watchQueue { watchTicks };
    CorrectionLearner learner { accessibility, frontApp, processTree, defaults, services.api(),
        services.settings(), watchQueue, QCoreApplication::applicationPid() };
    HotkeyCapture hotkeyCapture;
    DictationController dictation { { clock, timers, events, overlay, capture,
        [this] { return Microphones::storedUid(defaults); }, cues, learner, account, inserter, frontApp,
        [this](const QString &token, const std::optional<QString> &appName) {
            return std::static_pointer_cast<DictationSession>(
                StreamSession::create(services.api().streamURL(appName.value_or(QString())), token, timers));
        },
        QCoreApplication::applicationPid() } };
    // Recorders: the Bluetooth stack is made, and the radio started, only once a paired
    // recorder is known or a search begins.
    OnDemandBleCentral central { [] {
        MemoryMarks::mark("bluetooth_before");
        return std::make_unique<QtBleCentral>();
    } };
    RecorderManager recorders { { central, services.api(), services.auth(), services.secrets(), defaults,
        events, clock, timers } };
    std::unique_ptr<KeyRouter> keyRouter;
    // The notes' audio of an account does not outlive its sign-in.
    QMetaObject::Connection noteAudioAtSignOut = NoteAudioCache().clearAtSignOut(services.auth());
    DesktopSettingsOpener settingsOpener;
    LoginItems loginItems { autostart, defaults };
    SettingsServices settingsServices { services.api(), services.auth(), services.settings(), events,
        defaults, timers, audioServer, cues, learner, hotkeyCapture, &keyMonitor,
        [this] { return loginItems.startsAtLogin(); }, [this](bool on) { loginItems.setStartsAtLogin(on); },
        &input };
    DBusAccessibilityBus accessibilityBus;
    OnboardingServices onboarding { audioServer, keySynth, accessibilityBus, settingsOpener, services.auth(),
        defaults, timers, &input };
    std::unique_ptr<TrayMenu> tray;
    std::unique_ptr<LaunchSequence> launch;

    // The main window, made the first time it is shown: a login launch never pays for it.
    AuthStoreAccount shellAccount { services.auth() };
    Shell shell { shellAccount, events, clock, timers, &defaults };
    SignInServices signIn { services.api(), services.auth(), clock, timers };
    std::unique_ptr<QQmlApplicationEngine> engine;
    // The window's typefaces (the pill draws with the desktop's own): registered with the
    // first window, so a login launch never reads them.
    bool fontsRegistered = false;
    // The code and read-only data pages resident before the window was built: those it
    // brought in are dropped from the process when it closes.
    std::optional<ResidentFilePages> pagesBeforeWindow;
};

AppRoot::AppRoot(QStringList arguments, QObject *parent)
    : AppRoot(std::move(arguments), Options {}, parent)
{
}

AppRoot::AppRoot(QStringList arguments, Options options, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_options(std::move(options))
{
}

AppRoot::~AppRoot()
{
    m_tearingDown = true;
    if (m) {
        // The window's engine goes while the objects it registered stand; then the cues'
        // audio outputs, whose destructors may spin an event loop, while everything a
        // delivered event could reach still stands too.
        if (m->engine)
            dropWindow();
        m->cues.close();
        m.reset();
    }
    m_instance.reset();
}

bool AppRoot::start()
{
    // Claim the session before building anything that watches the keyboard or the microphone.
    m_instance = std::make_unique<SingleInstance>(m_options.instanceName);
    if (!m_instance->claim())
        return false;
    connect(m_instance.get(), &SingleInstance::showRequested, this, &AppRoot::showMainWindow);

    m = std::make_unique<Parts>(std::move(m_options.cueMaker));
    MemoryMarks::mark("parts");
    wireParts();
    makeTray();

    const bool loginLaunch = LoginItems::wasLaunchedAsLoginItem(m_arguments);
    const bool onboarded = m->defaults.boolValue(DefaultsKey::hasCompletedOnboarding);
    // A login launch after onboarding starts in the tray only; every other launch shows the
    // window (the window is never made at all for a login launch).
    if (!(loginLaunch && onboarded))
        showMainWindow();
    // The cues are synthesized once the launch is on screen: after the window's first frame,
    // or at once when no window was shown.
    afterFirstFrame([p = m.get()] { p->cues.prepare(); });

    runLaunchSequence(loginLaunch);
    qCInfo(lcApp) << "Sayvo started";
    return true;
}

void AppRoot::wireParts()
{
    Log::followPrivateSetting(m->defaults);
    m->shell.setSignInServices(&m->signIn);
    m->shell.setOnboardingServices(&m->onboarding);
    Pages::install(m->shell.content());

    m->recorders.setDictationDelegate(&m->dictation);
    if (MemoryMarks::enabled())
        connect(
            &m->central, &BleCentral::stateChanged, this, [] { MemoryMarks::mark("bluetooth"); },
            Qt::SingleShotConnection);
}

void AppRoot::makeTray()
{
    m->tray = std::make_unique<TrayMenu>(m->events, m->timers,
        TrayMenu::Actions { [this] { showMainWindow(); }, [this] { m->dictation.pasteLastTranscription(); },
            [] {
                auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Sayvo"),
                    QStringLiteral("Sayvo is updated by your system's package "
                                   "manager, together with your other software."));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->show();
            },
            [] { QCoreApplication::quit(); } });
    if (!m->tray->show())
        qCInfo(lcApp) << "No system tray on this desktop: start Sayvo again to show its window";
    MemoryMarks::mark("tray");
}

void AppRoot::runLaunchSequence(bool loginLaunch)
{
    Parts *p = m.get();
    m->launch
        = std::make_unique<LaunchSequence>(LaunchSequence::Steps { [loginLaunch] { return loginLaunch; },
            [p] { return p->defaults.boolValue(DefaultsKey::hasCompletedOnboarding); },
            [p] {
                p->loginItems.enableStartAtLoginOnFirstLaunch();
                p->loginItems.followThisProgram();
            },
            [this](bool closeMainWindow) { setUpDictation(closeMainWindow); },
            [p] { return p->services.auth().refresh(); }, [p] { return p->services.auth().isSignedIn(); },
            [p] { return p->services.settings().load(); }, [p] { return p->recorders.reload(); } });
    m->launch->followSessionRestores(m->services.auth());
    m->launch->didFinishLaunching();
}

void AppRoot::setUpDictation(bool closeMainWindow)
{
    Parts *p = m.get();
    if (closeMainWindow && p->engine)
        for (QObject *o : p->engine->rootObjects())
            if (auto *w = qobject_cast<QWindow *>(o))
                w->close();
    p->overlay.setUp();
    p->keyRouter = std::make_unique<KeyRouter>(p->keyMonitor, p->defaults, p->hotkeyCapture, p->dictation);
    QPointer<AppRoot> self(this);
    p->overlay.setOnCancel([self] {
        if (self && self->m)
            self->m->dictation.cancelListening();
    });
    p->capture.setOnLevel([self](double db) {
        if (self && self->m)
            self->m->overlay.updateLevel(db);
    });
    p->capture.setOnInterrupted([self] {
        if (self && self->m)
            self->m->dictation.finishDictation();
    });
    p->learner.setOnLearned([self](const QString &word) {
        if (self && self->m)
            self->m->overlay.showLearned(word);
    });
    MemoryMarks::mark("set_up");
}

void AppRoot::showMainWindow()
{
    if (!m || m_tearingDown)
        return;
    if (!m->engine) {
        MemoryMarks::mark("window_before");
        m->pagesBeforeWindow = ResidentFilePages::now();
        if (!m->fontsRegistered) {
            Shell::registerFonts();
            m->fontsRegistered = true;
            MemoryMarks::mark("fonts");
        }
        m->engine = std::make_unique<QQmlApplicationEngine>();
        // What the pages' models reach (the shell registers its own objects).
        Pages::registerServices(*m->engine,
            { .api = &m->services.api(),
                .auth = &m->services.auth(),
                .settings = &m->services.settings(),
                .events = &m->events,
                .defaults = &m->defaults,
                .clock = &m->clock,
                .timers = &m->timers,
                .clipboard = &m->clipboard,
                .installedApps = &m->installedApps,
                .settingsOpener = &m->settingsOpener,
                .recorders = &m->recorders,
                .settingsPage = &m->settingsServices });
        if (!m->shell.loadMainWindow(*m->engine)) {
            m->engine.reset();
            return;
        }
        // A hidden window would keep its scene graph and every page's model for the rest of
        // the day: closing it tears it all down, after the close event has been handled.
        for (QObject *o : m->engine->rootObjects())
            if (auto *w = qobject_cast<QWindow *>(o))
                connect(w, &QWindow::visibleChanged, this, [this](bool visible) {
                    if (!visible)
                        QMetaObject::invokeMethod(this, &AppRoot::releaseMainWindow, Qt::QueuedConnection);
                });
        MemoryMarks::mark("window_loaded");
        if (MemoryMarks::enabled())
            for (QObject *o : m->engine->rootObjects())
                if (auto *w = qobject_cast<QQuickWindow *>(o))
                    connect(
                        w, &QQuickWindow::frameSwapped, this, [] { MemoryMarks::mark("window_frame"); },
                        Qt::SingleShotConnection);
    }
    for (QObject *o : m->engine->rootObjects())
        if (auto *w = qobject_cast<QWindow *>(o)) {
            w->show();
            w->raise();
            w->requestActivate();
        }
}

void AppRoot::afterFirstFrame(std::function<void()> work)
{
    QList<QQuickWindow *> shown;
    if (m->engine)
        for (QObject *o : m->engine->rootObjects())
            if (auto *w = qobject_cast<QQuickWindow *>(o); w && w->isVisible())
                shown.append(w);
    if (shown.isEmpty()) {
        work();
        return;
    }
    // The first frame may be swapped on the render thread: the work runs here, once.
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    for (QQuickWindow *w : shown)
        connect(
            w, &QQuickWindow::frameSwapped, this,
            [pending] {
                if (*pending)
                    std::exchange(*pending, nullptr)();
            },
            Qt::SingleShotConnection);
}

void AppRoot::releaseMainWindow()
{
    if (m_tearingDown || !m || !m->engine)
        return;
    for (QObject *o : m->engine->rootObjects())
        if (auto *w = qobject_cast<QWindow *>(o); w && w->isVisible())
            return; // shown again meanwhile
    dropWindow();
    returnFreedMemory();
    if (m->pagesBeforeWindow) {
        ResidentFilePages::dropSince(*m->pagesBeforeWindow);
        m->pagesBeforeWindow.reset();
    }
    MemoryMarks::mark("window_closed");
}

void AppRoot::dropWindow()
{
    // Its windows hide as they go: that must not queue another release.
    for (QObject *o : m->engine->rootObjects())
        disconnect(o, nullptr, this, nullptr);
    m->engine.reset();
    // The typefaces go with the window (the next one registers them again).
    Shell::releaseFonts();
    m->fontsRegistered = false;
}

void AppRoot::shutdown()
{
    if (!m)
        return;
    m->overlay.hide();
    // A paste still waiting for its target gets it, the user's own text comes back, and a
    // running clipboard manager keeps it after we are gone (X11 itself would drop it).
    m->inserter.settleForQuit(clipboardHandOverMs);
    // An edit still waiting to be saved is sent, and the saves on their way are answered.
    m->services.settings().flushForQuit();
    // A sign-out just before quitting must still reach the secret store.
    m->services.secrets().waitForWrites(5000);
    // A read still under way (a quit right after start) is let finish, briefly.
    m->services.secrets().waitForReads(1000);
}
