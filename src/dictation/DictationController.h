#pragma once

#include "dictation/AudioInput.h"
#include "dictation/DictationPorts.h"
#include "dictation/KeyRouter.h"
#include "recorder/RecorderDictationDelegate.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AppEvents;
class Clock;
class DictationOverlay;
class TextInserter;
class Timer;
class Timers;

// The hub of a dictation: turns push-to-talk presses and recorder button events into
// streaming dictations, feeds them audio, waits for their results, pastes the text and
// reports every failure in the pill. Holds at most two sessions: the live one (listening)
// and the finishing one (waiting for its result). Main thread only.
class DictationController : public QObject, public DictationKeyTarget, public RecorderDictationDelegate
{
    Q_OBJECT
    Q_PROPERTY(QString lastTranscription READ lastTranscriptionText NOTIFY lastTranscriptionChanged)
public:
    using SessionFactory = std::function<std::shared_ptr<DictationSession>(
        const QString &token, const std::optional<QString> &appName)>;

    struct Dependencies
    {
        Clock &clock;
        Timers &timers;
        AppEvents &events;
        DictationOverlay &overlay;
        AudioInput &audio;
        // The stored microphone choice, read at every start (empty: the default input).
        std::function<QString()> microphoneUid;
        DictationCues &cues;
        DictationLearner &learner;
        DictationAccount &account;
        TextInserter &inserter;
        FrontApp &frontApp;
        SessionFactory createSession;
        // This program's own process id: its own windows are never the dictation's app.
        qint64 ownPid = 0;
    };

    static constexpr qint64 shortPressMs = 300;
    static constexpr qint64 noAudioCheckMs = 2000;
    static constexpr qint64 openAddWordsDelayMs = 1200;

    explicit DictationController(Dependencies deps, QObject *parent = nullptr);
    ~DictationController() override;

    // Keys (DictationKeyTarget).
    bool hasLiveDictation() const override { return bool(m_liveSession); }
    bool hasFinishingDictation() const override { return bool(m_finishingSession); }
    bool hasLastTranscription() const override { return m_lastTranscription.has_value(); }
    void pushToTalkDown() override;
    void pushToTalkUp() override;
    void cancelListening() override;
    void cancelTranscription() override;
    void pasteLastTranscription() override;

    // Recorder (RecorderDictationDelegate).
    void recorderDictationStarted() override;
    void recorderDictationAudio(const QByteArray &samples, float levelDb) override;
    void recorderDictationEnded() override;
    void recorderDictationCancelled() override;
    bool isDictationFromRecorder() const override { return m_dictationFromRecorder; }

    void startDictation(bool fromRecorder);
    // Ends the live dictation and waits for its result; also run when the audio devices
    // change while recording.
    void finishDictation();

    std::optional<QString> lastTranscription() const { return m_lastTranscription; }
    QString lastTranscriptionText() const { return m_lastTranscription.value_or(QString()); }
    std::shared_ptr<DictationSession> liveSession() const { return m_liveSession; }
    std::shared_ptr<DictationSession> finishingSession() const { return m_finishingSession; }
    bool isHandsFree() const { return m_isHandsFree; }
    std::optional<QString> dictationAppName() const { return m_dictationAppName; }

Q_SIGNALS:
    void lastTranscriptionChanged();

private:
    struct FinishTask
    {
        bool cancelled = false;
    };

    // A streaming session for the app in front, started, its early errors handled on a later turn.
    std::shared_ptr<DictationSession> openSession(const QString &token);
    void checkAudioArrived(const std::weak_ptr<DictationSession> &session);
    void receiveRecorderAudio(const QByteArray &samples, float levelDb);
    void handleEarlyStreamError(const StreamError &error, const std::shared_ptr<DictationSession> &session);
    QCoro::Task<void> awaitResult(std::shared_ptr<DictationSession> session, std::shared_ptr<FinishTask> task,
        qint64 releasedAtMs, std::optional<QString> appName);
    void handleTranscript(const FinalTranscript &transcript, const std::shared_ptr<DictationSession> &session,
        qint64 releasedAtMs, const std::optional<QString> &appName);
    void showDictationError(const QString &title, const QString &symbol, const QString &detail);
    void showClipboardFallback();
    void cancelPendingFinish();
    void endProcessingUnlessAwaiting();
    void stopCaptureAndClearChunks();

    Dependencies m_deps;

    std::optional<QString> m_lastTranscription;
    std::shared_ptr<DictationSession> m_liveSession;
    bool m_dictationFromRecorder = false;
    bool m_isHandsFree = false;
    std::optional<QString> m_dictationAppName;
    std::optional<qint64> m_keyDownAtMs;
    QPointer<Timer> m_pendingFinish;
    bool m_ignoreNextKeyUp = false;
    std::shared_ptr<DictationSession> m_finishingSession;
    std::shared_ptr<FinishTask> m_finishTask;
    // Every finished dictation whose result is still awaited (not cancelled), oldest first.
    QList<std::shared_ptr<FinishTask>> m_awaiting;
};
