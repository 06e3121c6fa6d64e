#pragma once

#include <QString>
#include <functional>

// The pill's phases and the kinds of its messages.
enum class OverlayPhase { Idle, Listening, Processing, Message };

enum class MessageKind { Error, Info, Learned };

// What the dictation controller needs of the floating pill; the controller's tests use a
// fake of it. All calls on the main thread.
class DictationOverlay
{
public:
    virtual ~DictationOverlay() = default;

    // Builds and shows the pill at rest, once; later calls do nothing.
    virtual void setUp() = 0;

    // Listening on: the listening pill. Off: the calibration of the level wave is kept for
    // the next run, and the pill shows processing when that is on, else rests. Processing
    // on: the processing pill; off: the pill rests unless listening is on.
    virtual void setListening(bool listening) = 0;
    virtual void setTranscribing(bool transcribing) = 0;
    virtual bool isListening() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual OverlayPhase phase() const = 0;

    // The wider hands-free pill with its close button; only while listening.
    virtual void showHandsFree() = 0;
    // A message replaces whatever the pill shows and clears both flags.
    virtual void showMessage(
        const QString &text, const QString &symbol, MessageKind kind, const QString &highlight = {})
        = 0;
    // A word the correction learner added; waits for the pill to be at rest.
    virtual void showLearned(const QString &word) = 0;
    // An audio level in dB, several times a second while audio arrives.
    virtual void updateLevel(double db) = 0;
    // Called when the user clicks the close button of hands-free dictation.
    virtual void setOnCancel(std::function<void()> onCancel) = 0;
    // Takes the pill off the screen (the program is quitting).
    virtual void hide() = 0;
};
