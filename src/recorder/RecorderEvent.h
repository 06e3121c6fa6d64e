#pragma once

#include <QList>
#include <QtGlobal>
#include <variant>

// What a recorder reports without being asked.
namespace RecorderEvents {

struct DictationStart
{
    quint8 id = 0;
    int alreadyMs = 0; // what the recorder had already recorded when it sent the start
    bool operator==(const DictationStart &) const = default;
};

struct DictationAudio
{
    quint8 id = 0;
    quint16 seq = 0;
    QList<qint16> pcm;
    bool operator==(const DictationAudio &) const = default;
};

struct DictationEnd
{
    quint8 id = 0;
    int frames = 0;
    bool operator==(const DictationEnd &) const = default;
};

struct DictationCancel
{
    quint8 id = 0;
    bool operator==(const DictationCancel &) const = default;
};

struct NoteReady
{
    quint32 id = 0;
    bool operator==(const NoteReady &) const = default;
};

} // namespace RecorderEvents

using RecorderEvent = std::variant<RecorderEvents::DictationStart, RecorderEvents::DictationAudio,
    RecorderEvents::DictationEnd, RecorderEvents::DictationCancel, RecorderEvents::NoteReady>;
