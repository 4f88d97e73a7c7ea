// The machine: creation, the memory map and port decode behind the Z80's four bus callbacks, the controllers, the
// reset sequence, the frame loop and the audio hand-off.
//
// Memory map (per 32 KiB half, chosen by the memory control register: bits 0-1 lower half, bits 2-3 upper half; in
// game mode the register is fixed at 0x0F):
//   lower 0 ADAM 32 KiB ROM (0x6000-0x7FFF the 8 KiB ROM while net register bit 1 is set), 1 internal RAM,
//         2 expansion RAM, 3 OS7 BIOS at 0x0000-0x1FFF (SGM lower RAM replaces it) and, in game mode without SGM
//         upper RAM, open bus at 0x2000-0x5FFF and the 1 KiB console RAM mirrored eight times over 0x6000-0x7FFF;
//         otherwise internal RAM at 0x2000-0x7FFF.
//   upper 0 internal RAM, 1 empty expansion ROM socket (writes go to the cartridge device), 2 expansion RAM,
//         3 the cartridge: the attached device, else the machine's own image, else open bus.
// Ports (low 8 bits, 32-port groups): 0x20-0x3F net register, 0x50/0x51/0x52/0x53 SGM AY latch/data/read and upper
// RAM, 0x7F memory control (ADAM) or SGM lower RAM (game mode), 0x80 keypad strobe, 0xA0-0xBF VDP data/control,
// 0xC0 joystick strobe, 0xE0-0xFF controllers (read) and SN76489 (write).
//
// Timing model: per instruction inside per-line deadlines. A frame is 262 lines of 228 T-states (NTSC: 3,579,545 Hz
// / 59,736 ≈ 59.92 Hz); whole instructions run until the line's deadline, an instruction crossing it finishes and
// its excess belongs to the next line. Vertical blank is signalled at the start of line 192, each active line is
// rendered at its end (or, when the active lines run in one go, as soon as a VDP port access follows its end, with
// the same result), and sound writes are time-stamped with the T-state of the port write.
//
// Frames sit on a fixed grid: frame n starts at T-state n × 59,736 (counted from creation), so the last instruction's
// overrun shortens the next frame instead of lengthening this one. Letting each frame start where the previous one
// ended made frames average 59,739.5 T-states on a busy program: emulated time then ran ahead of the 59.92 Hz the
// host paces and asks sound for, and the sound fell behind the picture until the mixer's catch-up dropped 150 ms.
//
// Not emulated: memory or I/O wait states, the VDP's access windows, and anything finer than an instruction; no
// ColecoVision software depends on them at the level the picture and sound show.
//
// Checked against: the ColecoVision and ADAM technical reference memory maps, the Opcode SGM port list, the
// TMS9928A data manual (interrupt output), and the project's boot ROM and test cartridges.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ay8910.h"
#include "core/cart.h"
#include "core/machine_internal.h"
#include "core/palette.h"

