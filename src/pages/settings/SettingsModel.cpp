/*
 * Backs the Settings page: it builds the account card, name row, key recorder and microphone list,
 * and holds the remaining choices itself. bind() must run before anything else works, either from
 * the constructor that takes services or from classBegin(); until then m_services is null and the
 * setters do nothing. Each setter compares with its cached value, updates it, signals and writes
 * through to the defaults or the system. The sign-in work runs as coroutines that may outlast the
 * page, while setShown() ties the login check and the key capture to the page's visibility.
 */
#include "pages/settings/SettingsModel.h"

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "base/Formats.h"
#include "base/QmlInstances.h"
#include "base/Wording.h"
#include "dictation/DictationPorts.h"
#include "dictation/audio/MicrophoneList.h"
#include "dictation/sound/SoundFeedback.h"
#include "dictation/sound/SoundStyle.h"
#include "pages/settings/AccountCardModel.h"
#include "pages/settings/HotkeyRecorder.h"
#include "pages/settings/NameRowModel.h"
#include "platform/InputPaths.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "shell/ShellLog.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <exception>

namespace {

QString styleTitle(SoundStyle style)
{
    // With no default label, a compiler's switch warnings can point out a style added without a
    // title. The return after the switch serves values outside the enumerators.
    switch (style) {
    case SoundStyle::Lyre:
        return QStringLiteral("Lyre");
    case SoundStyle::Bronze:
        return QStringLiteral("Bronze");
    case SoundStyle::Krotala:
        return QStringLiteral("Krotala");
    case SoundStyle::Off:
        return QStringLiteral("Off");
    }
    return {};
}

QString styleDetail(SoundStyle style)
{
    switch (style) {
    case SoundStyle::Lyre:
        return QStringLiteral("A plucked lyre string, rising as you start and falling as you finish.");
    case SoundStyle::Bronze:
        return QStringLiteral("Small struck bronze cymbals, the kymbala of Greek ritual.");
    case SoundStyle::Krotala:
        return QStringLiteral("Wooden clappers, the krotala dancers kept time with.");
    case SoundStyle::Off:
        return QStringLiteral("No sounds.");
    }
    return {};
}

} // namespace

SettingsModel::SettingsModel(QObject *parent)
    : QObject(parent)
{
}

SettingsModel::SettingsModel(SettingsServices &services, const Formats *formats, QObject *parent)
    : QObject(parent)
{
    // Binds at once for callers that already hold the services; the other constructor leaves this
    // to classBegin().
    bind(&services, formats);
}

SettingsModel::~SettingsModel()
{
    // The capture ends with the page (the recorder clears the flag as it goes); the list
    // stops following the sound server.
    delete m_hotkey;
}

void SettingsModel::classBegin()
{
    // The engine is looked up here and not in the constructor, because QML attaches an object to
    // its context only after constructing it.
    const QObject *engine = qmlEngine(this);
    SettingsServices *services = QmlInstances::lookup<SettingsServices>(engine);
    if (!services) {
        qCWarning(lcShell) << "The Settings page has no services to work with";
        return;
    }
    bind(services, QmlInstances::lookup<Formats>(engine));
}

