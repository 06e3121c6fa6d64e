/*
 * Runs a dictation from the key press or recorder button to the pasted text. startDictation opens
 * a session, makes it m_liveSession and feeds it audio; finishDictation moves it to
 * m_finishingSession and queues awaitResult, whose outcome goes to handleTranscript or to an error
 * message. A new dictation can start while an older one still waits, so delayed callbacks compare
 * their own session with the current one before they act on it. The paths that end listening empty
 * m_liveSession first, which turns later attempts to end it into no-ops.
 */
#include "dictation/DictationController.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "base/Wording.h"
#include "dictation/DictationOverlay.h"
#include "dictation/TextInserter.h"
#include "service/Records.h"

#include <QMetaObject>

namespace {
const QString signInTitle = QStringLiteral("Sign in to Sayvo");
const QString signInSymbol = QStringLiteral("person.crop.circle.badge.exclamationmark");
const QString micSymbol = QStringLiteral("mic.slash");
} // namespace

DictationController::DictationController(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

DictationController::~DictationController()
{
    // The handler holds a shared pointer to the session, and the audio input is not owned here, so
    // the handler would otherwise outlive the controller.
    m_deps.audio.setOnChunk({});
}

// ---------------------------------------------------------------- push-to-talk

void DictationController::pushToTalkDown()
{
    if (m_dictationFromRecorder)
        return;
    // A press at 0 ms released at 120 ms waits until 420 ms. A second press at 300 ms lands here
    // and keeps the same session; one at 500 ms finds it finished and starts a new dictation.
    if (m_pendingFinish && m_liveSession) {
        // A second press within the short-press wait: hands-free from here on.
        cancelPendingFinish();
        m_isHandsFree = true;
        m_ignoreNextKeyUp = true;
        if (m_deps.overlay.phase() == OverlayPhase::Listening)
            m_deps.overlay.showHandsFree();
        qCInfo(lcApp) << "Hands-free on";
        return;
    }
    if (m_isHandsFree && m_liveSession) {
        m_ignoreNextKeyUp = true;
        finishDictation();
        return;
    }
    // A release that was lost, or dropped during a recorder dictation, leaves this flag set. Kept,
    // it would swallow the release of this press and the recording would go on.
    m_ignoreNextKeyUp = false;
    m_keyDownAtMs = m_deps.clock.monotonicMs();
    startDictation(false);
}

void DictationController::pushToTalkUp()
{
    if (m_dictationFromRecorder)
        return;
    if (m_ignoreNextKeyUp) {
        m_ignoreNextKeyUp = false;
        return;
    }
    if (!m_liveSession || m_isHandsFree)
        return;
    if (!m_keyDownAtMs) {
        finishDictation();
        return;
    }
    // Held for 299 ms, the key counts as tapped and recording goes on for up to 300 ms more,
    // waiting for a second press. Held for 300 ms, it finishes at once.
    if (m_deps.clock.monotonicMs() - *m_keyDownAtMs < shortPressMs) {
        cancelPendingFinish();
        m_pendingFinish = m_deps.timers.singleShot(shortPressMs, this, [this] {
            // Cleared first because finishDictation calls cancelPendingFinish, which would
            // otherwise stop and delete the timer whose callback is still running.
            m_pendingFinish = nullptr;
            finishDictation();
        });
        return;
    }
    finishDictation();
}

void DictationController::cancelPendingFinish()
{
    // The QPointer turns null when the timer is destroyed, so calling this with no wait pending is
    // harmless.
    if (m_pendingFinish) {
        m_pendingFinish->stop();
        m_pendingFinish->deleteLater();
    }
    m_pendingFinish = nullptr;
}

// ---------------------------------------------------------------- start

void DictationController::startDictation(bool fromRecorder)
{
    // Only a live session blocks a start; one that is still waiting for its result does not.
    if (m_liveSession)
        return;

    const QString token = m_deps.account.sessionToken();
    if (token.isEmpty()) {
        showDictationError(signInTitle, signInSymbol, QStringLiteral("Not signed in"));
        return;
    }

    std::optional<FrontAppInfo> front = m_deps.frontApp.current();
    // With our own window in front the dictation has no app: the learner, the session and the
    // stored recording all go without one. An ownPid of 0 turns the check off.
    if (front && m_deps.ownPid != 0 && front->pid == m_deps.ownPid)
        front.reset();
    m_dictationAppName
        = (front && !front->name.isEmpty()) ? std::optional<QString>(front->name) : std::nullopt;

    m_deps.learner.prepare(front);

    std::shared_ptr<DictationSession> session = openSession(token);
    std::weak_ptr<DictationSession> weakSession = session;
    // Recorder audio comes in through recorderDictationAudio, so the microphone is not started, no
    // chunk handler is set and no silence check is scheduled.
    if (fromRecorder) {
        m_dictationFromRecorder = true;
        m_liveSession = session;
        m_deps.overlay.setListening(true);
        m_deps.cues.playStart();
        return;
    }

    // Set before start() so that the first chunk has somewhere to go. The lambda captures the
    // session itself, so the capture thread never reads m_liveSession, which belongs to the main
    // thread.
    m_deps.audio.setOnChunk([session](const QByteArray &chunk) { session->sendAudio(chunk); });
    std::optional<CaptureError> failure;
    try {
        m_deps.audio.start(m_deps.microphoneUid ? m_deps.microphoneUid() : QString());
    } catch (const CaptureError &e) {
        failure = e;
    }
    if (failure) {
        // The chunk callback must not keep the abandoned session alive.
        m_deps.audio.setOnChunk({});
        // m_liveSession is not set yet, so cancelListening would not reach this session.
        session->cancel();
        showDictationError(QStringLiteral("Can't use the microphone"), micSymbol, failure->description());
        return;
    }

    m_liveSession = session;
    m_deps.overlay.setListening(true);
    m_deps.cues.playStart();
    m_deps.timers.singleShot(noAudioCheckMs, this, [this, weakSession] { checkAudioArrived(weakSession); });
}

std::shared_ptr<DictationSession> DictationController::openSession(const QString &token)
{
    std::shared_ptr<DictationSession> session = m_deps.createSession(token, m_dictationAppName);
    QPointer<DictationController> self(this);
    std::weak_ptr<DictationSession> weakSession = session;
    // Installed before start() so that an immediate error is not missed. The session is captured
    // weakly because a callback it stores must not keep it alive.
    session->setOnEarlyError([self, weakSession](const StreamError &error) {
        // Always on a later turn of the loop: the release may still be on its way.
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakSession, error] {
                const auto s = weakSession.lock();
                if (self && s)
                    self->handleEarlyStreamError(error, s);
            },
            Qt::QueuedConnection);
    });
    session->start();
    return session;
}

