#pragma once

#include "dictation/AudioInput.h"
#include "dictation/DictationOverlay.h"
#include "dictation/DictationPorts.h"
#include "platform/Clipboard.h"
#include "platform/FrontApp.h"
#include "platform/KeySynth.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <stdexcept>

#include <qcoro/qcorosignal.h>

// A streaming dictation whose outcome the test decides.
class FakeSession final : public QObject, public DictationSession
{
    Q_OBJECT
public:
    QString token;
    std::optional<QString> appName;
    bool started = false;
    int cancels = 0;
    bool finishCalled = false;

    void setOnEarlyError(std::function<void(const StreamError &)> callback) override
    {
        m_onEarlyError = std::move(callback);
    }
    void start() override { started = true; }
    void sendAudio(const QByteArray &chunk) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_outcome)
            m_chunks.append(chunk);
    }
    QCoro::Task<FinalTranscript> finish() override
    {
        finishCalled = true;
        if (!m_outcome)
            co_await qCoro(this, &FakeSession::settled);
        if (std::holds_alternative<StreamError>(*m_outcome))
            throw std::get<StreamError>(*m_outcome);
        co_return std::get<FinalTranscript>(*m_outcome);
    }
    void cancel() override
    {
        ++cancels;
        settle(StreamError::cancelled());
    }

    void settle(std::variant<FinalTranscript, StreamError> outcome)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_outcome)
                return;
            m_outcome = std::move(outcome);
        }
        Q_EMIT settled();
    }
    // A server error arriving while the user still speaks.
    void earlyError(const StreamError &error)
    {
        settle(error);
        if (m_onEarlyError)
            m_onEarlyError(error);
    }
    QList<QByteArray> chunks() const
    {
        QMutexLocker lock(&m_mutex);
        return m_chunks;
    }

Q_SIGNALS:
    void settled();

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_chunks;
    std::optional<std::variant<FinalTranscript, StreamError>> m_outcome;
    std::function<void(const StreamError &)> m_onEarlyError;
};

class FakeAudio final : public AudioInput
{
public:
    std::function<void(const QByteArray &)> onChunk;
    std::function<void(double)> onLevel;
    std::function<void()> onInterrupted;
    QString startedWith;
    bool failStart = false;
    bool running = false;
    bool audioArrived = true;
    int starts = 0, stops = 0, flushes = 0;
    QByteArray pendingTail; // handed to the chunk callback by flush()
    QString name = QStringLiteral("Desk Mic");

    void setOnChunk(ChunkHandler cb) override { onChunk = std::move(cb); }
    void setOnLevel(std::function<void(double)> cb) override { onLevel = std::move(cb); }
    void setOnInterrupted(std::function<void()> cb) override { onInterrupted = std::move(cb); }
    void start(const QString &uid) override
    {
        ++starts;
        startedWith = uid;
        if (failStart)
            throw CaptureError { CaptureError::Kind::NoInputDevice, {} };
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    void flush() override
    {
        ++flushes;
        if (!pendingTail.isEmpty() && onChunk)
            onChunk(std::exchange(pendingTail, QByteArray()));
    }
    bool receivedAudio() override { return audioArrived; }
    QString deviceName() const override { return name; }
    void feed(const QByteArray &chunk)
    {
        if (onChunk)
            onChunk(chunk);
    }
};

class FakeOverlay final : public DictationOverlay
{
public:
    struct Message
    {
        QString text, symbol;
        MessageKind kind;
    };
    bool listening = false, transcribing = false;
    OverlayPhase currentPhase = OverlayPhase::Idle;
    int handsFreeLooks = 0;
    QList<Message> messages;
    QList<double> levels;
    QStringList learned;
    std::function<void()> onCancel;