void SettingsModel::bind(SettingsServices *services, const Formats *formats)
{
    m_services = services;
    // The account card keeps a reference to the formats, so a fallback made here is owned by the
    // model and not by this function.
    if (!formats) {
        m_ownFormats = std::make_unique<Formats>();
        formats = m_ownFormats.get();
    }
    m_accountCard = new AccountCardModel(services->auth, services->events, *formats, this);
    m_nameRow = new NameRowModel(services->api, services->auth, services->timers, this);
    m_hotkey = new HotkeyRecorder(services->keys, services->hotkeyCapture, services->defaults, this);

    m_microphones = std::make_unique<MicrophoneList>(services->audio, services->defaults);
    // Both list signals lead to the same one: a new default name changes the text of row 0, and a
    // change of devices moves the rows and the selected index.
    connect(m_microphones.get(), &MicrophoneList::devicesChanged, this, &SettingsModel::microphonesChanged);
    connect(
        m_microphones.get(), &MicrophoneList::defaultNameChanged, this, &SettingsModel::microphonesChanged);
    // No stored uid leaves m_microphoneUid unset, which stands for the system default throughout
    // this class.
    const QString uid = ::Microphones::storedUid(services->defaults);
    if (!uid.isEmpty())
        m_microphoneUid = uid;

    m_soundStyle = SoundStyles::rawValue(SoundStyles::current(services->defaults));
    m_learns = services->defaults.boolValue(QString::fromLatin1(DefaultsKey::learnFromCorrections), false);
    // The callback may be empty; that reads as not starting at login.
    m_startsAtLogin = services->startsAtLogin && services->startsAtLogin();
}

// ---------------------------------------------------------------- account

void SettingsModel::refreshAccount()
{
    if (m_services)
        runRefresh(*m_services);
}

QCoro::Task<void> SettingsModel::runRefresh(SettingsServices &services)
{
    // Uses only the services and no member of the model, so the page may go while a call is
    // pending; the services must outlive it. The settings are loaded only when none are held yet,
    // while the account is refreshed on every call.
    co_await services.auth.refresh();
    if (!services.settings.hasSettings())
        co_await services.settings.load();
}

void SettingsModel::setSigningOut(bool signingOut)
{
    if (m_isSigningOut == signingOut)
        return;
    m_isSigningOut = signingOut;
    Q_EMIT isSigningOutChanged();
}

void SettingsModel::signOut()
{
    if (!m_services || m_isSigningOut)
        return;
    // Set before the coroutine starts, so a second click during the service call returns at the
    // guard above.
    setSigningOut(true);
    runSignOut(QPointer(this), *m_services);
}

QCoro::Task<void> SettingsModel::runSignOut(QPointer<SettingsModel> self, SettingsServices &services)
{
    // This computer signs out first: the token leaves the secret store and the store is
    // cleared before the service hears of it, so a quit or a kill while the call runs cannot
    // bring the session back at the next start. The user defaults (microphone, key, cues,
    // learning) and the recorders stay as they are.
    const std::optional<QString> token = services.auth.sessionToken();
    services.auth.signOut();
    // Without a token there is nothing to revoke: the coroutine skips the call and clears the busy
    // state without suspending.
    if (token) {
        try {
            co_await services.api.signOut(*token);
        } catch (const std::exception &) {
            // Whatever the service said, this computer has signed out.
        }
    }
    // The page may have been destroyed during the call; the guarded pointer is then null and there
    // is no state left to reset.
    if (self)
        self->setSigningOut(false);
}

// ---------------------------------------------------------------- microphone

bool SettingsModel::rememberedMicrophoneMissing() const
{
    // The system default cannot be missing, so an unset uid answers false. Devices are matched by
    // uid and not by name.
    if (!m_microphoneUid || !m_microphones)
        return false;
    for (const Microphone &m : m_microphones->devices())
        if (m.uid == *m_microphoneUid)
            return false;
    return true;
}

QVariantList SettingsModel::microphoneItems() const
{
    if (!m_microphones)
        return {};
    auto item = [](const QString &text, const QString &uid, bool separator = false) {
        return QVariantMap { { QStringLiteral("text"), text }, { QStringLiteral("uid"), uid },
            { QStringLiteral("separator"), separator } };
    };
    // The row order is a contract with microphoneIndex() and selectMicrophoneAt(): row 0 is the
    // system default, row 1 the separator, then the devices, then a remembered microphone that is
    // not connected. With two devices connected and the remembered one absent, the devices are
    // rows 2 and 3 and the absent one is row 4.
    QVariantList items;
    const QString defaultName = m_microphones->defaultName();
    items << item(defaultName.isEmpty()
            ? QString::fromLatin1(systemDefaultTitle)
            : QStringLiteral("%1 (%2)").arg(QLatin1String(systemDefaultTitle), defaultName),
        QString());
    items << item(QString(), QString(), true);
    for (const Microphone &m : m_microphones->devices())
        items << item(m.name, m.uid);
    if (rememberedMicrophoneMissing()) {
        QString name = m_services->defaults.stringValue(QString::fromLatin1(DefaultsKey::microphoneName));
        // The general title is used only when no name was ever stored; contains() decides this,
        // not an empty string.
        if (!m_services->defaults.contains(QString::fromLatin1(DefaultsKey::microphoneName)))
            name = QString::fromLatin1(chosenMicrophoneTitle);
        items << item(name + QLatin1String(notConnectedSuffix), *m_microphoneUid);
    }
    return items;
}

