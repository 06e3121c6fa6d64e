#pragma once

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

// The recorder's IMA ADPCM audio: stored notes ("SAY1" files) and live dictation frames.
// Samples are signed 16-bit, mono, 16 kHz.
namespace NoteAudio {

inline constexpr int sampleRate = 16000;
inline constexpr qsizetype headerLength = 32;
inline constexpr qsizetype blockLength = 164;
inline constexpr qsizetype blockHeaderLength = 4;
inline constexpr qsizetype samplesPerBlock = 320;
inline constexpr int maxStepIndex = 88;

} // namespace NoteAudio

// Decodes ADPCM bytes (low nibble first) from a start value and step index, appending two
// samples per byte. The start value itself is not emitted; nothing carries between calls.
void decodeADPCMBlock(qint16 predictor, quint8 stepIndex, QByteArrayView adpcm, QList<qint16> &samples);

// Every whole block of a note file. Throws RecorderError::corrupt for a file that is not a
// note file; a file cut short mid-block gives the samples of its whole blocks.
QList<qint16> decodeNoteAudio(QByteArrayView file);

// 20 ms of silence, standing in for a lost dictation frame.
const QList<qint16> &recorderSilenceBlock();
