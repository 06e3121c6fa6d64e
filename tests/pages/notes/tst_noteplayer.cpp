/*
 * Drives a NotePlayer through presses, fetches, playback, ends and failures, with a fake service
 * answering the requests and fake players recording what they were handed. Each test builds a Rig,
 * which owns the whole chain from service to player. It then sets up a reply or a file for a note
 * id, acts on the player or the cache, and where needed runs the event loop until loadingId or
 * playingId shows the result. The checks compare the requests counted, the players made and the
 * files left on disk. Because requests are asynchronous, a test that changes a reply halfway first
 * waits for the earlier request to arrive.
 */
#include <QtTest>

#include "pages/notes/NoteAudioCache.h"
#include "pages/notes/NotePlayer.h"
#include "support/FakeAudioPlayers.h"
#include "support/StoreEnv.h"

#include <QDirIterator>

using Reply = FakeService::Reply;

// The note player with fake players against the fake service: fetching into the cache,
// playing from it, the ends of playback, and ids and files that must not be trusted.
class TestNotePlayer : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The order of these members matters: root is built from env, cache from root, and player
        // from env, audio and cache. Destruction runs the other way, so the player goes before
        // what it was built on.
        StoreEnv env;
        FakeAudioPlayers audio;
        QString root = env.dir.filePath(QStringLiteral("cache"));
        NoteAudioCache cache { root + QStringLiteral("/NoteAudio") };
        std::unique_ptr<NotePlayer> player = std::make_unique<NotePlayer>(env.api, audio, cache);

        // A test may have reset the player itself, so a null player counts as idle. The wait gives
        // up after 3 s, and the events already posted then run while the service and the cache
        // still exist.
        ~Rig()
        {
            // Downloads still out finish before the service goes.
            StoreEnv::spinUntil([this] { return !player || player->loadingId().isEmpty(); }, 3000);
            player.reset();
            QCoreApplication::processEvents();
        }

        static QString audioPath(const QString &id)
        {
            return QStringLiteral("/v1/notes/") + id + QStringLiteral("/audio");
        }
        // Routing the same id again changes the answer for requests that arrive later. A request
        // that already reached the service keeps its old one.
        void routeAudio(const QString &id, const QByteArray &bytes, int delayMs = 0)
        {
            Reply r;
            r.body = bytes;
            r.headers = { { "Content-Type", "audio/mp4" } };
            r.delayMs = delayMs;
            env.service.route("GET", audioPath(id), r);
        }
        int fetches(const QString &id) const
        {
            return int(env.service.requests("GET", audioPath(id)).size());
        }
        // Spells out the expected name by hand, so the tests notice if the cache starts to name
        // its files otherwise.
        QString file(const QString &id) const
        {
            return cache.folder() + QLatin1Char('/') + id + QStringLiteral(".m4a");
        }
        // Every file under the test's folder, relative to it.
        QStringList allFiles() const
        {
            // Hidden files are listed too, so a leftover partial download cannot go unnoticed. The
            // list is sorted because QDirIterator promises no order, and the tests compare whole
            // lists.
            QStringList list;
            QDirIterator it(env.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                list.append(QDir(env.dir.path()).relativeFilePath(it.next()));
            list.removeAll(QStringLiteral("defaults.ini"));
            list.sort();
            return list;
        }
        // Returns false if the note has not started within 3 s, so callers wrap it in QVERIFY.
        bool waitPlaying(const QString &id) const
        {
            return StoreEnv::spinUntil([&] { return player->playingId() == id; }, 3000);
        }
        bool waitFetched() const
        {
            return StoreEnv::spinUntil([&] { return player->loadingId().isEmpty(); }, 3000);
        }
    };

