/*
 * Turns a capture failure into the sentence shown to the user: fixed wording, except that
 * ServerFailed passes detail through unchanged.
 */
#include "dictation/AudioInput.h"

QString CaptureError::description() const
{
    switch (kind) {
    case Kind::MicrophoneDenied:
        return QStringLiteral("Microphone access is off. Turn it on in your desktop's settings.");
    case Kind::NoInputDevice:
        return QStringLiteral("No microphone found.");
    case Kind::ServerFailed:
        return detail;
    }
    return {};
}
