// The note player on the real backend (Qt Multimedia's default, GStreamer) and the default
// output (the test environment's null sink): a cached 60 s note made by our encoder.
//
//   note_play_cached_ms  Play pressed to the note published as playing and its first audio at
//                        the output, median of 9 presses

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pages/notes/AudioPlayer.h"
#include "pages/notes/NoteAudioCache.h"
#include "pages/notes/NotePlayer.h"
#include "recorder/NoteEncoder.h"
#include "support/StoreEnv.h"

namespace {

// The real players, noting when the newest one's audio started to flow.
class WatchedPlayers final : public AudioPlayers
{
public:
    std::unique_ptr<AudioPlayer> create(const QString &path) override
    {
        std::unique_ptr<AudioPlayer> player = m_real.create(path);
        if (player)
            QObject::connect(player.get(), &AudioPlayer::flowing, [this] { flowing = true; });
        return player;
    }
    bool flowing = false;

private:
    MediaAudioPlayers m_real;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    StoreEnv env;
    NoteAudioCache cache(env.dir.filePath(QStringLiteral("NoteAudio")));
    cache.prepare();
    QList<qint16> samples(NoteEncoder::sampleRate * 60);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qint16(2500 * std::sin(2 * M_PI * 330 * double(i) / NoteEncoder::sampleRate));
    NoteEncoder::encode(samples, *cache.fileFor(QStringLiteral("bench")));

    WatchedPlayers players;
    NotePlayer player(env.api, players, cache);
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        players.flowing = false;
        QElapsedTimer clock;
        clock.start();
        player.toggle(QStringLiteral("bench"));
        const bool started
            = StoreEnv::spinUntil([&] { return player.playingId() == u"bench" && players.flowing; }, 5000);
        if (!started) {
            std::fprintf(stderr, "bench_notes: the note did not start playing\n");
            return 1;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        player.stop();
        StoreEnv::spinUntil([] { return false; }, 100);
    }
    std::sort(times.begin(), times.end());
    std::printf("note_play_cached_ms: %.1f\n", times[times.size() / 2]);
    return 0;
}
