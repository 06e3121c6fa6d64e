// The time from the release of the push-to-talk key to the synthesized paste, with the
// service answering the final text at once over loopback. The real StreamSession and the
// real X clipboard are used (run inside scripts/with-test-env); the key synthesizer only
// records the moment it is asked to paste.
#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Timers.h"
#include "dictation/DictationController.h"
#include "dictation/StreamSession.h"
#include "dictation/TextInserter.h"
#include "platform/linux/X11Clipboard.h"
#include "support/DictationFakes.h"
#include "support/FakeService.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

namespace {

class TimedKeySynth final : public KeySynth
{
public:
    QElapsedTimer *clock = nullptr;
    qint64 pastedAtNs = -1;
    bool canSynthesize() override { return true; }
    bool canPaste() override { return true; }
    bool paste(PasteChord) override
    {
        pastedAtNs = clock->nsecsElapsed();
        return true;
    }
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const bool realClipboard = QGuiApplication::platformName() == u"xcb";

    FakeService service;
    service.answerFinishWith({ { QStringLiteral("type"), QStringLiteral("final") },
        { QStringLiteral("text"), QStringLiteral("a short dictated sentence") },
        { QStringLiteral("words_remaining"), 1000 } });
    QUrl streamUrl = service.baseUrl();
    streamUrl.setScheme(QStringLiteral("ws"));
    streamUrl.setPath(QStringLiteral("/v1/stream"));

    SystemClock clock;
    QtTimers timers;
    AppEvents events;
    FakeOverlay overlay;
    FakeAudio audio;
    FakeCues cues;
    FakeLearner learner;
    FakeAccount account;
    FakeFrontApp front;
    X11Clipboard clipboard;
    QElapsedTimer elapsed;
    elapsed.start();
    TimedKeySynth keys;
    keys.clock = &elapsed;
    TextInserter inserter(clipboard, keys, timers);
    DictationController controller(
        { clock, timers, events, overlay, audio, {}, cues, learner, account, inserter, front,
            [&](const QString &token, const std::optional<QString> &) {
                return std::static_pointer_cast<DictationSession>(
                    StreamSession::create(streamUrl, token, timers));
            },
            0 });

    std::vector<double> ms;
    constexpr int runs = 200;
    for (int i = 0; i < runs; ++i) {
        keys.pastedAtNs = -1;
        controller.pushToTalkDown();
        audio.feed(QByteArray(3200, '\0'));
        // Let the connection open, as it has while the user speaks.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 releasedNs = elapsed.nsecsElapsed();
        controller.finishDictation();
        while (keys.pastedAtNs < 0 && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (keys.pastedAtNs < 0) {
            std::fprintf(stderr, "bench_release_to_paste: run %d got no paste\n", i);
            return 1;
        }
        ms.push_back(double(keys.pastedAtNs - releasedNs) / 1e6);
        // The clipboard restore of this paste runs before the next dictation (no window
        // fetches it here, so it would wait for its bound).
        inserter.restoreNow();
    }
    std::printf("release_to_paste_p50_ms: %.2f\n", percentile(ms, 0.50));
    std::printf("release_to_paste_p95_ms: %.2f\n", percentile(ms, 0.95));
    std::printf("release_to_paste_max_ms: %.2f\n", *std::max_element(ms.begin(), ms.end()));
    std::printf("release_to_paste_real_x_clipboard: %d\n", realClipboard ? 1 : 0);
    return 0;
}
