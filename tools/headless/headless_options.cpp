// Command-line parsing of coleco-headless (see headless_options.h).
#include "tools/headless/headless_options.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/colmap.h"

namespace {

// Turns an argument list into a filled headless_options in two stages. The loop splits each
// argument into name and value, finds the name in OPTION_TABLE, lets the row's value_kind decide
// whether the next argument is consumed, and stores the result through a switch on the row's id.
// Once the whole list is read, a second stage tests the combinations, so the order of options on
// the command line does not affect those tests. Errors leave through fail(), which writes the
// reason and supplies the return value.
constexpr int PALETTE_CHOICE_MAX = 3;

// Links a table row to its case in headless_parse_args. That switch has no default, so an id
// without a case would be accepted on the command line and then do nothing.
enum class option_id {
    bios,
    cart,
    frames,
    sgm,
    no_sgm,
    palette,
    swap_fire,
    png,
    wav,
    input,
    debug_script,
    inspect,
    inspect_picture,
    inspect_text,
    inspect_dir,
    mapper,
    adapter,
    runtime,
    adam,
    adam_rom8,
    adam_rom32,
    boip,
    console_timing,
    save_state,
    load_state,
    no_audio,
    help
};

// Decides how the parser treats the argument after the option: none leaves it alone, required
// takes it whatever it looks like, optional takes it unless it begins with "-".
enum class value_kind { none, required, optional };

struct option_row {
    std::string_view name;
    option_id id;
    value_kind value;
};

// Names must be unique, since the lookup keeps the last match. Row order has no other effect. A
// new option needs a row here, an option_id, a case in the switch and its lines in
// headless_usage_text.
constexpr option_row OPTION_TABLE[] = {
    {"--bios", option_id::bios, value_kind::required},
    {"--cart", option_id::cart, value_kind::required},
    {"--frames", option_id::frames, value_kind::required},
    {"--sgm", option_id::sgm, value_kind::none},
    {"--no-sgm", option_id::no_sgm, value_kind::none},
    {"--palette", option_id::palette, value_kind::required},
    {"--swap-fire", option_id::swap_fire, value_kind::none},
    {"--png", option_id::png, value_kind::required},
    {"--wav", option_id::wav, value_kind::required},
    {"--input", option_id::input, value_kind::required},
    {"--debug-script", option_id::debug_script, value_kind::required},
    {"--inspect", option_id::inspect, value_kind::required},
    {"--inspect-picture", option_id::inspect_picture, value_kind::required},
    {"--inspect-text", option_id::inspect_text, value_kind::required},
    {"--inspect-dir", option_id::inspect_dir, value_kind::required},
    {"--mapper", option_id::mapper, value_kind::required},
    {"--adapter", option_id::adapter, value_kind::optional},
    {"--runtime", option_id::runtime, value_kind::required},
    {"--help", option_id::help, value_kind::none},
    {"--adam", option_id::adam, value_kind::none},
    {"--adam-rom8", option_id::adam_rom8, value_kind::required},
    {"--adam-rom32", option_id::adam_rom32, value_kind::required},
    {"--boip", option_id::boip, value_kind::required},
    {"--console-timing", option_id::console_timing, value_kind::none},
    {"--save-state", option_id::save_state, value_kind::required},
    {"--load-state", option_id::load_state, value_kind::required},
    {"--no-audio", option_id::no_audio, value_kind::none},
};

constexpr int64_t TCP_PORT_MAX = 65535;

// Returns the error code itself so that callers can write "return fail(...)". The format must hold
// exactly one "%.*s", because the subject is passed as a length and a pointer: a string_view need
// not end in a null character. A reason longer than the buffer is cut, and a null or zero-sized
// buffer only loses the text.
int fail(char* error, size_t error_size, const char* format, std::string_view subject) {
    if (error && error_size > 0) {
        std::snprintf(error, error_size, format, static_cast<int>(subject.size()), subject.data());
    }
    return HEADLESS_PARSE_ERROR;
}

// Accepts a decimal number only when it fills the whole text and lies within both limits, which
// are inclusive. *value is written on success alone, so a caller's variable keeps its old content
// after a refusal.
bool parse_integer(std::string_view text, int64_t minimum, int64_t maximum, int64_t* value) {
    int64_t parsed = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 with end at the
    // "x"; comparing end with the end of the text refuses it. A number too large for int64_t is
    // reported through status.
    if (text.empty() || status != std::errc{} || end != text.data() + text.size()) return false;
    if (parsed < minimum || parsed > maximum) return false;
    *value = parsed;
    return true;
}

}  // namespace

