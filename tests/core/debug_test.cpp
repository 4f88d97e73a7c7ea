// Debug hook tests: stepped frames and their stop codes, breakpoints, the execution and bus hooks, registers, the
// beam position, per-line capture, side-effect-free peeks of a bank-switching cartridge, and chip snapshots.
//
// The central property: a frame run in pieces (stopped by steps, breakpoints or the hook, and finished either way)
// leaves the same machine and the same picture as one run whole. The test program changes the backdrop colour in a
// tight loop with the display blank, so every rendered line shows exactly when the VDP register changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/colmap.h"
#include "core/machine_internal.h"
#include "support/test_machine.h"

using namespace test_machine;

namespace {

// 8000: LD A,0; 8002: OUT (BFh),A; PUSH AF; LD A,87h; OUT (BFh),A; POP AF; INC A; JR 8002h  (R7 = A, forever)
const bytes backdrop_cycler = {0x3E, 0x00, 0xD3, 0xBF, 0xF5, 0x3E, 0x87, 0xD3, 0xBF, 0xF1, 0x3C, 0x18, 0xF5};
constexpr uint16_t CYCLER_LOOP = 0x8002;

adamcore_regs regs_of(adamcore* m) {
    adamcore_regs r{};
    adamcore_get_regs(m, &r);
    return r;
}

int beam_line(adamcore* m) {
    int line = -1;
    adamcore_debug_beam(m, &line, nullptr);
    return line;
}

TEST(DebugBreakpoints, StopStepContinue) {
    machine_ptr m = make_machine({0x00, 0x00, 0x00, 0x76});  // NOP; NOP; NOP; HALT
    adamcore* a = m.get();
    adamcore_bp_set(a, 0x8001);
    int changed = 7;
    EXPECT_EQ(adamcore_debug_run(a, 0, 1, &changed), ADAMCORE_STOP_BREAKPOINT);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(regs_of(a).pc, 0x8001);                                           // not executed
    EXPECT_EQ(adamcore_debug_run(a, 0, 1, nullptr), ADAMCORE_STOP_BREAKPOINT);  // still there
    EXPECT_EQ(adamcore_debug_run(a, 1, 0, nullptr), ADAMCORE_STOP_STEPS_DONE);
    EXPECT_EQ(regs_of(a).pc, 0x8002);
    EXPECT_EQ(adamcore_debug_run(a, 0, 1, &changed), ADAMCORE_STOP_FRAME_DONE);
    EXPECT_EQ(beam_line(a), 0);
    // Breakpoints off: the next frame runs through the address.
    adamcore_regs r = regs_of(a);
    r.pc = 0x8000;
    r.halted = 0;
    adamcore_set_regs(a, &r);
    EXPECT_EQ(adamcore_debug_run(a, 0, 0, nullptr), ADAMCORE_STOP_FRAME_DONE);
}

TEST(DebugBreakpoints, CountsDistinctAddresses) {
    machine_ptr m = make_machine({});
    adamcore* a = m.get();
    adamcore_bp_set(a, 0x1234);
    adamcore_bp_set(a, 0x1234);
    adamcore_bp_set(a, 0xFFFF);
    adamcore_bp_set(a, 0x0000);
    EXPECT_EQ(adamcore_bp_count(a), 3);
    adamcore_bp_clear(a, 0x4321);  // never set
    EXPECT_EQ(adamcore_bp_count(a), 3);
    adamcore_bp_clear(a, 0x1234);
    adamcore_bp_clear(a, 0x1234);
    EXPECT_EQ(adamcore_bp_count(a), 2);
    adamcore_bp_clear_all(a);
    EXPECT_EQ(adamcore_bp_count(a), 0);
    adamcore_bp_set(a, 0xFFFF);  // the bitmap was cleared too
    EXPECT_EQ(adamcore_bp_count(a), 1);
}

struct hook_state {
    uint16_t stop_at = 0;
    int calls = 0;
};

int stop_at_hook(void* user, adamcore*, uint16_t pc) {
    auto* h = static_cast<hook_state*>(user);
    ++h->calls;
    return pc == h->stop_at;
}

TEST(DebugHooks, ExecHookStopsSteppedFramesOnly) {
    machine_ptr m = make_machine({0x00, 0x00, 0x00, 0x76});
    adamcore* a = m.get();
    hook_state hook{0x8002, 0};
    adamcore_set_exec_hook(a, stop_at_hook, &hook);
    EXPECT_EQ(adamcore_debug_run(a, 0, 0, nullptr), ADAMCORE_STOP_HOOK);
    EXPECT_EQ(regs_of(a).pc, 0x8002);
    EXPECT_EQ(hook.calls, 5);  // LD SP, JP, NOP, NOP, then the refused NOP
    // run_frame finishing a stepped frame still asks the hook; stopped again, it reports no change.
    EXPECT_EQ(adamcore_run_frame(a), 0);
    EXPECT_EQ(regs_of(a).pc, 0x8002);
    adamcore_set_exec_hook(a, nullptr, nullptr);
    adamcore_run_frame(a);  // finishes the stepped frame
    EXPECT_EQ(beam_line(a), 0);
    const int calls = hook.calls;
    adamcore_set_exec_hook(a, stop_at_hook, &hook);
    adamcore_run_frame(a);  // a plain frame never consults the hook
    EXPECT_EQ(hook.calls, calls);
}

struct bus_event {
    int kind;
    uint16_t address;
    uint8_t value;
    uint8_t memory_at_report;  // for writes: what the address held when the hook was told
};

struct bus_log {
    adamcore* machine = nullptr;
    std::vector<bus_event> events;
    int second_hook_calls = 0;
};

void logging_bus_hook(void* user, int kind, uint16_t address, uint8_t value) {
    auto* log = static_cast<bus_log*>(user);
    const uint8_t held = kind == ADAMCORE_BUS_MEM_WRITE ? adamcore_peek(log->machine, address) : 0;
    log->events.push_back({kind, address, value, held});
}

void counting_bus_hook(void* user, int, uint16_t, uint8_t) {
    ++static_cast<bus_log*>(user)->second_hook_calls;
}

TEST(DebugHooks, BusHookReportsEveryAccessAndRestoresTheCallbacks) {
    const bytes program = {
        0x3A, 0x00, 0x60,  // LD A,(6000h)
        0x3C,              // INC A
        0x32, 0x01, 0x60,  // LD (6001h),A
        0xD3, 0xBE,        // OUT (BEh),A
        0xDB, 0xFC,        // IN A,(FCh)
        0x76,
    };
    machine_ptr m = make_machine(program);
    adamcore* a = m.get();
    const auto own_read = m->cpu.read;
    const auto own_out = m->cpu.out;
    adamcore_poke(a, 0x6000, 0x11);
    bus_log log;
    log.machine = a;
    adamcore_set_bus_hook(a, logging_bus_hook, &log);
    ASSERT_TRUE(run_until_halt(a));

    auto find = [&](int kind, uint16_t address, uint16_t address_mask) -> const bus_event* {
        for (const bus_event& e : log.events) {
            if (e.kind == kind && (e.address & address_mask) == address) return &e;
        }
        return nullptr;
    };
    const bus_event* read = find(ADAMCORE_BUS_MEM_READ, 0x6000, 0xFFFF);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value, 0x11);
    ASSERT_NE(find(ADAMCORE_BUS_MEM_READ, 0x8000, 0xFFFF), nullptr);  // opcode fetches too
    const bus_event* write = find(ADAMCORE_BUS_MEM_WRITE, 0x6001, 0xFFFF);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->value, 0x12);
    EXPECT_EQ(write->memory_at_report, 0x00);  // reported before the write
    EXPECT_EQ(adamcore_peek(a, 0x6001), 0x12);
    const bus_event* out = find(ADAMCORE_BUS_PORT_WRITE, 0xBE, 0xFF);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->value, 0x12);
    const bus_event* in = find(ADAMCORE_BUS_PORT_READ, 0xFC, 0xFF);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->value, 0xFF);  // an idle controller, read after the access

    // A second install replaces the hook only; one removal puts the CPU's own callbacks back.
    adamcore_set_bus_hook(a, counting_bus_hook, &log);
    const size_t logged = log.events.size();
    adamcore_regs r = regs_of(a);
    r.pc = 0x8000;  // run the program again: a halted CPU makes no bus accesses
    r.halted = 0;
    adamcore_set_regs(a, &r);
    adamcore_run_frame(a);
    EXPECT_EQ(log.events.size(), logged);
    EXPECT_GT(log.second_hook_calls, 0);
    adamcore_set_bus_hook(a, nullptr, nullptr);
    EXPECT_EQ(m->cpu.read, own_read);
    EXPECT_EQ(m->cpu.out, own_out);
    const int calls = log.second_hook_calls;
    adamcore_set_regs(a, &r);
    adamcore_run_frame(a);
    EXPECT_EQ(log.second_hook_calls, calls);
    adamcore_set_bus_hook(a, nullptr, nullptr);  // removing with none installed changes nothing
    EXPECT_EQ(m->cpu.read, own_read);
}

