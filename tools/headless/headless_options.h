// Command-line options of coleco-headless, the runner that plays a cartridge without a window (see
// docs/headless.md). Parsing is a plain function so the tests can call it with tables of argument lists.
//
// Options: --bios FILE (required, 8,192 bytes), --cart FILE, --frames N (default 600), --sgm / --no-sgm (the Super
// Game Module is fitted unless --no-sgm), --palette 0-3, --swap-fire, --console-timing (one wait state per M1 cycle),
// --png FILE, --wav FILE, --input FILE,
// --mapper NAME (a colmap kind name: flat/std/standard, megacart, xin1, activision, sgc, appbank, auto),
// --adapter [ENDPOINT] (serve the cartridge, or the built-in CONFIG client, through the adapter cartridge device),
// --runtime ROOT (start the adapter runtime library over ROOT and point the adapter at it; implies --adapter),
// --adam with --adam-rom8 FILE and --adam-rom32 FILE (run the machine in ADAM mode on those two images), --boip
// HOST:PORT (ADAM mode: listen there for the bus-over-IP device server), --save-state FILE, --load-state FILE,
// --no-audio (renders no sound; cannot be combined with --wav), --help.
// Every option that takes a value accepts both "--name value" and "--name=value"; a repeated option keeps the last
// value. --adapter's value is optional: "--adapter=ENDPOINT", or the next argument when it does not begin with "-"
// (positional arguments are errors anyway, so this is never ambiguous). Anything else (a positional argument, an
// unknown option, a missing or malformed value) is an error, and so are combinations that cannot mean anything:
// --mapper with the adapter (the adapter cartridge plans its images itself) and an --adapter ENDPOINT with --runtime
// (the runtime decides the endpoint); --adam without both images, and the images or --boip without --adam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/colmap.h"

// 100 million frames is about 19 days of emulated time: far beyond any test run, and it keeps frame counts in range
// of every counter that depends on them.
constexpr int64_t HEADLESS_MAX_FRAMES = 100000000;
constexpr int64_t HEADLESS_DEFAULT_FRAMES = 600;

struct headless_options {
    std::string bios_path;
    std::string cart_path;
    std::string png_path;
    std::string wav_path;
    std::string input_path;
    std::string debug_script_path;  // --debug-script: run a debugger console script instead of counting frames
    int64_t frames = HEADLESS_DEFAULT_FRAMES;
    bool has_sgm = true;
    int palette = 0;
    bool swap_fire = false;
    bool has_console_timing = false;  // one wait state on every M1 cycle, as the console's board adds
    int mapper_kind = COLMAP_AUTO;
    bool is_mapper_forced = false;
    bool uses_adapter = false;     // --adapter or --runtime
    std::string adapter_endpoint;  // "" = the device's default (KORVANE_TCP, else 127.0.0.1:9995), or the runtime's
    std::string runtime_root;      // "" = no runtime
    bool is_adam_mode = false;     // --adam: machine_kind 0
    std::string adam_rom8_path;    // 8 KiB image ADAM mode overlays at 0x6000-0x7FFF
    std::string adam_rom32_path;   // 32 KiB image of ADAM mode's lower half
    std::string boip_host;         // --boip HOST:PORT ("" host = 127.0.0.1)
    int boip_port = 0;             // 0 = no bus-over-IP link
    std::string save_state_path;   // "" = none; written after the last frame run
    std::string load_state_path;   // "" = none; loaded before the first frame
    bool has_audio = true;         // --no-audio: no sound rendered (and no --wav)
    // The video inspector after the last frame (tools/headless/inspect.h): explain picture pixel X,Y of one picture,
    // print text sections, write every picture as indexed PNGs into a folder.
    int inspect_x = -1;
    int inspect_y = -1;
    std::string inspect_picture = "display";
    std::string inspect_text;
    std::string inspect_dir;
};

enum headless_parse_result : int {
    HEADLESS_PARSE_ERROR = -1,
    HEADLESS_PARSE_OK = 0,
    HEADLESS_PARSE_HELP = 1,  // --help: print the usage and stop
};

// argv[0] is the program name and is skipped. → HEADLESS_PARSE_OK, HEADLESS_PARSE_HELP, or HEADLESS_PARSE_ERROR with
// a one-line reason (without the "coleco: " prefix) in error.
int headless_parse_args(int argc, const char* const* argv, headless_options* options, char* error, size_t error_size);

// The --help text, several lines ending in a newline.
const char* headless_usage_text();