namespace {

constexpr int VBLANK_LINE = TMS_ACTIVE_LINES;                                     // the VDP raises F as line 192 starts
constexpr int BOTTOM_BORDER_FIRST_ROW = ADAMCORE_BORDER_ROWS + TMS_ACTIVE_LINES;  // 202
constexpr int REGION_BYTES = 1 << MACHINE_REGION_SHIFT;
constexpr int GAME_MODE_KIND = 1;
constexpr uint8_t GAME_MODE_MEMORY_CONTROL = 0x0F;
constexpr uint8_t ADAM_MODE_MEMORY_CONTROL = 0x00;
constexpr uint16_t CONSOLE_RAM_MASK = 0x03FF;  // 1 KiB, mirrored over 0x6000-0x7FFF
constexpr uint16_t CONSOLE_RAM_BASE = 0x6000;
constexpr uint16_t CART_OFFSET_MASK = 0x7FFF;
constexpr uint8_t NET_ROM8_OVERLAY_BIT = 0x02;
constexpr uint8_t NET_ADAMNET_RUN_BIT = 0x01;
constexpr uint8_t CONTROLLER_FIXED_BITS = 0xB0;  // bits 4, 5 and 7 read as 1
constexpr uint8_t CONTROLLER_FIRE_BIT = 0x40;

// Port numbers inside their 32-port groups.
constexpr uint8_t PORT_NET_REGISTER = 0x3F;
constexpr uint8_t PORT_AY_LATCH = 0x50;
constexpr uint8_t PORT_AY_DATA = 0x51;
constexpr uint8_t PORT_AY_READ = 0x52;
constexpr uint8_t PORT_SGM_UPPER_RAM = 0x53;
constexpr uint8_t PORT_MEMORY_CONTROL = 0x7F;

// Key index → keypad nibble, as the controller's matrix encodes it.
constexpr uint8_t keypad_code[16] = {0x0A, 0x0D, 0x07, 0x0C, 0x02, 0x03, 0x0E, 0x05,
                                     0x01, 0x0B, 0x09, 0x06, 0x0F, 0x0F, 0x0F, 0x0F};

inline bool sgm_fitted(const adamcore* m) {
    return m->game_mode && m->config.sgm;
}

void map_read(machine_region* r, const uint8_t* base, uint16_t mask) {
    r->read_base = base;
    r->read_mask = mask;
}

void map_write(machine_region* r, uint8_t* base, uint16_t mask) {
    r->write_base = base;
    r->write_mask = mask;
}

void map_ram(machine_region* r, uint8_t* ram) {
    map_read(r, ram, 0xFFFF);
    map_write(r, ram, 0xFFFF);
}

void map_open(adamcore* m, machine_region* r) {
    map_read(r, &m->open_bus, 0);
    map_write(r, &m->write_sink, 0);
}

void map_lower_region(adamcore* m, int index, int code) {
    machine_region* r = &m->regions[index];
    const uint16_t region_start = static_cast<uint16_t>(index * REGION_BYTES);
    switch (code) {
        case 0:
            if (region_start >= CONSOLE_RAM_BASE && (m->net_register & NET_ROM8_OVERLAY_BIT)) {
                map_read(r, m->rom + MACHINE_ROM_ADAM8_OFFSET, ADAMCORE_ADAM_ROM8_BYTES - 1);
            } else {
                map_read(r, m->rom + MACHINE_ROM_ADAM32_OFFSET, ADAMCORE_ADAM_ROM32_BYTES - 1);
            }
            map_write(r, &m->write_sink, 0);
            break;
        case 1: map_ram(r, m->ram); break;
        case 2: map_ram(r, m->expansion_ram); break;
        default:
            if (index == 0) {
                if (m->game_mode && m->sgm_lower_ram) {
                    map_ram(r, m->ram);
                } else {
                    map_read(r, m->rom + MACHINE_ROM_BIOS_OFFSET, ADAMCORE_BIOS_BYTES - 1);
                    map_write(r, &m->write_sink, 0);
                }
            } else if (m->game_mode && !m->sgm_upper_ram) {
                if (region_start >= CONSOLE_RAM_BASE) {
                    map_read(r, m->ram + CONSOLE_RAM_BASE, CONSOLE_RAM_MASK);
                    map_write(r, m->ram + CONSOLE_RAM_BASE, CONSOLE_RAM_MASK);
                } else {
                    map_open(m, r);
                }
            } else {
                map_ram(r, m->ram);
            }
            break;
    }
}

void map_upper_region(adamcore* m, int index, int code) {
    machine_region* r = &m->regions[index];
    const bool device_reads = m->cart_ops && m->cart_ops->read;
    const bool device_writes = m->cart_ops && m->cart_ops->write;
    switch (code) {
        case 0: map_ram(r, m->ram); break;
        case 1:
            map_read(r, &m->open_bus, 0);
            map_write(r, device_writes ? nullptr : &m->write_sink, 0);
            break;
        case 2: map_ram(r, m->expansion_ram); break;
        default:
            if (device_reads) {
                map_read(r, nullptr, 0);
            } else if (m->cart_ops) {
                map_read(r, &m->open_bus, 0);  // a device without a read slot answers nothing
            } else if (m->cart_size > 0) {
                map_read(r, m->rom + MACHINE_ROM_CART_OFFSET, CART_OFFSET_MASK);
            } else {
                map_read(r, &m->open_bus, 0);
            }
            map_write(r, device_writes ? nullptr : &m->write_sink, 0);
            break;
    }
}

// The four CPU bus callbacks. Reads and writes of RAM and ROM are one table lookup; only the cartridge device
// (null base) takes a call.

uint8_t bus_read(void* user, uint16_t address) {
    adamcore* m = static_cast<adamcore*>(user);
    const machine_region& r = m->regions[address >> MACHINE_REGION_SHIFT];
    if (r.read_base) [[likely]] {
        return r.read_base[address & r.read_mask];
    }
    return m->cart_ops->read(m->cart_device, address & CART_OFFSET_MASK, 1);
}

void bus_write(void* user, uint16_t address, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(user);
    const machine_region& r = m->regions[address >> MACHINE_REGION_SHIFT];
    if (r.write_base) [[likely]] {
        r.write_base[address & r.write_mask] = value;
        return;
    }
    m->cart_ops->write(m->cart_device, address & CART_OFFSET_MASK, value);
}

uint8_t controller_read(adamcore* m, uint8_t port) {
    const uint16_t word = std::atomic_ref<uint16_t>(m->controllers[(port >> 1) & 1]).load(std::memory_order_relaxed);
    uint8_t keypad = static_cast<uint8_t>(word & 0xFF);
    uint8_t joystick = static_cast<uint8_t>(word >> 8);
    if (m->config.swap_fire) {
        const uint8_t keypad_fire = keypad & CONTROLLER_FIRE_BIT;
        keypad = static_cast<uint8_t>((keypad & ~CONTROLLER_FIRE_BIT) | (joystick & CONTROLLER_FIRE_BIT));
        joystick = static_cast<uint8_t>((joystick & ~CONTROLLER_FIRE_BIT) | keypad_fire);
    }
    if (m->strobe == MACHINE_STROBE_JOYSTICK) return joystick | CONTROLLER_FIXED_BITS;
    return static_cast<uint8_t>(CONTROLLER_FIXED_BITS | (keypad & CONTROLLER_FIRE_BIT) | keypad_code[keypad & 0x0F]);
}

uint8_t bus_in(void* user, uint16_t port16) {
    adamcore* m = static_cast<adamcore*>(user);
    const uint8_t port = static_cast<uint8_t>(port16);
    switch (port >> 5) {
        case 1: return m->net_register;  // 0x20-0x3F
        case 2:                          // 0x40-0x5F: SGM AY read-back
            if (port == PORT_AY_READ && sgm_fitted(m)) return ay_read_reg(m->ay_mirror, m->ay_latch);
            return 0xFF;
        case 3: return m->game_mode ? 0xFF : m->memory_control;  // 0x60-0x7F
        case 5:                                                  // 0xA0-0xBF: A0 = 0 data, 1 status
            // The status holds the sprite flags of the lines drawn so far.
            if (m->cpu.tstates >= m->next_line_due_tstates) [[unlikely]]
                machine_draw_due_lines(m);
            if ((port & 1) == 0) return tms_read_data(&m->vdp);
            {
                const uint8_t status = tms_read_status(&m->vdp);
                tms_int_pin(&m->vdp);  // F is now clear: drop the line so the next vertical blank is an edge
                return status;
            }
        case 7: return controller_read(m, port);  // 0xE0-0xFF: A1 selects the controller
        default: return 0xFF;                     // 0x00-0x1F, 0x80-0x9F, 0xC0-0xDF: nothing drives the bus
    }
}

void bus_out(void* user, uint16_t port16, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(user);
    const uint8_t port = static_cast<uint8_t>(port16);
    switch (port >> 5) {
        case 1:  // 0x20-0x3F: only 0x3F latches the net register
            if (port == PORT_NET_REGISTER) {
                const uint8_t old = m->net_register;
                m->net_register = value;
                if ((old & NET_ADAMNET_RUN_BIT) && !(value & NET_ADAMNET_RUN_BIT)) adamnet_reset(&m->adamnet);
                machine_update_map(m);
            }
            break;
        case 2:  // 0x40-0x5F: SGM
            if (!sgm_fitted(m)) break;
            if (port == PORT_AY_LATCH) {
                m->ay_latch = value & 0x0F;
            } else if (port == PORT_AY_DATA) {
                m->ay_mirror[m->ay_latch] = value;
                psg_write_ay(&m->psg, m->cpu.tstates, m->ay_latch, value);
            } else if (port == PORT_SGM_UPPER_RAM) {
                m->sgm_upper_ram = value & 1;
                machine_update_map(m);
            }
            break;
        case 3:  // 0x60-0x7F: only 0x7F
            if (port != PORT_MEMORY_CONTROL) break;
            if (!m->game_mode) {
                m->memory_control = value & 0x0F;
                machine_update_map(m);
            } else if (m->config.sgm) {
                m->sgm_lower_ram = (value & 0x02) ? 0 : 1;
                machine_update_map(m);
            }
            break;
        case 4: m->strobe = MACHINE_STROBE_KEYPAD; break;  // 0x80-0x9F
        case 5:                                            // 0xA0-0xBF: A0 = 0 data, 1 control
            // Lines already passed show the VDP as it was.
            if (m->cpu.tstates >= m->next_line_due_tstates) [[unlikely]]
                machine_draw_due_lines(m);
            if ((port & 1) == 0) {
                tms_write_data(&m->vdp, value);
            } else {
                tms_write_ctrl(&m->vdp, value);
                // Enabling IE while F is already set pulls INT low at once; this edge is not a vertical blank.
                if (tms_int_pin(&m->vdp)) z80_nmi(&m->cpu);
            }
            break;
        case 6: m->strobe = MACHINE_STROBE_JOYSTICK; break;  // 0xC0-0xDF
        case 7:                                              // 0xE0-0xFF: SN76489
            sn_write_reg(&m->sn_inspect, value);
            psg_write_sn(&m->psg, m->cpu.tstates, value);
            break;
        default: break;  // 0x00-0x1F
    }
}

void machine_reset(adamcore* m, int game_mode) {
    z80_reset(&m->cpu);
    tms_reset(&m->vdp);
    m->sgm_upper_ram = 0;
    m->sgm_lower_ram = 0;
    m->net_register = 0;
    m->strobe = MACHINE_STROBE_JOYSTICK;
    m->ay_latch = 0;
    std::memset(m->ay_mirror, 0, sizeof m->ay_mirror);
    m->memory_control = game_mode ? GAME_MODE_MEMORY_CONTROL : ADAM_MODE_MEMORY_CONTROL;
    m->game_mode_at_reset = game_mode ? 1 : 0;
    adamnet_reset(&m->adamnet);
    machine_update_map(m);
}

// Reads a whole file of at most `capacity` bytes; → bytes read, or -1 when it cannot be opened or is longer.
long read_file(const char* path, uint8_t* out, long capacity) {
    if (!path || !*path) return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    const size_t got = std::fread(out, 1, static_cast<size_t>(capacity), f);
    int extra = std::fgetc(f);
    std::fclose(f);
    if (extra != EOF) return -1;
    return static_cast<long>(got);
}

// An image of exactly `bytes` from data or file; → 0 or -1.
int load_exact(const uint8_t* data, const char* path, uint8_t* out, long bytes) {
    if (data) {
        std::memcpy(out, data, static_cast<size_t>(bytes));
        return 0;
    }
    return read_file(path, out, bytes) == bytes ? 0 : -1;
}

// An optional image: data when given, else whatever the file holds (up to the area), no length check.
void load_optional(const uint8_t* data, const char* path, uint8_t* out, long bytes) {
    if (data) {
        std::memcpy(out, data, static_cast<size_t>(bytes));
        return;
    }
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "rb")) {
        (void)std::fread(out, 1, static_cast<size_t>(bytes), f);
        std::fclose(f);
    }
}

}  // namespace