int SettingsModel::microphoneIndex() const
{
    if (!m_microphoneUid)
        return 0;
    const QVariantList items = microphoneItems();
    // The search starts at 2 because the default and separator rows carry empty uids. A missing
    // microphone is found too, through its own row at the end. Choosing the second of two devices
    // gives 3.
    for (int i = 2; i < items.size(); ++i)
        if (items[i].toMap().value(QStringLiteral("uid")).toString() == *m_microphoneUid)
            return i;
    return 0;
}

QString SettingsModel::microphoneDetail() const
{
    return QString::fromLatin1(rememberedMicrophoneMissing() ? notConnectedDetail : listensDetail);
}

void SettingsModel::selectMicrophoneAt(int index)
{
    const QVariantList items = microphoneItems();
    // Row 1 is the separator and cannot be chosen; an index outside the list is ignored as well.
    if (index < 0 || index >= items.size() || index == 1)
        return;
    if (index == 0)
        selectMicrophone(std::nullopt);
    else
        selectMicrophone(items[index].toMap().value(QStringLiteral("uid")).toString());
}

void SettingsModel::selectMicrophone(const std::optional<QString> &uid)
{
    if (!m_microphones)
        return;
    m_microphoneUid = uid;
    if (!uid) {
        m_microphones->selectSystemDefault();
    } else {
        const QList<Microphone> devices = m_microphones->devices();
        // The list selects by its own row, which is two less than the menu's: menu row 3 is device
        // row 1. Searching by uid avoids relying on that offset.
        for (int row = 0; row < devices.size(); ++row) {
            if (devices[row].uid == *uid) {
                m_microphones->select(row);
                break;
            }
        }
        // The not-connected item: the remembered choice stays as stored.
    }
    // Emitted for every choice, since m_microphoneUid has changed whatever the list itself
    // reports.
    Q_EMIT microphonesChanged();
}

// ---------------------------------------------------------------- cues

QString SettingsModel::soundStyle() const
{
    return m_soundStyle;
}

void SettingsModel::setSoundStyle(const QString &rawValue)
{
    const std::optional<SoundStyle> style = SoundStyles::fromRawValue(rawValue);
    // A raw value that names no style is dropped, and choosing the current style again neither
    // saves nor plays a preview.
    if (!m_services || !style || rawValue == m_soundStyle)
        return;
    m_soundStyle = rawValue;
    Q_EMIT soundStyleChanged();
    SoundStyles::save(m_services->defaults, *style);
    if (*style != SoundStyle::Off)
        m_services->cues.preview(*style);
}

QString SettingsModel::soundStyleDetail() const
{
    // A raw value that cannot be parsed gets the fallback style's description instead of an empty
    // line.
    return styleDetail(SoundStyles::fromRawValue(m_soundStyle).value_or(SoundStyles::fallback));
}

QVariantList SettingsModel::soundStyleOptions() const
{
    QVariantList options;
    // Walks the same sequence as soundStyleTitles(), so entry n here and title n there belong to
    // the same style.
    for (SoundStyle style : SoundStyles::all)
        options << SoundStyles::rawValue(style);
    return options;
}

