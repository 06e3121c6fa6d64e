#pragma once

#include "recorder/RecorderEvent.h"
#include "recorder/RecorderRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// The recorder's frames: byte 0 is the type, fields follow at fixed positions, integers
// little-endian. A frame is always one characteristic value. Every parser checks the frame's
// minimum length before it reads a field and ignores bytes beyond the fields it defines; the
// type byte is the dispatcher's business and is not checked again here.
namespace RecorderFrame {

// Requests, written to the control characteristic.
inline constexpr quint8 helloRequest = 0x01;
inline constexpr quint8 authenticateRequest = 0x02;
inline constexpr quint8 keyExchangeRequest = 0x03;
inline constexpr quint8 confirmRequest = 0x04;
inline constexpr quint8 setClock = 0x10;
inline constexpr quint8 statusRequest = 0x11;
inline constexpr quint8 listRequest = 0x20;
inline constexpr quint8 downloadRequest = 0x21;
inline constexpr quint8 deleteRequest = 0x22;
inline constexpr quint8 factoryReset = 0x30;

// Replies and events, notified on the control characteristic.
inline constexpr quint8 helloReply = 0x81;
inline constexpr quint8 authenticateReply = 0x82;
inline constexpr quint8 keyExchangeReply = 0x83;
inline constexpr quint8 confirmReply = 0x84;
inline constexpr quint8 resetReply = 0x85;
inline constexpr quint8 statusReply = 0x91;
inline constexpr quint8 noteItem = 0xA0;
inline constexpr quint8 listEnd = 0xA1;
inline constexpr quint8 downloadEnd = 0xA2;
inline constexpr quint8 deleteReply = 0xA3;
inline constexpr quint8 noteReady = 0xA4;
inline constexpr quint8 dictationStart = 0xB0;
inline constexpr quint8 dictationEnd = 0xB1;
inline constexpr quint8 dictationCancel = 0xB2;
inline constexpr quint8 deviceError = 0xE0;

// Notified on the data characteristic.
inline constexpr quint8 dictationAudio = 0x01;
inline constexpr quint8 noteChunk = 0x02;

// The shortest frame of each type that carries its fields.
namespace MinLength {
inline constexpr qsizetype helloReply = 59;
inline constexpr qsizetype result = 2; // authenticate, confirm and reset replies
inline constexpr qsizetype keyExchangeReply = 33;
inline constexpr qsizetype statusReply = 10;
inline constexpr qsizetype statusReplyWithClock = 18;
inline constexpr qsizetype noteItem = 17;
inline constexpr qsizetype downloadEnd = 13;
inline constexpr qsizetype noteReady = 5;
inline constexpr qsizetype dictationStart = 4;
inline constexpr qsizetype dictationEnd = 4;
inline constexpr qsizetype dictationCancel = 2;
inline constexpr qsizetype deviceError = 1;
inline constexpr qsizetype dictationAudio = 7;
inline constexpr qsizetype noteChunk = 9;
} // namespace MinLength

// Builders of the requests.
QByteArray hello(QByteArrayView hostNonce);
QByteArray authenticate(QByteArrayView hostProof);
QByteArray keyExchange(QByteArrayView hostPublicKey);
QByteArray confirm(QByteArrayView confirmation);
QByteArray setClockTo(quint32 secondsSince1970, qint16 utcOffsetMinutes);
QByteArray status();
QByteArray list();
QByteArray download(quint32 noteId, quint32 startOffset);
QByteArray deleteNote(quint32 noteId);
QByteArray reset();

// Parsers of what the recorder sends. Absent means the frame is too short for its fields.
std::optional<RecorderHello> parseHelloReply(QByteArrayView frame);
// Authenticate, confirm and reset replies: accepted when byte 1 is 1; false when too short.
bool isAcceptedResult(QByteArrayView frame);
std::optional<QByteArray> parseKeyExchangeReply(QByteArrayView frame);
std::optional<RecorderStatus> parseStatusReply(QByteArrayView frame);
std::optional<RecorderNoteInfo> parseNoteItem(QByteArrayView frame);

struct DownloadEnd
{
    quint32 total = 0;
    quint32 crc = 0;
};
std::optional<DownloadEnd> parseDownloadEnd(QByteArrayView frame);

struct NoteChunk
{
    quint32 noteId = 0;
    quint32 offset = 0;
    QByteArrayView payload; // points into the frame
};
std::optional<NoteChunk> parseNoteChunk(QByteArrayView frame);

std::optional<RecorderEvents::NoteReady> parseNoteReady(QByteArrayView frame);
std::optional<RecorderEvents::DictationStart> parseDictationStart(QByteArrayView frame);
std::optional<RecorderEvents::DictationEnd> parseDictationEnd(QByteArrayView frame);
std::optional<RecorderEvents::DictationCancel> parseDictationCancel(QByteArrayView frame);
// The recorder's error code; 0 when the frame carries only its type.
quint8 parseDeviceErrorCode(QByteArrayView frame);
std::optional<RecorderEvents::DictationAudio> parseDictationAudio(QByteArrayView frame);

} // namespace RecorderFrame
