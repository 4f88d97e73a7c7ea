// 16-bit mono WAV writing (see media_wav.h).
#include "tools/media/media_wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Streams 16-bit mono samples into a temporary WAV file whose sizes are known only at the end.
// Opening writes a 44-byte header with a data size of zero, appending adds samples and counts
// them, and closing rewrites the header in place before renaming the file. A failed append marks
// the writer, and closing then discards the file instead of publishing it. After a successful
// open, the caller must finish with close or abort.
constexpr size_t WAV_HEADER_BYTES = 44;
constexpr uint32_t WAV_FMT_CHUNK_BYTES = 16;
constexpr uint16_t WAV_FORMAT_PCM = 1;
constexpr uint16_t WAV_CHANNELS = 1;
constexpr uint16_t WAV_BITS_PER_SAMPLE = 16;
constexpr uint16_t WAV_BYTES_PER_SAMPLE = WAV_BITS_PER_SAMPLE / 8;
// The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data. That
// leaves 4,294,967,259 bytes, or 2,147,483,629 whole samples.
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - (WAV_HEADER_BYTES - 8);

void set_error(char* error, size_t error_size, const std::string& path, const char* reason) {
    if (error && error_size > 0) std::snprintf(error, error_size, "%s: %s", path.c_str(), reason);
}

// Low byte first, by shifting rather than copying memory: 0x1234 is stored as 34 12 on any host.
void put_u16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* out, uint32_t value) {
    put_u16(out, static_cast<uint16_t>(value));
    put_u16(out + 2, static_cast<uint16_t>(value >> 16));
}

// The two size fields differ by 36: for 100 samples data_bytes is 200, the RIFF field holds 236
// and the data field 200.
void build_header(uint8_t header[WAV_HEADER_BYTES], int sample_rate_hz, uint32_t data_bytes) {
    std::memcpy(header, "RIFF", 4);
    put_u32(header + 4, static_cast<uint32_t>(WAV_HEADER_BYTES - 8 + data_bytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_u32(header + 16, WAV_FMT_CHUNK_BYTES);
    put_u16(header + 20, WAV_FORMAT_PCM);
    put_u16(header + 22, WAV_CHANNELS);
    put_u32(header + 24, static_cast<uint32_t>(sample_rate_hz));
    // Bytes per second: 44,100 Hz gives 88,200.
    put_u32(header + 28, static_cast<uint32_t>(sample_rate_hz) * WAV_CHANNELS * WAV_BYTES_PER_SAMPLE);
    put_u16(header + 32, WAV_CHANNELS * WAV_BYTES_PER_SAMPLE);
    put_u16(header + 34, WAV_BITS_PER_SAMPLE);
    std::memcpy(header + 36, "data", 4);
    put_u32(header + 40, data_bytes);
}

}  // namespace

// The writer must not be open already, because the assignment below drops its file handle without
// closing it.
int media_wav_open(media_wav_writer* writer, const char* path, int sample_rate_hz, char* error, size_t error_size) {
    *writer = media_wav_writer{};
    writer->path = path;
    writer->temporary_path = writer->path + ".tmp";
    // A zero or negative rate selects the default. Close builds its header from this field, so
    // both headers carry the same rate.
    writer->sample_rate_hz = sample_rate_hz > 0 ? sample_rate_hz : MEDIA_WAV_DEFAULT_RATE_HZ;
    writer->file = std::fopen(writer->temporary_path.c_str(), "wb");
    if (!writer->file) {
        set_error(error, error_size, writer->path, std::strerror(errno));
        return -1;
    }
    uint8_t header[WAV_HEADER_BYTES];
    // The empty header reserves the first 44 bytes, so samples start at their final offset.
    build_header(header, writer->sample_rate_hz, 0);
    if (std::fwrite(header, 1, sizeof header, writer->file) != sizeof header) {
        set_error(error, error_size, writer->path, std::strerror(errno));
        media_wav_abort(writer);
        return -1;
    }
    return 0;
}

int media_wav_append(media_wav_writer* writer, const int16_t* samples, size_t count) {
    if (!writer->file || writer->has_failed) return -1;
    // Tested before anything is written, so the byte count always fits the 32-bit fields that
    // close fills in.
    if ((writer->sample_count + count) * WAV_BYTES_PER_SAMPLE > WAV_MAX_DATA_BYTES) {
        writer->has_failed = true;
        return -1;
    }
    // Little-endian on disk whatever the host's byte order.
    uint8_t bytes[2048];
    size_t done = 0;
    while (done < count) {
        // The buffer holds 1024 samples, so 2500 samples go out as 1024, 1024 and 452.
        const size_t chunk = std::min(count - done, sizeof bytes / WAV_BYTES_PER_SAMPLE);
        for (size_t index = 0; index < chunk; ++index) {
            put_u16(bytes + index * WAV_BYTES_PER_SAMPLE, static_cast<uint16_t>(samples[done + index]));
        }
        if (std::fwrite(bytes, WAV_BYTES_PER_SAMPLE, chunk, writer->file) != chunk) {
            writer->has_failed = true;
            return -1;
        }
        done += chunk;
    }
    writer->sample_count += count;
    return 0;
}

int media_wav_close(media_wav_writer* writer, char* error, size_t error_size) {
    if (!writer->file) {
        set_error(error, error_size, writer->path, "not open");
        return -1;
    }
    uint8_t header[WAV_HEADER_BYTES];
    build_header(header, writer->sample_rate_hz, static_cast<uint32_t>(writer->sample_count * WAV_BYTES_PER_SAMPLE));
    bool is_good = !writer->has_failed && std::fseek(writer->file, 0, SEEK_SET) == 0 &&
                   std::fwrite(header, 1, sizeof header, writer->file) == sizeof header;
    // fclose comes first in the expression so that the file is closed even after a failure. Its
    // result counts too, because buffered data may be written only then.
    is_good = (std::fclose(writer->file) == 0) && is_good;
    writer->file = nullptr;
    if (!is_good) {
        set_error(error, error_size, writer->path, "cannot write the WAV file");
        std::remove(writer->temporary_path.c_str());
        return -1;
    }
    if (std::rename(writer->temporary_path.c_str(), writer->path.c_str()) != 0) {
        set_error(error, error_size, writer->path, std::strerror(errno));
        std::remove(writer->temporary_path.c_str());
        return -1;
    }
    return 0;
}

// Does nothing when no file is open, so it may follow a failed open or a finished close.
void media_wav_abort(media_wav_writer* writer) {
    if (writer->file) {
        std::fclose(writer->file);
        writer->file = nullptr;
        std::remove(writer->temporary_path.c_str());
    }
}

int media_wav_write(const char* path, const int16_t* samples, size_t count, int sample_rate_hz, char* error,
                    size_t error_size) {
    media_wav_writer writer;
    if (media_wav_open(&writer, path, sample_rate_hz, error, error_size) != 0) return -1;
    if (media_wav_append(&writer, samples, count) != 0) {
        set_error(error, error_size, writer.path, "cannot write the WAV data");
        media_wav_abort(&writer);
        return -1;
    }
    // No abort is needed if this fails, since close removes the temporary file itself.
    return media_wav_close(&writer, error, error_size);
}