void machine_update_map(adamcore* m) {
    const int lower = m->memory_control & 3;
    const int upper = (m->memory_control >> 2) & 3;
    for (int i = 0; i < MACHINE_REGION_COUNT / 2; ++i)
        map_lower_region(m, i, lower);
    for (int i = MACHINE_REGION_COUNT / 2; i < MACHINE_REGION_COUNT; ++i)
        map_upper_region(m, i, upper);
    machine_update_read_pages(m);
}

// The CPU's read pages mirror the regions: bus_read returns read_base[address & read_mask], and for a mask whose low
// 10 bits are all set (every RAM and ROM mask: 0xFFFF, 0x7FFF, 0x1FFF, 0x03FF) that is the byte at page_base +
// (address - page start), page_base = read_base + (page start & read_mask); the CPU adds the address to an origin of
// page_base - page start. Open bus (mask 0) and the cartridge device keep the callback, and so does everything while
// a bus hook wraps the callbacks, so the hook sees every read.
void machine_update_read_pages(adamcore* m) {
    constexpr uint16_t page_offset_bits = Z80_READ_PAGE_BYTES - 1;
    for (int page = 0; page < Z80_READ_PAGES; ++page) {
        const auto page_start = static_cast<uint16_t>(page << Z80_READ_PAGE_SHIFT);
        const machine_region& r = m->regions[page_start >> MACHINE_REGION_SHIFT];
        const bool is_direct = !m->bus_hook && r.read_base && (r.read_mask & page_offset_bits) == page_offset_bits;
        const uint8_t* page_base = is_direct ? r.read_base + (page_start & r.read_mask) : nullptr;
        m->cpu.read_pages[page] = is_direct ? reinterpret_cast<uintptr_t>(page_base) - page_start : 0;
    }
}

