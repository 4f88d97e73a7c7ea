// The emulator host thread: see host.h for the model, the locks and who calls what.
//
// Timing: one iteration of the thread runs one console frame (adamcore_run_frame, or the debugger's frame function),
// publishes the picture, produces the frame's audio and waits for the next deadline (session/pacing.h), which
// follows the display's vertical blanks when they can lead. The wait is on the vsync condition with a steady-clock
// deadline, so a clock change cannot stall the thread and a stop ends it at once.
//
// Checked against: tests/session/host_test.cpp (serial, frame count, reset flush, mute, capture) and
// tests/session/session_test.cpp (repeated start/stop with the open boot ROM and the runtime, under ThreadSanitizer).
#include "session/host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "adapter/korvane_cart.h"
#include "session/audio_ring.h"
#include "session/pacing.h"
#include "session/rewind.h"

namespace {

constexpr int no_reset_request = -1;
constexpr int console_reset_mode = 1;
constexpr int default_sample_rate_hz = 44100;
constexpr int vram_bytes = 16384;
constexpr int palette_entries = 16;
constexpr int error_chars = 256;
constexpr int core_cart_area_bytes = 32768;  // 0x8000-0xFFFF: what the core's own cartridge area can hold
// A user cartridge played with no adapter at all: a banked image still needs the adapter cartridge device for its
// bank switching. The device dials only images that claim the mailbox; for those, port 0 on loopback cannot be
// listened on, so the attempt fails at once and never leaves the machine.
constexpr const char* offline_endpoint = "127.0.0.1:0";
constexpr int fast_forward_frames_per_pace = 4;
constexpr int rewind_paces_per_step = 4;  // a snapshot every 10 frames, one step back every 4 paced frames: 2.5×
constexpr int volume_full_percent = 100;

struct host_state {
    std::atomic<bool> running{false};
    std::atomic<bool> stop_request{false};
    std::atomic<bool> debug_engaged{false};
    std::atomic<bool> audio_mute{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> fast_forward{false};
    std::atomic<bool> rewinding{false};
    std::atomic<int> volume_percent{volume_full_percent};
    session_rewind rewind;  // emulator thread only

    // A call the UI thread waits for, run by the emulator thread between frames.
    std::mutex call_lock;
    std::condition_variable call_done;
    coleco_host_between_frames_fn call_fn = nullptr;
    void* call_user = nullptr;
    int call_result = 0;
    bool has_call = false;
    std::atomic<int> reset_request{no_reset_request};
    std::atomic<uint64_t> audio_samples_consumed{0};
    std::atomic<adamcore*> core{nullptr};  // also read by the audio consumer and controller updates
    std::atomic<coleco_cart*> cart{nullptr};
    std::thread thread;

    uint8_t bios[ADAMCORE_BIOS_BYTES];
    uint8_t* cart_copy = nullptr;
    int cart_size = 0;
    int want_cart = 0;
    int have_endpoint = 0;
    char endpoint[COLECO_HOST_ENDPOINT_CHARS];

    std::mutex frame_lock;
    uint16_t published_frame[COLECO_HOST_FRAME_PIXELS];
    int frame_valid = 0;
    uint64_t frame_serial = 0;
    std::atomic<uint64_t> frame_count{0};

    std::mutex callback_lock;
    coleco_host_frame_callback frame_callback = nullptr;
    void* frame_callback_user = nullptr;

    std::mutex vsync_lock;
    std::condition_variable vsync_condition;
    pacing_vsync vsync{};

    audio_ring ring;

    std::mutex capture_lock;
    std::atomic<int> capture_want{0};
    int line_capture_applied = 0;
    coleco_host_capture* capture = nullptr;

    std::atomic<coleco_host_frame_fn> frame_fn{nullptr};
    std::atomic<coleco_host_core_created_hook> created_hook{nullptr};
    std::atomic<coleco_host_core_stopping_hook> stopping_hook{nullptr};
    std::atomic<coleco_host_core_destroying_hook> destroying_hook{nullptr};

    char error[error_chars];
};

host_state host;

int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point steady_at(int64_t ns) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

void set_error(const char* text) {
    std::snprintf(host.error, sizeof host.error, "%s", text);
}

uint32_t rgb565_to_rgb888(uint16_t pixel) {
    uint32_t red = (pixel >> 11) & 0x1F;
    uint32_t green = (pixel >> 5) & 0x3F;
    uint32_t blue = pixel & 0x1F;
    // Replicate the top bits into the low ones so full intensity maps to 0xFF.
    red = (red << 3) | (red >> 2);
    green = (green << 2) | (green >> 4);
    blue = (blue << 3) | (blue >> 2);
    return (red << 16) | (green << 8) | blue;
}

void convert_frame(const uint16_t* source, uint32_t* destination) {
    for (int pixel = 0; pixel < COLECO_HOST_FRAME_PIXELS; ++pixel)
        destination[pixel] = rgb565_to_rgb888(source[pixel]);
}

// Capture lock held.
void apply_line_capture_locked(adamcore* core) {
    int wanted = host.capture_want.load() > 0 ? 1 : 0;
    if (core == nullptr || wanted == host.line_capture_applied) return;
    adamcore_vdp_line_capture_enable(core, wanted);
    host.line_capture_applied = wanted;
    if (!wanted && host.capture != nullptr) host.capture->capture_serial = 0;
}

// Capture lock held. Common part of running and stopped captures: registers, latch, palette, VRAM.
void capture_vdp_state_locked(adamcore* core, coleco_host_capture* capture) {
    uint8_t status = 0;
    adamcore_vdp_state(core, capture->vdp_registers, &status, &capture->vdp_address);
    capture->vdp_status = status;
    adamcore_vdp_latch_state(core, &capture->vdp_latch_state);
    std::memcpy(capture->palette565, adamcore_palette565(core), sizeof(uint16_t) * palette_entries);
    std::memcpy(capture->vram, adamcore_vdp_vram(core), vram_bytes);
}

// Fills a line table; a row is marked when the line was captured with the given frame stamp. → marked rows.
int fill_line_table(adamcore* core, uint8_t (*rows)[COLECO_HOST_LINE_ROW_BYTES], uint64_t wanted_stamp,
                    bool clear_all) {
    int marked = 0;
    for (int line = 0; line < ADAMCORE_LINES_PER_FRAME; ++line) {
        uint8_t* row = rows[line];
        std::memset(row, 0, COLECO_HOST_LINE_ROW_BYTES);
        if (clear_all) continue;
        uint8_t registers[8];
        uint8_t status = 0;
        uint64_t stamp = 0;
        if (adamcore_vdp_line_regs(core, line, registers, &status, &stamp) && stamp == wanted_stamp) {
            row[0] = 1;
            row[1] = status;
            std::memcpy(row + 2, registers, sizeof registers);
            ++marked;
        }
    }
    return marked;
}

void write_running_capture(adamcore* core) {
    std::lock_guard<std::mutex> lock(host.capture_lock);
    coleco_host_capture* capture = host.capture;
    if (capture == nullptr || host.capture_want.load() <= 0) return;
    int width = 0;
    int height = 0;
    convert_frame(adamcore_framebuffer(core, &width, &height), capture->running_frame);
    capture->running_frame_valid = 1;
    capture_vdp_state_locked(core, capture);
    int beam_line = 0;
    uint64_t frames = 0;
    adamcore_debug_beam(core, &beam_line, &frames);
    // The frame just finished carries the stamp frames - 1 (the counter already moved on).
    int marked = fill_line_table(core, capture->running_lines, frames - 1, frames == 0);
    capture->running_capture_complete = marked == ADAMCORE_LINES_PER_FRAME ? 1 : 0;
    capture->running_capture_frame = frames != 0 ? frames - 1 : 0;
    capture->frame_counter = frames;
    capture->capture_serial++;
    capture->stopped_frame_valid = 0;
    capture->last_capture_stopped = 0;
}

void publish_frame(adamcore* core) {
    int width = 0;
    int height = 0;
    const uint16_t* frame = adamcore_framebuffer(core, &width, &height);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(host.frame_lock);
        if (!host.frame_valid || std::memcmp(frame, host.published_frame, COLECO_HOST_FRAME_BYTES) != 0) {
            std::memcpy(host.published_frame, frame, COLECO_HOST_FRAME_BYTES);
            host.frame_serial++;
            host.frame_valid = 1;
            changed = true;
        }
    }
    if (!changed) return;
    std::lock_guard<std::mutex> lock(host.callback_lock);
    if (host.frame_callback != nullptr) host.frame_callback(host.frame_callback_user);
}

// Decides when the next frame begins and waits until then; a stop request ends the wait at once.
void pace_frame(pacing_state* pacing) {
    std::unique_lock<std::mutex> lock(host.vsync_lock);
    pacing_display display{};
    const int64_t now_ns = monotonic_ns();
    const int is_led = pacing_vsync_display(&host.vsync, now_ns, &display);
    const pacing_decision decision = pacing_next(pacing, is_led ? &display : nullptr, now_ns);
    if (!decision.is_sleep) return;
    // Blank reports notify the same condition; they do not end the wait, only the stop request does.
    host.vsync_condition.wait_until(lock, steady_at(decision.wake_ns), [] { return host.stop_request.load(); });
}

void run_pending_call(adamcore* core) {
    std::lock_guard<std::mutex> lock(host.call_lock);
    if (!host.has_call) return;
    host.call_result = host.call_fn(host.call_user, core, host.cart.load());
    host.has_call = false;
    host.call_done.notify_all();
}

// The sound a rewind step leaves owed is rendered (so the mixer stays in step with the machine) and dropped.
void drop_audio(adamcore* core) {
    int16_t batch[AUDIO_RING_MAX_BATCH_SAMPLES];
    int backlog = adamcore_audio_backlog(core);
    while (backlog > 0) {
        const int count = backlog < AUDIO_RING_MAX_BATCH_SAMPLES ? backlog : AUDIO_RING_MAX_BATCH_SAMPLES;
        adamcore_render_audio(core, batch, count);
        backlog -= count;
    }
}

// One paced step of the players' controls that replace a frame: → true when the frame is not to be run.
bool hold_or_rewind(adamcore* core, int* rewind_paces) {
    if (host.rewinding.load()) {
        if (++*rewind_paces >= rewind_paces_per_step) {
            *rewind_paces = 0;
            if (session_rewind_step_back(&host.rewind, core, host.cart.load()) == 0) {
                drop_audio(core);
                publish_frame(core);
            }
        }
        return true;
    }
    *rewind_paces = rewind_paces_per_step - 1;  // the first step back comes at once
    return host.paused.load();
}

void emulator_thread_main() {
    adamcore* core = host.core.load();
    if (host.want_cart) {
        coleco_cart* cart = coleco_cart_create(host.cart_copy, static_cast<uint32_t>(host.cart_size),
                                               host.have_endpoint ? host.endpoint : nullptr);
        if (cart != nullptr) adamcore_set_cart_ops(core, coleco_cart_ops(), cart);
        host.cart.store(cart);
    }
    pacing_state pacing{};
    pacing_start(&pacing, monotonic_ns());
    int rewind_paces = 0;
    audio_squeeze squeeze{};
    int16_t squeezed[AUDIO_RING_MAX_BATCH_SAMPLES];
    session_rewind_clear(&host.rewind);
    while (!host.stop_request.load()) {
        int reset_mode = host.reset_request.exchange(no_reset_request);
        if (reset_mode >= 0) {
            adamcore_request_reset(core, reset_mode);
            host.ring.flush.store(1);
        }
        {
            std::lock_guard<std::mutex> lock(host.capture_lock);
            apply_line_capture_locked(core);
        }
        run_pending_call(core);
        coleco_host_frame_fn frame_fn = host.frame_fn.load();
        const bool is_debugging = host.debug_engaged.load() && frame_fn != nullptr;
        if (!is_debugging && hold_or_rewind(core, &rewind_paces)) {
            pace_frame(&pacing);
            continue;
        }
        const int frames = !is_debugging && host.fast_forward.load() ? fast_forward_frames_per_pace : 1;
        if (frames == 1) squeeze = audio_squeeze{};  // the next fast-forward starts its averages afresh
        int squeezed_count = 0;
        for (int i = 0; i < frames; ++i) {
            if (is_debugging) {
                frame_fn(core);
            } else {
                adamcore_run_frame(core);
                session_rewind_after_frame(&host.rewind, core, host.cart.load());
            }
            host.frame_count.fetch_add(1);
            if (frames > 1) {
                squeezed_count += coleco_host_squeeze_audio(&squeeze, core, frames, squeezed + squeezed_count,
                                                            AUDIO_RING_MAX_BATCH_SAMPLES - squeezed_count);
            }
        }
        publish_frame(core);
        if (frames > 1) {
            audio_ring_produce(&host.ring, squeezed, squeezed_count);
        } else {
            coleco_host_produce_audio(&host.ring, core);
        }
        if (host.capture_want.load() > 0) write_running_capture(core);

        pace_frame(&pacing);
    }
}

}  // namespace