TEST(DebugRegisters, SetWritesEverythingButTheTStates) {
    machine_ptr m = make_machine({0x76});
    adamcore_run_frame(m.get());
    adamcore_regs want{};
    uint8_t* bytes8 = &want.a;
    for (int i = 0; i < 16; ++i)
        bytes8[i] = static_cast<uint8_t>(0x10 + i);
    want.ix = 0x1111;
    want.iy = 0x2222;
    want.sp = 0x3333;
    want.pc = 0x4444;
    want.memptr = 0x5555;
    want.i = 0x66;
    want.r = 0x77;
    want.iff1 = 1;
    want.iff2 = 1;
    want.im = 2;
    want.halted = 0;
    want.tstates = 5;
    const uint64_t tstates = regs_of(m.get()).tstates;
    adamcore_set_regs(m.get(), &want);
    adamcore_regs got = regs_of(m.get());
    EXPECT_EQ(got.tstates, tstates);
    got.tstates = want.tstates;
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
}

TEST(DebugBeam, LineZeroBetweenFramesTheRunningLineInside) {
    machine_ptr m = make_machine(backdrop_cycler);
    adamcore* a = m.get();
    uint64_t frames = 9;
    int line = -1;
    adamcore_debug_beam(a, &line, &frames);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(frames, 0u);
    adamcore_run_frame(a);
    adamcore_debug_beam(a, &line, &frames);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(adamcore_debug_beam_tstate(a), 0);
    while (beam_line(a) < 100)
        ASSERT_EQ(adamcore_debug_run(a, 10, 0, nullptr), ADAMCORE_STOP_STEPS_DONE);
    EXPECT_EQ(beam_line(a), 100);
    const int into_line = adamcore_debug_beam_tstate(a);
    EXPECT_GE(into_line, 0);
    EXPECT_LT(into_line, ADAMCORE_TSTATES_PER_LINE + 23);  // at most one instruction past the line's end
    adamcore_run_frame(a);
    adamcore_debug_beam(a, &line, &frames);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(frames, 2u);
}