void machine_apply_pending_reset(adamcore* m) {
    const int mode = m->pending_reset;
    if (mode == MACHINE_NO_PENDING_RESET) return;
    m->pending_reset = MACHINE_NO_PENDING_RESET;
    machine_reset(m, mode);
}

void machine_begin_frame(adamcore* m) {
    machine_apply_pending_reset(m);
    uint64_t start = m->next_frame_tstates;
    // An overrun is at most one instruction or an interrupt acceptance, far less than a line. Should the counter
    // ever stand elsewhere, the grid restarts where the CPU is rather than running a frame of the wrong length.
    if (m->cpu.tstates < start || m->cpu.tstates - start >= ADAMCORE_TSTATES_PER_LINE) start = m->cpu.tstates;
    m->frame_start_tstates = start;
    m->next_frame_tstates = start + ADAMCORE_TSTATES_PER_FRAME;
    m->drawing_buffer = static_cast<uint8_t>(m->shown_buffer ^ 1);
}

namespace {

uint64_t line_end_tstates(const adamcore* m, int line) {
    return m->frame_start_tstates + static_cast<uint64_t>(ADAMCORE_TSTATES_PER_LINE) * (line + 1);
}

void draw_line(adamcore* m, int line) {
    tms_render_line_rgb(&m->vdp, line, &m->render_cache,
                        m->frame_buffers[m->drawing_buffer] + (line + ADAMCORE_BORDER_ROWS) * ADAMCORE_FRAME_WIDTH);
}

// The active lines may run in one go when nothing but the VDP port accesses can see a line drawn late: no AdamNet
// scan or line capture at every line end, and no wait states (with them a callback's counter is past the
// instruction's start, so it cannot tell which lines were due before it).
bool can_defer_lines(const adamcore* m) {
    return m->game_mode && !m->adamnet.link && !m->line_capture && m->cpu.m1_wait_tstates == 0;
}

}  // namespace