void DictationController::checkAudioArrived(const std::weak_ptr<DictationSession> &session)
{
    const auto s = session.lock();
    // If dictation A starts at 0 s and ends at 1 s, and B starts at 1.5 s, A's check at 2 s finds
    // B live and leaves it alone. B gets its own check at 3.5 s.
    if (!s || m_liveSession != s)
        return;
    if (m_deps.audio.receivedAudio())
        return;
    // Cancelling comes before the message because it switches listening off on the overlay, which
    // could put the pill to rest over the text.
    cancelListening();
    QString device = m_deps.audio.deviceName();
    if (device.isEmpty() || device == u"unknown")
        device = QStringLiteral("The microphone");
    showDictationError(
        QStringLiteral("No sound from the mic"), micSymbol, device + QStringLiteral(" sent no audio"));
}

// ---------------------------------------------------------------- cancel

void DictationController::stopCaptureAndClearChunks()
{
    // The order matters: flush() hands over the last partial chunk through the handler, so
    // clearing the handler first would cut off the end of the speech. The recorder flag is reset
    // last because it decides this branch.
    if (!m_dictationFromRecorder) {
        m_deps.audio.stop();
        m_deps.audio.flush();
    }
    m_deps.audio.setOnChunk({});
    m_dictationFromRecorder = false;
}

void DictationController::cancelListening()
{
    if (!m_liveSession)
        return;
    const auto session = std::exchange(m_liveSession, nullptr);
    m_isHandsFree = false;
    cancelPendingFinish();
    stopCaptureAndClearChunks();
    session->cancel();
    m_deps.overlay.setListening(false);
    qCInfo(lcApp) << "Dictation cancelled while listening";
}