// Ways of running the second frame; each must equal an uninterrupted adamcore_run_frame.
using frame_runner = std::function<void(adamcore*)>;

void stop_at_line_100_then_run_frame(adamcore* a) {
    while (beam_line(a) < 100)
        adamcore_debug_run(a, 1, 0, nullptr);
    adamcore_run_frame(a);
}

void steps_of_seven(adamcore* a) {
    int guard = 0;
    while (adamcore_debug_run(a, 7, 0, nullptr) != ADAMCORE_STOP_FRAME_DONE)
        ASSERT_LT(++guard, 100000);
}

void breakpoint_every_loop(adamcore* a) {
    adamcore_bp_set(a, CYCLER_LOOP);
    int stops = 0;
    for (;;) {
        const int stop = adamcore_debug_run(a, 0, 1, nullptr);
        if (stop == ADAMCORE_STOP_FRAME_DONE) break;
        ASSERT_EQ(stop, ADAMCORE_STOP_BREAKPOINT);
        ++stops;
        adamcore_debug_run(a, 1, 0, nullptr);  // step past it
    }
    EXPECT_GT(stops, 100);
    adamcore_bp_clear_all(a);
}

TEST(DebugSteppedFrame, SplitFrameEqualsUninterruptedFrame) {
    const struct {
        const char* what;
        frame_runner run;
    } cases[] = {
        {"stopped at line 100, finished by run_frame", stop_at_line_100_then_run_frame},
        {"steps of seven", steps_of_seven},
        {"breakpoint on every loop", breakpoint_every_loop},
    };
    for (const auto& c : cases) {
        machine_ptr whole = make_machine(backdrop_cycler);
        machine_ptr split = make_machine(backdrop_cycler);
        adamcore_run_frame(whole.get());
        adamcore_run_frame(split.get());
        const int whole_changed = adamcore_run_frame(whole.get());
        c.run(split.get());
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_EQ(std::memcmp(adamcore_framebuffer(whole.get(), nullptr, nullptr),
                                  adamcore_framebuffer(split.get(), nullptr, nullptr),
                                  ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT * 2),
                      0)
                << c.what;
            adamcore_regs w = regs_of(whole.get()), s = regs_of(split.get());
            EXPECT_EQ(std::memcmp(&w, &s, sizeof w), 0) << c.what;
            EXPECT_EQ(std::memcmp(whole->vdp.regs, split->vdp.regs, 8), 0) << c.what;
            EXPECT_EQ(whole->frame_counter, split->frame_counter) << c.what;
            // And the frame after runs on identically.
            EXPECT_EQ(adamcore_run_frame(whole.get()), adamcore_run_frame(split.get())) << c.what;
        }
        EXPECT_EQ(whole_changed, 1) << c.what;  // the bands move from frame to frame
    }
}