int headless_parse_args(int argc, const char* const* argv, headless_options* options, char* error, size_t error_size) {
    *options = headless_options{};
    // Remembered instead of returned at once, so the remaining arguments are still parsed: "--help
    // --bogus" is an error, not a help request.
    bool wants_help = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        std::string_view value;
        bool has_inline_value = false;
        // Only the first "=" splits, so "--bios=a=b.rom" gives the name "--bios" and the value
        // "a=b.rom". Arguments without the leading "--" stay whole and show up complete in the
        // error message.
        if (const size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            has_inline_value = true;
        }
        const option_row* row = nullptr;
        // Names match in full; a shortened form such as "--pal" finds no row.
        for (const option_row& candidate : OPTION_TABLE) {
            if (candidate.name == argument) row = &candidate;
        }
        if (!row) {
            if (!argument.starts_with("-")) return fail(error, error_size, "unexpected argument '%.*s'", argument);
            return fail(error, error_size, "unknown option '%.*s' (try --help)", argument);
        }
        // The next argument is taken even when it begins with "-". That way "--palette -1" reaches
        // the range test and gets its message instead of an unknown option error.
        if (row->value == value_kind::required && !has_inline_value) {
            if (index + 1 >= argc) return fail(error, error_size, "%.*s needs a value", argument);
            value = argv[++index];
        } else if (row->value == value_kind::optional && !has_inline_value) {
            // In "--adapter --frames 5" the value stays empty and "--frames" is read as an option
            // on the next turn. Pre-incrementing index both fetches the value and keeps the loop
            // from reading it again.
            if (index + 1 < argc && argv[index + 1][0] != '-') value = argv[++index];
        } else if (row->value == value_kind::none && has_inline_value) {
            return fail(error, error_size, "%.*s takes no value", argument);
        }
        // Makes "--adapter=" an error although "--adapter" alone is fine: an equals sign promises
        // a value.
        if (row->value != value_kind::none && has_inline_value && value.empty()) {
            return fail(error, error_size, "%.*s needs a value", argument);
        }
        // Catches an empty separate argument, as a shell passes for --bios "". The final checks
        // use an empty string to mean "not given", so an empty value must not get through.
        if (row->value == value_kind::required && value.empty()) {
            return fail(error, error_size, "%.*s needs a value", argument);
        }

        // Shared by the numeric cases. Those that narrow it to int first limit it to at most
        // 65535, so the cast loses nothing; the frame count stays 64 bits wide.
        int64_t number = 0;
        switch (row->id) {
            // Paths are only stored here; whether the file exists or has the right size is not
            // looked at during parsing.
            case option_id::bios: options->bios_path = value; break;
            case option_id::cart: options->cart_path = value; break;
            case option_id::png: options->png_path = value; break;
            case option_id::wav: options->wav_path = value; break;
            case option_id::input: options->input_path = value; break;
            case option_id::debug_script: options->debug_script_path = value; break;
            case option_id::inspect_picture: options->inspect_picture = value; break;
            case option_id::inspect_text: options->inspect_text = value; break;
            case option_id::inspect_dir: options->inspect_dir = value; break;
            case option_id::inspect: {
                // Splits at the first comma: "12,34" gives x 12 and y 34, while "1,2,3" fails
                // because "2,3" is not a whole number. Both fields are written only after both
                // halves pass, so one is never set without the other.
                const size_t comma = value.find(',');
                int64_t y = 0;
                if (comma == std::string_view::npos || !parse_integer(value.substr(0, comma), 0, 4095, &number) ||
                    !parse_integer(value.substr(comma + 1), 0, 4095, &y)) {
                    return fail(error, error_size, "--inspect wants X,Y (picture pixel, 0-4095 each), not '%.*s'",
                                value);
                }
                options->inspect_x = static_cast<int>(number);
                options->inspect_y = static_cast<int>(y);
                break;
            }
            case option_id::sgm: options->has_sgm = true; break;
            // Writes the same field as --sgm, so whichever of the two comes last wins.
            case option_id::no_sgm: options->has_sgm = false; break;
            case option_id::swap_fire: options->swap_fire = true; break;
            case option_id::console_timing: options->has_console_timing = true; break;
            case option_id::help: wants_help = true; break;
            case option_id::save_state: options->save_state_path = value; break;
            case option_id::load_state: options->load_state_path = value; break;
            case option_id::no_audio: options->has_audio = false; break;
            case option_id::adapter:
                // Set by --adapter and --runtime alike and never cleared. The endpoint is
                // overwritten on every occurrence, so a later bare --adapter resets an earlier
                // endpoint to the empty string.
                options->uses_adapter = true;
                options->adapter_endpoint = value;
                break;
            case option_id::runtime:
                options->uses_adapter = true;
                options->runtime_root = value;
                break;
            case option_id::adam: options->is_adam_mode = true; break;
            case option_id::adam_rom8: options->adam_rom8_path = value; break;
            case option_id::adam_rom32: options->adam_rom32_path = value; break;
            case option_id::boip: {
                // Searches from the right so that the host may itself contain colons: "::1:6502"
                // gives the host "::1" and port 6502. An empty host, as in ":6502", is accepted.
                const size_t colon = value.rfind(':');
                if (colon == std::string_view::npos ||
                    !parse_integer(value.substr(colon + 1), 1, TCP_PORT_MAX, &number)) {
                    return fail(error, error_size, "--boip wants HOST:PORT with a port from 1 to 65535, not '%.*s'",
                                value);
                }
                options->boip_host = value.substr(0, colon);
                options->boip_port = static_cast<int>(number);
                break;
            }
            case option_id::frames:
                if (!parse_integer(value, 0, HEADLESS_MAX_FRAMES, &number)) {
                    // The limit is spelled out in the message and has to be changed together with
                    // HEADLESS_MAX_FRAMES.
                    return fail(error, error_size, "--frames wants a whole number from 0 to 100000000, not '%.*s'",
                                value);
                }
                options->frames = number;
                break;
            case option_id::palette:
                if (!parse_integer(value, 0, PALETTE_CHOICE_MAX, &number)) {
                    // The list of choices is fixed text too; keep it in step with
                    // PALETTE_CHOICE_MAX.
                    return fail(error, error_size, "--palette wants 0, 1, 2 or 3, not '%.*s'", value);
                }
                options->palette = static_cast<int>(number);
                break;
            case option_id::mapper: {
                // Copied into a std::string because colmap_kind_named gets a C string and a
                // string_view does not promise a terminator.
                const std::string name(value);
                const int kind = colmap_kind_named(name.c_str());
                // colmap maps unknown names to auto; only the name "auto" itself may mean that here.
                if (kind == COLMAP_AUTO && name != "auto") {
                    return fail(error, error_size,
                                "unknown mapper '%.*s' (flat, megacart, xin1, activision, sgc, appbank, auto)", value);
                }
                options->mapper_kind = kind;
                // Naming auto counts as not forcing, so "--mapper sgc --mapper auto" ends unforced
                // and may be combined with the adapter.
                options->is_mapper_forced = kind != COLMAP_AUTO;
                break;
            }
        }
    }
    // Stands before the combination checks so that --help works on its own, without --bios.
    if (wants_help) return HEADLESS_PARSE_HELP;
    // The fixed messages go in as the subject of a bare "%.*s", which lets them share fail() with
    // the messages that quote an argument.
    if (options->bios_path.empty()) return fail(error, error_size, "%.*s", "--bios FILE is required (try --help)");
    // Covers --runtime as well, since that option also sets uses_adapter.
    if (options->uses_adapter && options->is_mapper_forced) {
        return fail(error, error_size, "%.*s", "--mapper cannot be used with the adapter: it plans its images itself");
    }
    // Tests the two strings instead of uses_adapter, which cannot tell the options apart. A bare
    // --adapter next to --runtime leaves the endpoint empty and passes.
    if (!options->runtime_root.empty() && !options->adapter_endpoint.empty()) {
        return fail(error, error_size, "%.*s",
                    "--adapter ENDPOINT cannot be used with --runtime: the runtime's port is used");
    }
    if (!options->has_audio && !options->wav_path.empty()) {
        return fail(error, error_size, "%.*s", "--wav cannot be used with --no-audio: there is no sound to write");
    }
    if (options->is_adam_mode && (options->adam_rom8_path.empty() || options->adam_rom32_path.empty())) {
        return fail(error, error_size, "%.*s", "--adam needs both --adam-rom8 FILE and --adam-rom32 FILE");
    }
    // The port reveals whether --boip was given; the host cannot, because it may be empty.
    if (!options->is_adam_mode &&
        (!options->adam_rom8_path.empty() || !options->adam_rom32_path.empty() || options->boip_port > 0)) {
        return fail(error, error_size, "%.*s", "--adam-rom8, --adam-rom32 and --boip are for ADAM mode: add --adam");
    }
    return HEADLESS_PARSE_OK;
}

