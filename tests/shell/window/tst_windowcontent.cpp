/*
 * Checks that finishing onboarding widens the window's minimum size and is kept in the settings.
 * One test follows the flag in both directions through a temporary settings file, counting change
 * signals on the way. The other runs the content with no settings at all.
 */
#include <QtTest>

#include "base/Defaults.h"
#include "shell/window/WindowContent.h"

class TestWindowContent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onboardingThenContentInTheSameWindow()
    {
        // Declared first so that it is destroyed last: the content goes before the settings it was
        // given, and they go before their folder.
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("d.conf")));
        WindowContent content(&defaults);
        QSignalSpy changed(&content, &WindowContent::hasCompletedOnboardingChanged);
        QVERIFY(!content.hasCompletedOnboarding());
        QCOMPARE(content.minimumWidth(), 860);
        content.completeOnboarding();
        QVERIFY(content.hasCompletedOnboarding());
        QCOMPARE(content.minimumWidth(), 1110);
        QCOMPARE(content.minimumHeight(), 600);
        QCOMPARE(changed.size(), 1);
        QVERIFY(defaults.boolValue(DefaultsKey::hasCompletedOnboarding));
        // Another writer of the setting (a second window, a reset) is followed too.
        defaults.setValue(DefaultsKey::hasCompletedOnboarding, false);
        QCOMPARE(changed.size(), 2);
        QVERIFY(!content.hasCompletedOnboarding());
    }

    void withoutSettingsOnboardingCountsAsFinished()
    {
        WindowContent content(nullptr);
        QVERIFY(content.hasCompletedOnboarding());
        // There is nowhere to store the flag here, so the call must leave the answer true.
        content.completeOnboarding();
        QVERIFY(content.hasCompletedOnboarding());
    }
};

QTEST_GUILESS_MAIN(TestWindowContent)
#include "tst_windowcontent.moc"
