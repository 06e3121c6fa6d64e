#pragma once

#include "dictation/StreamResult.h"

#include <QByteArray>
#include <functional>

#include <qcoro/qcorotask.h>

// One streaming dictation (StreamSession in the app).
class DictationSession
{
public:
    virtual ~DictationSession() = default;

    virtual void setOnEarlyError(std::function<void(const StreamError &)> callback) = 0;
    virtual void start() = 0;
    // Called from the capture thread.
    virtual void sendAudio(const QByteArray &chunk) = 0;
    virtual QCoro::Task<FinalTranscript> finish() = 0;
    virtual void cancel() = 0;
};