private Q_SLOTS:
    // The cache keeps itself under its limit, the note played longest ago going first and
    // the one just played staying even alone over the limit.
    void cacheKeepsUnderItsLimit()
    {
        Rig rig;
        const QString folder = rig.cache.folder();
        // The player was built on the rig's own cache, so it is replaced by one built on a second
        // cache over the same folder with a much smaller limit.
        rig.player.reset();
        // Each file is 8 bytes. Two make 16 and fit under 20, while a third makes 24, so one has
        // to go.
        NoteAudioCache small(folder, 20);
        rig.player = std::make_unique<NotePlayer>(rig.env.api, rig.audio, small);
        for (const char *id : { "n1", "n2", "n3" })
            rig.routeAudio(QString::fromLatin1(id), QByteArray(8, 'a'));
        const auto play = [&](const char *id) {
            rig.player->play(QString::fromLatin1(id));
            QVERIFY(rig.waitPlaying(QString::fromLatin1(id)));
            QTest::qWait(20); // the next play's time differs
        };
        play("n1");
        play("n2");
        QCOMPARE(rig.allFiles(), (QStringList { "cache/NoteAudio/n1.m4a", "cache/NoteAudio/n2.m4a" }));
        play("n1"); // played again: n2 is now the one played longest ago
        play("n3");
        QCOMPARE(rig.allFiles(), (QStringList { "cache/NoteAudio/n1.m4a", "cache/NoteAudio/n3.m4a" }));
        // The second play of n1 came from its file and still counted as a play. Otherwise n1 would
        // have been the oldest and gone instead of n2.
        QCOMPARE(rig.fetches(QStringLiteral("n1")), 1);
        // A limit of 4 is less than the 8 bytes of n3 alone. Reporting n3 as played drops n1 and
        // keeps n3.
        NoteAudioCache(folder, 4).played(rig.file(QStringLiteral("n3")));
        QCOMPARE(rig.allFiles(), QStringList { "cache/NoteAudio/n3.m4a" });
        // The small cache is declared after the rig and so is destroyed before it. The player
        // using it has to go first.
        rig.player.reset();
    }

    // A deleted note's audio goes; at sign-out every file goes, and a sign-in keeps them.
    void cacheRemovals()
    {
        Rig rig;
        // The files below are written directly, and QFile does not create missing folders.
        rig.cache.prepare();
        for (const char *id : { "n1", "n2" }) {
            QFile f(rig.file(QString::fromLatin1(id)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("AUDIO");
        }
        rig.cache.remove(QStringLiteral("n1"));
        // An id holding a path must not reach n2.m4a, neither by being followed nor by being cut
        // down to its last part.
        rig.cache.remove(QStringLiteral("../n2"));
        QCOMPARE(rig.allFiles(), QStringList { "cache/NoteAudio/n2.m4a" });
        // This call removes nothing yet, it only ties the cache to the session. The files are
        // still there after the sign-in below and are gone as soon as signOut returns, without the
        // event loop running in between.
        rig.cache.clearAtSignOut(*rig.env.auth);
        rig.env.auth->signIn(QStringLiteral("tok-2"), StoreEnv::user(5));
        QCOMPARE(rig.allFiles(), QStringList { "cache/NoteAudio/n2.m4a" });
        // The sign-in's settings load ends before the test does (nothing left awaiting).
        QTRY_VERIFY(rig.env.settings.hasSettings() || rig.env.settings.hasLoadError());
        rig.env.auth->signOut();
        QVERIFY(rig.allFiles().isEmpty());
    }

    void firstPressFetchesSecondPlaysFromCache()
    {
        Rig rig;
        rig.routeAudio(QStringLiteral("n1"), "AUDIO-1", 100);
        QSignalSpy loading(rig.player.get(), &NotePlayer::loadingChanged);
        rig.player->toggle(QStringLiteral("n1"));
        // Read without running the event loop: toggle itself has to set loadingId, so that the
        // press shows at once.
        QCOMPARE(rig.player->loadingId(), QStringLiteral("n1"));
        QCOMPARE(rig.player->playingId(), QString());
        QVERIFY(rig.waitPlaying(QStringLiteral("n1")));
        QCOMPARE(rig.player->loadingId(), QString());
        // One signal as the id is set and one as it is cleared.
        QCOMPARE(loading.size(), 2);
        QCOMPARE(rig.audio.made.size(), 1);
        QCOMPARE(rig.audio.last()->path, rig.file(QStringLiteral("n1")));
        QCOMPARE(rig.audio.last()->bytes, QByteArray("AUDIO-1"));
        QCOMPARE(rig.audio.last()->plays, 1);
        QCOMPARE(rig.allFiles(), (QStringList { "cache/NoteAudio/n1.m4a" }));
        // Private to the user.
        const auto modeBits = QFileDevice::Permissions::fromInt(0x7077); // owner, group, others
        // The mask leaves out the bits Qt reports for the current user, which come in addition to
        // the owner's. What remains must be exactly 0x7000 for the folder and 0x6000 for the file,
        // with nothing for group or others.
        QCOMPARE(QFile::permissions(rig.cache.folder()) & modeBits,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFile::permissions(rig.file(QStringLiteral("n1"))) & modeBits,
            QFile::ReadOwner | QFile::WriteOwner);

        // Pause, then Play again: from the cache, no request.
        rig.player->toggle(QStringLiteral("n1"));
        // Toggling the playing note stops its player and lets it go. The next toggle makes a
        // second one from the file within the call, hence two creates but one fetch.
        QCOMPARE(rig.player->playingId(), QString());
        QCOMPARE(rig.audio.made.first()->stops, 1);
        rig.player->toggle(QStringLiteral("n1"));
        QCOMPARE(rig.player->playingId(), QStringLiteral("n1"));
        QCOMPARE(rig.player->loadingId(), QString());
        QCOMPARE(rig.fetches(QStringLiteral("n1")), 1);
        QCOMPARE(rig.audio.creates, 2);
    }

    void failedFetchLeavesNoFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("404") << 404 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("connection closed mid-body") << 200 << true;
    }
    void failedFetchLeavesNoFile()
    {
        QFETCH(int, status);
        QFETCH(bool, cutOff);
        Rig rig;
        Reply r;
        r.status = status;
        r.body = QByteArray(4000, 'a');
        // With status 200 the answer looks good until the connection drops, so the status alone
        // cannot decide whether to keep the file. The error rows carry a body as well, which must
        // not be stored as audio.
        r.closeMidBody = cutOff;
        rig.env.service.route("GET", Rig::audioPath(QStringLiteral("n1")), r);
        QSignalSpy unauthorized(&rig.env.events, &AppEvents::sayvoUnauthorized);
        rig.player->play(QStringLiteral("n1"));
        QVERIFY(rig.waitFetched());
        QCOMPARE(rig.player->playingId(), QString());
        QCOMPARE(rig.audio.creates, 0);
        QCOMPARE(rig.allFiles(), QStringList {});
        // Also holds for the 401 row: a refused audio fetch does not raise the event for the whole
        // app.
        QCOMPARE(unauthorized.size(), 0);

        // The next press asks again.
        rig.routeAudio(QStringLiteral("n1"), "AUDIO");
        rig.player->play(QStringLiteral("n1"));
        QVERIFY(rig.waitPlaying(QStringLiteral("n1")));
        QCOMPARE(rig.fetches(QStringLiteral("n1")), 2);
    }

    void theEndClearsPlayingAndAStaleEndIsIgnored()
    {
        Rig rig;
        rig.routeAudio(QStringLiteral("a"), "A");
        rig.routeAudio(QStringLiteral("b"), "B");
        // The first player reports its end as it is stopped: it must be let go of before.
        rig.audio.playersEndWhenStopped = true;
        rig.player->play(QStringLiteral("a"));
        QVERIFY(rig.waitPlaying(QStringLiteral("a")));
        // The QPointer turns null when the player is deleted, and the stop count is shared, so
        // both can be read after the player has gone.
        QPointer<FakeAudioPlayer> first = rig.audio.last();
        const std::shared_ptr<int> firstStops = rig.audio.stopCounts.last();
        // A second note starts while the first still plays (its fetch ended last).
        rig.player->play(QStringLiteral("b"));
        QVERIFY(rig.waitPlaying(QStringLiteral("b")));
        QCOMPARE(*firstStops, 1); // replaced and stopped first
        // If the old player still exists, its late signals must change nothing. A failure taken as
        // current would delete the cached file of a, and either signal would clear b.
        if (first) {
            first->finish();
            first->fail();
        }
        QCOMPARE(rig.player->playingId(), QStringLiteral("b"));
        QVERIFY(QFile::exists(rig.file(QStringLiteral("a"))));
        // The players let go of are deleted.
        QTRY_VERIFY(first.isNull());

        QSignalSpy playing(rig.player.get(), &NotePlayer::playingChanged);
        rig.audio.last()->finish();
        QCOMPARE(rig.player->playingId(), QString());
        QCOMPARE(playing.size(), 1);
    }

    void twoPressesFetchTwice()
    {
        Rig rig;
        rig.routeAudio(QStringLiteral("n1"), "FIRST", 50);
        rig.player->play(QStringLiteral("n1"));
        // The first request must have arrived before the route changes, or both would be answered
        // with SECOND.
        QVERIFY(rig.env.service.waitForRequests(1));
        rig.routeAudio(QStringLiteral("n1"), "SECOND", 300);
        rig.player->play(QStringLiteral("n1"));
        QVERIFY(rig.waitPlaying(QStringLiteral("n1")));
        // The first answer comes after about 50 ms and the second after 300 ms, so in between
        // there is just one player.
        QCOMPARE(rig.audio.made.size(), 1);
        QCOMPARE(rig.audio.last()->bytes, QByteArray("FIRST"));
        // The second fetch replaces the file and starts the note again.
        QVERIFY(StoreEnv::spinUntil([&] { return rig.audio.made.size() == 2; }));
        QCOMPARE(rig.audio.last()->bytes, QByteArray("SECOND"));
        QCOMPARE(rig.player->playingId(), QStringLiteral("n1"));
        QCOMPARE(rig.fetches(QStringLiteral("n1")), 2);
        QCOMPARE(rig.allFiles(), (QStringList { "cache/NoteAudio/n1.m4a" }));
    }

    void hostileIdsNameNoCacheFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("plays");
        QTest::newRow("parent path") << QStringLiteral("../../escape") << true;
        QTest::newRow("two components") << QStringLiteral("a/b") << true;
        QTest::newRow("absolute") << QStringLiteral("/tmp/x") << true;
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")) << true;
        // These name no note in a URL either: the service is never asked.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
    }
    void hostileIdsNameNoCacheFile()
    {
        QFETCH(QString, id);
        QFETCH(bool, plays);
        Rig rig;
        QVERIFY(!NoteAudioCache::isFileName(id));
        rig.env.service.route("GET", Rig::audioPath(id), [](const FakeService::Request &) {
            Reply r;
            r.body = "HOSTILE";
            r.headers = { { "Content-Type", "audio/mp4" } };
            return r;
        });
        rig.player->play(id);
        if (plays) {
            QVERIFY(rig.waitPlaying(id));
            FakeAudioPlayer *player = rig.audio.last();
            // Played from a file of its own inside the folder, not from a cache file.
            QCOMPARE(
                QFileInfo(player->path).absolutePath(), QFileInfo(rig.cache.folder()).absoluteFilePath());
            QVERIFY(!player->path.endsWith(QStringLiteral(".m4a")));
            QCOMPARE(player->bytes, QByteArray("HOSTILE"));
            // One file in the whole test folder: the id led to nothing outside the cache folder
            // either.
            QCOMPARE(rig.allFiles().size(), 1);
            player->finish();
            // Gone with its player: the next press fetches again.
            QCOMPARE(rig.allFiles(), QStringList {});
            rig.player->play(id);
            QVERIFY(rig.waitPlaying(id));
            QCOMPARE(rig.fetches(id), 2);
            rig.player->stop();
        } else {
            // No request goes out for these ids, so loadingId is empty and the wait ends at once.
            QVERIFY(rig.waitFetched());
            QCOMPARE(rig.player->playingId(), QString());
            QCOMPARE(rig.env.service.requests().size(), 0);
        }
        QCOMPARE(rig.allFiles(), QStringList {});
        // Two steps up from cache/NoteAudio is the test's own folder, which is where the parent
        // path row would have landed.
        QVERIFY(!QFile::exists(rig.env.dir.filePath(QStringLiteral("escape"))));
    }

    void unplayableCachedFileIsRemoved()
    {
        Rig rig;
        rig.cache.prepare();
        QFile bad(rig.file(QStringLiteral("n1")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("<html>not audio</html>");
        bad.close();
        rig.routeAudio(QStringLiteral("n1"), "GOOD AUDIO");
        rig.player->play(QStringLiteral("n1"));
        // A file that exists is played without a look at its content, so bad content only shows
        // when the player fails.
        QCOMPARE(rig.fetches(QStringLiteral("n1")), 0);
        QCOMPARE(rig.player->playingId(), QStringLiteral("n1"));
        rig.audio.last()->fail(); // the backend found it is not audio
        QCOMPARE(rig.player->playingId(), QString());
        QVERIFY(!QFile::exists(rig.file(QStringLiteral("n1"))));
        // The next press fetches it anew.
        rig.player->play(QStringLiteral("n1"));
        QVERIFY(StoreEnv::spinUntil([&] { return rig.audio.made.size() == 2; }));
        QCOMPARE(rig.fetches(QStringLiteral("n1")), 1);
        QCOMPARE(rig.audio.last()->bytes, QByteArray("GOOD AUDIO"));
    }

    void withoutAnOutputNothingPlays()
    {
        Rig rig;
        rig.audio.hasOutput = false;
        rig.routeAudio(QStringLiteral("n1"), "AUDIO");
        rig.player->play(QStringLiteral("n1"));
        QVERIFY(rig.waitFetched());
        // The factory is asked once and has no player to give. The fetched file is kept all the
        // same.
        QCOMPARE(rig.audio.creates, 1);
        QCOMPARE(rig.player->playingId(), QString());
        QVERIFY(QFile::exists(rig.file(QStringLiteral("n1"))));
    }

    void aFetchEndingAfterThePageKeepsItsFile()
    {
        Rig rig;
        rig.routeAudio(QStringLiteral("n1"), "AUDIO", 100);
        rig.player->play(QStringLiteral("n1"));
        QVERIFY(rig.env.service.waitForRequests(1));
        rig.player.reset();
        QVERIFY(StoreEnv::spinUntil([&] { return QFile::exists(rig.file(QStringLiteral("n1"))); }));
        // Leaves time for a player to be made by mistake before the count is read.
        QTest::qWait(20);
        QCOMPARE(rig.audio.creates, 0);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNotePlayer)
#include "tst_noteplayer.moc"