void coleco_host_produce_audio(audio_ring* ring, adamcore* core) {
    int16_t batch[AUDIO_RING_MAX_BATCH_SAMPLES];
    // Exactly the emulated time the frame really ran, not a nominal 735.95 samples: a count that differs from the
    // T-states run by a hair adds up over hours to a lag the mixer then cuts out, and a debugger that holds the
    // machine still must not make the mixer play past what the machine produced.
    int wanted = adamcore_audio_backlog(core);
    if (wanted > AUDIO_RING_MAX_BATCH_SAMPLES) wanted = AUDIO_RING_MAX_BATCH_SAMPLES;
    if (wanted <= 0) return;
    int delivered = adamcore_render_audio(core, batch, wanted);
    if (delivered <= 0) return;
    audio_ring_produce(ring, batch, delivered);
}

int coleco_host_squeeze_audio(audio_squeeze* squeeze, adamcore* core, int factor, int16_t* output, int capacity) {
    int16_t batch[AUDIO_RING_MAX_BATCH_SAMPLES];
    int appended = 0;
    int backlog = adamcore_audio_backlog(core);
    while (backlog > 0) {
        const int count = backlog < AUDIO_RING_MAX_BATCH_SAMPLES ? backlog : AUDIO_RING_MAX_BATCH_SAMPLES;
        const int rendered = adamcore_render_audio(core, batch, count);
        if (rendered <= 0) break;
        appended += audio_squeeze_run(squeeze, batch, rendered, factor, output + appended, capacity - appended);
        backlog -= rendered;
    }
    return appended;
}

