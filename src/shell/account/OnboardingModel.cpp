/*
 * Decides what the onboarding page shows from the current step and from statuses read through the
 * services. Changes of step go through goToStep, which moves the polling along: the old step's
 * timer is deleted, and the new step is read once before its own timer starts. Setters signal only
 * real changes, so an uneventful poll leaves the views alone. Without services the page still
 * draws, but it neither polls nor finishes. Finishing may destroy this object.
 */
#include "shell/account/OnboardingModel.h"

#include "base/Defaults.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "base/Wording.h"
#include "dictation/KeyNames.h"
#include "platform/AudioServer.h"
#include "platform/InputPaths.h"
#include "platform/KeySynth.h"
#include "platform/SettingsOpener.h"
#include "service/AuthStore.h"
#include "shell/ShellLog.h"
#include "shell/account/SignInModel.h"
#include "shell/window/WindowContent.h"

#include <QQmlEngine>

OnboardingModel::OnboardingModel(QObject *parent)
    : QObject(parent)
{
}

OnboardingModel::OnboardingModel(OnboardingServices &services, WindowContent *window, QObject *parent)
    : QObject(parent)
{
    bind(&services, window);
}

OnboardingModel::~OnboardingModel() = default;

// QML calls this before it sets the object's properties, so the services are in place when
// bindings first read them. That is what lets isBound be a constant property.
void OnboardingModel::classBegin()
{
    const QQmlEngine *engine = qmlEngine(this);
    if (auto *services = QmlInstances::lookup<OnboardingServices>(engine))
        bind(services, QmlInstances::lookup<WindowContent>(engine));
    else
        qCWarning(lcShell) << "Onboarding has no desktop or account to read";
}

void OnboardingModel::bind(OnboardingServices *services, WindowContent *window)
{
    m_services = services;
    m_window = window;
    // Whether the paste works is known when the page is made, so the step shows it at once.
    m_accessibilityGranted = readPaste();
    m_inputStatus = readInputStatus();
    // Signing in swaps the card for the title, body and button of the signed-in step, and a change
    // of user can change the address in the body.
    connect(&services->auth, &AuthStore::isSignedInChanged, this, &OnboardingModel::viewChanged);
    connect(&services->auth, &AuthStore::userChanged, this, &OnboardingModel::viewChanged);
    connect(&services->defaults, &Defaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(DefaultsKey::pushToTalkKeyCode))
            Q_EMIT tipsChanged();
    });
}

// ---- The steps.

QString OnboardingModel::stepLabel() const
{
    return QStringLiteral("Step %1 of %2").arg(m_step + 1).arg(stepCount);
}

QString OnboardingModel::title() const
{
    switch (m_step) {
    case Welcome:
        return QStringLiteral("Speak, and it\u2019s written");
    case Microphone:
        return QStringLiteral("Let Sayvo hear you");
    case Paste:
        return QStringLiteral("Let Sayvo type for you");
    case SignIn:
        return showsSignInCard() ? QString() : QStringLiteral("You\u2019re signed in");
    default:
        return QStringLiteral("You\u2019re all set");
    }
}

QString OnboardingModel::body() const
{
    switch (m_step) {
    case Welcome:
        return QString::fromUtf8(Wording::onboardingWelcomeBody);
    case Microphone:
        return QStringLiteral("Sayvo only listens while you hold the key.");
    case Paste:
        return QStringLiteral("Accessibility lets Sayvo paste your words into the app you're using. "
                              "Without it, they're copied and you paste them yourself.");
    case SignIn:
        if (showsSignInCard())
            return QString();
        // m_services needs no check here: on this step showsSignInCard() is false only when
        // services exist and somebody is signed in.
        if (m_services->auth.hasUser())
            return m_services->auth.userEmail();
        return QString::fromLatin1(signedInFallbackBody);
    default:
        return QStringLiteral("A few things to remember:");
    }
}

bool OnboardingModel::showsSignInCard() const
{
    // Missing services count as signed out, so the card is drawn then too.
    return m_step == SignIn && !(m_services && m_services->auth.isSignedIn());
}

bool OnboardingModel::primaryVisible() const
{
    // The button is hidden just while the card is shown. primary() checks this, so it cannot step
    // past sign-in while nobody is signed in.
    return m_step != SignIn || !showsSignInCard();
}

QString OnboardingModel::primaryTitle() const
{
    if (m_step == Welcome)
        return QString::fromLatin1(getStarted);
    if (m_step == Summary)
        return QString::fromLatin1(startUsing);
    return QString::fromLatin1(continueTitle);
}

bool OnboardingModel::primaryEnabled() const
{
    switch (m_step) {
    case Microphone:
        // The one step that holds the user: Continue stays disabled until a microphone has been
        // seen.
        return m_micGranted;
    case Paste:
        // Either the paste works (an X display with XTest, which needs no permission), or this
        // desktop cannot synthesize keys at all and nothing the user does here changes that:
        // the words are copied instead. Holding the step would lock the user out of Sayvo.
        return true;
    case SignIn:
        return primaryVisible();
    default:
        return true;
    }
}

