// coleco-headless: plays a cartridge on the emulated console without a window, as fast as the host allows, for
// tests, benchmarks and bug reports (docs/headless.md has the user's view).
//
// What it does: loads an 8,192-byte boot ROM and an optional cartridge (up to 32 KiB into the machine's own cartridge
// area; larger images, or any image with --mapper, planned by colmap and served by the banked-cartridge device of
// kz_media), runs N frames, applies the controller script between frames, renders each frame's sound the way the
// emulator host does, and writes the last frame as PNG and all sound as WAV.
//
// Timing model: frames of 59,736 T-states at 3,579,545 Hz (59.92 Hz). After frame k the total number of samples is
// floor(k × 59,736 × 44,100 / 3,579,545), so each frame renders 735 or 736 samples and the total never drifts from
// the emulated clock. Nothing paces the run: the last output line reports the speed reached.
//
// Stuck CPU: the console's only interrupt source is the video chip's vertical-blank NMI (enabled by VDP register 1
// bit 5); the maskable interrupt has no source in game mode but is counted as a way out when IFF1 is set. With both
// off, a HALT never ends, and a CPU whose PC stays on one address for a whole frame with its registers unchanged
// (JR $) never leaves; a block instruction repeating on one address (LDIR) changes its registers and runs on. Both are
// reported with the PC and a distinct exit code instead of running out the frame count. The one-address check needs
// the per-instruction execution hook, so it watches only some of the frames that start with interrupts off: the
// first one, then with gaps that double after every check the CPU passes, up to one frame in 64 (about a second).
// Frames with interrupts on reset the gap. A program that legitimately runs with the NMI off (polling the video
// chip's status, a long set-up) pays for the hook on at most one frame in 64; a stuck one is caught within about a
// second of getting stuck. Every other frame takes the machine's plain loop.
//
// Exit codes: 0 done; 1 an output file could not be written (or the machine refused the boot ROM); 2 bad arguments
// or input files (missing file, boot ROM not 8,192 bytes, cartridge no mapper fits, bad controller script, a runtime
// library or root that does not work); 3 stuck CPU. Errors are one line on stderr with the prefix "coleco: ".
//
// With --adapter (or --runtime) the cartridge, or the built-in CONFIG client when no --cart is given, is served by the
// adapter cartridge device (adapter/korvane_cart.h) instead, mailbox and all; --runtime also starts the adapter
// runtime library over a runtime root for the length of the run (tools/headless/headless_runtime.h). The mailbox's
// network exchanges run inside the CPU's reads, so a frame that talks to the runtime takes as long as the exchange.
//
// With --adam the machine runs in ADAM mode on the two ADAM images given as files (each of exactly its size, else exit
// code 2), and with --boip it listens for an AdamNet device server there; a CPU that halts with interrupts off counts
// as stuck in ADAM mode too.
//
// Not emulated here: pacing, video presentation. Without --adapter a banked image is served by plain bank switching
// and has no mailbox.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/config_image.h"
#include "adapter/korvane_cart.h"
#include "core/adamcore.h"
#include "core/colmap.h"
#include "tools/headless/debug_script.h"
#include "tools/headless/inspect.h"
#include "tools/headless/headless_options.h"
#include "tools/headless/headless_runtime.h"
#include "tools/headless/headless_state.h"
#include "tools/headless/input_script.h"
#include "tools/media/media_cart.h"
#include "tools/media/media_png.h"
#include "tools/media/media_wav.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_OUTPUT_FAILED = 1;
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_STUCK_CPU = 3;

constexpr uint64_t AUDIO_RATE_HZ = 44100;
constexpr uint64_t TSTATES_PER_FRAME = ADAMCORE_TSTATES_PER_FRAME;
// The most samples one frame can need is ceil(59,736 × 44,100 / 3,579,545) = 736; the buffer leaves room.
constexpr int AUDIO_FRAME_BUFFER_SAMPLES = 1024;
// The emulator host reads at most 4 MiB of a cartridge file; the largest image a mapper takes is 2 MiB.
constexpr size_t CART_MAX_FILE_BYTES = 4u * 1024 * 1024;
constexpr size_t FLAT_CART_MAX_BYTES = 32768;
constexpr uint8_t VDP_R1_INTERRUPT_ENABLE = 0x20;
// At most one frame in this many, of those that start with interrupts off, runs with the PC watch (about a second).
constexpr int PC_WATCH_MAX_GAP_FRAMES = 64;

struct machine_deleter {
    void operator()(adamcore* machine) const {
        adamcore_set_cart_ops(machine, nullptr, nullptr);
        adamcore_destroy(machine);
    }
};
using machine_ptr = std::unique_ptr<adamcore, machine_deleter>;