int coleco_host_start(const coleco_host_start_record* record) {
    if (host.running.load()) return 0;
    host.error[0] = '\0';
    {
        std::lock_guard<std::mutex> lock(host.frame_lock);
        host.frame_valid = 0;
    }
    host.frame_count.store(0);
    // The session never passes a null BIOS (it reports a missing BIOS itself, with its import hint); this text is
    // the host's own guard.
    if (record == nullptr || record->bios == nullptr) {
        set_error("No ColecoVision BIOS. Import OS7.rom before starting.");
        return -1;
    }
    std::memcpy(host.bios, record->bios, sizeof host.bios);
    std::free(host.cart_copy);
    host.cart_copy = nullptr;
    host.cart_size = 0;
    if (record->cart_image != nullptr && record->cart_size > 0) {
        host.cart_copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(record->cart_size)));
        if (host.cart_copy == nullptr) {
            set_error("Out of memory");
            return -1;
        }
        std::memcpy(host.cart_copy, record->cart_image, static_cast<size_t>(record->cart_size));
        host.cart_size = record->cart_size;
    }

    host.have_endpoint = 0;
    host.want_cart = 1;
    if (record->endpoint != nullptr) {
        if (record->endpoint[0] == '\0') {
            host.want_cart = 0;
        } else {
            std::snprintf(host.endpoint, sizeof host.endpoint, "%s", record->endpoint);
            host.have_endpoint = 1;
        }
    }

    adamcore_config config{};
    config.bios_data = host.bios;
    config.machine_kind = 1;
    config.palette = record->palette;
    config.swap_fire = record->swap_buttons;
    config.sgm = record->sgm;
    config.console_timing = record->console_timing;
    config.sample_rate = record->sample_rate > 0 ? record->sample_rate : default_sample_rate_hz;

    adamcore* core = nullptr;
    {
        std::lock_guard<std::mutex> lock(host.capture_lock);
        host.line_capture_applied = 0;
        core = adamcore_create(&config);
        host.core.store(core);
    }
    if (core == nullptr) {
        set_error("adamcore refused the configuration (is OS7.rom 8192 bytes?)");
        return -1;
    }
    if (!host.want_cart && host.cart_copy != nullptr) {
        if (host.cart_size <= core_cart_area_bytes) {
            adamcore_cart_insert(core, host.cart_copy, host.cart_size);
        } else {
            host.want_cart = 1;
            host.have_endpoint = 1;
            std::snprintf(host.endpoint, sizeof host.endpoint, "%s", offline_endpoint);
        }
    }

    host.stop_request.store(false);
    host.reset_request.store(no_reset_request);
    audio_ring_clear(&host.ring);
    if (coleco_host_core_created_hook created = host.created_hook.load()) created(core);

    try {
        host.thread = std::thread(emulator_thread_main);
    } catch (...) {
        set_error("Could not start the emulator thread");
        if (coleco_host_core_destroying_hook destroying = host.destroying_hook.load()) destroying(core);
        std::lock_guard<std::mutex> lock(host.capture_lock);
        adamcore_destroy(core);
        host.core.store(nullptr);
        return -1;
    }
    host.running.store(true);
    return 0;
}

