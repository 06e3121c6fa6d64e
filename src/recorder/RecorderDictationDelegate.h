#pragma once

#include <QByteArray>

// The four calls through which the recorder manager runs a dictation from a recorder's button.
class RecorderDictationDelegate
{
public:
    virtual ~RecorderDictationDelegate() = default;

    virtual void recorderDictationStarted() = 0;
    // One frame of 16-bit little-endian samples and its level in dB.
    virtual void recorderDictationAudio(const QByteArray &samples, float levelDb) = 0;
    virtual void recorderDictationEnded() = 0;
    virtual void recorderDictationCancelled() = 0;

    // Read by the manager for its own conditions.
    virtual bool hasLiveDictation() const = 0;
    virtual bool isDictationFromRecorder() const = 0;
};
