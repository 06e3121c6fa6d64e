/*
 * Drives a StyleModel against a fake settings service and hand-moved timers, and checks what the
 * page shows, what is sent and what the store ends up holding. A pick travels from the model as a
 * save to the service, and the answer goes into the shared settings store, which the model then
 * shows again. Tests set delays, failures or queued replies before the action that sends the
 * request, check the immediate state, then drain the rig and check the outcome. Status resets run
 * on manual time, while requests need real time and the event loop.
 */
#include <QtTest>

#include "StyleRig.h"
#include "pages/common/SaveEnds.h"
#include "pages/style/InstructionsModel.h"
#include "pages/style/StyleModel.h"
#include "pages/style/StyleTexts.h"

namespace {

// The Style page over the fake service, its settings loaded unless told otherwise.
struct StylePage
{
    // The rig has to stay above the model: members are built in declaration order, and the model's
    // initializer uses the rig's settings and timers. Destruction runs the other way, so the model
    // goes first.
    StyleRig rig;
    StyleModel model { rig.env.settings, rig.env.timers, nullptr };

    // With loaded false neither the store nor the model has begun loading, so a test can check the
    // bare state and queue a reply before it calls loadOnAppear itself.
    explicit StylePage(bool loaded = true)
    {
        if (loaded) {
            rig.loadStore();
            model.loadOnAppear();
        }
    }
};

} // namespace

class TestStyleModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each pick sends one member; picking what is already there sends nothing.
    void picks_data()
    {
        // The numbers are the enum values as ints, so "style:2:2" is group 2 (email) with style 2
        // (formal), and its body names only that group inside "styles".
        QTest::addColumn<QString>("pick"); // cleanup:N, style:G:S, script:N
        QTest::addColumn<QByteArray>("sent"); // the body, compact; empty: nothing sent
        QTest::newRow("cleanup") << "cleanup:3" << QByteArray(R"({"cleanup_level":"high"})");
        QTest::newRow("cleanup to verbatim") << "cleanup:0" << QByteArray(R"({"cleanup_level":"verbatim"})");
        QTest::newRow("formal for email") << "style:2:2" << QByteArray(R"({"styles":{"email":"formal"}})");
        QTest::newRow("casual for other") << "style:4:0" << QByteArray(R"({"styles":{"other":"casual"}})");
        QTest::newRow("script") << "script:1" << QByteArray(R"({"output_script":"romanized"})");
        // This row and the next two rest on the rig's starting settings: cleanup 1 (light), style
        // 2 for group 1, script 0 (native). Changing those defaults turns these rows into real
        // changes that send a body.
        QTest::newRow("the current level") << "cleanup:1" << QByteArray();
        QTest::newRow("the style the group has") << "style:1:2" << QByteArray();
        QTest::newRow("the selected script") << "script:0" << QByteArray();
        // Levels run from 0 to 3 and groups from 0 to 4, so 4 and 5 are the first values past the
        // end. The model has to drop them without a status change or a request.
        QTest::newRow("no such level") << "cleanup:4" << QByteArray();
        QTest::newRow("no such group") << "style:5:0" << QByteArray();
    }

    void picks()
    {
        QFETCH(QString, pick);
        QFETCH(QByteArray, sent);
        StylePage page;
        // Pins the starting level, without which the "current level" row would test nothing.
        QCOMPARE(page.model.cleanup(), CleanupLevel::Light);
        const QStringList parts = pick.split(u':');
        if (parts[0] == u"cleanup")
            page.model.selectCleanup(parts[1].toInt());
        else if (parts[0] == u"style")
            page.model.selectStyle(parts[1].toInt(), parts[2].toInt());
        else
            page.model.selectScript(parts[1].toInt());
        if (sent.isEmpty()) {
            // Checked before draining, so a save that was wrongly started shows as Saving here and
            // cannot slip past by finishing first.
            QCOMPARE(page.model.statusKind(), int(StatusText::Idle));
            QVERIFY(page.rig.drain());
            QVERIFY(page.rig.puts().isEmpty());
            return;
        }
        QCOMPARE(page.model.statusKind(), int(StatusText::Saving));
        QVERIFY(page.rig.drain());
        const auto puts = page.rig.puts();
        QCOMPARE(puts.size(), 1);
        // Comparing the whole compact body also catches extra members: a cleanup pick that sent
        // the styles along would fail here, though the level in it was right.
        QCOMPARE(QJsonDocument(puts[0]).toJson(QJsonDocument::Compact), sent);
        QCOMPARE(page.model.statusKind(), int(StatusText::Saved));
        // The page shows what the service stored.
        QCOMPARE(*page.rig.env.settings.settings(), page.rig.storedSettings());
        QCOMPARE(page.model.cleanup(), page.rig.storedSettings().cleanupLevel);
        QCOMPARE(*page.model.styles(), page.rig.storedSettings().styles);
        QCOMPARE(page.model.selectedScript(), int(page.rig.storedSettings().outputScript));
    }

    // The script has no copy on the page: it moves when the service's answer is stored.
    void scriptSelectedOnlyAfterReply()
    {
        StylePage page;
        // Holds the answer for 150 ms, which leaves a window to look at the page while the request
        // is out.
        page.rig.delays = { 150 };
        page.model.selectScript(int(OutputScript::Mixed));
        // Makes sure the request has really reached the service; otherwise the next check would
        // only show the state before sending.
        QVERIFY(page.rig.env.service.waitForRequests(1));
        QCOMPARE(page.model.selectedScript(), int(OutputScript::Native));
        QVERIFY(page.rig.drain());
        QCOMPARE(page.model.selectedScript(), int(OutputScript::Mixed));
    }

    // A pick shows at once; the store's other values arriving meanwhile do not move it; the
    // save's end shows what the store holds then.
    void storeChangeDuringSave()
    {
        StylePage page;
        // Only the first save is held. The style save queues behind it, so both picks are still
        // open when the other values arrive.
        page.rig.delays = { 200 };
        page.model.selectCleanup(int(CleanupLevel::High));
        page.model.selectStyle(int(AppGroup::Code), int(WritingStyle::Formal));
        QCOMPARE(page.model.cleanup(), CleanupLevel::High);
        QCOMPARE(page.model.styles()->code, WritingStyle::Formal);
        QVERIFY(page.rig.env.service.waitForRequests(1));

        // Starts from the service's settings and changes two things: the level, which contradicts
        // the pick, and the personal style, which the user did not touch.
        RemoteSettings other = page.rig.storedSettings();
        other.cleanupLevel = CleanupLevel::Verbatim;
        other.styles.personal = WritingStyle::Formal;
        page.rig.env.settings.setSettings(other); // another editor's answer
        QCOMPARE(page.model.cleanup(), CleanupLevel::High);
        // The store now says Formal for this group, yet the page keeps Casual: while a style save
        // is open the page holds its whole set of styles, not just the group that was picked.
        QCOMPARE(page.model.styles()->personal, WritingStyle::Casual);
        QCOMPARE(page.model.styles()->code, WritingStyle::Formal);

        QVERIFY(page.rig.drain());
        QCOMPARE(page.rig.puts().size(), 2);
        QCOMPARE(page.model.cleanup(), CleanupLevel::High);
        // Compared with the store and not with fixed values, because the answers to the saves also
        // decide what the untouched groups hold in the end.
        QCOMPARE(*page.model.styles(), page.rig.env.settings.settings()->styles);
        QCOMPARE(page.model.styles()->code, WritingStyle::Formal);

        // With no save of the page under way, the next value shows at once.
        other = *page.rig.env.settings.settings();
        // Medium differs from the High on the page, so seeing it proves that the page follows the
        // store again.
        other.cleanupLevel = CleanupLevel::Medium;
        page.rig.env.settings.setSettings(other);
        QCOMPARE(page.model.cleanup(), CleanupLevel::Medium);
    }

    // A failed save shows its message and puts the page back to the store's settings.
    void failedSaveReverts_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::newRow("cleanup") << "cleanup";
        QTest::newRow("style") << "style";
        QTest::newRow("script") << "script";
    }

    void failedSaveReverts()
    {
        QFETCH(QString, pick);
        StylePage page;
        // Saves are named by position from 0, so only the first one fails.
        page.rig.failing = { 0 };
        // A copy, taken before the pick, so the later comparisons are against the starting
        // settings and not against whatever the store holds by then.
        const RemoteSettings before = *page.rig.env.settings.settings();
        QSignalSpy sample(&page.model, &StyleModel::cleanupChanged);
        if (pick == u"cleanup") {
            page.model.selectCleanup(int(CleanupLevel::Verbatim));
            QCOMPARE(page.model.cleanup(), CleanupLevel::Verbatim);
            // The sample follows the page's own level at once, before any answer; after the
            // failure it has to return to the stored level's sample along with the cards.
            QCOMPARE(page.model.writtenSample(), StyleTexts::spokenSample());
        } else if (pick == u"style") {
            page.model.selectStyle(int(AppGroup::Work), int(WritingStyle::Casual));
            QCOMPARE(page.model.styles()->work, WritingStyle::Casual);
        } else {
            // Nothing to check in between here, since the selected script does not move until an
            // answer is stored.
            page.model.selectScript(int(OutputScript::Romanized));
        }
        QVERIFY(page.rig.drain());
        QCOMPARE(page.rig.puts().size(), 1);
        QCOMPARE(page.model.statusKind(), int(StatusText::Failed));
        QCOMPARE(page.model.statusMessage(), QStringLiteral("Could not save."));
        QCOMPARE(*page.rig.env.settings.settings(), before);
        QCOMPARE(page.model.cleanup(), before.cleanupLevel);
        QCOMPARE(*page.model.styles(), before.styles);
        QCOMPARE(page.model.selectedScript(), int(before.outputScript));
        QCOMPARE(page.model.writtenSample(), StyleTexts::writtenSample(before.cleanupLevel));
        // The failure stays until the next save starts.
        page.rig.env.timers.advance(10'000);
        // Ten seconds is well past the 2 s after which a Saved status clears, so a reset timer
        // that also cleared failures would show up here.
        QCOMPARE(page.model.statusKind(), int(StatusText::Failed));
        page.model.selectCleanup(int(CleanupLevel::High));
        QCOMPARE(page.model.statusKind(), int(StatusText::Saving));
    }

    // Two quick changes with the first answer slow: the second leaves only after the first
    // was answered, so the service ends with the user's last level, and the page never shows
    // the first one again on the way.
    void quickChangesReachTheServiceInOrder()
    {
        StylePage page;
        // The first answer takes 200 ms and the second none. Sent side by side, Verbatim would be
        // answered first and High could be stored last.
        page.rig.delays = { 200, 0 };
        QList<CleanupLevel> shown;
        // Records the level at each change signal, so a brief jump back to High is caught even if
        // the final level is right.
        connect(&page.model, &StyleModel::cleanupChanged, this, [&] { shown.append(page.model.cleanup()); });
        page.model.selectCleanup(int(CleanupLevel::High));
        page.model.selectCleanup(int(CleanupLevel::Verbatim));
        QVERIFY(page.rig.env.service.waitForRequests(1));
        // 80 ms is enough for a second request to arrive if it were sent early, and still well
        // inside the 200 ms for which the first answer is held.
        QTest::qWait(80);
        QCOMPARE(page.rig.puts().size(), 1); // the second waits for the first's answer
        QVERIFY(page.rig.drain());
        const auto puts = page.rig.puts();
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts[0].value(QStringLiteral("cleanup_level")).toString(), QStringLiteral("high"));
        QCOMPARE(puts[1].value(QStringLiteral("cleanup_level")).toString(), QStringLiteral("verbatim"));
        QCOMPARE(page.rig.env.settings.settings()->cleanupLevel, CleanupLevel::Verbatim);
        QCOMPARE(page.model.cleanup(), CleanupLevel::Verbatim);
        // Exactly one entry per pick. If the answer to the first save were shown while the second
        // waits, High would appear again after Verbatim.
        QCOMPARE(shown, (QList<CleanupLevel> { CleanupLevel::High, CleanupLevel::Verbatim }));
        QCOMPARE(page.model.statusKind(), int(StatusText::Saved));
    }

    // "Saved" goes back to nothing 2 s after the last save, and only while it still reads saved.
    void savedStatusReset()
    {
        StylePage page;
        page.model.selectCleanup(int(CleanupLevel::High));
        QVERIFY(page.rig.drain());
        QCOMPARE(page.model.statusKind(), int(StatusText::Saved));
        page.rig.env.timers.advance(1500);
        // The next pick is this page's second save, so its 300 ms stand at position 1; the 0
        // belongs to the save already answered.
        page.rig.delays = { 0, 300 };
        page.model.selectCleanup(int(CleanupLevel::Medium));
        QCOMPARE(page.model.statusKind(), int(StatusText::Saving));
        // 1500 + 600 = 2100 ms after the first save ended, so its reset was due at 2000 and must
        // not wipe the Saving of the second.
        page.rig.env.timers.advance(600); // the first save's 2 s are over
        QCOMPARE(page.model.statusKind(), int(StatusText::Saving));
        QVERIFY(page.rig.drain());
        QCOMPARE(page.model.statusKind(), int(StatusText::Saved));
        // The 2 s count afresh from the second save's end: still Saved at 1999 ms, cleared at
        // 2000.
        page.rig.env.timers.advance(1999);
        QCOMPARE(page.model.statusKind(), int(StatusText::Saved));
        page.rig.env.timers.advance(1);
        QCOMPARE(page.model.statusKind(), int(StatusText::Idle));
    }

    // At Verbatim: the note, the dimming, the spoken sentence written as is, and the
    // instructions' description.
    void verbatim_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("dimmed");
        QTest::addColumn<QString>("written");
        QTest::newRow("verbatim") << 0 << true << StyleTexts::spokenSample();
        // The edited samples are spelled out here, so a changed word in the text table fails the
        // test.
        QTest::newRow("light")
            << 1 << false
            << "So I was thinking that maybe we should push the launch to next week because "
               "the design isn't ready yet, and also the copy needs another pass, I think.";
        QTest::newRow("medium")
            << 2 << false
            << "I was thinking that maybe we should push the launch to next week because the "
               "design isn't ready yet, and the copy needs another pass, I think.";
        QTest::newRow("high") << 3 << false
                              << "We should push the launch to next week because the design isn't ready yet, "
                                 "and the copy needs another pass.";
    }

    void verbatim()
    {
        QFETCH(int, level);
        QFETCH(bool, dimmed);
        QFETCH(QString, written);
        StylePage page;
        InstructionsModel instructions(page.rig.env.settings, page.rig.env.timers);
        // The two models do not know each other here; this connection carries the level across.
        // With instructions as the context object, the connection ends when it is destroyed, which
        // happens before the page goes.
        connect(&page.model, &StyleModel::cleanupChanged, &instructions,
            [&] { instructions.setActive(!page.model.isVerbatim()); });
        // Light is already the stored level, so that row sends nothing and the normal texts have
        // to be there without a change.
        page.model.selectCleanup(level);
        // All the checks come before the drain: the texts follow the pick itself and do not wait
        // for the service.
        QCOMPARE(page.model.isVerbatim(), dimmed);
        QCOMPARE(page.model.writtenSample(), written);
        QCOMPARE(page.model.stylesNote(),
            dimmed ? QStringLiteral(
                "Styles don't apply while cleanup is Verbatim: your words are pasted exactly as heard.")
                   : QString());
        QCOMPARE(instructions.description(),
            dimmed
                ? QStringLiteral("These don't apply while cleanup is Verbatim.")
                : QStringLiteral("Anything else about how you write. Sayvo follows these on every dictation, "
                                 "after the cleanup and style above."));
        // The styles stay pickable by the model; the view keeps them from clicks while dimmed.
        QVERIFY(page.rig.drain());
    }

    // A pick's save through every end: a failure always reads as one, and a reply of a
    // session that ended is not written into the cleared store.
    void saveEnds_data() { SaveEnds::addRows(); }

    void saveEnds()
    {
        QFETCH(SaveEnd, end);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, stored);
        StylePage page;
        page.rig.delays = { SaveEnds::heldMs };
        // Has to come before the pick, because a pick sends at once, with no debounce to advance
        // through.
        SaveEnds::queueReply(page.rig.env, end);
        page.model.selectCleanup(int(CleanupLevel::High));
        SaveEnds::finish(page.rig.env, end);
        QCOMPARE(page.model.statusKind(), status);
        if (status == int(StatusText::Failed))
            QCOMPARE(page.model.statusMessage(), message);
        // Empty after a sign-out, so only the other branch may look inside it.
        const auto &settings = page.rig.env.settings.settings();
        if (end == SaveEnd::AfterSignOut)
            QVERIFY(!settings);
        else
            QCOMPARE(settings->cleanupLevel, stored ? CleanupLevel::High : CleanupLevel::Light);
    }

    // Going back to the stored script while another script is on its way is a change too.
    void scriptBackWhileAnotherIsSaving()
    {
        StylePage page;
        page.rig.delays = { 300 };
        page.model.selectScript(int(OutputScript::Mixed));
        QVERIFY(page.rig.env.service.waitForRequests(1));
        // The page still shows Native at this point because Mixed is unanswered. A check against
        // the shown script alone would drop this pick and leave the service on Mixed.
        page.model.selectScript(int(OutputScript::Native));
        QVERIFY(page.rig.drain());
        const auto puts = page.rig.puts();
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts[1].value(QStringLiteral("output_script")).toString(), QStringLiteral("native"));
        QCOMPARE(page.rig.env.settings.settings()->outputScript, OutputScript::Native);
        QCOMPARE(page.model.selectedScript(), int(OutputScript::Native));
    }

    // Without settings: Medium on the cards, no styles, picks ignored; the load brings them.
    void notLoaded()
    {
        StylePage page(false);
        // Medium is only the stand-by level without settings. The stored level is Light, so the
        // later change to Light shows that the load was taken.
        QCOMPARE(page.model.cleanup(), CleanupLevel::Medium);
        QVERIFY(!page.model.hasStyles());
        QVERIFY(page.model.stylesList().isEmpty());
        // -1 means that no script is selected, as 0 would already be Native.
        QCOMPARE(page.model.selectedScript(), -1);
        page.model.selectCleanup(int(CleanupLevel::High));
        page.model.selectStyle(int(AppGroup::Email), int(WritingStyle::Formal));
        page.model.selectScript(int(OutputScript::Mixed));
        QCOMPARE(page.model.cleanup(), CleanupLevel::Medium);
        QCOMPARE(page.model.statusKind(), int(StatusText::Idle));

        // One error is queued, for the first load only; the retry then gets the rig's stored
        // settings. It must be queued before loadOnAppear sends its request.
        page.rig.env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(503, QStringLiteral("down"), QStringLiteral("Sayvo is down.")));
        page.model.loadOnAppear();
        // The load is asynchronous, so this runs the event loop and checks again until the error
        // is there or the wait times out.
        QTRY_VERIFY(page.model.hasLoadError());
        QCOMPARE(page.model.loadError(), QStringLiteral("Sayvo is down."));
        QVERIFY(!page.model.hasStyles());

        page.model.retryLoad();
        QTRY_VERIFY(page.model.hasStyles());
        QVERIFY(!page.model.hasLoadError());
        QCOMPARE(page.model.cleanup(), CleanupLevel::Light);
        // One style number per group in group order, 0 casual, 1 balanced, 2 formal; the 2 at
        // index 1 is what the "style the group has" row of picks relies on.
        QCOMPARE(page.model.stylesList(), (QVariantList { 0, 2, 1, 0, 2 }));
        // The picks made before the load were dropped, not kept back to be sent once the settings
        // arrived.
        QVERIFY(page.rig.puts().isEmpty());
    }

    // Every text of the page, from the one table.
    void texts()
    {
        // The order matters: a title's index is the style number that selectStyle takes.
        QCOMPARE(StyleModel::styleTitles(), (QStringList { "Casual", "Balanced", "Formal" }));
        const QVariantList cards = StyleModel::cleanupCards();
        QCOMPARE(cards.size(), 4);
        QCOMPARE(cards[2].toMap().value("title").toString(), QStringLiteral("Medium"));
        QCOMPARE(cards[0].toMap().value("summary").toString(),
            QStringLiteral("Exactly what you said, as it was heard. No edits, styles or instructions."));
        QCOMPARE(StyleModel::sample(int(AppGroup::Email), int(WritingStyle::Formal)),
            QStringLiteral(
                "Hi Zarin,\n\nThank you for sending the deck. I'll go through it tonight and send you my "
                "notes by Friday."));
        // There is no group 9; the lookup has to give an empty text and not read past its table.
        QCOMPARE(StyleModel::sample(9, 0), QString());
        const QVariantList scripts = StyleModel::scripts();
        QCOMPARE(scripts[2].toMap().value("title").toString(), QStringLiteral("Mixed"));
        QCOMPARE(scripts[2].toMap().value("sample").toString(),
            QString::fromUtf8("मेरा phone number है 5550100100"));
        // Goes through the enum's own list of cases, so a group added later is checked too: it
        // needs at least one desktop id and no more than the page's limit.
        for (AppGroup group : allCases<AppGroup>()) {
            QVERIFY(!StyleTexts::desktopIds(group).isEmpty());
            QVERIFY(StyleTexts::desktopIds(group).size() <= StyleModel::maxAppsPerGroup);
        }
    }
};

// Supplies main with an application object and runs the private slots, pairing each test with its
// _data slot. The moc include below is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(TestStyleModel)
#include "tst_stylemodel.moc"
