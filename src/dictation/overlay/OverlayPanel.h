#pragma once

#include "dictation/DictationOverlay.h"
#include "dictation/overlay/LevelMapper.h"
#include "dictation/overlay/OverlayView.h"
#include "dictation/overlay/PillAnimator.h"
#include "dictation/overlay/WaveBars.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class Clock;
class Defaults;
class ScreenGeometry;
class Timer;
class Timers;

// The floating pill at the bottom of the screen that holds the mouse: a thin dash at rest,
// the listening pill with its record dot and level wave, the processing pill, hands-free
// with a close button, and short messages. Phases, queues and time-outs run here on the
// injected clock; the windows only draw what this class hands them each frame.
class OverlayPanel final : public QObject, public DictationOverlay
{
    Q_OBJECT
public:
    using ViewFactory = std::function<std::unique_ptr<OverlayView>()>;

    struct Dependencies
    {
        Clock &clock;
        Timers &timers;
        Defaults &defaults;
        ScreenGeometry &screens;
        ViewFactory createView;
        // Uniform in [0, 1]; varies the heights of the wave's bars.
        std::function<double()> random = {};
        // Whether the start cue is off (no cue playing into the microphone at the start).
        std::function<bool()> cuesOff = {};
    };

    explicit OverlayPanel(Dependencies deps, QObject *parent = nullptr);
    ~OverlayPanel() override;

    void setUp() override;
    void setListening(bool listening) override;
    void setTranscribing(bool transcribing) override;
    bool isListening() const override { return m_listening; }
    bool isTranscribing() const override { return m_transcribing; }
    OverlayPhase phase() const override { return m_phase; }
    void showHandsFree() override;
    void showMessage(
        const QString &text, const QString &symbol, MessageKind kind, const QString &highlight = {}) override;
    void showLearned(const QString &word) override;
    void updateLevel(double db) override;
    void setOnCancel(std::function<void()> onCancel) override { m_onCancel = std::move(onCancel); }
    void hide() override;

    // Read by tests, the screenshot tool and the benchmark.
    bool isSetUp() const { return m_view != nullptr; }
    OverlayView *view() const { return m_view.get(); }
    const QStringList &queuedLearned() const { return m_queuedLearned; }
    const LevelMapper &levels() const { return m_levels; }
    const WaveBars &wave() const { return m_wave; }
    const PillAnimator &animator() const { return m_animator; }
    bool frameClockRunning() const { return m_linkRunning; }
    const MessageText *message() const { return m_message.get(); }
    MessageKind messageKind() const { return m_messageKind; }
    PillFrame frameAt(double t) const;
    // Seconds on the monotonic clock.
    double now() const;

    static constexpr int frameIntervalMs = 16;

Q_SIGNALS:
    void phaseChanged(OverlayPhase phase);

private:
    void showListening();
    void showProcessing();
    void showIdle();
    void presentLearned(const QString &word);
    void drainLearnedQueue();
    void place();
    void setPhase(OverlayPhase phase);
    void cancelDismiss();
    void storeCalibration();
    void startFrameClock();
    void stopDisplayLink();
    void onFrame();
    void tick(double t);
    void render();
    void hideCloseButton();
    double warmUp() const;

    Clock &m_clock;
    Timers &m_timers;
    Defaults &m_defaults;
    ScreenGeometry &m_screens;
    ViewFactory m_createView;
    std::function<bool()> m_cuesOff;

    std::unique_ptr<OverlayView> m_view;
    bool m_listening = false;
    bool m_transcribing = false;
    OverlayPhase m_phase = OverlayPhase::Idle;
    std::function<void()> m_onCancel;

    QPointer<Timer> m_dismiss;
    QStringList m_queuedLearned;

    LevelMapper m_levels;
    WaveBars m_wave;
    PillAnimator m_animator;

    // The frame clock: ticks the wave or the thinking bars while the "link" runs, and keeps
    // repainting while any transition still moves.
    Timer *m_frameTimer = nullptr;
    bool m_linkRunning = false;
    double m_lastTick = 0;

    std::shared_ptr<const MessageText> m_message;
    QString m_symbol;
    MessageKind m_messageKind = MessageKind::Info;
};