struct adapter_cart_deleter {
    void operator()(coleco_cart* cart) const { coleco_cart_destroy(cart); }
};
using adapter_cart_ptr = std::unique_ptr<coleco_cart, adapter_cart_deleter>;

// Stops the runtime when the run ends, after the adapter cartridge (declared later, so destroyed first) closed its
// link.
struct runtime_guard {
    headless_runtime runtime;
    ~runtime_guard() { headless_runtime_stop(&runtime); }
};

// Reads a whole file of at most max_bytes. → 0, 1 when it is larger than max_bytes, -1 when it cannot be read.
int read_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (bytes->size() > max_bytes) {
            std::fclose(file);
            return 1;
        }
    }
    const bool has_error = std::ferror(file) != 0;
    std::fclose(file);
    return has_error ? -1 : 0;
}

uint64_t samples_after_frames(uint64_t frames) {
    return frames * TSTATES_PER_FRAME * AUDIO_RATE_HZ / ADAMCORE_CLOCK_HZ;
}

bool are_interrupts_off(adamcore* machine) {
    adamcore_regs regs{};
    adamcore_get_regs(machine, &regs);
    uint8_t vdp_registers[8] = {};
    adamcore_vdp_state(machine, vdp_registers, nullptr, nullptr);
    return regs.iff1 == 0 && (vdp_registers[1] & VDP_R1_INTERRUPT_ENABLE) == 0;
}

// A CPU counts as looping on one address only when nothing it works on changes either: a repeating block
// instruction (LDIR clearing the Super Game Module's RAM with interrupts off takes about eight frames) stays on one
// address too, but its counter and pointers move on every repeat.
struct pc_watch {
    bool has_first = false;
    uint16_t first_pc = 0;
    adamcore_regs first_regs{};
    bool has_progressed = false;
};

bool have_working_registers_changed(const adamcore_regs& before, const adamcore_regs& now) {
    // R counts every fetch and MEMPTR may follow the loop's own jump, so neither says anything about progress.
    const uint8_t before_bytes[] = {before.a,     before.f,     before.b,     before.c,     before.d,     before.e,
                                    before.h,     before.l,     before.alt_a, before.alt_f, before.alt_b, before.alt_c,
                                    before.alt_d, before.alt_e, before.alt_h, before.alt_l, before.i};
    const uint8_t now_bytes[] = {now.a,     now.f,     now.b,     now.c,     now.d,     now.e,
                                 now.h,     now.l,     now.alt_a, now.alt_f, now.alt_b, now.alt_c,
                                 now.alt_d, now.alt_e, now.alt_h, now.alt_l, now.i};
    return std::memcmp(before_bytes, now_bytes, sizeof before_bytes) != 0 || before.ix != now.ix ||
           before.iy != now.iy || before.sp != now.sp;
}

int watch_pc(void* user, adamcore* machine, uint16_t pc) {
    auto* watch = static_cast<pc_watch*>(user);
    if (watch->has_progressed) return 0;
    if (!watch->has_first) {
        watch->has_first = true;
        watch->first_pc = pc;
        adamcore_get_regs(machine, &watch->first_regs);
        return 0;
    }
    if (pc != watch->first_pc) {
        watch->has_progressed = true;
        return 0;
    }
    adamcore_regs regs{};
    adamcore_get_regs(machine, &regs);
    if (have_working_registers_changed(watch->first_regs, regs)) watch->has_progressed = true;
    return 0;
}

int fail(int code, const char* format, const std::string& subject, const char* detail = "") {
    std::fprintf(stderr, "coleco: ");
    std::fprintf(stderr, format, subject.c_str(), detail);
    std::fputc('\n', stderr);
    return code;
}