void DictationController::cancelTranscription()
{
    // m_finishTask is the newest finished dictation only. An older one stays in m_awaiting, keeps
    // the pill processing and can still paste. If the newest has already completed, removeOne
    // finds nothing.
    if (m_finishTask) {
        m_finishTask->cancelled = true;
        m_awaiting.removeOne(m_finishTask);
        m_finishTask.reset();
    }
    if (m_finishingSession) {
        std::exchange(m_finishingSession, nullptr)->cancel();
    }
    endProcessingUnlessAwaiting();
    qCInfo(lcApp) << "Transcription cancelled by user";
}

// ---------------------------------------------------------------- recorder

void DictationController::recorderDictationStarted()
{
    startDictation(true);
}

void DictationController::recorderDictationAudio(const QByteArray &samples, float levelDb)
{
    receiveRecorderAudio(samples, levelDb);
}

void DictationController::recorderDictationEnded()
{
    // A recorder event must not end a dictation that was started with the key.
    if (m_dictationFromRecorder)
        finishDictation();
}

void DictationController::recorderDictationCancelled()
{
    if (m_dictationFromRecorder)
        cancelListening();
}

void DictationController::receiveRecorderAudio(const QByteArray &samples, float levelDb)
{
    // Drops samples that arrive after the dictation ended, or when it never started because nobody
    // was signed in.
    if (!m_dictationFromRecorder || !m_liveSession)
        return;
    m_liveSession->sendAudio(samples);
    m_deps.overlay.updateLevel(levelDb);
}

// ---------------------------------------------------------------- finish

void DictationController::finishDictation()
{
    if (!m_liveSession)
        return;
    const auto session = std::exchange(m_liveSession, nullptr);
    m_isHandsFree = false;
    cancelPendingFinish();
    // Copied now because the next dictation may overwrite m_dictationAppName before this result
    // arrives.
    const std::optional<QString> appName = m_dictationAppName;
    stopCaptureAndClearChunks();

    m_deps.overlay.setListening(false);
    m_deps.cues.playStop();
    m_deps.overlay.setTranscribing(true);

    // An older session that is still waiting loses this slot but lives on in the parameters of its
    // awaitResult.
    m_finishingSession = session;
    // Latency counts from here. After a tap that is when the wait ran out, so those 300 ms are not
    // included.
    const qint64 releasedAt = m_deps.clock.monotonicMs();
    auto task = std::make_shared<FinishTask>();
    m_finishTask = task;
    m_awaiting.append(task);
    // The wait starts on the next turn of the loop: a session that already holds its outcome
    // answers at once, and that must not run inside the key handler that finished it.
    QPointer<DictationController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, session, task, releasedAt, appName] {
            if (self)
                self->awaitResult(session, task, releasedAt, appName);
        },
        Qt::QueuedConnection);
}

// The parameters are taken by value because the coroutine outlives its caller's variables;
// references could dangle once it suspends.
QCoro::Task<void> DictationController::awaitResult(std::shared_ptr<DictationSession> session,
    std::shared_ptr<FinishTask> task, qint64 releasedAtMs, std::optional<QString> appName)
{
    QPointer<DictationController> self(this);
    std::optional<FinalTranscript> transcript;
    std::optional<StreamError> streamError;
    QString otherError;
    try {
        transcript = co_await session->finish();
    } catch (const StreamError &e) {
        streamError = e;
    } catch (const std::exception &e) {
        otherError = QString::fromUtf8(e.what());
    }
    // The controller may have been destroyed during the wait, so self is tested before any member
    // is touched. A cancelled task has already left m_awaiting and must not change the pill.
    if (!self || task->cancelled)
        co_return;
    m_awaiting.removeOne(task);

    if (transcript) {
        handleTranscript(*transcript, session, releasedAtMs, appName);
        co_return;
    }
    // A newer dictation may hold the slot by now, and it must stay cancellable.
    if (m_finishingSession == session)
        m_finishingSession.reset();
    if (!streamError) {
        showDictationError(QStringLiteral("Something went wrong"),
            QStringLiteral("exclamationmark.circle.fill"), otherError);
        co_return;
    }
    if (streamError->code() == u"cancelled") {
        endProcessingUnlessAwaiting();
        co_return;
    }
    // No call to end processing is needed on this path, since showing a message clears the
    // overlay's flags.
    showDictationError(
        streamError->userMessage(), streamError->symbolName(), streamError->errorDescription());
    if (streamError->code() == u"unauthorized")
        m_deps.events.postUnauthorized();
}

