#pragma once

#include "platform/AccessibilityBus.h"
#include "shell/account/SignInModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class AudioServer;
class AuthStore;
class Defaults;
class InputPaths;
class KeySynth;
class SettingsOpener;
class Timer;
class Timers;
class WindowContent;

// What onboarding reads and asks of the desktop and the account. These live for the process.
struct OnboardingServices
{
    AudioServer &audio;
    // Whether a synthesized paste can exist on this desktop.
    KeySynth &keys;
    AccessibilityBus &accessibilityBus;
    SettingsOpener &settingsOpener;
    AuthStore &auth;
    // "pushToTalkKeyCode" for the tips.
    Defaults &defaults;
    Timers &timers;
    // How the key and the paste reach other windows, where the desktop has something to say
    // about it (a Wayland session); null where it has not.
    const InputPaths *inputPaths = nullptr;
};

// The five steps a new user goes through in the main window: a welcome, the microphone, the
// paste, signing in, and how to dictate. The page only reads the desktop: a microphone is
// "allowed" once the sound server lists a real input (Linux asks no permission, and opening a
// recording to find out would light the desktop's microphone indicator), and typing for the
// user is "allowed" where keys can be synthesized. Each status is polled once a second while
// its step is shown, so changes made outside Sayvo show up. Finishing records it in the user
// defaults, through the window's content, which then shows the main content.
class OnboardingModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int currentStep READ currentStep NOTIFY currentStepChanged)
    Q_PROPERTY(int totalSteps READ totalSteps CONSTANT)
    Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY currentStepChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString body READ body NOTIFY viewChanged)
    Q_PROPERTY(bool showsSignInCard READ showsSignInCard NOTIFY viewChanged)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY currentStepChanged)
    Q_PROPERTY(bool primaryVisible READ primaryVisible NOTIFY viewChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY currentStepChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY viewChanged)
    Q_PROPERTY(bool micGranted READ micGranted NOTIFY viewChanged)
    Q_PROPERTY(int micView READ micView NOTIFY viewChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY viewChanged)
    Q_PROPERTY(bool showsAccessibilityBusNote READ showsAccessibilityBusNote NOTIFY viewChanged)
    Q_PROPERTY(QString inputStatus READ inputStatus NOTIFY viewChanged)
    Q_PROPERTY(bool isBound READ isBound CONSTANT)
    Q_PROPERTY(QStringList tips READ tips NOTIFY tipsChanged)
    Q_PROPERTY(QString noMicrophoneNote READ noMicrophoneNote CONSTANT)
    // Under "Open Microphone Settings" once it found no settings tool to open; empty until then.
    Q_PROPERTY(QString settingsMissingText READ settingsMissingText NOTIFY viewChanged)
    Q_PROPERTY(QString accessibilityOffNote READ accessibilityOffNote CONSTANT)
    Q_PROPERTY(QString turnOnAccessibilityTitle READ turnOnAccessibilityTitle CONSTANT)
    Q_PROPERTY(QString copiesNote READ copiesNote CONSTANT)
