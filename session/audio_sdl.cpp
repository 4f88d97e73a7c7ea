// Audio output through SDL2: see audio_sdl.h.
//
// Checked against: tests/session/audio_test.cpp with SDL_AUDIODRIVER=dummy (the device opens and its callback drains
// the host's ring) and with a driver that does not exist (the start fails with SDL's text).
#include "session/audio_sdl.h"

#include <SDL.h>

#include <cstring>
#include <new>

struct session_audio {
    SDL_AudioDeviceID device;
};

namespace {

void SDLCALL device_callback(void* user, Uint8* stream, int length_bytes) {
    auto* session = static_cast<colecosession*>(user);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    int remaining = length_bytes / static_cast<int>(sizeof(int16_t));
    while (remaining > 0) {
        int count = remaining < AUDIO_SDL_CHUNK_SAMPLES ? remaining : AUDIO_SDL_CHUNK_SAMPLES;
        int filled = colecosession_render_audio(session, samples, count);
        if (filled < 0) filled = 0;
        if (filled < count) std::memset(samples + filled, 0, sizeof(int16_t) * static_cast<size_t>(count - filled));
        samples += count;
        remaining -= count;
    }
    // An odd trailing byte (never asked for with whole samples) stays silent.
    if (length_bytes % 2 != 0) stream[length_bytes - 1] = 0;
}

}  // namespace

int audio_start(colecosession* session) {
    if (session->audio != nullptr) return 0;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        session_set_error(session, "SDL audio init failed: %s", SDL_GetError());
        return -1;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = COLECOSESSION_SAMPLE_RATE_HZ;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = AUDIO_SDL_BUFFER_SAMPLES;
    wanted.callback = device_callback;
    wanted.userdata = session;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts if the device wants another format, so the callback always sees this one.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        session_set_error(session, "SDL audio device open failed: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    auto* audio = new (std::nothrow) session_audio{device};
    if (audio == nullptr) {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        session_set_error(session, "Out of memory");
        return -1;
    }
    session->audio = audio;
    SDL_PauseAudioDevice(device, 0);
    return 0;
}

void audio_stop(colecosession* session) {
    session_audio* audio = session->audio;
    if (audio == nullptr) return;
    SDL_CloseAudioDevice(audio->device);  // waits for a callback in progress
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    session->audio = nullptr;
    delete audio;
}
