/*
 * Exercises the onboarding model from its first step to its last on fakes and manual time. Most
 * tests put the fakes of a rig into some state, create the model over them and move it with
 * goToStep, primary or goBack. Desktop readings are then refreshed on arrival at a step, on a
 * request from the page, or when the test advances the timers; account changes reach the model
 * from the store instead. The key name's escaping is checked on a static function, and the last
 * test calls a model that was given no services.
 */
#include <QtTest>

#include <QSettings>
#include <QSignalSpy>

#include "OnboardingRig.h"
#include "base/Wording.h"
#include "platform/InputPaths.h"

using Step = OnboardingModel::Step;
using BusState = AccessibilityBus::State;

// The steps and their buttons, the polls of the desktop on manual time, the sign-in step with
// the card against the fake service, finishing, and the tips.
class TestOnboarding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row sets three facts about the desktop and the account, then states what the step must
    // show. In a row without a primary button, enabled must be false, because stepTable compares
    // it with visible and enabled taken together.
    void stepTable_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("synthesizes");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("primary"); // empty: no primary button
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("back");

        // There is no step before this one, so Back is off; the microphone is missing here, yet
        // Continue's counterpart is enabled, as the step asks for nothing.
        QTest::newRow("welcome") << 0 << false << true << false << "Speak, and it\u2019s written"
                                 << "Get started" << true << false;
        QTest::newRow("microphone, none") << 1 << false << true << false << "Let Sayvo hear you"
                                          << "Continue" << false << true;
        QTest::newRow("microphone, listed") << 1 << true << true << false << "Let Sayvo hear you"
                                            << "Continue" << true << true;
        QTest::newRow("paste, X11 with XTest") << 2 << true << true << false << "Let Sayvo type for you"
                                               << "Continue" << true << true;
        // Nothing can be allowed where keys cannot be synthesized: the words are copied.
        QTest::newRow("paste, no X11") << 2 << true << false << false << "Let Sayvo type for you"
                                       << "Continue" << true << true;
        // While the card is shown the model gives no title and no button of its own: signing in
        // through the card is what moves the page on.
        QTest::newRow("sign in, signed out") << 3 << true << true << false << ""
                                             << "" << false << true;
        QTest::newRow("sign in, signed in") << 3 << true << true << true << "You\u2019re signed in"
                                            << "Continue" << true << true;
        // Back is off here too, although there are steps before this one.
        QTest::newRow("summary") << 4 << true << true << true << "You\u2019re all set"
                                 << "Start using Sayvo" << true << false;
    }

    // Jumps straight to the row's step, which works without passing the earlier ones, and tries
    // both buttons there. For "microphone, none" that means step 1 with Continue disabled:
    // primary() leaves the model on 1, and goBack() then takes it to 0.
    void stepTable()
    {
        QFETCH(int, step);
        QFETCH(bool, microphone);
        QFETCH(bool, synthesizes);
        QFETCH(bool, signedIn);
        QFETCH(QString, title);
        QFETCH(QString, primary);
        QFETCH(bool, enabled);
        QFETCH(bool, back);

        OnboardingRig rig(signedIn);
        // The fakes are set before the model is created, so what it reads at creation and on
        // arrival already matches the row.
        if (microphone)
            rig.audio.setSources({ OnboardingRig::microphone() });
        rig.keys.synthesizes = synthesizes;
        OnboardingModel model(rig.services, &rig.window);
        QCOMPARE(model.currentStep(), 0);
        QCOMPARE(model.totalSteps(), 5);
        model.goToStep(step);

        QCOMPARE(model.currentStep(), step);
        QCOMPARE(model.title(), title);
        QCOMPARE(model.primaryVisible(), !primary.isEmpty());
        if (!primary.isEmpty())
            QCOMPARE(model.primaryTitle(), primary);
        QCOMPARE(model.primaryVisible() && model.primaryEnabled(), enabled);
        QCOMPARE(model.backVisible(), back);
        QCOMPARE(model.showsSignInCard(), step == Step::SignIn && !signedIn);
        // The dots read as one element, the current one being step + 1.
        QCOMPARE(model.stepLabel(), QStringLiteral("Step %1 of 5").arg(step + 1));

        // The primary button moves on only while it is there and enabled; "Back" only where shown.
        model.primary();
        // The last step finishes instead of moving on. The step stays at 4, so the check for step
        // + 1 below would not hold here.
        if (step == Step::Summary) {
            QVERIFY(rig.window.hasCompletedOnboarding());
            QCOMPARE(model.currentStep(), step);
            return;
        }
        QCOMPARE(model.currentStep(), enabled ? step + 1 : step);
        // primary() may have moved on, so the step is set again before Back is tried. From the
        // welcome step, primary() leads to 1, this line returns to 0, and goBack() must stay at 0.
        model.goToStep(step);
        model.goBack();
        QCOMPARE(model.currentStep(), back ? step - 1 : step);
    }

    // The texts are compared literally except for the welcome body, so a change of wording in the
    // model has to be repeated here. The sign-in step is left to
    // alreadySignedInShowsTheAddressAndContinue, since its body depends on the account.
    void stepBodies()
    {
        OnboardingRig rig;
        OnboardingModel model(rig.services, &rig.window);
        QCOMPARE(model.body(), QString::fromUtf8(Wording::onboardingWelcomeBody));
        QVERIFY(model.body().contains(QStringLiteral("your computer")));
        model.goToStep(Step::Microphone);
        QCOMPARE(model.body(), QStringLiteral("Sayvo only listens while you hold the key."));
        model.goToStep(Step::Paste);
        QCOMPARE(model.body(),
            QStringLiteral("Accessibility lets Sayvo paste your words into the app you're using. Without it, "
                           "they're copied and you paste them yourself."));
        model.goToStep(Step::Summary);
        QCOMPARE(model.body(), QStringLiteral("A few things to remember:"));
        // Out of range goes nowhere.
        model.goToStep(5);
        model.goToStep(-1);
        // The steps run from 0 to 4, so 5 and -1 are the nearest values past either end. Both are
        // ignored rather than clamped: a clamped -1 would have ended on the welcome step.
        QCOMPARE(model.currentStep(), int(Step::Summary));
    }

    // The microphone and paste steps each run one poll of 1000 ms while they are current, and the
    // other steps run none. Arriving at a step takes a reading at once, whichever direction the
    // page came from, so the user never waits for a tick to see the present state.
    void pollsOnlyOnTheirStepAndRestartOnReturn()
    {
        OnboardingRig rig;
        OnboardingModel model(rig.services, &rig.window);
        QCOMPARE(rig.env.timers.activeCount(), 0);
        // Creating the model asks nothing of the accessibility bus, so the reads counted below all
        // come from the paste step.
        QCOMPARE(rig.bus.reads, 0);

        model.goToStep(Step::Microphone);
        QVERIFY(model.micPolling());
        QVERIFY(!model.accessibilityPolling());
        QCOMPARE(rig.env.timers.activeCount(), 1);
        QCOMPARE(rig.env.timers.nextDueInMs(), 1000);

        model.goToStep(Step::Paste);
        QVERIFY(!model.micPolling());
        QVERIFY(model.accessibilityPolling());
        QCOMPARE(rig.env.timers.activeCount(), 1);
        QCOMPARE(rig.bus.reads, 1); // read on arrival
        rig.env.timers.advance(3000);
        // One read on arrival and one for each tick at 1000, 2000 and 3000 ms.
        QCOMPARE(rig.bus.reads, 4);

        model.goToStep(Step::SignIn);
        QCOMPARE(rig.env.timers.activeCount(), 0);
        rig.env.timers.advance(5000);
        // Five seconds on the sign-in step add no read, which shows that the paste poll was
        // stopped and not merely hidden by its flag.
        QCOMPARE(rig.bus.reads, 4);

        // A microphone plugged in while away shows at once on return, before any tick.
        rig.audio.setSources({ OnboardingRig::microphone() });
        model.goBack();
        QVERIFY(model.accessibilityPolling());
        // Arrival through goBack() reads just as arrival through goToStep() does: 4 + 1.
        QCOMPARE(rig.bus.reads, 5);
        model.goBack();
        QVERIFY(model.micPolling());
        QVERIFY(!model.accessibilityPolling());
        QCOMPARE(rig.env.timers.activeCount(), 1);
        QVERIFY(model.micGranted());
        QVERIFY(model.primaryEnabled());

        model.goBack();
        QCOMPARE(model.currentStep(), int(Step::Welcome));
        QCOMPARE(rig.env.timers.activeCount(), 0);
        QVERIFY(rig.audio.requested.isEmpty());
    }

    // The monitor rows matter because a monitor is listed among the sources but records what the
    // speakers play, so it must not count as a microphone.
    void microphoneIsAnInputTheServerLists_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QList<AudioSource>>("sources");
        QTest::addColumn<bool>("granted");

        QTest::newRow("no source") << true << QList<AudioSource> {} << false;
        QTest::newRow("monitors only") << true << QList<AudioSource> { OnboardingRig::monitor() } << false;
        // The monitor comes first in the list, so looking at the first source alone would give the
        // wrong answer.
        QTest::newRow("a microphone")
            << true << QList<AudioSource> { OnboardingRig::monitor(), OnboardingRig::microphone() } << true;
        // A microphone is listed although the server is not connected: the list alone is not
        // enough, the connection has to be there as well.
        QTest::newRow("no sound server")
            << false << QList<AudioSource> { OnboardingRig::microphone() } << false;
    }

    void microphoneIsAnInputTheServerLists()
    {
        QFETCH(bool, connected);
        QFETCH(QList<AudioSource>, sources);
        QFETCH(bool, granted);

        OnboardingRig rig;
        rig.audio.connected = connected;
        rig.audio.setSources(sources);
        OnboardingModel model(rig.services, &rig.window);
        model.goToStep(Step::Microphone);
        QCOMPARE(model.micGranted(), granted);
        // Without a microphone the step starts with MicAllow. MicSettings comes later, after a
        // request that found nothing or after a microphone was lost.
        QCOMPARE(model.micView(), int(granted ? OnboardingModel::MicOn : OnboardingModel::MicAllow));
        QCOMPARE(model.primaryEnabled(), granted);
        rig.env.timers.advance(1000);
        QCOMPARE(model.micGranted(), granted);
        // Never found out by recording.
        QVERIFY(rig.audio.requested.isEmpty());
        QVERIFY(rig.audio.streams.empty());
    }

    // The model learns of a removed input from its poll and not from the change of sources, so
    // Continue may stay enabled for up to one interval after the microphone has gone.
    void inputRemovedOnTheStepTurnsContinueOffWithinOneTick()
    {
        OnboardingRig rig;
        rig.audio.setSources({ OnboardingRig::microphone(), OnboardingRig::monitor() });
        OnboardingModel model(rig.services, &rig.window);
        model.goToStep(Step::Microphone);
        QVERIFY(model.primaryEnabled());
        QSignalSpy view(&model, &OnboardingModel::viewChanged);

        rig.audio.setSources({ OnboardingRig::monitor() });
        // No time has passed since the step was reached, so the first tick is due at 1000 ms. At
        // 999 the model still holds the reading from its arrival; the next millisecond brings the
        // new one.
        rig.env.timers.advance(999);
        QVERIFY(model.primaryEnabled());
        rig.env.timers.advance(1);
        QVERIFY(!model.micGranted());
        QVERIFY(!model.primaryEnabled());
        // The tick changes the microphone state, the view and the button together, and one signal
        // covers them all.
        QCOMPARE(view.size(), 1);
        // Taken away: the way back is the sound settings.
        QCOMPARE(model.micView(), int(OnboardingModel::MicSettings));
        model.primary();
        QCOMPARE(model.currentStep(), int(Step::Microphone));

        // Unchanged readings change nothing.
        rig.env.timers.advance(3000);
        QCOMPARE(view.size(), 1);

        // Plugged in again later: the next tick follows.
        rig.audio.setSources({ OnboardingRig::microphone() });
        rig.env.timers.advance(1000);
        QVERIFY(model.primaryEnabled());
        QCOMPARE(model.micView(), int(OnboardingModel::MicOn));
        QVERIFY(rig.audio.requested.isEmpty());
    }

    // requestMicrophone() looks at the source list again without waiting for the poll. If there is
    // still no microphone, the view turns from MicAllow to MicSettings, where the user is pointed
    // to the desktop's own settings.
    void allowTheMicrophoneReadsAtOnce()
    {
        OnboardingRig rig;
        OnboardingModel model(rig.services, &rig.window);
        model.goToStep(Step::Microphone);
        QCOMPARE(model.micView(), int(OnboardingModel::MicAllow));

        // Still nothing: the step turns to the sound settings and its note.
        model.requestMicrophone();
        QCOMPARE(model.micView(), int(OnboardingModel::MicSettings));
        QVERIFY(!model.primaryEnabled());
        QVERIFY(model.noMicrophoneNote().contains(QStringLiteral("sound settings")));
        model.openMicrophoneSettings();
        QCOMPARE(rig.opener.opened, QList<SettingsOpener::Tool> { SettingsOpener::Tool::sound });
        QVERIFY(model.settingsMissingText().isEmpty());
        // Without a settings tool the step says what to do instead.
        rig.opener.available = false;
        model.openMicrophoneSettings();
        QVERIFY(model.settingsMissingText().contains(QStringLiteral("sound settings")));
        rig.opener.available = true;
        // An opening that succeeds clears the text which the failed one left behind.
        model.openMicrophoneSettings();
        QVERIFY(model.settingsMissingText().isEmpty());

        // A microphone connected, then "Allow" again: on at once, without waiting for a tick.
        rig.audio.setSources({ OnboardingRig::microphone() });
        model.requestMicrophone();
        QCOMPARE(model.micView(), int(OnboardingModel::MicOn));
        QVERIFY(model.primaryEnabled());
        QVERIFY(rig.audio.requested.isEmpty());
    }

    // The rows separate two questions. Whether a paste is granted follows from key synthesis
    // alone; the bus state decides only about the note, which needs both key synthesis and a bus
    // that is switched off.
    void pasteStepFollowsTheDesktop_data()
    {
        QTest::addColumn<bool>("synthesizes");
        QTest::addColumn<int>("bus");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("busNote");

        QTest::newRow("X11, accessibility on") << true << int(BusState::On) << true << false;
        QTest::newRow("X11, accessibility off") << true << int(BusState::Off) << true << true;
        // Absent is not the same as Off: there is no switch to turn on, so offering the note would
        // lead nowhere.
        QTest::newRow("X11, no accessibility bus") << true << int(BusState::Absent) << true << false;
        // Without a paste, correction learning has nothing to watch: no link.
        QTest::newRow("no X11, accessibility off") << false << int(BusState::Off) << false << false;
    }

    void pasteStepFollowsTheDesktop()
    {
        QFETCH(bool, synthesizes);
        QFETCH(int, bus);
        QFETCH(bool, granted);
        QFETCH(bool, busNote);

        OnboardingRig rig;
        rig.keys.synthesizes = synthesizes;
        rig.bus.current = BusState(bus);
        OnboardingModel model(rig.services, &rig.window);
        // Known when the page is made.
        QCOMPARE(model.accessibilityGranted(), granted);
        model.goToStep(Step::Paste);
        QCOMPARE(model.accessibilityGranted(), granted);
        QCOMPARE(model.showsAccessibilityBusNote(), busNote);
        // Continue is on in all four rows, even the one without a paste, so this step cannot hold
        // anybody up.
        QVERIFY(model.primaryEnabled());
        model.primary();
        QCOMPARE(model.currentStep(), int(Step::SignIn));
    }

    void waylandPasteStepSaysWhichWayAndWhatIsMissing()
    {
        // A Wayland session whose desktop lets nothing type at first: never "on", and the
        // step says what to allow; once a way is there, the next tick says which.
        struct Paths final : InputPaths
        {
            QString key;
            QString paste;
            QString keyStatus() const override { return key; }
            QString pasteStatus() const override { return paste; }
        } paths;
        paths.paste = QStringLiteral("Your words are copied. Allow it.");
        paths.key = QStringLiteral("No key.");
        OnboardingRig rig;
        rig.keys.synthesizes = false;
        // The model reads the texts through this pointer whenever it polls, which is how the later
        // edits to paths reach it. That is also why paths is declared before the rig and the
        // model: it has to outlive them.
        rig.services.inputPaths = &paths;
        OnboardingModel model(rig.services, &rig.window);
        model.goToStep(Step::Paste);
        QVERIFY(!model.accessibilityGranted());
        // The paste text comes first and the key text follows on a line of its own. Once the key
        // text is empty, further down, the status is the paste text alone, without a trailing line
        // break.
        QCOMPARE(model.inputStatus(), QStringLiteral("Your words are copied. Allow it.\nNo key."));
        QVERIFY(model.primaryEnabled());

        QSignalSpy changed(&model, &OnboardingModel::viewChanged);
        paths.paste = QStringLiteral("Sayvo types the paste on a virtual keyboard of its own.");
        paths.key.clear();
        rig.keys.synthesizes = true;
        // Both the key synthesis and the texts have changed by now, and a single tick must pick up
        // the two together, or the page would show a granted paste beside the old advice.
        rig.env.timers.advance(1000);
        QVERIFY(model.accessibilityGranted());
        QCOMPARE(model.inputStatus(), paths.paste);
        QVERIFY(!changed.isEmpty());

        // X11: nothing to say.
        OnboardingRig x11;
        // This rig leaves inputPaths as the services struct sets it by default, and the status is
        // then empty.
        OnboardingModel plain(x11.services, &x11.window);
        QVERIFY(plain.inputStatus().isEmpty());
    }

    // Contrasts the two ways the bus state can change. Turning it on through the model updates the
    // note at once, while a change made behind the model's back is found by the next poll.
    void theLinkTurnsTheBusOnAndThePollFollowsOutsideChanges()
    {
        OnboardingRig rig;
        rig.bus.current = BusState::Off;
        OnboardingModel model(rig.services, &rig.window);
        model.goToStep(Step::Paste);
        QVERIFY(model.showsAccessibilityBusNote());

        model.turnOnAccessibilityBus();
        QCOMPARE(rig.bus.turnOns, 1);
        QVERIFY(!model.showsAccessibilityBusNote());

        // Turned off in the desktop's settings: the next tick shows the note again.
        rig.bus.current = BusState::Off;
        rig.env.timers.advance(1000);
        QVERIFY(model.showsAccessibilityBusNote());

        // Refused: the note stays, nothing fails.
        rig.bus.refuses = true;
        model.turnOnAccessibilityBus();
        QVERIFY(model.showsAccessibilityBusNote());

        // The session's X display went away: the copy note, and still on to the next step.
        rig.keys.synthesizes = false;
        // The tick reads key synthesis as well as the bus. With the paste gone the note goes too,
        // because it is shown only while there is a paste for the bus to support.
        rig.env.timers.advance(1000);
        QVERIFY(!model.accessibilityGranted());
        QVERIFY(!model.showsAccessibilityBusNote());
        QVERIFY(model.primaryEnabled());
    }

    // Follows a whole sign-in: the card sends the address, changes to its code step, and entering
    // the six digits is enough to complete it, with no further call from the test. The model then
    // moves from step 3 to 4 by itself, as there is no primary button to press while the card is
    // shown.
    void signingInThroughTheCardGoesToTheLastStep()
    {
        OnboardingRig rig(false);
        // The answers have to be in place before the card sends its first request.
        rig.routeSignIn();
        OnboardingModel model(rig.services, &rig.window);
        model.goToStep(Step::SignIn);
        QVERIFY(model.showsSignInCard());
        QVERIFY(!model.primaryVisible());

        // The card as the view attaches it.
        SignInModel card(rig.signIn);
        model.attachSignInCard(&card);
        card.setEmail(QStringLiteral("ana@example.com"));
        card.sendCode();
        // Network replies arrive through the event loop and not through the manual timers, so the
        // test spins here instead of advancing the time.
        QVERIFY(StoreEnv::spinUntil([&] { return card.step() == SignInModel::Code; }));
        // Created after goToStep, so the spy counts only the move that the sign-in causes. Two
        // emissions would mean that the card's success and the store's change had each moved the
        // page.
        QSignalSpy moved(&model, &OnboardingModel::currentStepChanged);
        card.setCode(QStringLiteral("123456"));
        QVERIFY(StoreEnv::spinUntil([&] { return model.currentStep() == Step::Summary; }));
        QVERIFY(rig.env.auth->isSignedIn());
        QCOMPARE(moved.size(), 1);
        QVERIFY(!model.backVisible());
    }

    // The store can be signed in before the user's details have been loaded. The body then shows a
    // fallback text, and the address takes its place as soon as the store has a user.
    void alreadySignedInShowsTheAddressAndContinue()
    {
        OnboardingRig rig(true);
        OnboardingModel model(rig.services, &rig.window);
        model.goToStep(Step::SignIn);
        QVERIFY(!model.showsSignInCard());
        QCOMPARE(model.title(), QStringLiteral("You\u2019re signed in"));
        QCOMPARE(model.body(), QString::fromLatin1(OnboardingModel::signedInFallbackBody));

        QSignalSpy view(&model, &OnboardingModel::viewChanged);
        rig.env.auth->setUser(StoreEnv::user(300));
        QVERIFY(!view.isEmpty());
        QCOMPARE(model.body(), QStringLiteral("ana@example.com"));
        QVERIFY(model.primaryVisible());
        QVERIFY(model.primaryEnabled());
        QCOMPARE(model.primaryTitle(), QStringLiteral("Continue"));

        // Signed out meanwhile (elsewhere): the card comes back in place of the button.
        rig.env.auth->signOut();
        // The model follows the store while the step is open, without a tick: the step has no poll
        // that could notice the change.
        QVERIFY(model.showsSignInCard());
        QVERIFY(!model.primaryVisible());
    }

    // The window's signal is what makes it switch away from onboarding, so the stored value must
    // already be true when that signal is sent. Otherwise a listener reading the defaults at that
    // moment would still find onboarding unfinished.
    void finishWritesTheDefaultBeforeTheWindowSwitches()
    {
        OnboardingRig rig;
        OnboardingModel model(rig.services, &rig.window);
        QVERIFY(!rig.window.hasCompletedOnboarding());
        QList<bool> storedAtSwitch;
        // Records the stored value at the moment of the switch. A list of exactly one true proves
        // both the order and that the signal came once; checking the value after primary() would
        // prove neither.
        connect(&rig.window, &WindowContent::hasCompletedOnboardingChanged, &model,
            [&] { storedAtSwitch << rig.env.defaults.boolValue(DefaultsKey::hasCompletedOnboarding); });
        QSignalSpy finished(&model, &OnboardingModel::finished);

        model.goToStep(Step::Summary);
        model.primary();
        QCOMPARE(storedAtSwitch, QList<bool> { true });
        QVERIFY(rig.window.hasCompletedOnboarding());
        QCOMPARE(rig.window.minimumWidth(), 1110);
        QCOMPARE(finished.size(), 1);
        // On disk, for the next launch.
        QSettings file(rig.env.defaults.settingsPath(), QSettings::IniFormat);
        QCOMPARE(file.value(QString::fromLatin1(DefaultsKey::hasCompletedOnboarding)).toBool(), true);

        // A second press does nothing more.
        model.finish();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(storedAtSwitch.size(), 1);
    }

    // Values that cannot be a key code fall back to the default name: nothing stored, zero, a
    // negative number, one that is too large, and text. A usable code without a name of its own is
    // shown by its number, as with 57.
    void firstTipNamesTheKeyInBold_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("name");

        QTest::newRow("missing") << QVariant() << "Right Alt";
        QTest::newRow("0") << QVariant(0) << "Right Alt";
        QTest::newRow("negative") << QVariant(-3) << "Right Alt";
        QTest::newRow("70000") << QVariant(70000) << "Right Alt";
        // This text holds markup, which would change how the tip is drawn if it got there
        // unchecked.
        QTest::newRow("not a number") << QVariant(QStringLiteral("<b>")) << "Right Alt";
        QTest::newRow("58") << QVariant(58) << "Left Alt";
        QTest::newRow("Caps Lock") << QVariant(57) << "Key 57";
    }

    void firstTipNamesTheKeyInBold()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, name);

        OnboardingRig rig;
        // The "missing" row carries an invalid QVariant, so nothing is written and the model meets
        // defaults without the key, which is a different case from a stored 0.
        if (stored.isValid())
            rig.env.defaults.setValue(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode), stored);
        OnboardingModel model(rig.services, &rig.window);
        const QStringList tips = model.tips();
        QCOMPARE(tips.size(), 4);
        QCOMPARE(tips[0],
            QStringLiteral("Hold <b>%1</b> wherever you're typing, speak, and let go. The text appears.")
                .arg(name));
        QCOMPARE(tips[1],
            QStringLiteral(
                "For longer thoughts, double-press it to go hands-free. Press it once more to finish."));
        QCOMPARE(tips[2], QStringLiteral("Speak naturally, in English, Hindi, or a mix of both."));
        QCOMPARE(tips[3], QStringLiteral("Press Esc to cancel. You can change the key in Settings."));

        // A key chosen later in Settings is named at once.
        QSignalSpy changed(&model, &OnboardingModel::tipsChanged);
        // Writing the default is enough: the model listens for the change and announces it once.
        // None of the rows stores 62, so this is a real change in each of them.
        rig.env.defaults.setValue(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode), 62);
        QCOMPARE(changed.size(), 1);
        QVERIFY(model.tips().constFirst().startsWith(QStringLiteral("Hold <b>Right Ctrl</b> ")));
    }

    // The tip is rich text, so a key name is escaped before it is placed between the bold tags.
    // The angle brackets, the ampersand and the quotes of the name come out as entities, while the
    // tip's own tags stay as they are.
    void theKeyNameIsEscaped()
    {
        QCOMPARE(OnboardingModel::firstTip(QStringLiteral("<i>Fn & \"Globe\"</i>")),
            QStringLiteral(
                "Hold <b>&lt;i&gt;Fn &amp; &quot;Globe&quot;&lt;/i&gt;</b> wherever you're typing, speak, "
                "and let go. The text appears."));
    }

    // A model created without services or a window has to accept the page's calls and do nothing
    // harmful: no reading, no poll and no finishing through a window that is not there. The tips
    // still name the default key, as there are no defaults to read another from.
    void unboundPageDrawsWithoutFailing()
    {
        OnboardingModel model;
        QVERIFY(!model.isBound());
        model.goToStep(Step::Microphone);
        model.requestMicrophone();
        model.turnOnAccessibilityBus();
        model.finish();
        QVERIFY(!model.micGranted());
        QVERIFY(!model.micPolling());
        QVERIFY(model.tips().constFirst().contains(QStringLiteral("<b>Right Alt</b>")));
    }
};

// A core application is enough: it gives the network replies their event loop, and no display is
// needed because the models are tested without a view.
QTEST_GUILESS_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
