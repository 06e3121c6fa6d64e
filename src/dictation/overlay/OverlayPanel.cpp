/*
 * Drives the pill through its phases: callers set flags, levels or messages, a show method picks
 * the look and starts the transitions, and a repeating frame timer paints them until nothing
 * moves. The listening and transcribing flags are kept apart from the phase, because a message or
 * an overlapping dictation can change one without the other. Each show method cancels the message
 * time-out first and sets the phase before it starts the frame clock, which reads it. Nothing is
 * painted until setUp has created the view.
 */
#include "dictation/overlay/OverlayPanel.h"
#include "dictation/overlay/OverlayStyle.h"

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "platform/ScreenGeometry.h"

#include <QRandomGenerator>
#include <cmath>

namespace {

using Layer = PillAnimator::Layer;
using namespace OverlayStyle;

const QString learnedSymbol = QStringLiteral("character.book.closed.fill");

// A stored value that is infinite or not a number is replaced by the fallback, so one bad entry
// cannot spoil the level mapping.
double readCalibration(const Defaults &defaults, const char *key, double fallback)
{
    const double value = defaults.doubleValue(QString::fromLatin1(key), fallback);
    return std::isfinite(value) ? value : fallback;
}

} // namespace

OverlayPanel::OverlayPanel(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_clock(deps.clock)
    , m_timers(deps.timers)
    , m_defaults(deps.defaults)
    , m_screens(deps.screens)
    , m_createView(std::move(deps.createView))
    , m_cuesOff(std::move(deps.cuesOff))
    , m_levels(readCalibration(deps.defaults, DefaultsKey::waveNoiseFloor, Defaults::defaultWaveNoiseFloor),
          readCalibration(deps.defaults, DefaultsKey::waveSpeechLevel, Defaults::defaultWaveSpeechLevel))
    , m_wave(deps.random ? std::move(deps.random) : std::function<double()>([] {
        return QRandomGenerator::global()->generateDouble();
    }))
{
    // The setting is read anew at each call, so a changed sound style counts from the next level
    // on.
    if (!m_cuesOff) {
        m_cuesOff = [this] {
            return m_defaults.stringValue(QString::fromLatin1(DefaultsKey::soundStyle))
                == QLatin1String("off");
        };
    }
    m_frameTimer = m_timers.createTimer(this);
    m_frameTimer->setRepeating(true);
    connect(m_frameTimer, &Timer::timeout, this, &OverlayPanel::onFrame);
}

OverlayPanel::~OverlayPanel() = default;

double OverlayPanel::now() const
{
    return double(m_clock.monotonicMs()) / 1000.0;
}

void OverlayPanel::setUp()
{
    if (m_view)
        return;
    m_view = m_createView();
    // The view's callback holds the panel weakly and looks up the cancel handler at the moment of
    // the click, so a handler set after setUp is still used.
    QPointer<OverlayPanel> self(this);
    m_view->setOnClose([self] {
        if (self && self->m_onCancel)
            self->m_onCancel();
    });
    place();
    render();
    m_view->show();
}

// Stops the time-out, the link and the frame timer before the view is withdrawn, so no later frame
// paints it. Phase, flags and queued words stay as they are.
void OverlayPanel::hide()
{
    cancelDismiss();
    stopDisplayLink();
    m_frameTimer->stop();
    if (m_view)
        m_view->withdraw();
}

void OverlayPanel::setListening(bool listening)
{
    // After showMessage has cleared the flag, a late call with false ends here and leaves the
    // message on screen.
    if (listening == m_listening)
        return;
    m_listening = listening;
    if (listening) {
        showListening();
        return;
    }
    // The constructor reads these values back, so the next panel starts from the room and voice
    // learned so far.
    storeCalibration();
    // The look follows both flags, whatever order they change in: a dictation released
    // while an earlier one is still transcribing shows processing.
    if (m_transcribing)
        showProcessing();
    else
        showIdle();
}

void OverlayPanel::setTranscribing(bool transcribing)
{
    if (transcribing == m_transcribing)
        return;
    // When transcribing ends while a newer dictation is listening, the look is left alone; going
    // idle would hide the running wave.
    m_transcribing = transcribing;
    if (transcribing)
        showProcessing();
    else if (!m_listening)
        showIdle();
}

void OverlayPanel::storeCalibration()
{
    m_defaults.setValue(QString::fromLatin1(DefaultsKey::waveNoiseFloor), m_levels.noiseFloor());
    m_defaults.setValue(QString::fromLatin1(DefaultsKey::waveSpeechLevel), m_levels.speechLevel());
}

// The signal is emitted at once, before the caller has started its transitions, and only on a real
// change: a message that replaces another emits nothing.
void OverlayPanel::setPhase(OverlayPhase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

// A time-out left running would end a newer message early, as its callback checks only that some
// message is showing.
void OverlayPanel::cancelDismiss()
{
    if (m_dismiss) {
        m_dismiss->stop();
        m_dismiss->deleteLater();
    }
    m_dismiss = nullptr;
}

void OverlayPanel::showListening()
{
    const double t = now();
    cancelDismiss();
    setPhase(OverlayPhase::Listening);
    // The pill moves to the cursor's screen when listening or a message begins, but not for
    // processing or rest, so it does not jump in the middle of a dictation.
    place();
    // Starts the warm-up at the same t as the transitions; the noise floor and speech level carry
    // over.
    m_levels.restart(t);
    m_wave.reset();
    m_animator.fade(Layer::Message, 0, t, 0.1);
    m_animator.fade(Layer::Thinking, 0, t, 0.1);
    m_animator.fade(Layer::Shadow, 1, t, 0.2);
    m_animator.morph(listeningSize, fillActive(), borderActive(), t);
    m_animator.fade(Layer::Wave, 1, t, 0.22, 0.06);
    m_animator.fade(Layer::Dot, 1, t, 0.22, 0.06);
    hideCloseButton();
    m_animator.slideIndicators(listeningSize.width(), false, t);
    m_animator.startBreathing(t);
    startFrameClock();
}

void OverlayPanel::showProcessing()
{
    const double t = now();
    cancelDismiss();
    setPhase(OverlayPhase::Processing);
    m_animator.stopBreathing();
    m_animator.fade(Layer::Wave, 0, t, 0.08);
    m_animator.fade(Layer::Dot, 0, t, 0.06);
    hideCloseButton();
    m_animator.fade(Layer::Message, 0, t, 0.1);
    m_animator.fade(Layer::Shadow, 1, t, 0.2);
    m_animator.morph(processingSize, fillActive(), borderActive(), t);
    m_animator.fade(Layer::Thinking, 1, t, 0.2, 0.08);
    startFrameClock();
}

void OverlayPanel::showIdle()
{
    const double t = now();
    cancelDismiss();
    setPhase(OverlayPhase::Idle);
    // Ends the wave's ticking only. The frame timer runs on until the morph to the rest size is
    // done.
    stopDisplayLink();
    m_animator.fade(Layer::Wave, 0, t, 0.12);
    m_animator.fade(Layer::Dot, 0, t, 0.12);
    hideCloseButton();
    m_animator.fade(Layer::Thinking, 0, t, 0.12);
    m_animator.fade(Layer::Message, 0, t, 0.12);
    m_animator.fade(Layer::Shadow, 0, t, 0.25);
    m_animator.stopBreathing();
    m_animator.morph(restSize, fillRest(), borderRest(), t);
    startFrameClock();
    // One word is shown per return to idle. Its message ends in showIdle again, which schedules
    // the next, so the queue empties one by one.
    if (!m_queuedLearned.isEmpty()) {
        m_timers.singleShot(learnedQueueDelayMs, this, [this] { drainLearnedQueue(); });
    }
}

void OverlayPanel::drainLearnedQueue()
{
    // The phase is checked again because a dictation or message may have begun during the delay;
    // the word then waits for the next idle.
    if (m_phase != OverlayPhase::Idle || m_queuedLearned.isEmpty() || !m_view)
        return;
    presentLearned(m_queuedLearned.takeFirst());
}

void OverlayPanel::showHandsFree()
{
    // Only the listening pill widens; a message or the processing pill stays as it is.
    if (m_phase != OverlayPhase::Listening)
        return;
    const double t = now();
    m_animator.morph(handsFreeSize, fillActive(), borderActive(), t);
    m_animator.slideIndicators(handsFreeSize.width(), true, t);
    startFrameClock();
    if (m_view)
        m_view->showCloseButton();
}

void OverlayPanel::hideCloseButton()
{
    if (m_view && m_view->closeButtonShown())
        m_view->hideCloseButton();
}

void OverlayPanel::showMessage(
    const QString &text, const QString &symbol, MessageKind kind, const QString &highlight)
{
    const double t = now();
    cancelDismiss();
    // A message ends listening and processing as they stand: no calibration is stored and
    // the pill does not pass through its rest look.
    m_listening = false;
    m_transcribing = false;
    setPhase(OverlayPhase::Message);
    stopDisplayLink();
    place();

    m_message = std::make_shared<const MessageText>(text, highlight, messageMaxTextWidth);
    m_symbol = symbol;
    m_messageKind = kind;
    // The pill is as wide as icon, gap and text plus a margin on both sides, so it follows the
    // text up to its longest allowed width.
    const double contentWidth = messageIconBox + messageIconGap + m_message->width();

    m_animator.fade(Layer::Wave, 0, t, 0.1);
    m_animator.fade(Layer::Dot, 0, t, 0.1);
    hideCloseButton();
    m_animator.fade(Layer::Thinking, 0, t, 0.1);
    m_animator.fade(Layer::Shadow, 1, t, 0.2);
    m_animator.stopBreathing();
    m_animator.morph(
        QSizeF(contentWidth + 2 * messageSideMargin, messageHeight), fillActive(), borderActive(), t);
    m_animator.fade(Layer::Message, 1, t, 0.2, 0.1);
    if (kind == MessageKind::Learned)
        m_animator.startMotion(PillAnimator::Motion::Pop, t);
    else if (kind == MessageKind::Error)
        m_animator.startMotion(PillAnimator::Motion::Shake, t);
    startFrameClock();

    m_dismiss = m_timers.singleShot(messageDurationMs(kind), this, [this] {
        // Cleared first, so that the cancelDismiss in showIdle does not stop and delete the timer
        // whose callback is running.
        m_dismiss = nullptr;
        if (m_phase == OverlayPhase::Message)
            showIdle();
    });
}

void OverlayPanel::showLearned(const QString &word)
{
    // Words that waited while the pill was busy go first, so every word appears in the
    // order it was learned.
    m_queuedLearned.append(word);
    if (m_phase == OverlayPhase::Idle && m_view)
        presentLearned(m_queuedLearned.takeFirst());
}

// The highlight includes the quotation marks, so it matches at position 0 even if the word also
// occurs in the rest of the sentence.
void OverlayPanel::presentLearned(const QString &word)
{
    const QChar open(0x201C), close(0x201D);
    showMessage(open + word + close + QStringLiteral(" added to Vocabulary"), learnedSymbol,
        MessageKind::Learned, open + word + close);
}

void OverlayPanel::updateLevel(double db)
{
    m_levels.update(db, now(), warmUp());
}

// A level 0.3 s after the start is ignored while cues are on (0.4 s) and counts when they are off
// (0.1 s).
double OverlayPanel::warmUp() const
{
    return m_cuesOff() ? LevelMapper::warmUpWithoutCue : LevelMapper::warmUpWithCue;
}

void OverlayPanel::place()
{
    if (!m_view)
        return;
    const std::optional<ScreenGeometry::Screen> screen = m_screens.screenWithCursor();
    if (!screen)
        return;
    // Puts the point pillCentreX of the window on the middle of the available area and the
    // window's lower edge bottomMargin above its bottom. Halves are rounded: a centre offset of
    // 682.5 becomes 683.
    const QRect area = screen->available;
    const QPoint origin(int(std::lround(area.x() + area.width() / 2.0 - pillCentreX)),
        int(std::lround(area.y() + area.height() - bottomMargin - panelHeight)));
    if (origin != m_view->origin())
        m_view->setOrigin(origin);
}

void OverlayPanel::startFrameClock()
{
    // The link that moves the wave and the thinking bars needs the windows; transitions
    // are only repainted when there is something to paint on.
    if (!m_view)
        return;
    if ((m_phase == OverlayPhase::Listening || m_phase == OverlayPhase::Processing) && !m_linkRunning) {
        m_linkRunning = true;
        // Zero marks the first tick, which has no earlier time to measure from. Going from
        // listening to processing keeps the link running and does not pass here.
        m_lastTick = 0;
    }
    if (!m_frameTimer->isActive())
        m_frameTimer->start(frameIntervalMs);
}

void OverlayPanel::stopDisplayLink()
{
    m_linkRunning = false;
}

void OverlayPanel::onFrame()
{
    const double t = now();
    // Ticking comes before painting, so the frame shows the bars just moved.
    if (m_linkRunning)
        tick(t);
    render();
    // The check follows the painting and uses the earlier t, so the last frame before the timer
    // stops already shows the end of every transition.
    if (!m_linkRunning && !m_animator.busy(t))
        m_frameTimer->stop();
}

void OverlayPanel::tick(double t)
{
    const double prev = m_lastTick;
    m_lastTick = t;
    switch (m_phase) {
    case OverlayPhase::Idle:
    case OverlayPhase::Message:
        stopDisplayLink();
        return;
    case OverlayPhase::Listening: {
        // The first step counts as 1/60 s and later ones as at most 0.05 s: after a stall of 0.3 s
        // the wave moves on by 0.05 s instead of leaping.
        const double dt = prev == 0 ? 1.0 / 60 : std::min(t - prev, 0.05);
        m_wave.advance(dt, m_levels.target());
        return;
    }
    case OverlayPhase::Processing:
        m_wave.animateThinking(t);
        return;
    }
}

// Only the geometry depends on t; the bars are as the last tick left them. The message is kept
// after its phase ends, so its text is still there while it fades out.
PillFrame OverlayPanel::frameAt(double t) const
{
    PillFrame frame;
    frame.geometry = m_animator.at(t);
    frame.bars = m_wave.bars();
    frame.thinking = m_wave.thinkingBars();
    frame.message = m_message;
    frame.symbol = m_symbol;
    frame.accent = accent(m_messageKind);
    return frame;
}

void OverlayPanel::render()
{
    if (m_view)
        m_view->render(frameAt(now()));
}