void machine_vblank(adamcore* m) {
    if (tms_vblank(&m->vdp)) {
        z80_nmi(&m->cpu);
        ++m->vblank_nmi_count;
    }
}

void machine_line_end(adamcore* m, int line) {
    if (m->line_capture) {
        std::memcpy(m->line_regs[line], m->vdp.regs, sizeof m->vdp.regs);
        m->line_status[line] = m->vdp.status;
        m->line_stamp[line] = m->frame_counter + 1;
    }
    if (line < TMS_ACTIVE_LINES) draw_line(m, line);
    // A game never writes the PCB area, so without a bus-over-IP peer there is nothing to scan for (adamnet_scan
    // would return at once); testing that here saves the call on every line of every game frame.
    if (!m->game_mode || m->adamnet.link) adamnet_scan(&m->adamnet);
}

void machine_draw_due_lines(adamcore* m) {
    // Line L is due once the CPU has reached its end: the line-by-line loop ran every instruction that started
    // before that T-state, then drew the line. Without wait states the counter during a callback is the
    // instruction's start, so the lines due are exactly those that loop would have drawn before this instruction.
    const uint64_t now = m->cpu.tstates;
    int line = m->next_line_to_draw;
    while (line < TMS_ACTIVE_LINES && line_end_tstates(m, line) <= now) {
        draw_line(m, line);
        ++line;
    }
    m->next_line_to_draw = line;
    m->next_line_due_tstates = line < TMS_ACTIVE_LINES ? line_end_tstates(m, line) : UINT64_MAX;
}