public:
    enum Step { Welcome, Microphone, Paste, SignIn, Summary };
    Q_ENUM(Step)
    // What the microphone step shows under its header.
    enum MicView {
        MicOn, // "Microphone is on"
        MicAllow, // "Allow the microphone", not pressed yet
        MicSettings, // "Open Microphone Settings" and the note: asked, and still no microphone
    };
    Q_ENUM(MicView)

    static constexpr int stepCount = 5;
    static constexpr qint64 pollMs = 1000;

    // The words of the page.
    static constexpr auto getStarted = "Get started";
    static constexpr auto continueTitle = "Continue";
    static constexpr auto startUsing = "Start using Sayvo";
    static constexpr auto back = "Back";
    static constexpr auto micOnLabel = "Microphone is on";
    static constexpr auto allowMicrophone = "Allow the microphone";
    static constexpr auto openMicrophoneSettingsTitle = "Open Microphone Settings";
    static constexpr auto accessibilityOnLabel = "Accessibility is on";
    static constexpr auto signedInLabel = "Signed in";
    static constexpr auto signedInFallbackBody = "Your dictations and settings are saved to your account.";

    // For QML: the services and the window's content come from the engine's instances.
    explicit OnboardingModel(QObject *parent = nullptr);
    OnboardingModel(OnboardingServices &services, WindowContent *window, QObject *parent = nullptr);
    ~OnboardingModel() override;

    void classBegin() override;
    void componentComplete() override { }

    bool isBound() const { return m_services != nullptr; }

    int currentStep() const { return m_step; }
    int totalSteps() const { return stepCount; }
    // For accessibility, the dots as one element: "Step 2 of 5".
    QString stepLabel() const;
    QString title() const;
    QString body() const;
    // The sign-in step while nobody is signed in: the card takes the whole step.
    bool showsSignInCard() const;

    bool backVisible() const { return m_step >= Microphone && m_step < stepCount - 1; }
    bool primaryVisible() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;

    bool micGranted() const { return m_micGranted; }
    int micView() const;
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    // The paste works but correction learning would find the desktop's accessibility off.
    bool showsAccessibilityBusNote() const;
    // Which way the paste and the key go, or what is missing and how to allow it; empty where
    // the desktop has nothing to say (X11).
    QString inputStatus() const { return m_inputStatus; }
    AccessibilityBus::State accessibilityBusState() const { return m_busState; }

    // The notes, in this desktop's words.
    static QString noMicrophoneNote();
    QString settingsMissingText() const;
    static QString accessibilityOffNote();
    static QString turnOnAccessibilityTitle();
    static QString copiesNote();

    // Rich text, one per tip, the push-to-talk key's name in bold and escaped.
    QStringList tips() const;
    // The first tip, naming keyName.
    static QString firstTip(const QString &keyName);
    // Whether a poll runs now (for the tests).
    bool micPolling() const { return m_micTimer != nullptr; }
    bool accessibilityPolling() const { return m_accessibilityTimer != nullptr; }

    Q_INVOKABLE void goToStep(int step);
    Q_INVOKABLE void goBack();
    // The footer's primary button: the next step, or finish on the last one. Does nothing
    // while the step's button is disabled or absent.
    Q_INVOKABLE void primary();
    // Records the completion in the user defaults; the window then shows the main content.
    Q_INVOKABLE void finish();

    Q_INVOKABLE void requestMicrophone();
    Q_INVOKABLE void openMicrophoneSettings();
    Q_INVOKABLE void turnOnAccessibilityBus();
    // The sign-in step's card: once it has handed a session to the account store, the page
    // moves to the last step, even when the card was taken off screen by that sign-in.
    Q_INVOKABLE void attachSignInCard(SignInModel *card);
    void signedInThroughCard();

Q_SIGNALS:
    void currentStepChanged();
    void viewChanged();
    void tipsChanged();
    void finished();

private:
    void bind(OnboardingServices *services, WindowContent *window);
    bool readMicrophone() const;
    bool readPaste() const;
    QString readInputStatus() const;
    void setMicGranted(bool granted);
    void setAccessibilityGranted(bool granted);
    void setBusState(AccessibilityBus::State state);
    void startPoll(int step);
    void stopPoll(int step);
    void pollMicrophone();
    void pollAccessibility();

    OnboardingServices *m_services = nullptr;
    QPointer<WindowContent> m_window;
    int m_step = Welcome;
    bool m_micGranted = false;
    // "Allow the microphone" was pressed, or a microphone seen went away: no microphone now
    // means the user has something to fix in the sound settings.
    bool m_micAsked = false;
    bool m_settingsMissing = false;
    bool m_accessibilityGranted = false;
    AccessibilityBus::State m_busState = AccessibilityBus::State::Absent;
    QString m_inputStatus;
    bool m_finished = false;
    Timer *m_micTimer = nullptr;
    Timer *m_accessibilityTimer = nullptr;
};
