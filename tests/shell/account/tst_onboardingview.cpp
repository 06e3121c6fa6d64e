#include <QtTest>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

#include "OnboardingRig.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySynth.h"
#include "shell/Shell.h"
#include "shell/account/AuthStoreAccount.h"
#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"
#include "support/QuickItems.h"

// The main window of a fresh profile on the test X server, as the program loads it: onboarding
// walked through with the pointer (the paste checked by the real XTest), the sign-in card
// against the fake service, then the main content in the same window.
class TestOnboardingView : public QObject
{
    Q_OBJECT

    struct App
    {
        LeakCheckPause pause;
        FailOnQmlWarnings qmlWarnings;
        OnboardingRig rig;
        X11KeyMonitor keyMonitor { rig.env.clock };
        X11KeySynth keys { keyMonitor };
        OnboardingServices services { rig.audio, keys, rig.bus, rig.opener, *rig.env.auth, rig.env.defaults,
            rig.env.timers };
        AuthStoreAccount account { *rig.env.auth };
        Shell shell { account, rig.env.events, rig.env.clock, rig.env.timers, &rig.env.defaults };
        QQmlApplicationEngine *engine = new QQmlApplicationEngine;
        QQuickWindow *window = nullptr;

        App()
        {
            rig.env.service.route("GET", QStringLiteral("/v1/me"),
                FakeService::Reply::json(
                    200, R"({"id":"u1","email":"ana@example.com","name":"Ana","words_remaining":2000})"));
            shell.setSignInServices(&rig.signIn);
            shell.setOnboardingServices(&services);
            if (shell.loadMainWindow(*engine))
                window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        }
        ~App()
        {
            delete engine;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        App(const App &) = delete;
        App &operator=(const App &) = delete;

        QQuickItem *find(const char *name) const
        {
            return QuickItems::first(window->contentItem(), QString::fromLatin1(name));
        }
        OnboardingModel *model() const
        {
            QQuickItem *page = find("onboardingView");
            return page ? page->property("model_").value<OnboardingModel *>() : nullptr;
        }
        // Shown, with a size, once the window has laid it out and drawn it.
        bool ready(const char *name)
        {
            QQuickItem *item = find(name);
            if (!item || !item->isVisible() || item->width() <= 0)
                return false;
            QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
            window->update();
            return drawn.wait(2000);
        }
        void click(const char *name) { QuickItems::click(*window, find(name)); }
    };

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        Shell::registerFonts();
    }