// Two overlapping 8x8 sprites on lines 50-57 (display on, IE off) and a loop that reads the status and counts the
// reads that see C at 7000h. Each of those lines sets C when it is drawn and the next read clears it, so the count
// tells whether every read saw exactly the lines drawn before it, as the line-by-line stepped frame draws them.
//   8000: R0 = 0, write address 3800h; 8008: eight bytes FFh (sprite pattern 0)
//   8010: OTIR the ten control bytes at 802Dh, then the nine attribute bytes after them to the data port
//   801F: (7000h) = 0; 8024: IN A,(BFh); AND 20h; JR Z,+1; INC (HL); JR 8024h
const bytes coincidence_counter = {
    0x3E, 0x00, 0xD3, 0xBF, 0x3E, 0x78, 0xD3, 0xBF, 0x06, 0x08, 0x3E, 0xFF, 0xD3, 0xBE, 0x10, 0xFC, 0x21, 0x2D, 0x80,
    0x0E, 0xBF, 0x06, 0x0A, 0xED, 0xB3, 0x06, 0x09, 0x0E, 0xBE, 0xED, 0xB3, 0x21, 0x00, 0x70, 0x36, 0x00, 0xDB, 0xBF,
    0xE6, 0x20, 0x28, 0x01, 0x34, 0x18, 0xF7,
    // R1 = C0h (display), R5 = 36h (attributes 1B00h), R6 = 07h (patterns 3800h), R7 = 04h, write address 1B00h
    0xC0, 0x81, 0x36, 0x85, 0x07, 0x86, 0x04, 0x87, 0x00, 0x5B,
    // sprites 0 and 1 at y 49 (lines 50-57), x 100 and 104, pattern 0, white; then the terminator
    0x31, 0x64, 0x00, 0x0F, 0x31, 0x68, 0x00, 0x0F, 0xD0};
constexpr uint16_t COINCIDENCE_COUNT = 0x7000;

