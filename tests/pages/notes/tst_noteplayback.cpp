/*
 * Plays encoded audio through the media backend and checks how playing starts, ends and fails. A
 * generated tone is encoded to a file, which one test sends through the fake service, the cache
 * and the note player, and another opens directly with an audio player. Playing takes real time,
 * so the tests wait for a signal or a state with an upper limit. They need an audio output, which
 * initTestCase looks for first.
 */
#include <QtTest>

#include "pages/notes/AudioPlayer.h"
#include "pages/notes/NoteAudioCache.h"
#include "pages/notes/NotePlayer.h"
#include "recorder/NoteEncoder.h"
#include "support/StoreEnv.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <cmath>

using Reply = FakeService::Reply;

// The note player on the real backend (Qt Multimedia's default, GStreamer) and the test
// environment's null sink: a note made by our own encoder, served by the fake service, plays
// to its end; a cached file that is not audio is reported and removed.
class TestNotePlayback : public QObject
{
    Q_OBJECT

    // A quiet 440 Hz tone of ms milliseconds at the note's rate.
    static QList<qint16> tone(int ms)
    {
        // Multiplied before it is divided: 600 / 1000 alone would be 0 in whole numbers, while
        // this gives 0.6 times the rate.
        QList<qint16> samples(NoteEncoder::sampleRate * ms / 1000);
        // The peak of 3000 is about a tenth of what 16 bits hold, so the cast can't overflow.
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i] = qint16(3000 * std::sin(2 * M_PI * 440 * double(i) / NoteEncoder::sampleRate));
        return samples;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps the tests from running, so a machine without sound gives one clear
        // message and not a row of timeouts.
        if (QMediaDevices::defaultAudioOutput().isNull())
            QFAIL("No audio output: run inside scripts/with-test-env");
    }

    void encodedNotePlaysToItsEnd()
    {
        StoreEnv env;
        const QString encoded = env.dir.filePath(QStringLiteral("note.m4a"));
        NoteEncoder::encode(tone(1200), encoded);
        QFile file(encoded);
        QVERIFY(file.open(QIODevice::ReadOnly));
        Reply audio;
        audio.body = file.readAll();
        audio.headers = { { "Content-Type", "audio/mp4" } };
        env.service.route("GET", QStringLiteral("/v1/notes/note-1/audio"), audio);

        MediaAudioPlayers players;
        NoteAudioCache cache(env.dir.filePath(QStringLiteral("cache/NoteAudio")));
        NotePlayer player(env.api, players, cache);
        QSignalSpy playing(&player, &NotePlayer::playingChanged);
        QElapsedTimer clock;
        clock.start();
        player.play(QStringLiteral("note-1"));
        QVERIFY(QTest::qWaitFor([&] { return player.playingId() == u"note-1"; }, 5000));
        // The file in the cache has the full length of what was served.
        QCOMPARE(QFile(cache.folder() + QStringLiteral("/note-1.m4a")).size(), audio.body.size());
        // Played through to the end, not cut off by an error: it takes about the note's length.
        QVERIFY(QTest::qWaitFor([&] { return player.playingId().isEmpty(); }, 10000));
        // Stays under the tone's 1,200 ms to leave some slack, yet well above what a stop on an
        // error would take. The clock started before play(), so fetching the note counts too.
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
        // One change to note-1 and one back to no note.
        QCOMPARE(playing.size(), 2);
        QVERIFY(QFile::exists(cache.folder() + QStringLiteral("/note-1.m4a")));
    }

    void aPlayerReportsTheEndAndFlowingAudio()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.m4a"));
        NoteEncoder::encode(tone(600), path);
        MediaAudioPlayers players;
        std::unique_ptr<AudioPlayer> player = players.create(path);
        QVERIFY(player);
        // The spies are set up before play(), so no early signal is missed.
        QSignalSpy flowing(player.get(), &AudioPlayer::flowing);
        QSignalSpy finished(player.get(), &AudioPlayer::finished);
        QSignalSpy unplayable(player.get(), &AudioPlayer::unplayable);
        player->play();
        QVERIFY(finished.wait(10000));
        QCOMPARE(flowing.size(), 1);
        QCOMPARE(unplayable.size(), 0);
        // Leaves time for a second finished signal, which the count below would show.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
    }

    void aCachedFileThatIsNotAudioIsRemoved()
    {
        StoreEnv env;
        MediaAudioPlayers players;
        NoteAudioCache cache(env.dir.filePath(QStringLiteral("cache/NoteAudio")));
        // The test writes into the cache folder itself, so the folder has to be there first.
        cache.prepare();
        const QString path = cache.folder() + QStringLiteral("/bad.m4a");
        QFile bad(path);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // A web page where audio should be, 37 bytes repeated to 1,480.
        bad.write(QByteArray("<html><body>Bad gateway</body></html>").repeated(40));
        // Closing writes out what is still buffered, before the player opens the file.
        bad.close();
        NotePlayer player(env.api, players, cache);
        player.play(QStringLiteral("bad"));
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(path); }, 10000));
        QCOMPARE(player.playingId(), QString());
        // The cached file was used without asking the service, and its removal didn't set off a
        // download either.
        QCOMPARE(env.service.requests().size(), 0);
    }
};

// A main without a GUI, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestNotePlayback)
#include "tst_noteplayback.moc"