    void freshProfileWalksThroughToTheMainWindow()
    {
        App app;
        QVERIFY(app.window);
        QVERIFY(QTest::qWaitForWindowExposed(app.window));
        QCOMPARE(app.window->minimumWidth(), 860);
        QCOMPARE(app.window->minimumHeight(), 600);
        QVERIFY(!app.find("sidebar"));
        OnboardingModel *model = app.model();
        QVERIFY(model);
        QVERIFY(model->isBound());
        app.rig.audio.setSources({ OnboardingRig::microphone() });

        // The welcome: no "Back", the first dot long.
        QVERIFY(app.ready("primaryButton"));
        QVERIFY(!app.find("backButton")->isVisible());
        const QList<QQuickItem *> dots
            = QuickItems::all(app.window->contentItem(), QStringLiteral("stepDot"));
        QCOMPARE(dots.size(), 5);
        QTRY_COMPARE(dots[0]->width(), 18.0);
        QCOMPARE(app.find("primaryButton")->property("text").toString(), QStringLiteral("Get started"));
        app.click("primaryButton");
        QCOMPARE(model->currentStep(), 1);

        // The microphone the sound server lists.
        QVERIFY(app.ready("micOnLabel"));
        QVERIFY(!app.find("allowMicrophoneButton")->isVisible());
        QTRY_COMPARE(dots[1]->width(), 18.0);
        QCOMPARE(dots[0]->width(), 6.0);
        QVERIFY(app.find("backButton")->isVisible());
        app.click("primaryButton");
        QCOMPARE(model->currentStep(), 2);

        // The paste works on this X server; the desktop's accessibility is off, and its link turns it on.
        QVERIFY(app.ready("accessibilityOnLabel"));
        QVERIFY(model->accessibilityGranted());
        QVERIFY(!app.find("copiesNote")->isVisible());
        QVERIFY(app.ready("turnOnAccessibilityLink"));
        app.click("turnOnAccessibilityLink");
        QCOMPARE(app.rig.bus.turnOns, 1);
        QTRY_VERIFY(!app.find("accessibilityBusNote")->isVisible());
        app.click("primaryButton");
        QCOMPARE(model->currentStep(), 3);

        // The card in place of the step; no button until somebody is signed in.
        QVERIFY(app.ready("signInCard"));
        QVERIFY(!app.find("primaryButton")->isVisible());
        auto *card = app.find("signInCard")->property("model").value<SignInModel *>();
        QVERIFY(card);
        app.rig.routeSignIn();
        card->setEmail(QStringLiteral("ana@example.com"));
        QVERIFY(app.ready("sendCodeButton"));
        app.click("sendCodeButton");
        QTRY_COMPARE(card->step(), int(SignInModel::Code));
        // The sixth digit signs in, and the page moves on by itself.
        card->setCode(QStringLiteral("123456"));
        QTRY_COMPARE(model->currentStep(), 4);
        QVERIFY(app.rig.env.auth->isSignedIn());

        // The tips, the key in bold.
        QVERIFY(app.ready("tips"));
        const QList<QQuickItem *> tips
            = QuickItems::all(app.window->contentItem(), QStringLiteral("tipText"));
        QCOMPARE(tips.size(), 4);
        QVERIFY(tips[0]->property("text").toString().startsWith(QStringLiteral("Hold <b>Right Alt</b> ")));
        QVERIFY(!app.find("backButton")->isVisible());
        QCOMPARE(app.find("primaryButton")->property("text").toString(), QStringLiteral("Start using Sayvo"));
        QVERIFY(app.ready("primaryButton"));
        app.click("primaryButton");

        // The same window, now with the main content.
        QTRY_VERIFY(app.find("sidebar"));
        QCOMPARE(app.engine->rootObjects().value(0), app.window);
        QTRY_VERIFY(!app.find("onboardingView"));
        QCOMPARE(app.window->minimumWidth(), 1110);
        QSettings file(app.rig.env.defaults.settingsPath(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("hasCompletedOnboarding")).toBool(), true);
        // Nothing of onboarding polls any more, and nothing recorded to find the microphone.
        QVERIFY(app.rig.audio.requested.isEmpty());
    }

    void withoutAMicrophoneTheStepWaitsOnItsButton()
    {
        App app;
        QVERIFY(app.window);
        QVERIFY(QTest::qWaitForWindowExposed(app.window));
        OnboardingModel *model = app.model();
        QVERIFY(model);
        QVERIFY(app.ready("primaryButton"));
        app.click("primaryButton");

        QVERIFY(app.ready("allowMicrophoneButton"));
        QVERIFY(!app.find("primaryButton")->isEnabled());
        app.click("allowMicrophoneButton");
        QVERIFY(app.ready("openMicrophoneSettingsButton"));
        QVERIFY(app.find("micNote")->isVisible());
        app.click("openMicrophoneSettingsButton");
        QCOMPARE(app.rig.opener.opened, QList<SettingsOpener::Tool> { SettingsOpener::Tool::sound });
        // A disabled Continue goes nowhere.
        app.click("primaryButton");
        QCOMPARE(model->currentStep(), 1);

        // Plugged in: the next tick shows it.
        app.rig.audio.setSources({ OnboardingRig::microphone() });
        app.rig.env.timers.advance(1000);
        QVERIFY(app.ready("micOnLabel"));
        QVERIFY(app.find("primaryButton")->isEnabled());
        app.click("backButton");
        QCOMPARE(model->currentStep(), 0);
        QVERIFY(!app.rig.env.defaults.boolValue(DefaultsKey::hasCompletedOnboarding));
    }
};

QTEST_MAIN(TestOnboardingView)
#include "tst_onboardingview.moc"