// Loads the cartridge into the machine or into the banked device. → EXIT_DONE or EXIT_BAD_INPUT.
int load_cartridge(adamcore* machine, const headless_options& options, media_cart* cart, headless_state_parts* parts) {
    std::vector<uint8_t> image;
    const int read_result = read_file(options.cart_path, CART_MAX_FILE_BYTES, &image);
    if (read_result < 0)
        return fail(EXIT_BAD_INPUT, "%s: cannot read the cartridge: %s", options.cart_path, std::strerror(errno));
    if (read_result > 0)
        return fail(EXIT_BAD_INPUT, "%s: cartridge image over 4 MiB, no mapper fits", options.cart_path);
    if (image.empty()) return fail(EXIT_BAD_INPUT, "%s: cartridge image is empty", options.cart_path);

    char error[128] = {};
    if (media_cart_load(cart, image.data(), image.size(), options.mapper_kind, error, sizeof error) != 0) {
        std::string what = options.cart_path + ": " + std::to_string(image.size()) + "-byte image";
        if (options.is_mapper_forced) what += std::string(" as ") + colmap_kindname(options.mapper_kind);
        return fail(EXIT_BAD_INPUT, "%s: %s", what, error);
    }
    headless_state_identify(options.cart_path, image.data(), image.size(), &parts->info);
    if (image.size() <= FLAT_CART_MAX_BYTES && cart->plan.kind == COLMAP_FLAT) {
        if (adamcore_cart_insert(machine, image.data(), static_cast<long>(image.size())) < 0) {
            return fail(EXIT_BAD_INPUT, "%s: the machine refused the cartridge image", options.cart_path);
        }
        return EXIT_DONE;
    }
    adamcore_set_cart_ops(machine, media_cart_ops(), cart);
    parts->banked = cart;
    return EXIT_DONE;
}