void DictationController::handleTranscript(const FinalTranscript &t,
    const std::shared_ptr<DictationSession> &session, qint64 releasedAtMs,
    const std::optional<QString> &appName)
{
    const qint64 latencyMs = m_deps.clock.monotonicMs() - releasedAtMs;
    qCInfo(lcApp).noquote() << QStringLiteral(
        "Final text %1ms after release (server %2ms, polish %3ms, %4ms audio, %5 words)")
                                   .arg(latencyMs)
                                   .arg(t.serverLatencyMs.value_or(-1))
                                   .arg(t.polishMs.value_or(-1))
                                   .arg(t.durationMs)
                                   .arg(t.wordsUsed);
    if (m_finishingSession == session)
        m_finishingSession.reset();
    endProcessingUnlessAwaiting();
    // Updated before the check for empty text, so the balance stays current even when there is
    // nothing to paste.
    m_deps.account.setWordsRemaining(t.wordsRemaining);

    const QString text = pasteableText(t.text);
    if (text.isEmpty())
        return;
    // Stored before pasting, so the text can be pasted again even if this paste fails.
    if (m_lastTranscription != text) {
        m_lastTranscription = text;
        Q_EMIT lastTranscriptionChanged();
    }
    if (m_deps.inserter.pasteText(text))
        m_deps.learner.watchPaste(text, t.rawText, appName);
    else
        showClipboardFallback();

    // Only a result with a recording id is announced as a recording. Its raw transcript is filled
    // in only when a polish time came with it.
    if (t.recordingID) {
        RemoteRecording r;
        r.id = *t.recordingID;
        r.createdAt = m_deps.clock.now();
        r.durationMs = t.durationMs;
        r.transcript = text;
        r.words = t.wordsUsed;
        r.latencyMs = latencyMs;
        r.outputScript = m_deps.account.outputScript();
        r.model = QString();
        r.appName = appName;
        if (t.polishMs)
            r.rawTranscript = t.rawText;
        r.polishMs = t.polishMs;
        m_deps.events.postRecordingAdded(QVariant::fromValue(r));
    }
}

// The processing pill stays while any finished dictation still waits for its result: an
// older result arriving must not put the pill to rest under a newer one.
void DictationController::endProcessingUnlessAwaiting()
{
    // With A and B both waiting, A's result leaves one entry and the pill keeps processing; B's
    // result empties the list and ends it.
    if (m_awaiting.isEmpty() && m_deps.overlay.isTranscribing())
        m_deps.overlay.setTranscribing(false);
}

// ---------------------------------------------------------------- errors

void DictationController::handleEarlyStreamError(
    const StreamError &error, const std::shared_ptr<DictationSession> &session)
{
    // The error was queued, so the session may have been finished or cancelled since. Once
    // finished, its outcome is reported by awaitResult instead.
    if (!m_liveSession || m_liveSession != session)
        return;
    m_liveSession.reset();
    m_isHandsFree = false;
    cancelPendingFinish();
    stopCaptureAndClearChunks();
    showDictationError(error.userMessage(), error.symbolName(), error.errorDescription());
    if (error.code() == u"unauthorized")
        m_deps.events.postUnauthorized();
    if (error.code() == u"insufficient_credits") {
        AppEvents *events = &m_deps.events;
        // Goes out 1200 ms after the message. With this as the context, nothing is posted if the
        // controller is destroyed first.
        m_deps.timers.singleShot(openAddWordsDelayMs, this, [events] { events->postOpenAddWords(); });
    }
}

void DictationController::showDictationError(
    const QString &title, const QString &symbol, const QString &detail)
{
    qCCritical(lcApp).noquote() << "Dictation failed:" << Log::outside(detail);
    m_deps.cues.playError();
    m_deps.overlay.showMessage(title, symbol, MessageKind::Error);
}

void DictationController::showClipboardFallback()
{
    // On X11 no permission is involved: the focused window is simply not one a synthesized
    // paste reaches, so there is no prompt to offer, only the shortcut to press.
    qCInfo(lcApp) << "Cannot paste; text left on the clipboard";
    m_deps.overlay.showMessage(
        QString::fromUtf8(Wording::clipboardFallback), QStringLiteral("doc.on.clipboard"), MessageKind::Info);
}

void DictationController::pasteLastTranscription()
{
    if (!m_lastTranscription)
        return;
    // The watch on the earlier paste ends before the same text goes in again, and the repeat
    // starts no new one.
    m_deps.learner.stopWatch();
    m_deps.inserter.pasteText(*m_lastTranscription);
}