void OnboardingModel::goToStep(int step)
{
    // Accepts 0 to 4. Asking for the current step does nothing, so its poll is not restarted.
    if (step < Welcome || step >= stepCount || step == m_step)
        return;
    const int from = m_step;
    // The order matters: the old poll ends first, and m_step is set before startPoll because its
    // first reading may already emit viewChanged. The step's status is then fresh when
    // currentStepChanged goes out.
    stopPoll(from);
    m_step = step;
    startPoll(step);
    Q_EMIT currentStepChanged();
    Q_EMIT viewChanged();
}

void OnboardingModel::goBack()
{
    // True for steps 1 to 3, so neither the welcome nor the summary leads back.
    if (backVisible())
        goToStep(m_step - 1);
}

void OnboardingModel::primary()
{
    if (!primaryVisible() || !primaryEnabled())
        return;
    if (m_step == Summary)
        finish();
    else
        goToStep(m_step + 1);
}

void OnboardingModel::finish()
{
    // m_finished is set before the completion is written, so a second call, even one made during
    // that write, does nothing.
    if (m_finished || !m_services)
        return;
    m_finished = true;
    // Stopped now, because members may be gone after the completion below.
    stopPoll(m_step);
    // Taken as a local reference while this object surely exists; sync() below must work even if
    // the page has been deleted by then.
    Defaults &defaults = m_services->defaults;
    QPointer<OnboardingModel> self(this);
    // The window's content writes "hasCompletedOnboarding" and switches on that write, which
    // takes this page away.
    if (m_window)
        m_window->completeOnboarding();
    else
        defaults.setValue(QString::fromLatin1(DefaultsKey::hasCompletedOnboarding), true);
    defaults.sync();
    if (self)
        Q_EMIT finished();
}

void OnboardingModel::attachSignInCard(SignInModel *card)
{
    if (!card)
        return;
    // The account store reports the sign-in first, which replaces the card by the signed-in
    // summary; the card's own closure still runs after that.
    card->setOnSignedIn([self = QPointer<OnboardingModel>(this)] {
        if (self)
            self->signedInThroughCard();
    });
}

void OnboardingModel::signedInThroughCard()
{
    // The user may have left the step before the closure runs; the page then stays where it is.
    if (m_step == SignIn)
        goToStep(Summary);
}

// ---- The microphone.

bool OnboardingModel::readMicrophone() const
{
    // A lost connection to the sound server reads as having no microphone.
    if (!m_services || !m_services->audio.isConnected())
        return false;
    const QList<AudioSource> sources = m_services->audio.sources();
    // A monitor source carries what the computer plays, not what a person says. A list holding
    // just a monitor therefore gives false.
    return std::any_of(sources.begin(), sources.end(), [](const AudioSource &s) { return !s.monitor; });
}

void OnboardingModel::setMicGranted(bool granted)
{
    if (granted == m_micGranted)
        return;
    // A microphone that goes away while the page is shown is something to fix in the settings.
    if (m_micGranted && !granted)
        m_micAsked = true;
    m_micGranted = granted;
    Q_EMIT viewChanged();
}

int OnboardingModel::micView() const
{
    // A microphone in use wins over m_micAsked. With none found, the view is MicAllow before the
    // button is pressed and MicSettings after it; plugging one in turns it to MicOn at the next
    // poll.
    if (m_micGranted)
        return MicOn;
    return m_micAsked ? MicSettings : MicAllow;
}

void OnboardingModel::requestMicrophone()
{
    if (!m_services)
        return;
    // Read at once: no microphone now turns the step to the sound settings.
    m_micAsked = true;
    m_micGranted = readMicrophone();
    // Emitted without comparing, since m_micAsked alone can change the view while the reading
    // stays false.
    Q_EMIT viewChanged();
}

void OnboardingModel::openMicrophoneSettings()
{
    if (!m_services)
        return;
    // A button that does nothing visible looks broken: without a tool, say what to do instead.
    const bool missing = !m_services->settingsOpener.open(SettingsOpener::Tool::sound);
    if (missing)
        qCInfo(lcShell) << "No sound settings tool on this desktop";
    // A later successful opening clears the hint again.
    if (missing != m_settingsMissing) {
        m_settingsMissing = missing;
        Q_EMIT viewChanged();
    }
}

QString OnboardingModel::settingsMissingText() const
{
    return m_settingsMissing
        ? QStringLiteral("No settings tool was found on this computer. Open your desktop's sound settings "
                         "and choose a microphone, then come back here.")
        : QString();
}

void OnboardingModel::pollMicrophone()
{
    setMicGranted(readMicrophone());
}

// ---- The paste and the accessibility bus.