void coleco_host_stop() {
    if (!host.running.load()) return;
    host.stop_request.store(true);
    {
        std::lock_guard<std::mutex> lock(host.vsync_lock);
        host.vsync.count++;
    }
    host.vsync_condition.notify_all();
    if (coleco_host_core_stopping_hook stopping = host.stopping_hook.load()) stopping();
    host.thread.join();
    host.running.store(false);
    {
        // A caller still waiting for a call the thread never took gets its refusal now.
        std::lock_guard<std::mutex> lock(host.call_lock);
        if (host.has_call) {
            host.has_call = false;
            host.call_result = -1;
            host.call_done.notify_all();
        }
    }
    session_rewind_clear(&host.rewind);

    adamcore* core = host.core.load();
    if (coleco_host_core_destroying_hook destroying = host.destroying_hook.load()) destroying(core);
    adamcore_set_cart_ops(core, nullptr, nullptr);
    coleco_cart_destroy(host.cart.exchange(nullptr));
    {
        std::lock_guard<std::mutex> lock(host.capture_lock);
        host.core.store(nullptr);
        adamcore_destroy(core);
        host.line_capture_applied = 0;
        if (host.capture != nullptr) host.capture->capture_serial = 0;
    }
    std::free(host.cart_copy);
    host.cart_copy = nullptr;
    host.cart_size = 0;
}