QStringList SettingsModel::soundStyleTitles() const
{
    QStringList titles;
    for (SoundStyle style : SoundStyles::all)
        titles << styleTitle(style);
    return titles;
}

// ---------------------------------------------------------------- learning

void SettingsModel::setLearnsFromCorrections(bool on)
{
    if (!m_services || on == m_learns)
        return;
    m_learns = on;
    m_services->defaults.setValue(QString::fromLatin1(DefaultsKey::learnFromCorrections), on);
    Q_EMIT learnsFromCorrectionsChanged();
    // Turning learning off also stops the learner's watch, so the choice takes effect now and not
    // only for later dictations.
    if (!on)
        m_services->learner.stopWatch();
}

// ---------------------------------------------------------------- start at login

void SettingsModel::setStartsAtLogin(bool on)
{
    if (!m_services || on == m_startsAtLogin)
        return;
    m_startsAtLogin = on;
    Q_EMIT startsAtLoginChanged();
    // Asks afresh instead of trusting the cached value, as the entry can change outside the app.
    // When it already matches, nothing is written.
    const auto enabled = [this] { return m_services->startsAtLogin && m_services->startsAtLogin(); };
    if (on == enabled())
        return;
    if (m_services->setStartsAtLogin)
        m_services->setStartsAtLogin(on);
    // The control shows what the entry really is now (Off again after a failed write); a
    // correction from here needs no second attempt.
    const bool now = enabled();
    // If turning it on fails, m_startsAtLogin goes from true back to false and the signal is sent
    // a second time, which moves the control back.
    if (now != m_startsAtLogin) {
        m_startsAtLogin = now;
        Q_EMIT startsAtLoginChanged();
    }
}

QString SettingsModel::inputStatus() const
{
    if (!m_services || !m_services->inputPaths)
        return {};
    const QString key = m_services->inputPaths->keyStatus();
    const QString paste = m_services->inputPaths->pasteStatus();
    // With one status empty the sum is just the other one, and with both empty it is empty; the
    // line break appears only between two texts.
    return key.isEmpty() || paste.isEmpty() ? key + paste : key + QLatin1Char('\n') + paste;
}

QString SettingsModel::startAtLoginDetail() const
{
    // The desktop never holds an autostart entry back for approval.
    return QString::fromUtf8(Wording::startAtLoginDetail);
}

void SettingsModel::refreshLoginItemStatus()
{
    if (!m_services)
        return;
    // Only reads the entry and never writes it, so a change made elsewhere is taken over and not
    // undone.
    const bool now = m_services->startsAtLogin && m_services->startsAtLogin();
    if (now == m_startsAtLogin)
        return;
    m_startsAtLogin = now;
    Q_EMIT startsAtLoginChanged();
}

// ---------------------------------------------------------------- version

QString SettingsModel::versionText(const QString &version, const QString &build)
{
    // Each part is replaced separately: an empty version with build 12 gives "Sayvo ? (12)".
    const auto shown = [](const QString &value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    return QStringLiteral("Sayvo %1 (%2)").arg(shown(version), shown(build));
}

QString SettingsModel::versionText() const
{
    // Both macros must expand to string literals, because QStringLiteral works on a literal at
    // compile time.
    return versionText(QStringLiteral(SAYVO_VERSION), QStringLiteral(SAYVO_BUILD_NUMBER));
}

// ---------------------------------------------------------------- on screen

void SettingsModel::setShown(bool shown)
{
    // Besides sparing a signal, this keeps at most one activation connection: a second connect
    // would overwrite m_activation and leave the first with no handle to disconnect it.
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (shown && qGuiApp) {
        // The handle is kept because a connection to a lambda cannot be named again in a later
        // disconnect.
        m_activation = connect(
            qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    refreshLoginItemStatus();
            });
    } else {
        disconnect(m_activation);
        // A capture left running would keep push-to-talk dead while nobody sees the page.
        if (m_hotkey)
            m_hotkey->stop();
    }
    Q_EMIT shownChanged();
}