TEST(DebugSteppedFrame, StatusReadsSeeTheCoincidenceOfExactlyTheLinesDrawnBefore) {
    machine_ptr whole = make_machine(coincidence_counter);
    machine_ptr split = make_machine(coincidence_counter);
    int last_count = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        adamcore_run_frame(whole.get());
        steps_of_seven(split.get());
        const int count = adamcore_peek(whole.get(), COINCIDENCE_COUNT);
        EXPECT_EQ(count, adamcore_peek(split.get(), COINCIDENCE_COUNT)) << "frame " << frame;
        if (frame > 1) {
            EXPECT_EQ(count - last_count, 8) << "frame " << frame;  // one read after each sprite line
        }
        last_count = count;
    }
    EXPECT_EQ(std::memcmp(adamcore_framebuffer(whole.get(), nullptr, nullptr),
                          adamcore_framebuffer(split.get(), nullptr, nullptr),
                          ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT * 2),
              0);
}

TEST(DebugLineCapture, RecordsEachLineWhileOn) {
    machine_ptr m = make_machine(backdrop_cycler);
    adamcore* a = m.get();
    adamcore_run_frame(a);
    uint8_t regs8[8];
    for (int line = 0; line < ADAMCORE_LINES_PER_FRAME; ++line)
        EXPECT_EQ(adamcore_vdp_line_regs(a, line, regs8, nullptr, nullptr), 0);

    adamcore_vdp_line_capture_enable(a, 1);
    adamcore_run_frame(a);
    const uint16_t* pixels = adamcore_framebuffer(a, nullptr, nullptr);
    const uint16_t* palette = adamcore_palette565(a);
    for (int line = 0; line < ADAMCORE_LINES_PER_FRAME; ++line) {
        uint8_t status = 0;
        uint64_t frame = 99;
        ASSERT_EQ(adamcore_vdp_line_regs(a, line, regs8, &status, &frame), 1) << line;
        EXPECT_EQ(frame, 1u);  // captured by the second frame (one frame completed before it)
        if (line < TMS_ACTIVE_LINES) {
            const int backdrop = (regs8[7] & 0x0F) ? (regs8[7] & 0x0F) : 1;
            EXPECT_EQ(pixels[(line + ADAMCORE_BORDER_ROWS) * ADAMCORE_FRAME_WIDTH], palette[backdrop]) << line;
        }
        if (line >= TMS_ACTIVE_LINES) {
            EXPECT_EQ(status & 0x80, 0x80) << line;  // F from the vertical blank, never read
        }
    }
    EXPECT_EQ(adamcore_vdp_line_regs(a, -1, regs8, nullptr, nullptr), 0);
    EXPECT_EQ(adamcore_vdp_line_regs(a, ADAMCORE_LINES_PER_FRAME, regs8, nullptr, nullptr), 0);

    adamcore_vdp_line_capture_enable(a, 0);
    for (int line = 0; line < ADAMCORE_LINES_PER_FRAME; ++line)
        EXPECT_EQ(adamcore_vdp_line_regs(a, line, regs8, nullptr, nullptr), 0);
}

// A 64 KiB MegaCart served through the mapper planner: the last bank is fixed at 0x8000, reads of 0xFFC0-0xFFFF
// select the bank at 0xC000.
struct megacart_device {
    bytes image = bytes(65536, Z80_HALT);
    colmap_plan_info plan{};
    colmap_serve serve{};

    static uint8_t read(void* d, uint16_t offset, int side_effects) {
        auto* self = static_cast<megacart_device*>(d);
        return colmap_serve_read(&self->serve, self->image.data(), offset, side_effects);
    }
    static void write(void* d, uint16_t offset, uint8_t value) {
        colmap_serve_write(&static_cast<megacart_device*>(d)->serve, offset, value);
    }
    static void reset(void* d) {
        auto* self = static_cast<megacart_device*>(d);
        colmap_serve_reset(&self->plan, &self->serve);
    }
};

constexpr adamcore_cart_ops megacart_ops = {megacart_device::read, megacart_device::write, megacart_device::reset};

