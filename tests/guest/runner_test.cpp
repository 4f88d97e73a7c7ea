// The headless runner: its argument and controller-script parsing (tables of good and bad cases), and the built
// program's one-line errors, exit codes and outputs on small hand-made boot ROMs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/colmap.h"
#include "guest/guest_images.h"
#include "tools/headless/headless_options.h"
#include "tools/headless/input_script.h"

namespace {

// --- Argument parsing ----------------------------------------------------------------------------------------------

int parse(std::vector<const char*> arguments, headless_options* options, std::string* error) {
    // The parser gets an argument list laid out as main() gets it, so a program name goes in front
    // and the rows below hold just the options. The vector is a by-value copy, so the insertion
    // leaves a caller's table row unchanged.
    arguments.insert(arguments.begin(), "coleco-headless");
    // Zero-filled so that a parse that writes no message still hands the caller an empty,
    // terminated string.
    char buffer[256] = {};
    const int result =
        headless_parse_args(static_cast<int>(arguments.size()), arguments.data(), options, buffer, sizeof buffer);
    *error = buffer;
    return result;
}

// One command line that must be refused, shared by the general table and the ADAM table. The
// error_part is a piece of the message rather than the whole of it, so the wording around it can
// change without breaking the row.
struct bad_arguments_case {
    const char* name;
    std::vector<const char*> arguments;
    const char* error_part;
};

TEST(RunnerArguments, RejectsBadArgumentsWithAReason) {
    // Each row breaks one rule and is otherwise complete: all but the first carry a --bios option,
    // because its absence is an error of its own. In the "empty inline value" row the "x" after
    // "--bios=" must not be picked up as the value; an inline form with nothing after the equals
    // sign is an error even when another argument follows.
    const bad_arguments_case cases[] = {
        {"no bios", {"--frames", "3"}, "--bios FILE is required"},
        {"missing value at end", {"--bios", "b.rom", "--frames"}, "--frames needs a value"},
        {"empty inline value", {"--bios=", "x"}, "needs a value"},
        {"negative frames", {"--bios", "b", "--frames", "-1"}, "--frames wants"},
        {"frames with junk", {"--bios", "b", "--frames", "12x"}, "--frames wants"},
        {"frames too many", {"--bios", "b", "--frames", "100000001"}, "--frames wants"},
        {"palette 4", {"--bios", "b", "--palette", "4"}, "--palette wants"},
        {"unknown mapper", {"--bios", "b", "--mapper", "konami"}, "unknown mapper 'konami'"},
        {"unknown option", {"--bios", "b", "--turbo"}, "unknown option '--turbo'"},
        {"positional", {"--bios", "b", "game.rom"}, "unexpected argument 'game.rom'"},
        {"flag with value", {"--bios", "b", "--sgm=1"}, "--sgm takes no value"},
        {"empty adapter endpoint", {"--bios", "b", "--adapter="}, "--adapter needs a value"},
        {"runtime without root", {"--bios", "b", "--runtime"}, "--runtime needs a value"},
        {"mapper with adapter", {"--bios", "b", "--adapter", "--mapper", "megacart"}, "--mapper cannot be used"},
        {"inspect without comma", {"--bios", "b", "--inspect", "12"}, "--inspect wants X,Y"},
        {"inspect negative", {"--bios", "b", "--inspect", "-1,3"}, "--inspect wants X,Y"},
        {"inspect junk", {"--bios", "b", "--inspect=4,5x"}, "--inspect wants X,Y"},
        {"endpoint with runtime",
         {"--bios", "b", "--runtime", "r", "--adapter", "h:1"},
         "cannot be used with --runtime"},
        {"wav without audio", {"--bios", "b", "--no-audio", "--wav", "a.wav"}, "--wav cannot be used with --no-audio"},
        {"save state without file", {"--bios", "b", "--save-state"}, "--save-state needs a value"},
        {"load state without file", {"--bios", "b", "--load-state="}, "--load-state needs a value"},
    };
    for (const bad_arguments_case& test_case : cases) {
        // A fresh object for each row, so nothing set before one row's error can influence the
        // next row.
        headless_options options;
        std::string error;
        EXPECT_EQ(parse(test_case.arguments, &options, &error), HEADLESS_PARSE_ERROR) << test_case.name;
        EXPECT_NE(error.find(test_case.error_part), std::string::npos) << test_case.name << ": " << error;
    }
}

TEST(RunnerArguments, ParsesEveryOptionInBothForms) {
    headless_options options;
    std::string error;
    // Mixes the two spellings, "--bios os7.rom" as two arguments and "--cart=game.rom" as one, and
    // gives every option a value other than its default where the checks below depend on it.
    ASSERT_EQ(parse({"--bios", "os7.rom", "--cart=game.rom", "--frames", "0", "--no-sgm", "--palette=3", "--swap-fire",
                     "--png", "a.png", "--wav=a.wav", "--input", "keys.txt", "--mapper", "standard"},
                    &options, &error),
              HEADLESS_PARSE_OK)
        << error;
    EXPECT_EQ(options.bios_path, "os7.rom");
    EXPECT_EQ(options.cart_path, "game.rom");
    // Zero frames is a valid request and the lower limit: the table above has -1 refused.
    EXPECT_EQ(options.frames, 0);
    EXPECT_FALSE(options.has_sgm);
    // 3 is accepted here while the table above has 4 refused, which pins the upper limit of the
    // palette number.
    EXPECT_EQ(options.palette, 3);
    EXPECT_TRUE(options.swap_fire);
    EXPECT_EQ(options.png_path, "a.png");
    EXPECT_EQ(options.wav_path, "a.wav");
    EXPECT_EQ(options.input_path, "keys.txt");
    // The name "standard" on the command line stands for the flat, unbanked mapping.
    EXPECT_EQ(options.mapper_kind, COLMAP_FLAT);
    EXPECT_TRUE(options.is_mapper_forced);
    EXPECT_TRUE(options.has_audio);
    // A second parse is needed because --no-audio and the --wav of the first command line exclude
    // each other.
    ASSERT_EQ(parse({"--bios", "b", "--save-state", "s1", "--load-state=s0", "--no-audio"}, &options, &error),
              HEADLESS_PARSE_OK)
        << error;
    EXPECT_EQ(options.save_state_path, "s1");
    EXPECT_EQ(options.load_state_path, "s0");
    EXPECT_FALSE(options.has_audio);
}

TEST(RunnerArguments, DefaultsAndLastValueWins) {
    headless_options options;
    std::string error;
    ASSERT_EQ(parse({"--bios", "a", "--bios", "b", "--no-sgm", "--sgm", "--mapper", "auto"}, &options, &error),
              HEADLESS_PARSE_OK);
    EXPECT_EQ(options.bios_path, "b");
    EXPECT_TRUE(options.has_sgm);  // fitted by default and by the last flag
    EXPECT_EQ(options.frames, HEADLESS_DEFAULT_FRAMES);
    EXPECT_EQ(options.palette, 0);
    // Naming "auto" is the same as leaving the option out: the kind stays automatic and the mapper
    // does not count as forced.
    EXPECT_EQ(options.mapper_kind, COLMAP_AUTO);
    EXPECT_FALSE(options.is_mapper_forced);
    // --adapter takes the next argument as its endpoint only when it is not an option.
    const struct {
        std::vector<const char*> arguments;
        const char* endpoint;
        const char* root;
    } adapter_cases[] = {
        {{"--bios", "b", "--adapter"}, "", ""},
        {{"--bios", "b", "--adapter", "--frames", "3"}, "", ""},
        {{"--bios", "b", "--adapter", "10.0.0.2:9995"}, "10.0.0.2:9995", ""},
        {{"--bios", "b", "--adapter=h:1", "--adapter"}, "", ""},
        {{"--bios", "b", "--runtime=/r", "--adapter"}, "", "/r"},
    };
    // In the fourth row the bare --adapter comes after --adapter=h:1 and must clear that endpoint,
    // so the last use wins here as well. The last row shows that --runtime goes together with an
    // --adapter that has no endpoint; with one, the table of bad arguments expects a refusal.
    for (const auto& test_case : adapter_cases) {
        ASSERT_EQ(parse(test_case.arguments, &options, &error), HEADLESS_PARSE_OK) << error;
        EXPECT_TRUE(options.uses_adapter);
        EXPECT_EQ(options.adapter_endpoint, test_case.endpoint);
        EXPECT_EQ(options.runtime_root, test_case.root);
    }
    // --help wins even without --bios.
    EXPECT_EQ(parse({"--help"}, &options, &error), HEADLESS_PARSE_HELP);
}

// --- Controller script ---------------------------------------------------------------------------------------------

TEST(RunnerInputScript, RejectsBadLinesWithTheLineNumber) {
    const struct {
        const char* script;
        const char* error_part;
    } cases[] = {
        {"10 press p1.up\n5 hold p1.up\n", "line 2: expected press or release"},
        {"x press p1.up", "line 1: bad frame number 'x'"},
        {"-1 press p1.up", "line 1: bad frame number"},
        {"1 press p3.up", "line 1: unknown control 'p3.up'"},
        {"1 press p1.fire", "line 1: unknown control 'p1.fire'"},
        {"1 press p1.key10", "unknown control"},
        {"# comment\n\n1 press", "line 3: expected '<frame> press|release <control>'"},
        {"1 press p1.up p1.down", "line 1: expected"},
    };
    for (const auto& test_case : cases) {
        std::vector<input_event> events;
        char error[256] = {};
        EXPECT_EQ(input_script_parse(test_case.script, &events, error, sizeof error), -1) << test_case.script;
        EXPECT_NE(std::string(error).find(test_case.error_part), std::string::npos) << error;
        EXPECT_TRUE(events.empty());
    }
}

TEST(RunnerInputScript, SortsByFrameKeepingFileOrderWithinAFrame) {
    // Besides the order, the script covers what the line reader has to tolerate: a line that is
    // just a comment, a comment after an event, a leading tab and a carriage return before the
    // newline.
    const char* script =
        "# opening moves\n"
        "30 release p1.up   # end of the jump\n"
        "\t10 press p2.hash\r\n"
        "10 press p1.up\n"
        "0 press p1.left_fire\n";
    std::vector<input_event> events;
    char error[256] = {};
    ASSERT_EQ(input_script_parse(script, &events, error, sizeof error), 0) << error;
    // Five lines give four events, since the comment line adds none.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].frame, 0);
    EXPECT_EQ(events[0].control, INPUT_LEFT_FIRE);
    // Controllers count from 0 in an event, so p2 is 1. Both frame 10 events compare equal by
    // frame, and p2.hash stands first in the file; a sort that does not keep equal elements in
    // order could swap them. The order matters because the key pressed last is the one a keypad
    // shows.
    EXPECT_EQ(events[1].controller, 1);  // file order kept within frame 10
    EXPECT_EQ(events[1].control, INPUT_HASH);
    EXPECT_EQ(events[2].control, INPUT_UP);
    EXPECT_EQ(events[3].frame, 30);
    EXPECT_FALSE(events[3].is_press);
}

// Expected words from the controller port layout: joystick half up/right/down/left = bits 8-11, left fire bit 14;
// keypad half right fire bit 6, key index bits 0-3 (10 star, 11 hash, 15 none); active low, idle 0x7F7F.
TEST(RunnerInputScript, DrivesTheControllerWords) {
    // word0 belongs to p1 and word1 to p2. A pressed direction or fire button clears its bit: left
    // (bit 11, 0x0800) and left fire (bit 14, 0x4000) turn 0x7F7F into 0x377F. A key replaces the
    // low four bits with its index instead, so key5 turns 0x7F7F into 0x7F75. In the last row "up"
    // is pressed twice and released once and must end idle, so presses are not counted.
    const struct {
        const char* script;
        uint16_t word0;
        uint16_t word1;
    } cases[] = {
        {"0 press p1.up", 0x7E7F, 0x7F7F},
        {"0 press p1.left\n0 press p1.left_fire", 0x377F, 0x7F7F},
        {"0 press p2.right_fire\n0 press p2.down", 0x7F7F, 0x7B3F},
        {"0 press p1.key5", 0x7F75, 0x7F7F},
        {"0 press p2.star", 0x7F7F, 0x7F7A},
        {"0 press p1.key7\n0 press p1.hash", 0x7F7B, 0x7F7F},                     // last pressed shows
        {"0 press p1.key7\n0 press p1.hash\n1 release p1.hash", 0x7F77, 0x7F7F},  // back to the held key
        {"0 press p1.key7\n0 press p1.key2\n1 release p1.key7", 0x7F72, 0x7F7F},  // other key released
        {"0 press p1.key0\n1 release p1.key0", 0x7F7F, 0x7F7F},
        {"0 press p1.up\n0 press p1.up\n1 release p1.up", 0x7F7F, 0x7F7F},
    };
    for (const auto& test_case : cases) {
        std::vector<input_event> events;
        char error[256] = {};
        ASSERT_EQ(input_script_parse(test_case.script, &events, error, sizeof error), 0) << error;
        input_controllers controllers;
        input_controllers_init(&controllers);
        // All events are applied at once, whatever their frame; the frame number has done its work
        // when the parser sorted them. The words checked are therefore those after the last event,
        // which is why the rows with a release put it in frame 1, behind the presses.
        for (const input_event& event : events)
            input_controllers_apply(&controllers, event);
        EXPECT_EQ(controllers.words[0], test_case.word0) << test_case.script;
        EXPECT_EQ(controllers.words[1], test_case.word1) << test_case.script;
    }
}

// --- The program ----------------------------------------------------------------------------------------------------

struct run_result {
    // The program's own exit code, or -1 when the command did not end by a normal exit. The tests
    // below expect 0 for success, 1 for an output that cannot be written, 2 for bad input and 3
    // for a stuck CPU.
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the built program as a separate process and gives each test a directory of its own for the
// ROMs it writes, the captured output and the files the program produces.
class RunnerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is keyed by the test's name alone, without the suite's, so tests on this
        // fixture and on classes derived from it need names that differ from one another.
        directory_ = std::filesystem::path(KZ_BINARY_DIR) / "tests" / "runner-test" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clearing happens before the test and not after it. A picture or state left by an earlier
        // run therefore cannot satisfy a check, and the files of the latest run stay on disk to be
        // looked at.
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }

    std::string path(const char* name) const { return (directory_ / name).string(); }

    // A boot ROM of exactly 8,192 bytes: the program at 0x0000, the rest NOPs.
    std::string write_boot_rom(const char* name, std::vector<uint8_t> program, size_t size = 8192) const {
        // Pads a short program and would cut a long one, so the file has exactly the requested
        // size: four bytes of TWO_ADDRESS_LOOP are followed by 8,188 zeros. A size other than the
        // default serves to make a ROM the program must refuse.
        program.resize(size, 0x00);
        return write_file(name, program);
    }

    // Returns the full path, ready to be put into a command line. The stream is closed when the
    // function returns, so the bytes are in the file before a later run() starts the program.
    std::string write_file(const char* name, const std::vector<uint8_t>& bytes) const {
        std::ofstream file(path(name), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }

    // The arguments are pasted into a shell command without quoting, so paths in them must be free
    // of spaces and shell characters. Each call overwrites stdout.txt and stderr.txt; the result
    // holds copies of their text, so an earlier result stays valid after another run.
    run_result run(const std::string& arguments) const {
        const std::string out_path = path("stdout.txt");
        const std::string err_path = path("stderr.txt");
        const std::string command =
            std::string(KZ_BINARY_DIR) + "/coleco-headless " + arguments + " >" + out_path + " 2>" + err_path;
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code, so it has to be unpacked first. No
        // test expects -1, so an abnormal end fails whichever check follows.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out_path), read_text(err_path)};
    }

    // Also used for pictures, sound and states: the string keeps zero bytes, and on a POSIX system
    // no newline is converted. A file that cannot be opened gives an empty string, not an error.
    static std::string read_text(const std::string& file_path) {
        std::ifstream file(file_path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Counts newline characters, so a last line without one is not counted. A result of 1 for a
    // one-line error also demands that the line is terminated.
    static int line_count(const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    std::filesystem::path directory_;
};

// DI; loop: NOP; JR loop — interrupts off, but the PC moves between two addresses.
const std::vector<uint8_t> TWO_ADDRESS_LOOP = {0xF3, 0x00, 0x18, 0xFD};

TEST_F(RunnerProgram, BadInputsGiveOneLineAndExitCode2) {
    const std::string good_bios = write_boot_rom("good.rom", TWO_ADDRESS_LOOP);
    // One byte below the required 8,192, the closest size that must still be refused.
    const std::string short_bios = write_boot_rom("short.rom", TWO_ADDRESS_LOOP, 8191);
    // 40 KiB without the adapter signature: neither flat (a multiple of 8 KiB) nor any banked kind.
    const std::string odd_cart = write_file("odd.rom", std::vector<uint8_t>(40 * 1024, 0xFF));
    const std::string empty_cart = write_file("empty.rom", {});
    const std::string bad_script = write_file("bad.txt", {'1', ' ', 'p', '\n'});
    const struct {
        std::string arguments;
        const char* error_part;
    } cases[] = {
        {"--frames 1", "--bios FILE is required"},
        {"--bios " + path("absent.rom"), "absent.rom: cannot read the boot ROM"},
        {"--bios " + short_bios, "boot ROM must be exactly 8192 bytes, this one is 8191 bytes"},
        {"--bios " + good_bios + " --cart " + odd_cart, "odd.rom: 40960-byte image: no mapper fits"},
        {"--bios " + good_bios + " --cart " + good_bios + " --mapper megacart", "as megacart: no mapper fits"},
        {"--bios " + good_bios + " --cart " + empty_cart, "cartridge image is empty"},
        {"--bios " + good_bios + " --cart " + path("absent.rom"), "cannot read the cartridge"},
        {"--bios " + good_bios + " --input " + bad_script, "bad.txt: line 1:"},
        {"--bios " + good_bios + " --palette 9", "--palette wants"},
    };
    // Each case must print a single line that begins with the program's prefix. Here and below,
    // rfind(text, 0) looks at position 0 alone, so a result of 0 means "starts with".
    for (const auto& test_case : cases) {
        const run_result result = run(test_case.arguments);
        EXPECT_EQ(result.exit_code, 2) << test_case.arguments;
        EXPECT_EQ(line_count(result.err), 1) << result.err;
        EXPECT_EQ(result.err.rfind("coleco: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(test_case.error_part), std::string::npos) << result.err;
    }
}

// A repeating block instruction stays on one address while it works: a long LDIR with interrupts off (as programs
// clearing the Super Game Module's RAM do) must run on, however many frames it takes.
TEST_F(RunnerProgram, LongBlockCopyWithInterruptsOffIsNotStuck) {
    // DI; LD HL,0; LD DE,2000h; LD BC,3000h; LDIR (12 KiB, about four frames); LD A,1; EI; loop: JR loop
    const std::string bios = write_boot_rom("ldir.rom", {0xF3, 0x21, 0x00, 0x00, 0x11, 0x00, 0x20, 0x01, 0x00, 0x30,
                                                         0xED, 0xB0, 0x3E, 0x01, 0xFB, 0x18, 0xFE});
    // 12,288 repeats at 21 T-states, before any wait states, are 258,048 T-states, a little over
    // four frames of 59,736, so the PC is seen on the LDIR in several frames running. The closing
    // JR also stays on one address for the remaining frames; interrupts are on by then, so that
    // must not count as stuck either.
    const run_result result = run("--bios " + bios + " --frames 20");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("frames=20 ", 0), 0u) << result.out;
}

TEST_F(RunnerProgram, StuckCpuStopsEarlyWithItsPcAndExitCode3) {
    // In the second program DI sits at 0x0000 and the jump at 0x0001; its displacement 0xFE is -2,
    // which leads back to the jump itself, hence PC=$0001 in the message.
    const struct {
        const char* name;
        std::vector<uint8_t> program;
        const char* error_part;
    } cases[] = {
        {"halt.rom", {0xF3, 0x76}, "halted with interrupts off"},                                        // DI; HALT
        {"jr.rom", {0xF3, 0x18, 0xFE}, "stuck CPU at PC=$0001 after 2 frames (looping on one address"},  // DI; JR $
    };
    for (const auto& test_case : cases) {
        const std::string bios = write_boot_rom(test_case.name, test_case.program);
        // 1,000 frames is far beyond the two after which the loop is reported, so exit code 3
        // shows that the run was cut short.
        const run_result result = run("--bios " + bios + " --frames 1000");
        EXPECT_EQ(result.exit_code, 3) << test_case.name;
        EXPECT_EQ(line_count(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(test_case.error_part), std::string::npos) << result.err;
        EXPECT_EQ(result.out.rfind("frames=", 0), 0u) << result.out;  // still reports how far it got
    }
}

TEST_F(RunnerProgram, WritesPictureAndSoundAndReportsSpeedLast) {
    // This loop alternates between 0x0001 and 0x0002, so it runs all its frames without being
    // taken for a stuck CPU.
    const std::string bios = write_boot_rom("loop.rom", TWO_ADDRESS_LOOP);
    const run_result result =
        run("--bios " + bios + " --frames 5 --png " + path("shot.png") + " --wav " + path("sound.wav"));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(line_count(result.out), 1);
    EXPECT_EQ(result.out.rfind("frames=5 seconds=", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(" fps="), std::string::npos) << result.out;
    // 5 frames × 59,736 T-states at 3,579,545 Hz is 83.43 ms: floor(5 × 59,736 × 44,100 / 3,579,545) = 3,679 samples
    // of 2 bytes after the 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(path("sound.wav")), 44u + 3679u * 2u);
    EXPECT_GT(std::filesystem::file_size(path("shot.png")), 0u);
    EXPECT_FALSE(std::filesystem::exists(path("sound.wav.tmp")));
    EXPECT_FALSE(std::filesystem::exists(path("shot.png.tmp")));
}

TEST_F(RunnerProgram, UnwritableOutputGivesExitCode1AndLeavesNoTemporaryFile) {
    const std::string bios = write_boot_rom("loop.rom", TWO_ADDRESS_LOOP);
    // SetUp creates just the test's own directory, so the parent of this path does not exist and
    // the file cannot be opened. The command line itself is valid, hence exit code 1 and not the 2
    // of bad input.
    const run_result png_result = run("--bios " + bios + " --frames 1 --png " + path("no/such/dir/shot.png"));
    EXPECT_EQ(png_result.exit_code, 1);
    EXPECT_EQ(line_count(png_result.err), 1) << png_result.err;
    const run_result wav_result = run("--bios " + bios + " --frames 1 --wav " + path("no/such/dir/a.wav"));
    EXPECT_EQ(wav_result.exit_code, 1);
    EXPECT_EQ(line_count(wav_result.err), 1) << wav_result.err;
}

// A state saved after frame N and loaded by a second run gives the picture and the sound of the run that never
// stopped, through the banked device too; a damaged state or one for another cartridge is refused with exit code 2.
TEST_F(RunnerProgram, StatesContinueTheRunExactly) {
    const std::string bios = std::string(KZ_BINARY_DIR) + "/openboot.rom";
    // The sgc image needs its kind named, because the automatic plan takes it for a megacart. The
    // other two run with the mapper the program picks itself.
    const struct {
        const char* cart;
        const char* extra;
    } cases[] = {{"demo.rom", ""}, {"megacart.rom", ""}, {"sgc.rom", " --mapper sgc"}};
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.cart);
        const std::string common =
            "--bios " + bios + " --cart " + std::string(KZ_BINARY_DIR) + "/guest/" + test_case.cart + test_case.extra;
        // The reference run: 150 frames without a break, to be matched by 60 frames, a save, a
        // load and 90 more.
        ASSERT_EQ(run(common + " --frames 150 --png " + path("whole.png") + " --wav " + path("whole.wav")).exit_code,
                  0);
        // Checks that saving works with sound off. The next run writes to the same path, so this
        // state is replaced before anything loads it.
        const run_result first = run(common + " --frames 60 --no-audio --save-state " + path("s.state"));
        ASSERT_EQ(first.exit_code, 0) << first.err;
        // --no-audio renders nothing, so that state holds unrendered sound; a state for the sound test comes from a
        // run with sound.
        ASSERT_EQ(run(common + " --frames 60 --save-state " + path("s.state")).exit_code, 0);
        const run_result second = run(common + " --load-state " + path("s.state") + " --frames 90 --png " +
                                      path("tail.png") + " --wav " + path("tail.wav"));
        ASSERT_EQ(second.exit_code, 0) << second.err;
        // The count starts at the load, so the second run reports its own 90 frames and not 150.
        EXPECT_EQ(second.out.rfind("frames=90 ", 0), 0u) << second.out;
        EXPECT_EQ(read_text(path("whole.png")), read_text(path("tail.png")));
        const std::string whole = read_text(path("whole.wav"));
        const std::string tail = read_text(path("tail.wav"));
        // floor(60 × 59,736 × 44,100 / 3,579,545) = 44,156 samples precede the state.
        constexpr size_t header_bytes = 44;
        constexpr size_t samples_before = 44156;
        // The state has to carry the fraction of a sample as well. By the same formula 150 frames
        // give 110,392 samples, which leaves 66,236 after the first 44,156, while 90 frames
        // counted from zero would give 66,235.
        ASSERT_EQ(whole.size() - header_bytes - samples_before * 2, tail.size() - header_bytes);
        // Compares the samples alone, since the two headers describe sounds of different length.
        // Testing the result as a bool makes a mismatch print the sentence below instead of the
        // binary data.
        EXPECT_TRUE(whole.compare(header_bytes + samples_before * 2, std::string::npos, tail, header_bytes,
                                  std::string::npos) == 0)
            << "the sound after the load differs";
    }
    const std::string demo = "--bios " + bios + " --cart " + std::string(KZ_BINARY_DIR) + "/guest/";
    ASSERT_EQ(run(demo + "demo.rom --frames 10 --save-state " + path("demo.state")).exit_code, 0);
    // The state itself is intact; just the cartridge differs. The message is expected to name the
    // cartridge the state was saved with.
    const run_result other = run(demo + "cpu.rom --frames 1 --load-state " + path("demo.state"));
    EXPECT_EQ(other.exit_code, 2);
    EXPECT_NE(other.err.find("the state is for \"demo.rom\""), std::string::npos) << other.err;
    std::string bytes = read_text(path("demo.state"));
    // A single missing byte at the end must be noticed. The assertion on the saving run above
    // comes first because an empty string here would make the size wrap around.
    bytes.resize(bytes.size() - 1);
    write_file("cut.state", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Loads with the cartridge the state belongs to, so the missing byte is the one reason left to
    // refuse it.
    const run_result cut = run(demo + "demo.rom --frames 1 --load-state " + path("cut.state"));
    EXPECT_EQ(cut.exit_code, 2);
    EXPECT_NE(cut.err.find("truncated"), std::string::npos) << cut.err;
}

// --- ADAM mode -------------------------------------------------------------------------------------------------------

TEST(adamnet_headless_arguments, AdamModeOptions) {
    headless_options options;
    std::string error;
    ASSERT_EQ(parse({"--bios", "b", "--adam", "--adam-rom8", "r8", "--adam-rom32=r32", "--boip", "127.0.0.1:7777"},
                    &options, &error),
              HEADLESS_PARSE_OK)
        << error;
    EXPECT_TRUE(options.is_adam_mode);
    EXPECT_EQ(options.adam_rom8_path, "r8");
    EXPECT_EQ(options.adam_rom32_path, "r32");
    EXPECT_EQ(options.boip_host, "127.0.0.1");
    EXPECT_EQ(options.boip_port, 7777);
    ASSERT_EQ(
        parse({"--bios", "b", "--adam", "--adam-rom8", "a", "--adam-rom32", "b", "--boip", ":1"}, &options, &error),
        HEADLESS_PARSE_OK);
    // An empty host before the colon is accepted, while a host without a colon and port is refused
    // in the table below.
    EXPECT_EQ(options.boip_host, "");

    const bad_arguments_case cases[] = {
        {"adam without images", {"--bios", "b", "--adam", "--adam-rom8", "a"}, "--adam needs both"},
        {"images without adam", {"--bios", "b", "--adam-rom32", "a"}, "add --adam"},
        {"boip without adam", {"--bios", "b", "--boip", "h:1"}, "add --adam"},
        {"boip without port",
         {"--bios", "b", "--adam", "--adam-rom8", "a", "--adam-rom32", "b", "--boip", "h"},
         "--boip wants"},
        {"boip port 0",
         {"--bios", "b", "--adam", "--adam-rom8", "a", "--adam-rom32", "b", "--boip", "h:0"},
         "--boip wants"},
        {"boip port too big",
         {"--bios", "b", "--adam", "--adam-rom8", "a", "--adam-rom32", "b", "--boip=h:65536"},
         "--boip wants"},
    };
    // The options object still holds the values of the successful parse above, with --adam on and
    // both images set. Rows such as "adam without images" and "images without adam" can therefore
    // pass only if each parse starts again from the defaults. The port rows sit just outside the
    // range, at 0 and 65536.
    for (const bad_arguments_case& test_case : cases) {
        EXPECT_EQ(parse(test_case.arguments, &options, &error), HEADLESS_PARSE_ERROR) << test_case.name;
        EXPECT_NE(error.find(test_case.error_part), std::string::npos) << test_case.name << ": " << error;
    }
}

// Adds nothing to the fixture; it gives the ADAM tests a suite name of their own, by which they
// can be selected.
class adamnet_headless_program : public RunnerProgram {};

TEST_F(adamnet_headless_program, RunsTheAdamImagesAndRejectsShortOnes) {
    const std::string bios = write_boot_rom("bios.rom", TWO_ADDRESS_LOOP);
    const std::string rom8 = write_file("rom8.rom", std::vector<uint8_t>(8192, 0x76));
    const kz_guest_image* runner = kz_guest_image_find("adamnet_runner");
    ASSERT_NE(runner, nullptr);
    // The registered image is used as the 32 KiB ROM, so it has to be exactly 32,768 bytes long,
    // or the first run below would be refused like the short one.
    const std::string rom32 = write_file("rom32.rom", std::vector<uint8_t>(runner->data, runner->data + runner->size));
    // One byte below the required size, so the check must be for the exact length.
    const std::string short32 = write_file("short32.rom", std::vector<uint8_t>(32767, 0x76));
    const std::string adam = "--bios " + bios + " --adam --adam-rom8 " + rom8 + " --frames 10";

    // The request runner waits for its start signal in a loop of a few addresses: ten frames, exit 0.
    run_result result = run(adam + " --adam-rom32 " + rom32);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("frames=10 "), std::string::npos) << result.out;

    result = run(adam + " --adam-rom32 " + short32);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("exactly 32768 bytes"), std::string::npos) << result.err;

    // A link that cannot listen (a name, where only dotted addresses are taken) leaves the machine without one.
    result = run(adam + " --adam-rom32 " + rom32 + " --boip no.such.host:1");
    // A link that fails to open is reported on the error output but does not fail the run, so exit
    // code 0 and a message appear together here.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("adamcore boip: cannot listen"), std::string::npos) << result.err;
}

}  // namespace
