#pragma once

#include "recorder/RecorderEvent.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class RecorderDictationDelegate;

// Relays a recorder's button dictation into the dictation controller: starts one only when
// none is live, puts silence where frames were lost so the audio keeps its timing, drops
// frames too far ahead or behind, and ends or cancels it. One relayed dictation at a time,
// system-wide. Main thread only.
class RecorderRelay
{
public:
    // The one recorder dictation being relayed.
    struct Dictation
    {
        QString device;
        quint8 id = 0;
        quint16 nextSeq = 0;
        bool operator==(const Dictation &) const = default;
    };

    // Frames this far ahead of the expected one, or more, are taken as repeated or late.
    static constexpr int maxGap = 500;

    // The controller is held weakly when it is a QObject: once it is gone, the relay goes on
    // without it.
    void setDelegate(RecorderDictationDelegate *delegate);
    const std::optional<Dictation> &dictation() const { return m_dictation; }

    void start(const RecorderEvents::DictationStart &start, const QString &deviceId);
    void audio(const RecorderEvents::DictationAudio &audio, const QString &deviceId);
    void finish(quint8 id, const QString &deviceId, bool cancelled);
    // The recorder disconnected: a dictation it was relaying ends as if it had sent its end.
    void deviceGone(const QString &deviceId);

    // The level in dB of one frame's samples (-100 for none or silence).
    static float audioLevel(const QList<qint16> &samples);
    // The samples as 16-bit little-endian bytes.
    static QByteArray pcmData(const QList<qint16> &samples);

private:
    RecorderDictationDelegate *delegate() const;

    std::optional<Dictation> m_dictation;
    RecorderDictationDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
};
