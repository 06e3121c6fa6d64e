/*
 * Builds fake desktop services around the Settings page and sets one named look for a screenshot.
 * prepare checks the state name, makes a Desktop owned by the window, fills its fakes and the
 * stored defaults, sets the account and hands the page a pointer to the services. What needs a
 * loaded page waits for a zero timer, which reaches the model through modelOf. The account
 * normally comes from the rig's store; the loading state gives the page a store of its own.
 */
#include "settings_shot.h"

#include "dictation/HotkeyCapture.h"
#include "dictation/sound/SoundFeedback.h"
#include "pages/common/PageServices.h"
#include "pages/settings/HotkeyRecorder.h"
#include "pages/settings/NameRowModel.h"
#include "pages/settings/SettingsModel.h"
#include "service/AuthStore.h"
#include "shell/Shell.h"
#include "support/DictationFakes.h"
#include "support/FakeAudioServer.h"
#include "support/FakeCueSound.h"
#include "support/FakeKeyMonitor.h"
#include "support/ScriptedRandom.h"
#include "support/StoreEnv.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

namespace {

// The page's desktop side, made for the window and gone with it.
struct Desktop : QObject
{
    // Members are built in declaration order, not in the order written here. cues takes random and
    // cueMaker, and services takes audio, cues, learner, capture and keys, so those must stay
    // declared above their users.
    Desktop(StoreEnv &rig, AuthStore &auth, QObject *parent)
        : QObject(parent)
        , cues(rig.defaults, rig.timers, random, cueMaker)
        , services { rig.api, auth, rig.settings, rig.events, rig.defaults, rig.timers, audio, cues, learner,
            capture, &keys, [] { return true; }, [](bool) {} }
    {
    }

    FakeAudioServer audio;
    ScriptedRandom random { 1 };
    FakeCueSoundMaker cueMaker;
    SoundFeedback cues;
    FakeLearner learner;
    HotkeyCapture capture;
    FakeKeyMonitor keys;
    std::unique_ptr<AuthStore> ownAuth;
    SettingsServices services;
};

SettingsModel *modelOf(QQuickView &window)
{
    QQuickItem *page = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("settingsView"));
    return page ? page->property("model_").value<SettingsModel *>() : nullptr;
}

} // namespace

namespace SettingsShot {

bool prepare(const QString &state, StoreEnv &rig, Shell &shell, QQuickView &window, PageServices &services)
{
    // The names are split out of the header's one string on a comma and a space, so a name added
    // with another separator would not be recognised.
    static const QStringList known = QString::fromLatin1(states).split(QStringLiteral(", "));
    if (!known.contains(state))
        return false;

    // "Before it loads" is a page whose account store knows nobody yet.
    std::unique_ptr<AuthStore> ownAuth;
    // The hanging route is set before the store is made, so a request for the account from that
    // store gets no answer.
    if (state == u"loading") {
        FakeService::Reply hang;
        hang.hang = true;
        rig.service.route("GET", QStringLiteral("/v1/me"), hang);
        ownAuth = std::make_unique<AuthStore>(
            rig.api, rig.secretStore(), rig.events, rig.clock, rig.timers, rig.settings);
    }
    auto *desktop = new Desktop(rig, ownAuth ? *ownAuth : *rig.auth, &window);
    // Moving the pointer does not move the store itself, so the reference services took in the
    // constructor stays good.
    desktop->ownAuth = std::move(ownAuth);

    desktop->audio.setSources({ FakeAudioServer::source(1, QStringLiteral("alsa.builtin"),
                                    QStringLiteral("Built-in Audio Analog Stereo")),
        FakeAudioServer::source(2, QStringLiteral("usb.yeti"), QStringLiteral("Yeti Stereo Microphone")) });
    desktop->audio.setDefault(QStringLiteral("alsa.builtin"));
    rig.defaults.setValue(QString::fromLatin1(DefaultsKey::soundStyle), QStringLiteral("lyre"));
    rig.defaults.setValue(QString::fromLatin1(DefaultsKey::learnFromCorrections), true);
    // The remembered microphone, bt.evolve, matches neither source above, which is what makes it a
    // missing one.
    if (state == u"missing-mic") {
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::microphoneUID), QStringLiteral("bt.evolve"));
        rig.defaults.setValue(
            QString::fromLatin1(DefaultsKey::microphoneName), QStringLiteral("Jabra Evolve2 65"));
    }

    APIUser user { QStringLiteral("u1"), QStringLiteral("ana.lindqvist@example.com"), QStringLiteral("Ana"),
        12500, qint64(1200) };
    if (state == u"zero") {
        user.wordsRemaining = 0;
        user.wordsPerDay = std::nullopt;
    }
    // In the loading state this fills the rig's store, while the page reads ownAuth and still has
    // no account.
    rig.auth->setUser(user);
    rig.service.route("PUT", QStringLiteral("/v1/me"),
        FakeService::Reply::error(422, QStringLiteral("bad_name"), QStringLiteral("That name is too long.")));

    services.settingsPage = &desktop->services;
    shell.content().select(SidebarItem::Settings);

    // Once the window shows (the tool settles for a moment before it takes the picture).
    QTimer::singleShot(0, &window, [state, &window] {
        SettingsModel *model = modelOf(window);
        if (!model)
            return;
        if (state == u"capturing")
            model->hotkey()->start();
        if (state == u"name-failed") {
            model->nameRow()->setName(QStringLiteral("Ana Sofia Lindqvist-Marchetti"));
            model->nameRow()->submit();
        }
        if (state == u"missing-mic") {
            // The popup is looked up as a QObject because a Qt Quick Popup is not an item.
            if (QObject *popup = window.rootObject()->findChild<QObject *>(QStringLiteral("microphonePopup")))
                QMetaObject::invokeMethod(popup, "open");
        }
    });
    return true;
}

} // namespace SettingsShot