int coleco_host_is_running() {
    return host.running.load() ? 1 : 0;
}

int coleco_host_stopping() {
    return host.stop_request.load() ? 1 : 0;
}

const char* coleco_host_last_error() {
    return host.error;
}

adamcore* coleco_host_core() {
    return host.core.load();
}

coleco_cart* coleco_host_cart() {
    return host.cart.load();
}

void coleco_host_reset() {
    host.reset_request.store(console_reset_mode);
}

int coleco_host_frame_copy(uint16_t* destination, uint64_t* serial) {
    std::lock_guard<std::mutex> lock(host.frame_lock);
    if (serial == nullptr || destination == nullptr || *serial == host.frame_serial) return 0;
    std::memcpy(destination, host.published_frame, COLECO_HOST_FRAME_BYTES);
    *serial = host.frame_serial;
    return 1;
}

void coleco_host_set_frame_callback(coleco_host_frame_callback callback, void* user) {
    std::lock_guard<std::mutex> lock(host.callback_lock);
    host.frame_callback = callback;
    host.frame_callback_user = callback != nullptr ? user : nullptr;
}

uint64_t coleco_host_frame_count() {
    return host.frame_count.load();
}

void coleco_host_notify_vsync(int is_vblank) {
    int64_t now_ns = monotonic_ns();
    {
        std::lock_guard<std::mutex> lock(host.vsync_lock);
        pacing_vsync_report(&host.vsync, now_ns, is_vblank);
    }
    host.vsync_condition.notify_all();
}

int coleco_host_render_audio(int16_t* samples, int count) {
    const int volume = host.volume_percent.load(std::memory_order_relaxed);
    bool is_silent = host.core.load(std::memory_order_acquire) == nullptr || host.audio_mute.load() || volume <= 0;
    if (count > 0) host.audio_samples_consumed.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
    const int delivered = audio_ring_consume(&host.ring, samples, count, is_silent ? 1 : 0);
    if (!is_silent && volume < volume_full_percent) {
        for (int i = 0; i < count; ++i)
            samples[i] = static_cast<int16_t>(samples[i] * volume / volume_full_percent);
    }
    return delivered;
}

void coleco_host_set_paused(int paused) {
    host.paused.store(paused != 0);
}

