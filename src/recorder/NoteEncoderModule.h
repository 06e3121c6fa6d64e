#pragma once

#include <cstddef>
#include <cstdint>

// The entry point of the note encoder's module (FFmpeg's AAC encoder and MP4 muxer), which
// the program loads when it first converts a note: the codec and format libraries and the
// many libraries they bring are never loaded by a run that converts nothing. The name
// carries the version of this interface, so a stale module is refused rather than misread.
extern "C" {

// Writes the samples (signed 16-bit, mono) to path as AAC in an MPEG-4 audio file. Returns
// 0, or -1 with a description of the failure in error (always terminated).
int sayvo_note_encoder_encode_v1(const std::int16_t *samples, std::size_t count, int sampleRate, int bitRate,
    const char *path, char *error, std::size_t errorSize);
}

namespace NoteEncoderModule {
inline constexpr auto entryName = "sayvo_note_encoder_encode_v1";
using Entry = decltype(&sayvo_note_encoder_encode_v1);
} // namespace NoteEncoderModule