int machine_finish_frame(adamcore* m) {
    ++m->frame_counter;
    psg_publish(&m->psg, m->cpu.tstates);
    const uint16_t backdrop = m->palette[tms_backdrop(&m->vdp) & 0x0F];
    constexpr int border_pixels = ADAMCORE_BORDER_ROWS * ADAMCORE_FRAME_WIDTH;
    uint16_t* frame = m->frame_buffers[m->drawing_buffer];
    for (int i = 0; i < border_pixels; ++i) {
        frame[i] = backdrop;
        frame[BOTTOM_BORDER_FIRST_ROW * ADAMCORE_FRAME_WIDTH + i] = backdrop;
    }
    if (std::memcmp(frame, m->frame_buffers[m->shown_buffer], sizeof m->frame_buffers[0]) == 0) return 0;
    m->shown_buffer = m->drawing_buffer;
    return 1;
}

uint8_t machine_peek(adamcore* m, uint16_t address) {
    const machine_region& r = m->regions[address >> MACHINE_REGION_SHIFT];
    if (r.read_base) return r.read_base[address & r.read_mask];
    return m->cart_ops->read(m->cart_device, address & CART_OFFSET_MASK, 0);
}

adamcore* adamcore_create(const adamcore_config* config) {
    if (!config) return nullptr;
    adamcore* m = static_cast<adamcore*>(std::calloc(1, sizeof(adamcore)));
    if (!m) return nullptr;
    m->config = *config;
    m->game_mode = config->machine_kind == GAME_MODE_KIND ? 1 : 0;
    m->open_bus = 0xFF;

    bool ok =
        load_exact(config->bios_data, config->bios_path, m->rom + MACHINE_ROM_BIOS_OFFSET, ADAMCORE_BIOS_BYTES) == 0;
    if (ok && !m->game_mode) {
        ok = load_exact(config->adam_rom8_data, config->adam_rom8_path, m->rom + MACHINE_ROM_ADAM8_OFFSET,
                        ADAMCORE_ADAM_ROM8_BYTES) == 0 &&
             load_exact(config->adam_rom32_data, config->adam_rom32_path, m->rom + MACHINE_ROM_ADAM32_OFFSET,
                        ADAMCORE_ADAM_ROM32_BYTES) == 0;
    } else if (ok) {
        load_optional(config->adam_rom8_data, config->adam_rom8_path, m->rom + MACHINE_ROM_ADAM8_OFFSET,
                      ADAMCORE_ADAM_ROM8_BYTES);
        load_optional(config->adam_rom32_data, config->adam_rom32_path, m->rom + MACHINE_ROM_ADAM32_OFFSET,
                      ADAMCORE_ADAM_ROM32_BYTES);
    }
    if (ok && config->cart_path && *config->cart_path) {
        const int size = cart_load(config->cart_path, m->rom + MACHINE_ROM_CART_OFFSET);
        ok = size >= 0;
        m->cart_size = size;
    }
    if (!ok) {
        std::free(m);
        return nullptr;
    }

    m->cpu.user = m;
    m->cpu.read = bus_read;
    m->cpu.write = bus_write;
    m->cpu.in = bus_in;
    m->cpu.out = bus_out;
    m->cpu.m1_wait_tstates = config->console_timing ? 1 : 0;
    palette_build(config->palette, m->palette);
    tms_render_cache_init(&m->render_cache, m->palette);
    const int rate = config->sample_rate > 0 ? config->sample_rate : PSG_DEFAULT_RATE_HZ;
    psg_reset(&m->psg, ADAMCORE_CLOCK_HZ, rate, sgm_fitted(m) ? 1 : 0);
    sn_reset(&m->sn_inspect);
    adamnet_init(&m->adamnet, m);

    m->controllers[0] = ADAMCORE_CONTROLLER_IDLE;
    m->controllers[1] = ADAMCORE_CONTROLLER_IDLE;
    m->pending_reset = MACHINE_NO_PENDING_RESET;
    m->next_line_due_tstates = UINT64_MAX;
    machine_reset(m, m->game_mode);
    return m;
}