    void setUp() override { }
    void setListening(bool on) override
    {
        listening = on;
        currentPhase
            = on ? OverlayPhase::Listening : (transcribing ? OverlayPhase::Processing : OverlayPhase::Idle);
    }
    void setTranscribing(bool on) override
    {
        transcribing = on;
        if (!listening)
            currentPhase = on ? OverlayPhase::Processing : OverlayPhase::Idle;
    }
    bool isListening() const override { return listening; }
    bool isTranscribing() const override { return transcribing; }
    OverlayPhase phase() const override { return currentPhase; }
    void showHandsFree() override { ++handsFreeLooks; }
    void showMessage(
        const QString &text, const QString &symbol, MessageKind kind, const QString & = {}) override
    {
        messages.append({ text, symbol, kind });
        listening = transcribing = false;
        currentPhase = OverlayPhase::Message;
    }
    void showLearned(const QString &word) override { learned.append(word); }
    void updateLevel(double db) override { levels.append(db); }
    void setOnCancel(std::function<void()> cb) override { onCancel = std::move(cb); }
    void hide() override { }
};

class FakeCues final : public DictationCues
{
public:
    QStringList played;
    void playStart() override { played.append(QStringLiteral("start")); }
    void playStop() override { played.append(QStringLiteral("stop")); }
    void playError() override { played.append(QStringLiteral("error")); }
};

class FakeLearner final : public DictationLearner
{
public:
    QList<std::optional<FrontAppInfo>> prepared;
    struct Watch
    {
        QString text, raw;
        std::optional<QString> app;
    };
    QList<Watch> watches;
    int stops = 0;
    void prepare(const std::optional<FrontAppInfo> &app) override { prepared.append(app); }
    void watchPaste(const QString &text, const QString &raw, const std::optional<QString> &app) override
    {
        watches.append({ text, raw, app });
    }
    void stopWatch() override { ++stops; }
};

class FakeAccount final : public DictationAccount
{
public:
    QString token = QStringLiteral("tok-1");
    std::optional<qint64> wordsRemaining = 5000; // absent: no account loaded
    QString script = QStringLiteral("native");
    QString sessionToken() override { return token; }
    void setWordsRemaining(qint64 words) override
    {
        if (wordsRemaining)
            wordsRemaining = words;
    }
    QString outputScript() const override { return script; }
};

class FakeClipboard final : public Clipboard
{
public:
    std::optional<QString> content;
    bool frozen = false; // the owner does not answer
    bool transient = false; // the content carries the clipboard managers' "keep no history" mark
    int writes = 0;
    int handOvers = 0;
    QList<int> handOverTimeouts;
    std::function<void()> onFetched;
    // PRIMARY, when the test gives one.
    FakeClipboard *primary = nullptr;
    Read read() override
    {
        if (frozen)
            return { Read::Kind::NoAnswer, {} };
        return content ? Read { Read::Kind::Text, *content } : Read {};
    }
    void setText(const QString &t) override
    {
        ++writes;
        frozen = false;
        transient = false;
        content = t;
    }
    void setTransientText(const QString &t) override
    {
        setText(t);
        transient = true;
    }
    void clear() override
    {
        frozen = false;
        transient = false;
        content.reset();
    }
    void setOnFetchedByFocus(std::function<void()> handler) override { onFetched = std::move(handler); }
    bool handOver(int timeoutMs) override
    {
        ++handOvers;
        handOverTimeouts.append(timeoutMs);
        return true;
    }
    Clipboard *primarySelection() override { return primary; }
    // The focused window reads what we serve.
    void fetchByFocus()
    {
        if (onFetched)
            onFetched();
    }
};

class FakeKeySynth final : public KeySynth
{
public:
    bool able = true;
    bool synthesizes = true; // false: no X display with XTest (a Wayland session)
    bool typed = true; // false: the keyboard has no key of the chord
    PasteChord chord = PasteChord::CtrlV; // the focused window's
    QStringList pastedContents; // what the chord pastes at each synthesized chord
    QList<PasteChord> chords; // each chord typed
    FakeClipboard *clipboard = nullptr;
    bool canPaste() override { return able; }
    bool canSynthesize() override { return synthesizes; }
    PasteChord pasteChord() override { return chord; }
    bool paste(PasteChord typedChord) override
    {
        if (!typed)
            return false;
        chords.append(typedChord);
        // Shift+Insert pastes PRIMARY.
        FakeClipboard *from
            = typedChord == PasteChord::ShiftInsert && clipboard ? clipboard->primary : clipboard;
        pastedContents.append(from && from->content ? *from->content : QString());
        return true;
    }
};

class FakeFrontApp final : public FrontApp
{
public:
    std::optional<FrontAppInfo> app = FrontAppInfo { QStringLiteral("Text Editor"), 4242,
        QStringLiteral("org.example.Editor.desktop"), QStringLiteral("editor"), QStringLiteral("editor") };
    std::optional<FrontAppInfo> current() override { return app; }
};