// Creates the adapter cartridge device with the cartridge file (or the built-in CONFIG client) and plugs it into the
// machine. → EXIT_DONE or EXIT_BAD_INPUT.
int load_adapter_cartridge(adamcore* machine, const headless_options& options, const std::string& endpoint,
                           adapter_cart_ptr* cart, headless_state_parts* parts) {
    std::vector<uint8_t> image;
    if (!options.cart_path.empty()) {
        const int read_result = read_file(options.cart_path, CART_MAX_FILE_BYTES, &image);
        if (read_result < 0)
            return fail(EXIT_BAD_INPUT, "%s: cannot read the cartridge: %s", options.cart_path, std::strerror(errno));
        if (read_result > 0)
            return fail(EXIT_BAD_INPUT, "%s: cartridge image over 4 MiB, no mapper fits", options.cart_path);
        if (image.empty()) return fail(EXIT_BAD_INPUT, "%s: cartridge image is empty", options.cart_path);
        // The device would serve an image no mapper takes as an empty cartridge; say so instead.
        colmap_plan_info plan{};
        if (colmap_plan(image.data(), static_cast<uint32_t>(image.size()), COLMAP_AUTO, &plan) != 0) {
            return fail(EXIT_BAD_INPUT, "%s: %s",
                        options.cart_path + ": " + std::to_string(image.size()) + "-byte image", "no mapper fits");
        }
    }
    if (image.empty()) {
        uint32_t size = 0;
        const uint8_t* config_client = korvane_config_image(&size);
        headless_state_identify("CONFIG client", config_client, size, &parts->info);
    } else {
        headless_state_identify(options.cart_path, image.data(), image.size(), &parts->info);
    }
    cart->reset(coleco_cart_create(image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()),
                                   endpoint.empty() ? nullptr : endpoint.c_str()));
    if (!*cart) return fail(EXIT_OUTPUT_FAILED, "%s", "the adapter cartridge could not be created");
    adamcore_set_cart_ops(machine, coleco_cart_ops(), cart->get());
    parts->adapter = cart->get();
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
    headless_options options;
    char error[256] = {};
    const int parse_result = headless_parse_args(argc, argv, &options, error, sizeof error);
    if (parse_result == HEADLESS_PARSE_HELP) {
        std::fputs(headless_usage_text(), stdout);
        return EXIT_DONE;
    }
    if (parse_result != HEADLESS_PARSE_OK) return fail(EXIT_BAD_INPUT, "%s", error);

    std::vector<input_event> events;
    if (!options.input_path.empty()) {
        std::vector<uint8_t> script;
        if (read_file(options.input_path, CART_MAX_FILE_BYTES, &script) != 0) {
            return fail(EXIT_BAD_INPUT, "%s: cannot read the input script", options.input_path);
        }
        const std::string_view text(reinterpret_cast<const char*>(script.data()), script.size());
        if (input_script_parse(text, &events, error, sizeof error) != 0) {
            return fail(EXIT_BAD_INPUT, "%s: %s", options.input_path, error);
        }
    }

    std::vector<uint8_t> bios;
    const int bios_result = read_file(options.bios_path, ADAMCORE_BIOS_BYTES, &bios);
    if (bios_result < 0)
        return fail(EXIT_BAD_INPUT, "%s: cannot read the boot ROM: %s", options.bios_path, std::strerror(errno));
    if (bios_result > 0 || bios.size() != ADAMCORE_BIOS_BYTES) {
        return fail(EXIT_BAD_INPUT, "%s: boot ROM must be exactly 8192 bytes, this one is %s", options.bios_path,
                    bios_result > 0 ? "larger" : std::to_string(bios.size()).append(" bytes").c_str());
    }

    std::vector<uint8_t> adam_rom8;
    std::vector<uint8_t> adam_rom32;
    if (options.is_adam_mode) {
        const struct {
            const std::string& path;
            std::vector<uint8_t>* bytes;
            size_t size;
        } images[] = {{options.adam_rom8_path, &adam_rom8, ADAMCORE_ADAM_ROM8_BYTES},
                      {options.adam_rom32_path, &adam_rom32, ADAMCORE_ADAM_ROM32_BYTES}};
        for (const auto& image : images) {
            if (read_file(image.path, image.size, image.bytes) != 0 || image.bytes->size() != image.size) {
                return fail(EXIT_BAD_INPUT, "%s: ADAM image must be a readable file of exactly %s bytes", image.path,
                            std::to_string(image.size).c_str());
            }
        }
    }

    adamcore_config config{};
    config.bios_data = bios.data();
    config.machine_kind = options.is_adam_mode ? 0 : 1;
    if (options.is_adam_mode) {
        config.adam_rom8_data = adam_rom8.data();
        config.adam_rom32_data = adam_rom32.data();
        config.boip_port = options.boip_port;
        config.boip_host = options.boip_host.c_str();
    }
    config.palette = options.palette;
    config.swap_fire = options.swap_fire ? 1 : 0;
    config.sgm = options.has_sgm ? 1 : 0;
    config.console_timing = options.has_console_timing ? 1 : 0;
    config.sample_rate = static_cast<int32_t>(AUDIO_RATE_HZ);

    // Destruction runs bottom-up: the machine detaches its cartridge, the adapter cartridge closes its link, and
    // only then does the runtime stop.
    runtime_guard runtime;
    std::string endpoint = options.adapter_endpoint;
    if (!options.runtime_root.empty()) {
        std::string reason;
        if (headless_runtime_start(&runtime.runtime, options.runtime_root, &endpoint, &reason) != 0) {
            return fail(EXIT_BAD_INPUT, "%s", reason);
        }
    }
    adapter_cart_ptr adapter_cart;
    media_cart cart;  // declared before the machine: the machine detaches it when destroyed
    machine_ptr machine(adamcore_create(&config));
    if (!machine) return fail(EXIT_OUTPUT_FAILED, "%s", "adamcore refused the configuration (is OS7.rom 8192 bytes?)");
    headless_state_parts state_parts{machine.get(), nullptr, nullptr, savestate_info{}};
    if (options.uses_adapter) {
        if (const int result = load_adapter_cartridge(machine.get(), options, endpoint, &adapter_cart, &state_parts);
            result != EXIT_DONE)
            return result;
    } else if (!options.cart_path.empty()) {
        if (const int result = load_cartridge(machine.get(), options, &cart, &state_parts); result != EXIT_DONE)
            return result;
    }
    // Frames are counted from the machine's start: a loaded state continues the count, so the sound of every frame
    // gets the number of samples it had in the run that made the state, and script events keep their frames.
    int64_t first_frame = 0;
    if (!options.load_state_path.empty()) {
        savestate_info loaded{};
        std::string reason;
        if (headless_state_load(&state_parts, options.load_state_path, &loaded, &reason) != 0)
            return fail(EXIT_BAD_INPUT, "%s", reason);
        first_frame = static_cast<int64_t>(loaded.frame_number);
    }

    if (!options.debug_script_path.empty()) {
        std::vector<uint8_t> script;
        if (read_file(options.debug_script_path, CART_MAX_FILE_BYTES, &script) != 0)
            return fail(EXIT_BAD_INPUT, "%s: cannot read the debug script", options.debug_script_path);
        headless_debug_slot slot;
        slot.adapter = adapter_cart.get();
        adamcore_slot_info plugged{};
        adamcore_slot_state(machine.get(), &plugged);
        if (!options.uses_adapter && plugged.device_reads) slot.banked = &cart;
        return headless_debug_script(
            machine.get(), slot, std::string_view(reinterpret_cast<const char*>(script.data()), script.size()), stdout);
    }

    const bool wants_inspect = headless_wants_inspect(options);
    if (wants_inspect) {
        if (headless_inspect_check(options, error, sizeof error) != 0) return fail(EXIT_BAD_INPUT, "%s", error);
        // The inspector's pictures follow register changes down the frame: record them from the first frame on.
        adamcore_vdp_line_capture_enable(machine.get(), 1);
    }

    media_wav_writer wav;
    const bool wants_wav = !options.wav_path.empty();
    if (wants_wav && media_wav_open(&wav, options.wav_path.c_str(), AUDIO_RATE_HZ, error, sizeof error) != 0) {
        return fail(EXIT_OUTPUT_FAILED, "%s", error);
    }

    input_controllers controllers;
    input_controllers_init(&controllers);
    size_t next_event = 0;
    int16_t samples[AUDIO_FRAME_BUFFER_SAMPLES];
    pc_watch watch;
    int pc_watch_gap_frames = 1;
    int frames_until_pc_watch = 1;
    int exit_code = EXIT_DONE;
    int64_t frames_run = first_frame;
    const int64_t last_frame = first_frame + options.frames;

    const auto start = std::chrono::steady_clock::now();
    while (frames_run < last_frame) {
        bool has_input_changed = false;
        while (next_event < events.size() && events[next_event].frame <= frames_run) {
            input_controllers_apply(&controllers, events[next_event++]);
            has_input_changed = true;
        }
        if (has_input_changed) {
            adamcore_set_joystick(machine.get(), 0, controllers.words[0]);
            adamcore_set_joystick(machine.get(), 1, controllers.words[1]);
        }

        const bool is_watching_pc = frames_until_pc_watch == 0 && are_interrupts_off(machine.get());
        if (is_watching_pc) {
            watch = pc_watch{};
            adamcore_set_exec_hook(machine.get(), watch_pc, &watch);
            adamcore_debug_run(machine.get(), 0, 0, nullptr);
            adamcore_set_exec_hook(machine.get(), nullptr, nullptr);
        } else {
            adamcore_run_frame(machine.get());
        }
        ++frames_run;

        if (options.has_audio) {
            const int sample_count =
                static_cast<int>(samples_after_frames(frames_run) - samples_after_frames(frames_run - 1));
            adamcore_render_audio(machine.get(), samples, sample_count);
            if (wants_wav) media_wav_append(&wav, samples, sample_count);
        }

        if (!are_interrupts_off(machine.get())) {
            pc_watch_gap_frames = 1;
            frames_until_pc_watch = 1;
        } else {
            adamcore_regs regs{};
            adamcore_get_regs(machine.get(), &regs);
            const bool is_looping = is_watching_pc && watch.has_first && !watch.has_progressed;
            if (is_watching_pc) {
                pc_watch_gap_frames = std::min(pc_watch_gap_frames * 2, PC_WATCH_MAX_GAP_FRAMES);
                frames_until_pc_watch = pc_watch_gap_frames;
            } else if (frames_until_pc_watch > 0) {
                --frames_until_pc_watch;
            }
            if (regs.halted || is_looping) {
                std::fprintf(stderr,
                             "coleco: stuck CPU at PC=$%04X after %" PRId64 " frames (%s with interrupts off)\n",
                             regs.pc, frames_run - first_frame, regs.halted ? "halted" : "looping on one address");
                exit_code = EXIT_STUCK_CPU;
                break;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (wants_wav && media_wav_close(&wav, error, sizeof error) != 0) {
        fail(EXIT_OUTPUT_FAILED, "%s", error);
        if (exit_code == EXIT_DONE) exit_code = EXIT_OUTPUT_FAILED;
    }
    if (!options.png_path.empty()) {
        int width = 0;
        int height = 0;
        const uint16_t* pixels = adamcore_framebuffer(machine.get(), &width, &height);
        if (media_png_write_rgb565(options.png_path.c_str(), pixels, width, height, error, sizeof error) != 0) {
            fail(EXIT_OUTPUT_FAILED, "%s", error);
            if (exit_code == EXIT_DONE) exit_code = EXIT_OUTPUT_FAILED;
        }
    }
    if (!options.save_state_path.empty()) {
        state_parts.info.frame_number = static_cast<uint64_t>(frames_run);
        std::string reason;
        if (headless_state_save(&state_parts, options.save_state_path, &reason) != 0) {
            fail(EXIT_OUTPUT_FAILED, "%s", reason);
            if (exit_code == EXIT_DONE) exit_code = EXIT_OUTPUT_FAILED;
        }
    }
    if (wants_inspect && headless_inspect(machine.get(), options, stdout, error, sizeof error) != 0) {
        fail(EXIT_OUTPUT_FAILED, "%s", error);
        if (exit_code == EXIT_DONE) exit_code = EXIT_OUTPUT_FAILED;
    }
    const int64_t frames_this_run = frames_run - first_frame;
    std::printf("frames=%" PRId64 " seconds=%.3f fps=%.1f\n", frames_this_run, seconds,
                seconds > 0 ? static_cast<double>(frames_this_run) / seconds : 0.0);
    return exit_code;
}