void adamcore_destroy(adamcore* machine) {
    if (!machine) return;
    adamnet_shutdown(&machine->adamnet);
    std::free(machine);
}

void adamcore_set_cart_ops(adamcore* machine, const adamcore_cart_ops* ops, void* device) {
    machine->cart_ops = ops;
    machine->cart_device = ops ? device : nullptr;
    machine_update_map(machine);
    if (ops && ops->reset) ops->reset(device);
}

int adamcore_cart_insert(adamcore* machine, const uint8_t* bytes, long length) {
    if (length < 0 || length > CART_AREA_BYTES) return -1;
    const int size = cart_fill(bytes, length, machine->rom + MACHINE_ROM_CART_OFFSET);
    if (size < 0) return -1;
    machine->cart_size = size;
    machine_update_map(machine);
    return size;
}

int adamcore_run_frame(adamcore* machine) {
    if (machine->mid_frame) {
        int changed = 0;
        return debug_run_stepped(machine, 0, 0, &changed) == ADAMCORE_STOP_FRAME_DONE ? changed : 0;
    }
    machine_begin_frame(machine);
    z80_cpu* cpu = &machine->cpu;
    if (can_defer_lines(machine)) {
        // The 192 active lines as one run of the CPU instead of 192 (each costs the run's entry and exit): a line
        // is drawn when a VDP port access could see the difference, or at the end of the run, and the bottom
        // border's line ends have nothing to do in game mode. The frame is the same as the loop below gives.
        const uint64_t start = machine->frame_start_tstates;
        machine->next_line_to_draw = 0;
        machine->next_line_due_tstates = line_end_tstates(machine, 0);
        z80_run(cpu, start + static_cast<uint64_t>(ADAMCORE_TSTATES_PER_LINE) * VBLANK_LINE);
        machine_draw_due_lines(machine);  // draws the rest and stops the tests
        machine_vblank(machine);
        z80_run(cpu, start + ADAMCORE_TSTATES_PER_FRAME);
        return machine_finish_frame(machine);
    }
    uint64_t line_end = machine->frame_start_tstates;
    for (int line = 0; line < ADAMCORE_LINES_PER_FRAME; ++line) {
        if (line == VBLANK_LINE) machine_vblank(machine);
        line_end += ADAMCORE_TSTATES_PER_LINE;
        z80_run(cpu, line_end);
        machine_line_end(machine, line);
    }
    return machine_finish_frame(machine);
}

const uint16_t* adamcore_framebuffer(const adamcore* machine, int* width, int* height) {
    if (width) *width = ADAMCORE_FRAME_WIDTH;
    if (height) *height = ADAMCORE_FRAME_HEIGHT;
    return machine->frame_buffers[machine->mid_frame ? machine->drawing_buffer : machine->shown_buffer];
}

int adamcore_render_audio(adamcore* machine, int16_t* samples, int count) {
    if (!samples || count <= 0) return 0;
    psg_render(&machine->psg, samples, count);
    return count;
}

int adamcore_audio_backlog(const adamcore* machine) {
    const psg_mixer& mixer = machine->psg;
    if (mixer.published_position <= mixer.render_position) return 0;
    const uint64_t backlog = mixer.published_position - mixer.render_position;
    return backlog > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(backlog);
}

void adamcore_set_joystick(adamcore* machine, int index, uint16_t word) {
    if (index < 0 || index > 1) return;
    std::atomic_ref<uint16_t>(machine->controllers[index]).store(word, std::memory_order_relaxed);
}

void adamcore_inject_key(adamcore* machine, uint8_t code) {
    if (machine->key_write - machine->key_read >= MACHINE_KEY_QUEUE_BYTES - 1) return;
    machine->key_queue[machine->key_write % MACHINE_KEY_QUEUE_BYTES] = code;
    ++machine->key_write;
}

void adamcore_request_reset(adamcore* machine, int game_mode) {
    machine->pending_reset = game_mode ? 1 : 0;
}