int coleco_host_paused() {
    return host.paused.load() ? 1 : 0;
}

void coleco_host_set_fast_forward(int on) {
    host.fast_forward.store(on != 0);
}

void coleco_host_set_rewinding(int on) {
    host.rewinding.store(on != 0);
}

void coleco_host_set_volume(int percent) {
    host.volume_percent.store(percent < 0 ? 0 : percent > volume_full_percent ? volume_full_percent : percent);
}

int coleco_host_call_between_frames(coleco_host_between_frames_fn fn, void* user) {
    // The debugger parks the emulator thread inside its frame function until the UI lets it go: never wait on it.
    if (!host.running.load() || fn == nullptr || host.debug_engaged.load()) return -1;
    std::unique_lock<std::mutex> lock(host.call_lock);
    host.call_fn = fn;
    host.call_user = user;
    host.has_call = true;
    // A paused or rewinding host still turns its loop every paced frame, so the wait is at most about a frame.
    host.call_done.wait(lock, [] { return !host.has_call; });
    return host.call_result;
}

uint64_t coleco_host_audio_samples_consumed() {
    return host.audio_samples_consumed.load(std::memory_order_relaxed);
}

int coleco_host_audio_fill() {
    return audio_ring_fill(&host.ring);
}

void coleco_host_joystick(int index, uint16_t word) {
    if (adamcore* core = host.core.load()) adamcore_set_joystick(core, index, word);
}

void coleco_host_set_debug_engaged(int engaged) {
    host.debug_engaged.store(engaged != 0);
}

void coleco_host_set_audio_mute(int mute) {
    host.audio_mute.store(mute != 0);
}

void coleco_host_set_frame_fn(coleco_host_frame_fn frame_fn) {
    host.frame_fn.store(frame_fn);
}

void coleco_host_set_core_hooks(coleco_host_core_created_hook created, coleco_host_core_stopping_hook stopping,
                                coleco_host_core_destroying_hook destroying) {
    host.created_hook.store(created);
    host.stopping_hook.store(stopping);
    host.destroying_hook.store(destroying);
}

void coleco_host_capture_enable(int on) {
    std::lock_guard<std::mutex> lock(host.capture_lock);
    if (on) {
        if (host.capture == nullptr) {
            host.capture = static_cast<coleco_host_capture*>(std::calloc(1, sizeof(coleco_host_capture)));
            if (host.capture == nullptr) return;
        }
        host.capture_want.fetch_add(1);
    } else if (host.capture_want.load() > 0) {
        host.capture_want.fetch_sub(1);
    }
}

int coleco_host_capture_get(coleco_host_capture* destination, uint64_t* serial) {
    std::lock_guard<std::mutex> lock(host.capture_lock);
    coleco_host_capture* capture = host.capture;
    if (capture == nullptr || destination == nullptr || serial == nullptr) return 0;
    if (capture->capture_serial == 0 || capture->capture_serial == *serial) return 0;
    std::memcpy(destination, capture, sizeof *capture);
    *serial = capture->capture_serial;
    return 1;
}

int coleco_host_capture_fill(coleco_host_capture* destination) {
    std::lock_guard<std::mutex> lock(host.capture_lock);
    adamcore* core = host.core.load();
    if (core == nullptr || destination == nullptr) return 0;
    apply_line_capture_locked(core);
    int width = 0;
    int height = 0;
    convert_frame(adamcore_framebuffer(core, &width, &height), destination->stopped_frame);
    destination->stopped_frame_valid = 1;
    capture_vdp_state_locked(core, destination);
    int beam_line = 0;
    uint64_t frames = 0;
    adamcore_debug_beam(core, &beam_line, &frames);
    // Stopped mid-frame: the lines drawn so far carry the current frame's stamp.
    fill_line_table(core, destination->stopped_lines, frames, false);
    destination->stopped_beam_line = beam_line;
    destination->stopped_beam_tstate = adamcore_debug_beam_tstate(core);
    adamcore_cpu_aux_info aux{};
    adamcore_cpu_aux(core, &aux);
    destination->stopped_cpu_aux = aux.vblank_nmi_count;
    adamcore_regs regs{};
    adamcore_get_regs(core, &regs);
    destination->stopped_tstates = regs.tstates;
    destination->frame_counter = frames;
    destination->last_capture_stopped = 1;
    return 1;
}
