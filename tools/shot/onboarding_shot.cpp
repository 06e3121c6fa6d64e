/*
 * Shows onboarding in the given window at the step and condition a state name asks for. show()
 * first sets the fakes and the account, then registers the services on the window's engine, loads
 * the page and moves its model to the step. The fakes belong to the window, so they stay alive
 * after show() returns.
 */
#include "onboarding_shot.h"

#include "base/QmlInstances.h"
#include "service/AuthStore.h"
#include "shell/account/OnboardingModel.h"
#include "support/DictationFakes.h"
#include "support/FakeAccessibilityBus.h"
#include "support/FakeAudioServer.h"
#include "support/FakeSettingsOpener.h"
#include "support/StoreEnv.h"

#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

namespace {

// The page's desktop, made for the window and gone with it.
struct Desktop : QObject
{
    Desktop(StoreEnv &rig, QObject *parent)
        : QObject(parent)
        , services { audio, keys, bus, opener, *rig.auth, rig.defaults, rig.timers }
    {
    }

    // Members are constructed in this order, so services must stay last: its initializer takes the
    // four fakes above it.
    FakeAudioServer audio;
    FakeKeySynth keys;
    FakeAccessibilityBus bus;
    FakeSettingsOpener opener;
    OnboardingServices services;
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

namespace OnboardingShot {

bool show(const QString &state, StoreEnv &rig, QQuickView &window)
{
    static const QStringList known = QString::fromLatin1(states).split(QStringLiteral(", "));
    if (!known.contains(state))
        return false;

    auto *desktop = new Desktop(rig, &window);
    // Only these two states go without a sound source; the later steps have one too.
    const bool microphone = state != u"mic-allow" && state != u"mic-settings";
    if (microphone)
        desktop->audio.setSources({ FakeAudioServer::source(
            1, QStringLiteral("alsa.builtin"), QStringLiteral("Built-in Audio Analog Stereo")) });
    desktop->keys.synthesizes = state != u"paste-no-x11";
    desktop->bus.current
        = state == u"paste-bus-off" ? AccessibilityBus::State::Off : AccessibilityBus::State::On;
    if (state == u"signed-in" || state == u"tips") {
        APIUser user = StoreEnv::user(2000);
        user.email = QStringLiteral("ana.lindqvist@example.com");
        rig.auth->signIn(QStringLiteral("shot-token"), user);
    } else {
        // Signs out explicitly, so an account already signed in on rig does not carry over into
        // the other states.
        rig.auth->signOut();
    }
    // Has to come before setSource(), which creates the page.
    QmlInstances::of(*window.engine()).add(desktop->services);

    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Sayvo/Shell/OnboardingView.qml")));
    QQuickItem *page = window.rootObject();
    auto *model = page ? page->property("model_").value<OnboardingModel *>() : nullptr;
    if (!model)
        return false;

    // welcome matches no branch and keeps this value. The prefix "sign" covers both sign-in and
    // signed-in, which differ by the account set above.
    int step = OnboardingModel::Welcome;
    if (state.startsWith(u"mic-"))
        step = OnboardingModel::Microphone;
    else if (state.startsWith(u"paste-"))
        step = OnboardingModel::Paste;
    else if (state.startsWith(u"sign"))
        step = OnboardingModel::SignIn;
    else if (state == u"tips")
        step = OnboardingModel::Summary;
    model->goToStep(step);
    // Asked only once the step is showing; with no source set, this is what separates mic-settings
    // from mic-allow.
    if (state == u"mic-settings")
        model->requestMicrophone();
    settle(400);
    return true;
}

} // namespace OnboardingShot
