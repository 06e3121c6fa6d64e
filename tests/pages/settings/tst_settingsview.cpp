#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "SettingsRig.h"
#include "pages/common/Pages.h"
#include "pages/settings/HotkeyRecorder.h"
#include "pages/settings/NameRowModel.h"
#include "shell/kit/Typography.h"
#include "support/PageWindow.h"
#include "support/QuickItems.h"

namespace {

// The Settings page's rig as its view tests use it: the page's refresh answered at once, and
// the settings it brings arrived before the window goes.
struct SettingsViewRig : SettingsRig
{
    SettingsViewRig()
    {
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(4200)));
        env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJson("x")));
    }
    PageServices pageServices() { return { .settingsPage = &services, .formats = &formats }; }
    void beforeClose(QQuickItem *)
    {
        StoreEnv::spinUntil([this] { return env.settings.hasSettings(); });
    }
};

using Window = PageWindow<SettingsViewRig>;

void show(Window &w)
{
    w.showPage(SidebarItem::Settings, QSize(1000, 900));
}
SettingsModel *model(const Window &w)
{
    return Window::modelOf<SettingsModel>(w.root());
}
QQuickItem *child(const Window &w, const char *name)
{
    return w.find(name);
}

} // namespace

// The Settings page drawn offscreen with the fakes: the section shows it, its model is bound,
// and hiding its window ends a key capture.
class TestSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theSettingsSectionShowsThePage()
    {
        Window w;
        show(w);
        QCOMPARE(w.shell.content().pageUrl(),
            QUrl(QStringLiteral("qrc:/qt/qml/Sayvo/Pages/") + QLatin1String(Pages::settingsViewFile)));
        QVERIFY2(w.root(), qPrintable(w.view.errors().value(0).toString()));
        QCOMPARE(w.root()->objectName(), QStringLiteral("settingsView"));
        QVERIFY(model(w));
        QVERIFY(model(w)->isBound());
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QTRY_VERIFY(model(w)->isShown());
        // The page's task brings the account and the settings.
        QTRY_COMPARE(w.rig.env.auth->wordsRemaining(), 4200);
        QTRY_VERIFY(w.rig.env.settings.hasSettings());
        QTRY_VERIFY(child(w, "nameField")->isEnabled());
        QCOMPARE(
            child(w, "balanceHeadline")->property("text").toString(), QStringLiteral("4,200 words left"));
        QCOMPARE(child(w, "versionText")->property("text").toString(), model(w)->versionText());
    }

    // The balance is set in lining figures ("0 words left" must not read "o words left"), and
    // the sign-out button keeps its size, a spinner in place of its label, while it works.
    void accountCardAndSignOutLookFinished()
    {
        Window w;
        FakeService::Reply slow = FakeService::Reply::json(200, "{}");
        slow.delayMs = 300;
        w.rig.env.service.route("POST", QStringLiteral("/v1/auth/logout"), slow);
        show(w);
        QTRY_VERIFY(w.rig.env.settings.hasSettings());
        QTRY_COMPARE(
            child(w, "balanceHeadline")->property("text").toString(), QStringLiteral("4,200 words left"));
        QCOMPARE(child(w, "balanceHeadline")->property("font").value<QFont>().family(),
            QString::fromLatin1(Typography::liningFamilyName));

        QQuickItem *signOut = child(w, "signOutButton");
        QVERIFY(signOut);
        QTRY_VERIFY(signOut->isVisible());
        const QSizeF before = signOut->size();
        QQuickItem *spinner = QuickItems::first(signOut, QStringLiteral("buttonSpinner"));
        QVERIFY(spinner);
        QVERIFY(!spinner->isVisible());
        signOut->forceActiveFocus();
        QTest::keyClick(&w.view, Qt::Key_Space);
        QTRY_VERIFY(model(w)->isSigningOut());
        QVERIFY(spinner->isVisible());
        QCOMPARE(signOut->size(), before);
        QTRY_VERIFY(!model(w)->isSigningOut());
        QCOMPARE(w.rig.env.service.requests("POST", QStringLiteral("/v1/auth/logout")).size(), 1);
    }

    void closingTheWindowEndsACapture()
    {
        Window w;
        show(w);
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QTRY_VERIFY(model(w)->isShown());
        model(w)->hotkey()->start();
        QVERIFY(w.rig.capture.isActive());
        w.view.close();
        QTRY_VERIFY(!w.rig.capture.isActive());
        QVERIFY(!model(w)->hotkey()->isRecording());
        QVERIFY(!w.rig.env.defaults.contains(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode)));
    }

    void leavingThePageEndsACapture()
    {
        Window w;
        show(w);
        QTRY_VERIFY(model(w));
        model(w)->hotkey()->start();
        QVERIFY(w.rig.capture.isActive());
        w.view.setSource(QUrl());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(!w.rig.capture.isActive());
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
