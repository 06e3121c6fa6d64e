/*
 * Checks the Settings page's model against fakes for audio, timers, the service and the key
 * monitor. A test first puts stored values, microphones and service answers into a SettingsRig,
 * then calls make() for the model, acts on it, and compares its properties with the stored
 * settings and with what the fakes counted. The cue tests move a fake timer forward by hand; the
 * sign-out and refresh tests wait in the real event loop for the service. Several tests also check
 * that merely showing a value, or setting it again, writes nothing.
 */
#include <QtTest>

#include "SettingsRig.h"
#include "app/LoginItems.h"
#include "pages/settings/HotkeyRecorder.h"
#include "platform/InputPaths.h"
#include "platform/linux/XdgAutostart.h"
#include "support/LogCapture.h"

namespace {

// Turns a menu into plain strings so that a whole menu is compared at once. The separator becomes
// "---" and keeps its place, so a position in this list is also the menu index.
QStringList texts(const QVariantList &items)
{
    QStringList out;
    for (const QVariant &item : items) {
        const QVariantMap m = item.toMap();
        out << (m.value(QStringLiteral("separator")).toBool() ? QStringLiteral("---")
                                                              : m.value(QStringLiteral("text")).toString());
    }
    return out;
}

const QString uidKey = QString::fromLatin1(DefaultsKey::microphoneUID);
const QString nameKey = QString::fromLatin1(DefaultsKey::microphoneName);
const QString styleKey = QString::fromLatin1(DefaultsKey::soundStyle);

} // namespace

