#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "SettingsRig.h"
#include "base/QmlInstances.h"
#include "pages/common/Pages.h"
#include "pages/settings/HotkeyRecorder.h"
#include "pages/settings/NameRowModel.h"
#include "shell/Shell.h"
#include "shell/kit/Typography.h"
#include "support/FakeAccountState.h"
#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"
#include "support/QuickItems.h"

// The Settings page drawn offscreen with the fakes: the section shows it, its model is bound,
// and hiding its window ends a key capture.
class TestSettingsView : public QObject
{
    Q_OBJECT

    struct Window
    {
        LeakCheckPause pause;
        FailOnQmlWarnings qmlWarnings;
        SettingsRig rig;
        FakeAccountState account;
        Shell shell { account, rig.env.events, rig.env.clock, rig.env.timers };
        QQuickView &view = *new QQuickView;

        Window()
        {
            account.setSignedIn(true);
            shell.install(*view.engine());
            Pages::install(shell.content());
            QmlInstances::of(*view.engine()).add(rig.services);
            QmlInstances::of(*view.engine()).add(rig.formats);
            // The page's refresh is answered at once.
            rig.env.service.route(
                "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(4200)));
            rig.env.service.route("GET", QStringLiteral("/v1/settings"),
                FakeService::Reply::json(200, StoreEnv::settingsJson("x")));
        }
        ~Window()
        {
            StoreEnv::spinUntil([this] { return rig.env.settings.hasSettings(); });
            delete &view;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        void show()
        {
            shell.content().select(SidebarItem::Settings);
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(shell.content().pageUrl());
            view.resize(1000, 900);
            view.show();
        }
        QQuickItem *page() const { return view.rootObject(); }
        SettingsModel *model() const
        {
            return page() ? page()->property("model_").value<SettingsModel *>() : nullptr;
        }
        QQuickItem *child(const char *name) const
        {
            return page()->findChild<QQuickItem *>(QString::fromLatin1(name));
        }
    };

private Q_SLOTS:
    void theSettingsSectionShowsThePage()
    {
        Window w;
        w.show();
        QCOMPARE(w.shell.content().pageUrl(),
            QUrl(QStringLiteral("qrc:/qt/qml/Sayvo/Pages/") + QLatin1String(Pages::settingsViewFile)));
        QVERIFY2(w.page(), qPrintable(w.view.errors().value(0).toString()));
        QCOMPARE(w.page()->objectName(), QStringLiteral("settingsView"));
        QVERIFY(w.model());
        QVERIFY(w.model()->isBound());
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QTRY_VERIFY(w.model()->isShown());
        // The page's task brings the account and the settings.
        QTRY_COMPARE(w.rig.env.auth->wordsRemaining(), 4200);
        QTRY_VERIFY(w.rig.env.settings.hasSettings());
        QTRY_VERIFY(w.child("nameField")->isEnabled());
        QCOMPARE(w.child("balanceHeadline")->property("text").toString(), QStringLiteral("4,200 words left"));
        QCOMPARE(w.child("versionText")->property("text").toString(), w.model()->versionText());
    }

    // The balance is set in lining figures ("0 words left" must not read "o words left"), and
    // the sign-out button keeps its size, a spinner in place of its label, while it works.
    void accountCardAndSignOutLookFinished()
    {
        Window w;
        FakeService::Reply slow = FakeService::Reply::json(200, "{}");
        slow.delayMs = 300;
        w.rig.env.service.route("POST", QStringLiteral("/v1/auth/logout"), slow);
        w.show();
        QTRY_VERIFY(w.rig.env.settings.hasSettings());
        QTRY_COMPARE(
            w.child("balanceHeadline")->property("text").toString(), QStringLiteral("4,200 words left"));
        QCOMPARE(w.child("balanceHeadline")->property("font").value<QFont>().family(),
            QString::fromLatin1(Typography::liningFamilyName));

        QQuickItem *signOut = w.child("signOutButton");
        QVERIFY(signOut);
        QTRY_VERIFY(signOut->isVisible());
        const QSizeF before = signOut->size();
        QQuickItem *spinner = QuickItems::first(signOut, QStringLiteral("buttonSpinner"));
        QVERIFY(spinner);
        QVERIFY(!spinner->isVisible());
        signOut->forceActiveFocus();
        QTest::keyClick(&w.view, Qt::Key_Space);
        QTRY_VERIFY(w.model()->isSigningOut());
        QVERIFY(spinner->isVisible());
        QCOMPARE(signOut->size(), before);
        QTRY_VERIFY(!w.model()->isSigningOut());
        QCOMPARE(w.rig.env.service.requests("POST", QStringLiteral("/v1/auth/logout")).size(), 1);
    }

    void closingTheWindowEndsACapture()
    {
        Window w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QTRY_VERIFY(w.model()->isShown());
        w.model()->hotkey()->start();
        QVERIFY(w.rig.capture.isActive());
        w.view.close();
        QTRY_VERIFY(!w.rig.capture.isActive());
        QVERIFY(!w.model()->hotkey()->isRecording());
        QVERIFY(!w.rig.env.defaults.contains(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode)));
    }

    void leavingThePageEndsACapture()
    {
        Window w;
        w.show();
        QTRY_VERIFY(w.model());
        w.model()->hotkey()->start();
        QVERIFY(w.rig.capture.isActive());
        w.view.setSource(QUrl());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!w.rig.capture.isActive());
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
