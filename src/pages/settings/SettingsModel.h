#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AccountCardModel;
class AppEvents;
class AudioServer;
class AuthStore;
class Defaults;
class DictationLearner;
class Formats;
class HotkeyCapture;
class HotkeyRecorder;
class InputPaths;
class KeyMonitor;
class MicrophoneList;
class NameRowModel;
class SayvoAPI;
class SettingsStore;
class SoundFeedback;
class Timers;

// What the Settings page works with. These live for the process: a sign-out started on the
// page finishes on them even when the page has gone.
struct SettingsServices
{
    SayvoAPI &api;
    AuthStore &auth;
    SettingsStore &settings;
    AppEvents &events;
    Defaults &defaults;
    Timers &timers;
    AudioServer &audio;
    SoundFeedback &cues;
    DictationLearner &learner;
    HotkeyCapture &hotkeyCapture;
    // The keys of the app's windows for the push-to-talk key capture; null when none can be watched.
    KeyMonitor *keys = nullptr;
    // Start at login: whether our autostart entry is there and enabled, and turning it on or
    // off (a failure is logged there and leaves the entry as it was).
    std::function<bool()> startsAtLogin;
    std::function<void(bool)> setStartsAtLogin;
    // How the key and the paste reach other windows, where the desktop has something to say
    // about it (a Wayland session); null where it has not.
    const InputPaths *inputPaths = nullptr;
};

// The Settings page: the account (card, name, sign-out), the microphone, the push-to-talk
// key, correction learning, the cue style, start at login and the version. Made with the page
// and gone with it; only the user defaults, the autostart entry and the account persist.
class SettingsModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(AccountCardModel *accountCard READ accountCard CONSTANT)
    Q_PROPERTY(NameRowModel *nameRow READ nameRow CONSTANT)
    Q_PROPERTY(HotkeyRecorder *hotkey READ hotkey CONSTANT)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)
    Q_PROPERTY(QVariantList microphoneItems READ microphoneItems NOTIFY microphonesChanged)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY microphonesChanged)
    Q_PROPERTY(QString microphoneDetail READ microphoneDetail NOTIFY microphonesChanged)
    Q_PROPERTY(QString soundStyle READ soundStyle WRITE setSoundStyle NOTIFY soundStyleChanged)
    Q_PROPERTY(QString soundStyleDetail READ soundStyleDetail NOTIFY soundStyleChanged)
    Q_PROPERTY(QVariantList soundStyleOptions READ soundStyleOptions CONSTANT)
    Q_PROPERTY(QStringList soundStyleTitles READ soundStyleTitles CONSTANT)
    Q_PROPERTY(bool learnsFromCorrections READ learnsFromCorrections WRITE setLearnsFromCorrections NOTIFY
            learnsFromCorrectionsChanged)
    Q_PROPERTY(bool startsAtLogin READ startsAtLogin WRITE setStartsAtLogin NOTIFY startsAtLoginChanged)
    Q_PROPERTY(QString startAtLoginDetail READ startAtLoginDetail CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QString inputStatus READ inputStatus NOTIFY shownChanged)
    Q_PROPERTY(bool isBound READ isBound CONSTANT)
public:
    static constexpr auto systemDefaultTitle = "System default";
    static constexpr auto chosenMicrophoneTitle = "Chosen microphone";
    static constexpr auto notConnectedSuffix = " (not connected)";
    static constexpr auto listensDetail = "Sayvo only listens while you're dictating.";
    static constexpr auto notConnectedDetail
        = "It isn't connected right now, so Sayvo uses the system default until it's back.";

    // For QML: the services come from the engine's instances.
    explicit SettingsModel(QObject *parent = nullptr);
    SettingsModel(SettingsServices &services, const Formats *formats = nullptr, QObject *parent = nullptr);
    ~SettingsModel() override;

    void classBegin() override;
    void componentComplete() override { }

    bool isBound() const { return m_services != nullptr; }
    AccountCardModel *accountCard() const { return m_accountCard; }
    NameRowModel *nameRow() const { return m_nameRow; }
    HotkeyRecorder *hotkey() const { return m_hotkey; }
    MicrophoneList *microphones() const { return m_microphones.get(); }

    // ---- Account.
    bool isSigningOut() const { return m_isSigningOut; }
    // The page came on screen: the account afresh, and the settings when none are loaded.
    Q_INVOKABLE void refreshAccount();
    Q_INVOKABLE void signOut();

    // ---- Microphone. Items: {text, uid, separator}; the system default's uid is empty.
    QVariantList microphoneItems() const;
    int microphoneIndex() const;
    QString microphoneDetail() const;
    std::optional<QString> microphoneUid() const { return m_microphoneUid; }
    Q_INVOKABLE void selectMicrophoneAt(int index);
    void selectMicrophone(const std::optional<QString> &uid);

    // ---- Cues.
    QString soundStyle() const;
    void setSoundStyle(const QString &rawValue);
    QString soundStyleDetail() const;
    QVariantList soundStyleOptions() const;
    QStringList soundStyleTitles() const;

    // ---- Learning.
    bool learnsFromCorrections() const { return m_learns; }
    void setLearnsFromCorrections(bool on);

    // ---- Start at login.
    bool startsAtLogin() const { return m_startsAtLogin; }
    void setStartsAtLogin(bool on);
    QString startAtLoginDetail() const;
    // Which way the key and the paste go, or what is missing and how to allow it; read again
    // each time the page is shown; empty where the desktop has nothing to say (X11).
    QString inputStatus() const;
    // The application came to the front again while the page is shown.
    void refreshLoginItemStatus();

    // ---- Version.
    QString versionText() const;
    // "Sayvo <version> (<build>)", each one that is missing written "?".
    static QString versionText(const QString &version, const QString &build);

    // Whether the page is on screen in a shown window. Hidden, a running key capture ends.
    bool isShown() const { return m_shown; }
    void setShown(bool shown);

Q_SIGNALS:
    void isSigningOutChanged();
    void microphonesChanged();
    void soundStyleChanged();
    void learnsFromCorrectionsChanged();
    void startsAtLoginChanged();
    void shownChanged();

private:
    void bind(SettingsServices *services, const Formats *formats);
    void setSigningOut(bool signingOut);
    bool rememberedMicrophoneMissing() const;
    static QCoro::Task<void> runSignOut(QPointer<SettingsModel> self, SettingsServices &services);
    static QCoro::Task<void> runRefresh(SettingsServices &services);

    SettingsServices *m_services = nullptr;
    std::unique_ptr<Formats> m_ownFormats;
    AccountCardModel *m_accountCard = nullptr;
    NameRowModel *m_nameRow = nullptr;
    HotkeyRecorder *m_hotkey = nullptr;
    std::unique_ptr<MicrophoneList> m_microphones;
    std::optional<QString> m_microphoneUid;
    QString m_soundStyle;
    bool m_isSigningOut = false;
    bool m_learns = false;
    bool m_startsAtLogin = false;
    bool m_shown = false;
    QMetaObject::Connection m_activation;
};