// Returns a string literal, which lives as long as the program and must not be freed. The text is
// independent of OPTION_TABLE and of the defaults in headless_options, such as the 600 frames, so
// a change there has to be repeated here by hand.
const char* headless_usage_text() {
    return "usage: coleco-headless --bios FILE [options]\n"
           "Plays a cartridge without a window, as fast as the machine allows.\n"
           "  --bios FILE      boot ROM of 8192 bytes (the project's build/openboot.rom, or your OS7.rom)\n"
           "  --cart FILE      cartridge image; over 32 KiB it is banked by the mapper that fits\n"
           "  --frames N       frames to run (default 600; 0 runs none)\n"
           "  --sgm, --no-sgm  fit the Super Game Module or not (fitted by default)\n"
           "  --palette 0-3    0 TMS9928A, 1 grey, 2 saturated, 3 green screen\n"
           "  --swap-fire      exchange the two fire buttons of each controller\n"
           "  --console-timing  one wait state on every opcode fetch, as the console's board adds\n"
           "                   (programs run about 12% slower, as on the console)\n"
           "  --png FILE       write the last frame (256 x 212) as PNG\n"
           "  --wav FILE       write all sound (44100 Hz, mono, 16-bit) as WAV\n"
           "  --input FILE     controller script: lines '<frame> press|release <control>'\n"
           "  --debug-script FILE  run debugger console commands (one a line) against the machine, which\n"
           "                   starts stopped at power-on, and print the transcript; --frames is not used\n"
           "  --inspect X,Y    after the last frame, explain picture pixel X,Y (which table, byte, sprite, colour)\n"
           "  --inspect-picture NAME  the picture --inspect looks at: display (default), screen, values,\n"
           "                   patterns, patterns1, patterns2 (Graphics II banks), sprites, palette\n"
           "  --inspect-text SECTIONS  print inspector sections after the last frame (comma-separated: pixel,\n"
           "                   registers, colours, lines, timing, vram)\n"
           "  --inspect-dir DIR  write every inspector picture there as indexed PNG files (NAME.png)\n"
           "  --mapper NAME    force a mapper: flat, megacart, xin1, activision, sgc, appbank\n"
           "  --adapter [HOST:PORT]  serve the cartridge (or, without --cart, the built-in CONFIG\n"
           "                   client) through the adapter cartridge, linked to the runtime at HOST:PORT\n"
           "                   (default: $KORVANE_TCP, else 127.0.0.1:9995)\n"
           "  --runtime ROOT   start the adapter runtime (libkorvane.so next to the runner, or $KORVANE_LIB)\n"
           "                   over the runtime root ROOT and link the adapter to it; implies --adapter\n"
           "  --adam           run the machine in ADAM mode (needs the two images below)\n"
           "  --adam-rom8 FILE   8 KiB image ADAM mode overlays at 0x6000-0x7FFF\n"
           "  --adam-rom32 FILE  32 KiB image of ADAM mode's lower half (it starts there at reset)\n"
           "  --boip HOST:PORT   ADAM mode: listen there for an AdamNet device server (bus over IP)\n"
           "  --no-audio       render no sound (faster; --wav needs sound)\n"
           "  --load-state FILE  continue from a save state made for the same cartridge\n"
           "  --save-state FILE  write a save state after the last frame\n"
           "  --help           show this text\n"
           "Exit codes: 0 done, 1 failed to write output, 2 bad arguments or input files, 3 stuck CPU.\n"
           "The last line of output is 'frames=N seconds=S fps=F'.\n";
}
