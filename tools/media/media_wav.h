// WAV files of the console's sound: 16-bit signed mono PCM (RIFF/WAVE, "fmt " chunk of 16 bytes, one "data" chunk),
// at the mixer's output rate, 44,100 Hz by default.
//
// Interface: a writer is opened on a path, takes samples as the frames produce them, and is closed (header sizes
// filled in, file renamed into place) or aborted. The data goes to "<path>.tmp" while it is written, so a run that
// fails or is interrupted never leaves a half-written file under the real name.
//
// Not handled: stereo, other sample formats, files over 4 GiB (the RIFF size field is 32 bits: about 13 hours of
// mono 44.1 kHz; appending past that fails the writer).
// Checked against: the RIFF WAVE layout (Microsoft Multimedia Programming Interface and Data Specifications 1.0),
// and the files opened in a sound editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int MEDIA_WAV_DEFAULT_RATE_HZ = 44100;

struct media_wav_writer {
    std::FILE* file = nullptr;
    std::string path;
    std::string temporary_path;
    int sample_rate_hz = MEDIA_WAV_DEFAULT_RATE_HZ;
    uint64_t sample_count = 0;
    bool has_failed = false;
};

// Creates "<path>.tmp" and writes a provisional header. → 0 or -1 with the reason in error.
int media_wav_open(media_wav_writer* writer, const char* path, int sample_rate_hz, char* error, size_t error_size);
// → 0, or -1 once any write has failed (the writer then only remembers the failure).
int media_wav_append(media_wav_writer* writer, const int16_t* samples, size_t count);
// Fills in the sizes, closes and renames over the path. → 0, or -1 (temporary file removed, old file untouched).
int media_wav_close(media_wav_writer* writer, char* error, size_t error_size);
// Closes and removes the temporary file.
void media_wav_abort(media_wav_writer* writer);
// The whole job in one call.
int media_wav_write(const char* path, const int16_t* samples, size_t count, int sample_rate_hz, char* error,
                    size_t error_size);
