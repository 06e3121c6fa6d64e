// Prints:
//   capture_cpu_ms_per_audio_s: CPU time spent converting, chunking and measuring one second
//     of 48 kHz stereo microphone audio, handed over 20 ms at a time.
//   start_to_first_chunk_ms: from AudioCapture::start() to the first 3,200-byte frame that a
//     StreamSession delivers to the fake service's dictation stream (median of seven starts). The sound is
//     written into the test microphone as soon as start() returns, so the figure is the pipeline's own delay
//     (stream set-up, conversion, hand-over, WebSocket), not the 100 ms a chunk lasts. Needs the PulseAudio
//     server of scripts/with-test-env (`make bench` provides it).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/Timers.h"
#include "dictation/StreamSession.h"
#include "dictation/audio/AudioCapture.h"
#include "dictation/audio/CaptureProcessor.h"
#include "platform/linux/PulseAudioServer.h"
#include "support/FakeService.h"

namespace {

double cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double captureCpuPerAudioSecond()
{
    constexpr int rate = 48000, channels = 2, frames = 960, seconds = 120;
    // One second of a tone, made before the clock starts and handed over in 20 ms buffers.
    std::vector<float> second(size_t(rate * channels));
    for (int i = 0; i < rate; ++i) {
        const float v = float(0.3 * std::sin(2 * M_PI * 440.0 * i / rate));
        second[size_t(i * 2)] = v;
        second[size_t(i * 2 + 1)] = v;
    }
    CaptureProcessor processor;
    processor.begin();
    qint64 bytes = 0;
    const CaptureProcessor::ChunkHandler onChunk = [&bytes](const QByteArray &c) { bytes += c.size(); };
    const double start = cpuMs();
    for (int b = 0; b < seconds * rate / frames; ++b) {
        const size_t at = size_t(b % (rate / frames)) * frames * channels;
        processor.process(second.data() + at, frames, rate, channels, onChunk);
    }
    processor.flush(onChunk);
    const double spent = cpuMs() - start;
    if (bytes < qint64(seconds) * 32000 - 1000)
        std::fprintf(
            stderr, "bench_audio_capture: only %lld bytes came out\n", static_cast<long long>(bytes));
    return spent / seconds;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

std::optional<double> startToFirstChunkMs()
{
    const QString fifoPath = qEnvironmentVariable("SAYVO_TEST_MIC_FIFO");
    if (fifoPath.isEmpty())
        return std::nullopt;
    QFile fifo(fifoPath);
    if (!fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const QByteArray sound(6400, '\x10'); // 200 ms at 16 kHz mono

    FakeService service;
    QUrl url = service.baseUrl();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/v1/stream"));
    QtTimers timers;
    PulseAudioServer server;
    AudioCapture capture(server);
    std::vector<double> samples;
    for (int run = 0; run < 7; ++run) {
        // The session is open before the key goes down in real use too: the controller
        // starts it and the capture together, and frames wait in its queue until it is open.
        auto session = StreamSession::create(url, QStringLiteral("tok"), timers);
        session->start();
        if (!service.waitForStreamPeer(run + 1) || !waitFor([&] { return session->isOpen(); }, 5000))
            return std::nullopt;
        auto *peer = service.lastStreamPeer();
        std::weak_ptr<StreamSession> weak = session;
        capture.setOnChunk([weak](const QByteArray &chunk) {
            if (const auto s = weak.lock())
                s->sendAudio(chunk);
        });
        QElapsedTimer clock;
        clock.start();
        try {
            capture.start({});
        } catch (const CaptureError &e) {
            std::fprintf(stderr, "bench_audio_capture: %s\n", qPrintable(e.description()));
            return std::nullopt;
        }
        fifo.write(sound);
        if (!waitFor([peer] { return !peer->binaryFrames().isEmpty(); }, 5000))
            return std::nullopt;
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        capture.stop();
        capture.flush();
        capture.setOnChunk({});
        session->cancel();
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.quorvane.sayvo.audio.info=false"));
    std::printf("capture_cpu_ms_per_audio_s: %.3f\n", captureCpuPerAudioSecond());
    std::fflush(stdout);
    if (const auto ms = startToFirstChunkMs())
        std::printf("start_to_first_chunk_ms: %.1f\n", *ms);
    else
        std::fprintf(stderr, "bench_audio_capture: no test microphone (run under scripts/with-test-env)\n");
    return 0;
}