// The Settings page's rows other than the account card and the name: the microphone menu, the
// cues, correction learning, start at login, sign-out, the version and the page's lifetime.
class TestSettingsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Index 0 is the system default, 1 the separator, and the devices start at 2. A chosen
    // microphone that is gone is added at the end, so with two devices present it gets index 4.
    void microphoneMenu_data()
    {
        QTest::addColumn<QString>("storedUid"); // empty: none stored
        QTest::addColumn<QString>("storedName"); // "-": none stored
        QTest::addColumn<QString>("defaultSource");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("missing");

        const QStringList devices { QStringLiteral("Desk Mic"), QStringLiteral("USB Headset") };
        QTest::newRow("nothing stored")
            << ""
            << "-"
            << "alsa.desk" << (QStringList { "System default (Desk Mic)", "---" } + devices) << 0 << false;
        // With no default source known, the first item drops the name in brackets.
        QTest::newRow("no default input known")
            << ""
            << "-"
            << "" << (QStringList { "System default", "---" } + devices) << 0 << false;
        // The headset is the second device, so its index is 2 + 1 = 3.
        QTest::newRow("stored device present")
            << "usb.headset"
            << "USB Headset"
            << "alsa.desk" << (QStringList { "System default (Desk Mic)", "---" } + devices) << 3 << false;
        QTest::newRow("gone, with its name") << "bt.buds"
                                             << "Buds"
                                             << "alsa.desk"
                                             << (QStringList { "System default (Desk Mic)", "---" } + devices
                                                    + QStringList { "Buds (not connected)" })
                                             << 4 << true;
        // The uid alone is no name to show, so a general wording takes its place.
        QTest::newRow("gone, without its name")
            << "bt.buds"
            << "-"
            << "alsa.desk"
            << (QStringList { "System default (Desk Mic)", "---" } + devices
                   + QStringList { "Chosen microphone (not connected)" })
            << 4 << true;
        // The case differs from the connected "usb.headset", so it counts as another device that
        // is gone and is listed under its stored name.
        QTest::newRow("a uid matched exactly only")
            << "USB.HEADSET"
            << "Headset"
            << "alsa.desk"
            << (QStringList { "System default (Desk Mic)", "---" } + devices
                   + QStringList { "Headset (not connected)" })
            << 4 << true;
    }

    void microphoneMenu()
    {
        QFETCH(QString, storedUid);
        QFETCH(QString, storedName);
        QFETCH(QString, defaultSource);
        QFETCH(QStringList, items);
        QFETCH(int, selected);
        QFETCH(bool, missing);

        SettingsRig rig;
        // The third source is flagged as a monitor and is in none of the expected menus: it is no
        // microphone.
        rig.audio.setSources({ SettingsRig::mic(1, QStringLiteral("alsa.desk"), QStringLiteral("Desk Mic")),
            SettingsRig::mic(2, QStringLiteral("usb.headset"), QStringLiteral("USB Headset")),
            FakeAudioServer::source(
                3, QStringLiteral("alsa.out.monitor"), QStringLiteral("Monitor"), true) });
        rig.audio.setDefault(defaultSource);
        if (!storedUid.isEmpty())
            rig.env.defaults.setValue(uidKey, storedUid);
        // The dash leaves the name unset, so the case of a uid without a name can be built.
        if (storedName != QLatin1String("-"))
            rig.env.defaults.setValue(nameKey, storedName);

        // Made last, once the sources and the stored choice are in place.
        SettingsModel &m = rig.make();
        QCOMPARE(texts(m.microphoneItems()), items);
        QCOMPARE(m.microphoneIndex(), selected);
        QCOMPARE(m.microphoneDetail(),
            QString::fromLatin1(missing ? SettingsModel::notConnectedDetail : SettingsModel::listensDetail));
        // Showing the menu rewrites nothing.
        QCOMPARE(rig.env.defaults.value(uidKey).toString(), storedUid);
        // A missing name must stay missing; the menu's general wording must not be written back.
        QCOMPARE(rig.env.defaults.contains(nameKey), storedName != QLatin1String("-"));
    }

    // The uid decides whether the remembered microphone is back, not its name: it returns here as
    // "Buds Pro" with the same uid and is recognised.
    void rememberedMicrophonePluggedBackIn()
    {
        SettingsRig rig;
        rig.audio.setSources(
            { SettingsRig::mic(1, QStringLiteral("alsa.desk"), QStringLiteral("Desk Mic")) });
        rig.env.defaults.setValue(uidKey, QStringLiteral("bt.buds"));
        rig.env.defaults.setValue(nameKey, QStringLiteral("Buds"));
        SettingsModel &m = rig.make();
        QCOMPARE(texts(m.microphoneItems()).last(), QStringLiteral("Buds (not connected)"));
        QSignalSpy changed(&m, &SettingsModel::microphonesChanged);

        rig.audio.setSources({ SettingsRig::mic(1, QStringLiteral("alsa.desk"), QStringLiteral("Desk Mic")),
            SettingsRig::mic(7, QStringLiteral("bt.buds"), QStringLiteral("Buds Pro")) });
        // At least one signal; how many the new source list causes is left open.
        QVERIFY(changed.count() >= 1);
        // The live name is shown while the device is connected. This test sets no default source,
        // so the first item has no brackets.
        QCOMPARE(
            texts(m.microphoneItems()), (QStringList { "System default", "---", "Desk Mic", "Buds Pro" }));
        // The index is 3 both before and after: the missing item stood right behind the one
        // device, where the returned device now stands.
        QCOMPARE(m.microphoneIndex(), 3);
        QCOMPARE(m.microphoneDetail(), QString::fromLatin1(SettingsModel::listensDetail));

        // Unplugged again: the item comes back under the remembered name.
        rig.audio.setSources(
            { SettingsRig::mic(1, QStringLiteral("alsa.desk"), QStringLiteral("Desk Mic")) });
        // The old name shows that plugging in "Buds Pro" did not overwrite the stored "Buds".
        QCOMPARE(texts(m.microphoneItems()).last(), QStringLiteral("Buds (not connected)"));
        QCOMPARE(m.microphoneIndex(), 3);
    }

    // The menu has five entries here: the default at 0, the separator at 1, the desk microphone at
    // 2, the headset at 3 and the missing buds at 4.
    void choosingMicrophones()
    {
        SettingsRig rig;
        rig.audio.setSources({ SettingsRig::mic(1, QStringLiteral("alsa.desk"), QStringLiteral("Desk Mic")),
            SettingsRig::mic(2, QStringLiteral("usb.headset"), QStringLiteral("USB Headset")) });
        rig.env.defaults.setValue(uidKey, QStringLiteral("bt.buds"));
        rig.env.defaults.setValue(nameKey, QStringLiteral("Buds"));
        SettingsModel &m = rig.make();
        // Created after the setup has stored its values, so it counts only what the selections
        // write.
        QSignalSpy written(&rig.env.defaults, &Defaults::changed);

        // The not-connected item: nothing is written, it stays chosen.
        m.selectMicrophoneAt(4);
        QCOMPARE(written.count(), 0);
        QCOMPARE(m.microphoneIndex(), 4);
        // The separator is no choice.
        m.selectMicrophoneAt(1);
        QCOMPARE(written.count(), 0);

        m.selectMicrophoneAt(3);
        // The uid and the name are written together, so the menu can still name the device once it
        // is unplugged.
        QCOMPARE(rig.env.defaults.stringValue(uidKey), QStringLiteral("usb.headset"));
        QCOMPARE(rig.env.defaults.stringValue(nameKey), QStringLiteral("USB Headset"));
        QCOMPARE(m.microphoneIndex(), 3);
        QCOMPARE(texts(m.microphoneItems()).size(), 4); // the remembered one is no longer remembered

        // The system default is stored as the absence of both keys. A leftover uid would still
        // point to a device, and a leftover name would belong to none.
        m.selectMicrophoneAt(0);
        QVERIFY(!rig.env.defaults.contains(uidKey));
        QVERIFY(!rig.env.defaults.contains(nameKey));
        QCOMPARE(m.microphoneIndex(), 0);
    }

    // The two lists separate what sounds at the moment of choosing from what has sounded after the
    // stop delay: a preview is one start cue followed by one stop cue.
    void cueStyle_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored (bronze)
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("storedAfter"); // empty: nothing written
        QTest::addColumn<QStringList>("playedAtOnce");
        QTest::addColumn<QStringList>("played");

        QTest::newRow("off saves, plays nothing") << "lyre"
                                                  << "off"
                                                  << "off" << QStringList() << QStringList();
        QTest::newRow("another style previews once") << ""
                                                     << "krotala"
                                                     << "krotala" << QStringList { "krotala.start" }
                                                     << QStringList { "krotala.start", "krotala.stop" };
        // The style being left is off, yet the preview sounds: it goes by the new style.
        QTest::newRow("from off to a style")
            << "off"
            << "lyre"
            << "lyre" << QStringList { "lyre.start" } << QStringList { "lyre.start", "lyre.stop" };
        // With nothing stored bronze already counts as chosen, so picking it writes no value and
        // the entry stays missing.
        QTest::newRow("the selected segment does nothing") << ""
                                                           << "bronze"
                                                           << "" << QStringList() << QStringList();
        QTest::newRow("an unknown value does nothing") << "lyre"
                                                       << "gong"
                                                       << "lyre" << QStringList() << QStringList();
    }

    void cueStyle()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        QFETCH(QString, storedAfter);
        QFETCH(QStringList, playedAtOnce);
        QFETCH(QStringList, played);

        SettingsRig rig;
        if (!stored.isEmpty())
            rig.env.defaults.setValue(styleKey, stored);
        SettingsModel &m = rig.make();
        QCOMPARE(m.soundStyle(), stored.isEmpty() ? QStringLiteral("bronze") : stored);
        QSignalSpy changed(&m, &SettingsModel::soundStyleChanged);

        // The steps below depend on their order: the cues are read before the timers move, then
        // after the stop delay, then much later.
        m.setSoundStyle(chosen);
        QCOMPARE(rig.env.defaults.stringValue(styleKey), storedAfter);
        // No signal when the stored value stays as it was or nothing is written. From "lyre" to
        // "off" gives 1; "bronze" on an empty store gives 0.
        QCOMPARE(changed.count(), storedAfter == stored || storedAfter.isEmpty() ? 0 : 1);
        QCOMPARE(rig.playedCues(), playedAtOnce);
        // The fake timers move exactly as far as the preview's stop delay, so the stop cue is due
        // now and needs no real waiting.
        rig.env.timers.advance(SoundFeedback::previewStopDelayMs);
        QCOMPARE(rig.playedCues(), played);
        // A further five seconds show that the preview does not repeat.
        rig.env.timers.advance(5000);
        QCOMPARE(rig.playedCues(), played);
    }

    void cueDetailFollowsTheStyle()
    {
        SettingsRig rig;
        SettingsModel &m = rig.make();
        QCOMPARE(m.soundStyleTitles(), (QStringList { "Lyre", "Bronze", "Krotala", "Off" }));
        // Titles and options match by position, so a change of order in one list needs the same in
        // the other.
        QCOMPARE(m.soundStyleOptions(), (QVariantList { "lyre", "bronze", "krotala", "off" }));
        // Nothing is stored, so this is the text for bronze.
        QCOMPARE(m.soundStyleDetail(),
            QStringLiteral("Small struck bronze cymbals, the kymbala of Greek ritual."));
        m.setSoundStyle(QStringLiteral("off"));
        QCOMPARE(m.soundStyleDetail(), QStringLiteral("No sounds."));
    }

    // The watch is stopped only on the step from on to off. Turning it on, or setting the value it
    // already has, must leave the learner's stop count alone.
    void learningOffStopsTheWatch()
    {
        SettingsRig rig;
        const QString key = QString::fromLatin1(DefaultsKey::learnFromCorrections);
        SettingsModel &m = rig.make();
        QCOMPARE(m.learnsFromCorrections(), false);

        m.setLearnsFromCorrections(true);
        // The value is stored on the way in both directions; only the stop is one-sided.
        QCOMPARE(rig.env.defaults.value(key).toBool(), true);
        QCOMPARE(rig.learner.stops, 0);
        m.setLearnsFromCorrections(true);
        QCOMPARE(rig.learner.stops, 0);

        m.setLearnsFromCorrections(false);
        QCOMPARE(rig.env.defaults.value(key).toBool(), false);
        QCOMPARE(rig.learner.stops, 1);
        m.setLearnsFromCorrections(false);
        QCOMPARE(rig.learner.stops, 1);
    }

    void startAtLogin_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("a temporary config folder") << true;
        QTest::newRow("an autostart folder that cannot be written") << false;
    }

    // Runs the switch through the real LoginItems and XdgAutostart classes, with a temporary
    // folder as the config folder. The model must show what was achieved and not what was asked
    // for.
    void startAtLogin()
    {
        QFETCH(bool, writable);
        SettingsRig rig;
        QTemporaryDir config;
        if (!writable) {
            // A file where the autostart folder belongs: no entry can be written, even by root.
            QFile blocker(config.filePath(QStringLiteral("autostart")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // The config path is the temporary folder, so the entry is written there and goes away
        // with it.
        XdgAutostart autostart(QCoreApplication::applicationFilePath(), config.path());
        LoginItems login(autostart, rig.env.defaults);
        // These replace the rig's own hooks before the model is made. The setter counts its calls,
        // which is how the test tells a skipped write from one that failed.
        rig.services.startsAtLogin = [&] { return login.startsAtLogin(); };
        rig.services.setStartsAtLogin = [&](bool on) {
            ++rig.loginWrites;
            login.setStartsAtLogin(on);
        };
        SettingsModel &m = rig.make();
        QCOMPARE(m.startsAtLogin(), false);
        QCOMPARE(m.startAtLoginDetail(), QStringLiteral("It waits in the tray, ready for the key."));
        QSignalSpy changed(&m, &SettingsModel::startsAtLoginChanged);

        // Starts after the model is made, so the lines counted below come from the change itself.
        LogCapture log;
        m.setStartsAtLogin(true);
        QCOMPARE(rig.loginWrites, 1);
        // Reads false after a failed write, although true was asked for.
        QCOMPARE(m.startsAtLogin(), writable);
        QCOMPARE(autostart.isEnabled(), writable);
        // The entry is also looked for on disk, apart from what the autostart object reports.
        QCOMPARE(QFileInfo(autostart.entryPath()).isFile(), writable);
        const auto lines = log.lines(QStringLiteral("app"));
        QCOMPARE(lines.size(), writable ? 0 : 1);
        if (!writable) {
            QVERIFY(lines[0].message.startsWith(QStringLiteral("Couldn't change start at login:")));
            // On, then back to Off once: no second attempt.
            QCOMPARE(changed.count(), 2);
            // The failed attempt left the value at off, so asking for off is no change and the
            // write count stays at 1.
            m.setStartsAtLogin(false);
            QCOMPARE(rig.loginWrites, 1);
            return;
        }
        QCOMPARE(changed.count(), 1);

        // The same value again writes nothing.
        m.setStartsAtLogin(true);
        QCOMPARE(rig.loginWrites, 1);
        m.setStartsAtLogin(false);
        QCOMPARE(rig.loginWrites, 2);
        // Turning it off removes the entry; none may be left behind.
        QVERIFY(!QFileInfo::exists(autostart.entryPath()));
        QCOMPARE(m.startsAtLogin(), false);
    }

    // The setting can change outside the app, so it is read again when the app becomes active, but
    // only while the page is shown.
    void startAtLoginRereadWhenTheAppBecomesActive()
    {
        SettingsRig rig;
        SettingsModel &m = rig.make();
        QCOMPARE(m.startsAtLogin(), false);
        rig.loginEnabled = true; // turned on elsewhere

        // Not shown: the page does not look.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(m.startsAtLogin(), false);

        m.setShown(true);
        // Being shown is not enough: going inactive triggers no reading, and the old value stays.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(m.startsAtLogin(), false);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(m.startsAtLogin(), true);
        // Reading the state again must not write it back.
        QCOMPARE(rig.loginWrites, 0);
    }

    // The status joins the key's line and the paste line with a line break, the key first. An
    // empty part is dropped along with its line break.
    void inputStatusReadWhenShown()
    {
        // Declared before the rig, which is given a pointer to it, so it is still there when the
        // rig and its model are destroyed.
        struct Paths final : InputPaths
        {
            QString key;
            QString paste;
            QString keyStatus() const override { return key; }
            QString pasteStatus() const override { return paste; }
        } paths;
        paths.key = QStringLiteral("Sayvo cannot hear your key.");
        paths.paste = QStringLiteral("Your words are copied.");
        SettingsRig rig;
        // With no input paths set, the status is empty.
        QVERIFY(rig.make().inputStatus().isEmpty());
        rig.services.inputPaths = &paths;
        // A second model is made because the paths were set only after the first. It has read them
        // by the time it is returned, with no call to setShown.
        SettingsModel &m = rig.make();
        QCOMPARE(m.inputStatus(), QStringLiteral("Sayvo cannot hear your key.\nYour words are copied."));
        // The desktop changed while the page was away: shown again, it reads again.
        paths.key.clear();
        QSignalSpy spy(&m, &SettingsModel::shownChanged);
        m.setShown(true);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(m.inputStatus(), QStringLiteral("Your words are copied."));
    }

    // This computer signs out first (the token leaves the secret store at once, so a quit
    // while the call runs keeps nobody signed in), then the service is told with the token
    // the session had. The page shows the sign-out running until the call ends.
    void signOutSignsOutFirstThenTellsTheService_data()
    {
        QTest::addColumn<bool>("serviceDown");
        QTest::newRow("answered") << false;
        QTest::newRow("the service is down") << true;
    }

    void signOutSignsOutFirstThenTellsTheService()
    {
        QFETCH(bool, serviceDown);
        SettingsRig rig;
        FakeService::Reply reply = FakeService::Reply::json(200, "{}");
        // When the service is down the connection closes without an answer, and the sign-out has
        // to end all the same.
        reply.closeAtOnce = serviceDown;
        // Holds the call open for 300 ms, long enough to look at the state while it runs.
        reply.delayMs = 300;
        rig.env.service.route("POST", QStringLiteral("/v1/auth/logout"), reply);
        // These three values belong to this computer and not to the account; the end of the test
        // checks that they survive.
        rig.env.defaults.setValue(uidKey, QStringLiteral("usb.headset"));
        rig.env.defaults.setValue(styleKey, QStringLiteral("lyre"));
        rig.env.defaults.setValue(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode), 56);
        rig.env.auth->setUser(StoreEnv::user(100));
        SettingsModel &m = rig.make();
        QSignalSpy signing(&m, &SettingsModel::isSigningOutChanged);

        m.signOut();
        // Signed out before the service has answered: the token is gone already.
        QVERIFY(!rig.env.auth->isSignedIn());
        QVERIFY(!rig.env.auth->sessionToken());
        QVERIFY(!rig.env.auth->user());
        QVERIFY(m.isSigningOut());
        m.signOut(); // a second click while it runs sends nothing more
        QVERIFY(rig.env.service.waitForRequests(1));
        const auto sent = rig.env.service.requests("POST", QStringLiteral("/v1/auth/logout"));
        QCOMPARE(sent.size(), 1);
        // The session has no token any more, so the request must have been given it before the
        // session was cleared.
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer tok-1"));

        QTRY_VERIFY(!m.isSigningOut());
        // Once when the sign-out began and once when it ended, also when the service failed.
        QCOMPARE(signing.count(), 2);
        // The local settings stay.
        QCOMPARE(rig.env.defaults.stringValue(uidKey), QStringLiteral("usb.headset"));
        QCOMPARE(rig.env.defaults.stringValue(styleKey), QStringLiteral("lyre"));
        QCOMPARE(rig.env.defaults.pushToTalkKeyCode(), 56);
    }

    void signOutFinishesAfterThePageWent()
    {
        SettingsRig rig;
        FakeService::Reply reply = FakeService::Reply::json(200, "{}");
        reply.delayMs = 200;
        rig.env.service.route("POST", QStringLiteral("/v1/auth/logout"), reply);
        rig.make().signOut();
        // The request must have arrived before the page goes, or the test would not cover a call
        // that is still open.
        QVERIFY(rig.env.service.waitForRequests(1));
        rig.model.reset();
        QTRY_VERIFY(!rig.env.auth->isSignedIn());
        // The service's answer still reaches the call, page gone: nothing is left awaiting it.
        QTest::qWait(3 * reply.delayMs);
    }

    // The account is fetched on each refresh, the settings only while none are loaded. Two
    // refreshes therefore make three requests: two for the account and one for the settings.
    void refreshLoadsTheAccountAndMissingSettings()
    {
        SettingsRig rig;
        rig.env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(321)));
        rig.env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJson("x")));
        SettingsModel &m = rig.make();
        m.refreshAccount();
        QTRY_VERIFY(rig.env.settings.hasSettings());
        QCOMPARE(rig.env.auth->wordsRemaining(), 321);
        // Loaded settings are not fetched again.
        m.refreshAccount();
        QVERIFY(rig.env.service.waitForRequests(3));
        // The three expected requests are in. The short wait gives an unwanted fourth the time to
        // show up before the counts are taken.
        QTest::qWait(50);
        QCOMPARE(rig.env.service.requests("GET", QStringLiteral("/v1/settings")).size(), 1);
        QCOMPARE(rig.env.service.requests("GET", QStringLiteral("/v1/me")).size(), 2);
    }

    // A missing part is shown as a question mark, each one by itself, so the text keeps its shape.
    void versionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "0.1.0"
                              << "412"
                              << "Sayvo 0.1.0 (412)";
        QTest::newRow("no build") << "0.1.0"
                                  << ""
                                  << "Sayvo 0.1.0 (?)";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "Sayvo ? (?)";
    }

    void versionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, text);
        // The two parts are passed in directly, so neither a rig nor the version of this build
        // plays a role.
        QCOMPARE(SettingsModel::versionText(version, build), text);
    }

    void versionOfThisBuild()
    {
        SettingsRig rig;
        const QString text = rig.make().versionText();
        // Compared only up to the opening bracket, since the build part differs between builds.
        QVERIFY2(text.startsWith(
                     QStringLiteral("Sayvo ") + QStringLiteral(SAYVO_TEST_VERSION) + QStringLiteral(" (")),
            qPrintable(text));
    }

    // A capture left running when the page goes or its window is hidden ends with no change.
    void captureEndsWithThePage_data()
    {
        QTest::addColumn<bool>("pageGoes");
        QTest::newRow("the page goes") << true;
        QTest::newRow("the window is hidden") << false;
    }

    void captureEndsWithThePage()
    {
        QFETCH(bool, pageGoes);
        SettingsRig rig;
        SettingsModel &m = rig.make();
        // The page must be shown first, or hiding it below would be no change.
        m.setShown(true);
        m.hotkey()->start();
        QVERIFY(rig.capture.isActive());
        if (pageGoes) {
            // The reference m is dead from here on, so everything after the branches goes through
            // the rig.
            rig.model.reset();
        } else {
            m.setShown(false);
            QVERIFY(!m.hotkey()->isRecording());
        }
        QVERIFY(!rig.capture.isActive());
        QVERIFY(!rig.env.defaults.contains(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode)));
        // Push-to-talk is back: the key routing is no longer told to ignore the key.
        rig.keys.flagsChanged(AppKey::leftShift, ModifierFlag::shift, true);
        QVERIFY(!rig.env.defaults.contains(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode)));
    }
};

QTEST_MAIN(TestSettingsModel)
#include "tst_settingsmodel.moc"