bool OnboardingModel::readPaste() const
{
    return m_services && m_services->keys.canSynthesize();
}

QString OnboardingModel::readInputStatus() const
{
    if (!m_services || !m_services->inputPaths)
        return {};
    const QString paste = m_services->inputPaths->pasteStatus();
    const QString key = m_services->inputPaths->keyStatus();
    // The line break goes in only between two texts. If one is empty, joining them gives just the
    // other, and two empty ones give an empty status.
    return paste.isEmpty() || key.isEmpty() ? paste + key : paste + QLatin1Char('\n') + key;
}

void OnboardingModel::setAccessibilityGranted(bool granted)
{
    if (granted == m_accessibilityGranted)
        return;
    m_accessibilityGranted = granted;
    Q_EMIT viewChanged();
}

void OnboardingModel::setBusState(AccessibilityBus::State state)
{
    if (state == m_busState)
        return;
    m_busState = state;
    Q_EMIT viewChanged();
}

bool OnboardingModel::showsAccessibilityBusNote() const
{
    // An Absent bus gets no note; only one that is there but Off does.
    return m_accessibilityGranted && m_busState == AccessibilityBus::State::Off;
}

void OnboardingModel::turnOnAccessibilityBus()
{
    if (!m_services)
        return;
    m_services->accessibilityBus.turnOn();
    // The state is read back rather than assumed, so the note stays if turning the bus on had no
    // effect.
    setBusState(m_services->accessibilityBus.state());
}

void OnboardingModel::pollAccessibility()
{
    // Compared first because this runs on every tick; views are told only when the text differs.
    if (const QString status = readInputStatus(); status != m_inputStatus) {
        m_inputStatus = status;
        Q_EMIT viewChanged();
    }
    setAccessibilityGranted(readPaste());
    // m_services is not checked here: startPoll, which checks it, makes the first call and creates
    // the timer for the later ones.
    setBusState(m_services->accessibilityBus.state());
}

// ---- The polls: each exists only while its step is shown, and starts with a reading.

void OnboardingModel::startPoll(int step)
{
    if (!m_services || m_finished)
        return;
    // Points at the member that owns the step's timer, so the code below serves both steps. The
    // other steps have no poll and give null.
    Timer **slot = step == Microphone ? &m_micTimer : step == Paste ? &m_accessibilityTimer : nullptr;
    // A timer already there means the poll is running; a second would leave the first without an
    // owner in its slot.
    if (!slot || *slot)
        return;
    // The first reading is made at once, otherwise the step would show an old status for up to a
    // second.
    const bool mic = step == Microphone;
    if (mic)
        pollMicrophone();
    else
        pollAccessibility();
    Timer *timer = m_services->timers.createTimer(this);
    timer->setRepeating(true);
    connect(timer, &Timer::timeout, this,
        mic ? &OnboardingModel::pollMicrophone : &OnboardingModel::pollAccessibility);
    timer->start(pollMs);
    *slot = timer;
}

void OnboardingModel::stopPoll(int step)
{
    Timer **slot = step == Microphone ? &m_micTimer : step == Paste ? &m_accessibilityTimer : nullptr;
    if (!slot || !*slot)
        return;
    (*slot)->stop();
    // The slot must be cleared too: startPoll takes a non-null slot as a running poll and would
    // not start again when the user returns.
    delete *slot;
    *slot = nullptr;
}

// ---- The notes.

QString OnboardingModel::noMicrophoneNote()
{
    return QString::fromUtf8(Wording::onboardingNoMicrophoneNote);
}

QString OnboardingModel::accessibilityOffNote()
{
    return QString::fromUtf8(Wording::onboardingAccessibilityOffNote);
}

QString OnboardingModel::turnOnAccessibilityTitle()
{
    return QString::fromUtf8(Wording::onboardingTurnAccessibilityOn);
}

QString OnboardingModel::copiesNote()
{
    return QString::fromUtf8(Wording::onboardingCopiesForYou);
}

// ---- The tips.

QString OnboardingModel::firstTip(const QString &keyName)
{
    // The tip is rich text, so a key named "<" must arrive as "&lt;" to be shown as itself.
    return QStringLiteral("Hold <b>%1</b> wherever you're typing, speak, and let go. The text appears.")
        .arg(keyName.toHtmlEscaped());
}

QStringList OnboardingModel::tips() const
{
    // Without services the tip names the default key.
    const int code
        = m_services ? m_services->defaults.pushToTalkKeyCode() : Defaults::defaultPushToTalkKeyCode;
    return {
        firstTip(KeyNames::pushToTalkKeyName(code)),
        QStringLiteral(
            "For longer thoughts, double-press it to go hands-free. Press it once more to finish."),
        QStringLiteral("Speak naturally, in English, Hindi, or a mix of both."),
        QStringLiteral("Press Esc to cancel. You can change the key in Settings."),
    };
}