TEST(DebugPeek, HotSpotPeekDoesNotSwitchBanks) {
    megacart_device device;
    for (int bank = 0; bank < 4; ++bank) {
        device.image[bank * 0x4000] = static_cast<uint8_t>(0x10 + bank);
        device.image[bank * 0x4000 + 0x3FC5] = static_cast<uint8_t>(0x20 + bank);
    }
    place(device.image, 0xC000, {0x3A, 0xC5, 0xFF, 0x32, 0x00, 0x60, 0x76});  // LD A,(FFC5h); LD (6000h),A; HALT
    ASSERT_EQ(colmap_plan(device.image.data(), 65536, COLMAP_MEGACART, &device.plan), COLMAP_OK);
    machine_ptr m = make_machine({});
    adamcore* a = m.get();
    adamcore_set_cart_ops(a, &megacart_ops, &device);
    EXPECT_EQ(adamcore_peek(a, 0xC000), 0x10);  // bank 0 after reset
    EXPECT_EQ(adamcore_peek(a, 0xFFC5), 0x20);  // bank 0's byte, no switch
    uint8_t block[4];
    adamcore_peek_block(a, 0xFFFE, block, 4);  // wraps to 0x0000; passes 0xFFFE/0xFFFF hot spots
    EXPECT_EQ(block[2], 0x31);                 // the test BIOS at 0x0000
    EXPECT_EQ(adamcore_peek(a, 0xC000), 0x10);
    ASSERT_TRUE(run_until_halt(a));
    EXPECT_EQ(adamcore_peek(a, 0x6000), 0x21);  // the CPU read switched to bank 1 and saw its byte
    EXPECT_EQ(adamcore_peek(a, 0xC000), 0x11);
}

TEST(DebugSnapshots, VideoLatchAndMachineState) {
    const bytes program = {
        0x3E, 0x34, 0xD3, 0xBF,  // first control byte only
        0x76,
    };
    machine_ptr m = make_machine(program, {.sgm = 1});
    ASSERT_TRUE(run_until_halt(m.get()));
    uint32_t latch = 0;
    adamcore_vdp_latch_state(m.get(), &latch);
    EXPECT_EQ(latch & 0xFF, 0x34u);
    EXPECT_EQ((latch >> 8) & 0xFF, 1u);
    uint16_t address = 0;
    adamcore_vdp_state(m.get(), nullptr, nullptr, &address);
    EXPECT_EQ(address, 0x0034);
    EXPECT_EQ(adamcore_vdp_vram(m.get()), m->vdp.vram);
    uint8_t control = 0, net = 9;
    int game = 0;
    adamcore_get_machine_state(m.get(), &control, &net, &game);
    EXPECT_EQ(control, 0x0F);
    EXPECT_EQ(net, 0);
    EXPECT_EQ(game, 1);
    uint8_t sgm[20];
    adamcore_sgm_state(m.get(), sgm);
    EXPECT_EQ(sgm[0], 1);
}

}  // namespace

// Mid-frame, the picture holds the lines drawn so far over the last finished frame, as a single frame buffer would.
TEST(DebugSteppedFrame, MidFrameBufferShowsNewLinesOverTheLastFrame) {
    machine_ptr m = make_machine(backdrop_cycler);
    adamcore_run_frame(m.get());
    std::vector<uint16_t> last(ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT);
    std::memcpy(last.data(), adamcore_framebuffer(m.get(), nullptr, nullptr), last.size() * 2);
    while (beam_line(m.get()) < 100)
        adamcore_debug_run(m.get(), 1, 0, nullptr);
    const uint16_t* now = adamcore_framebuffer(m.get(), nullptr, nullptr);
    auto row_equal = [&](int row) {
        return std::memcmp(now + row * ADAMCORE_FRAME_WIDTH, last.data() + row * ADAMCORE_FRAME_WIDTH,
                           ADAMCORE_FRAME_WIDTH * 2) == 0;
    };
    for (int row = ADAMCORE_BORDER_ROWS + 100; row < ADAMCORE_FRAME_HEIGHT; ++row)
        EXPECT_TRUE(row_equal(row)) << "row " << row << " not drawn yet";
    bool drawn_rows_changed = false;
    for (int row = ADAMCORE_BORDER_ROWS; row < ADAMCORE_BORDER_ROWS + 100; ++row)
        drawn_rows_changed |= !row_equal(row);
    EXPECT_TRUE(drawn_rows_changed);  // the bands move from frame to frame
    EXPECT_EQ(adamcore_run_frame(m.get()), 1);
}
