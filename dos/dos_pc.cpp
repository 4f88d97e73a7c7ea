// The simulated PC behind the DOS-services interface: memory, vector table, BIOS keyboard ring, DOS's INT 21h file,
// memory and vector calls on a host folder, and the end of the INT 2Fh chain. See dos_pc.h for the map and limits.
#include "dos/dos_pc.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "dos/dos_driver.h"

namespace {

// The highest far address, FFFF:FFFF, is linear 0xFFFF0 + 0xFFFF = 0x10FFEF, which still lies
// inside this size.
constexpr size_t memory_bytes = 0x110000;
// Program memory starts above the fixed DOS structures. The swappable data area at 01B0:0000 has
// (0x200 - 0x1B0) * 16 = 0x500 bytes before the first block.
constexpr uint16_t first_free_segment = 0x0200;
constexpr uint16_t top_of_memory_segment = 0xA000;
constexpr uint16_t program_paragraphs = 0x1010;  // PSP (0x10 paragraphs) + a 64 KiB data segment
constexpr uint16_t environment_paragraphs = 0x10;
constexpr int first_file_handle = 5;
constexpr uint16_t psp_environment_offset = 0x2C;
constexpr uint16_t lol_cds_pointer_offset = 0x16;
constexpr uint16_t lol_last_drive_offset = 0x21;
constexpr uint16_t sda_dta_offset = 0x0C;
constexpr uint16_t sda_first_fcb_name_dos3 = 0x218;
constexpr uint16_t sda_first_fcb_name_dos4 = 0x22B;

// DOS error numbers.
constexpr uint16_t error_invalid_function = 1;
constexpr uint16_t error_file_not_found = 2;
constexpr uint16_t error_too_many_files = 4;
constexpr uint16_t error_access_denied = 5;
constexpr uint16_t error_invalid_handle = 6;
constexpr uint16_t error_no_memory = 8;
constexpr uint16_t error_invalid_block = 9;

void succeed(dos_regs& regs) {
    regs.flags &= static_cast<uint16_t>(~DOS_FLAG_CARRY);
}
void fail(dos_regs& regs, uint16_t error) {
    regs.flags |= DOS_FLAG_CARRY;
    regs.ax = error;
}

// Turns a DOS name into a path under files_root by dropping the drive letter and the leading
// separators: "C:\DATA\X.TXT" becomes files_root + "/DATA/X.TXT". Letter case is kept, so on a
// case-sensitive host it must match.
std::string host_path(dos_pc& pc, const std::string& dos_name) {
    std::string name = dos_name;
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    return pc.files_root + "/" + name;
}

// Returns the lowest free handle from 5 up, growing the table when none is free, or -1 once it has
// 255 entries. The slot is not reserved until the caller stores a FILE in it, so a failed open
// leaves it free for the next one. Growth can move the table, so pointers from file_for must not
// be kept across this call.
int free_handle(dos_pc& pc) {
    for (size_t i = first_file_handle; i < pc.files.size(); ++i) {
        if (!pc.files[i].file) return static_cast<int>(i);
    }
    if (pc.files.size() >= 255) return -1;
    pc.files.push_back({});
    return static_cast<int>(pc.files.size() - 1);
}

// Handles 0-4 give null here even though they have table entries, so standard devices need their
// own treatment before this lookup.
dos_host_file* file_for(dos_pc& pc, uint16_t handle) {
    if (handle < first_file_handle || handle >= pc.files.size() || !pc.files[handle].file) return nullptr;
    return &pc.files[handle];
}

// First fit: walks the blocks in use by address and takes the first gap large enough, or the space
// after the last block. On a fresh PC a request for 0x1010 paragraphs gets segment 0x0200 and the
// next one, for 0x10, gets 0x1210. Returns -1 when the block would end above 0xA000.
int allocate_block(dos_pc& pc, uint16_t paragraphs) {
    uint32_t segment = first_free_segment;
    // New blocks are appended even when they fill a lower gap, so the list must be sorted before
    // the walk can compare neighbours.
    std::sort(pc.blocks.begin(), pc.blocks.end(),
              [](const dos_memory_block& a, const dos_memory_block& b) { return a.segment < b.segment; });
    for (const dos_memory_block& block : pc.blocks) {
        if (!block.in_use) continue;
        if (segment + paragraphs <= block.segment) break;
        segment = std::max<uint32_t>(segment, block.segment + block.paragraphs);
    }
    if (segment + paragraphs > top_of_memory_segment) return -1;
    // Entries marked free are dropped only here, after the walk has finished. The walk ignores
    // them, so neighbouring free blocks need no merging.
    pc.blocks.erase(
        std::remove_if(pc.blocks.begin(), pc.blocks.end(), [](const dos_memory_block& block) { return !block.in_use; }),
        pc.blocks.end());
    pc.blocks.push_back({static_cast<uint16_t>(segment), paragraphs, true});
    return static_cast<int>(segment);
}

// Only the exact start segment of a block in use is accepted; a second free of the same block
// returns -1.
int free_block(dos_pc& pc, uint16_t segment) {
    for (dos_memory_block& block : pc.blocks) {
        if (block.in_use && block.segment == segment) {
            block.in_use = false;
            return 0;
        }
    }
    return -1;
}

// Gives the next key for AH=08h from three sources in order: the BIOS keyboard ring,
// console_input, then a fresh host line. The ring is reached through INT 16h rather than directly,
// so a program that has hooked that vector sees the calls.
int read_console_key(dos_pc& pc) {
    dos_regs regs;
    // Peek first: a read of an empty ring also returns AX = 0, and only the zero flag of the peek
    // tells that apart from a key.
    regs.ax = 0x0100;
    dos_int(pc, 0x16, regs);
    if (!(regs.flags & DOS_FLAG_ZERO)) {
        regs.ax = 0;
        dos_int(pc, 0x16, regs);
        return dos_lo(regs.ax);
    }
    if (pc.console_input.empty() && pc.read_host_line) pc.read_host_line(pc.console_input);
    // With no input left, the answer is Enter, because nothing here can wait for a key.
    if (pc.console_input.empty()) return '\r';
    // The cast keeps characters from 0x80 up positive where char is signed.
    int key = static_cast<uint8_t>(pc.console_input.front());
    pc.console_input.erase(0, 1);
    return key;
}

void dos_file_call(dos_pc& pc, dos_regs& regs) {
    switch (dos_hi(regs.ax)) {
        case 0x3C:    // create or truncate
        case 0x3D: {  // open existing; AL bits 0-2: 0 read, 1 write, 2 read-write
            std::string name = dos_peek_text(pc, {regs.ds, regs.dx}, 128);
            const char* mode = "rb";
            if (dos_hi(regs.ax) == 0x3C) {
                mode = "w+b";
            } else if ((regs.ax & 3) == 1 || (regs.ax & 3) == 2) {
                // Write-only access also uses "r+b": fopen's "w" modes would empty the file or
                // create a missing one, which opening an existing file must not do.
                mode = "r+b";
            }
            // The handle is found before fopen, so a full table fails without having created or
            // truncated a file.
            int handle = free_handle(pc);
            if (handle < 0) return fail(regs, error_too_many_files);
            std::FILE* file = std::fopen(host_path(pc, name).c_str(), mode);
            // The host's reason is not examined: each failed create reports error 5 and each
            // failed open reports error 2.
            if (!file) return fail(regs, dos_hi(regs.ax) == 0x3C ? error_access_denied : error_file_not_found);
            pc.files[static_cast<size_t>(handle)].file = file;
            regs.ax = static_cast<uint16_t>(handle);
            return succeed(regs);
        }
        case 0x3E: {
            dos_host_file* file = file_for(pc, regs.bx);
            if (!file) return fail(regs, error_invalid_handle);
            std::fclose(file->file);
            // The null pointer is what marks the slot as free for free_handle.
            file->file = nullptr;
            return succeed(regs);
        }
        case 0x3F:
        case 0x40: {
            // Standard output and standard error have no FILE in the table, so writes to them are
            // taken out before file_for would reject the handle.
            if (dos_hi(regs.ax) == 0x40 && (regs.bx == 1 || regs.bx == 2)) {
                std::string text(regs.cx, '\0');
                dos_peek_bytes(pc, {regs.ds, regs.dx}, text.data(), regs.cx);
                dos_print(pc, regs.bx, text);
                regs.ax = regs.cx;
                return succeed(regs);
            }
            dos_host_file* file = file_for(pc, regs.bx);
            if (!file) return fail(regs, error_invalid_handle);
            std::vector<uint8_t> bytes(regs.cx);
            size_t done;
            if (dos_hi(regs.ax) == 0x3F) {
                done = std::fread(bytes.data(), 1, bytes.size(), file->file);
                // A short count alone is the end of the file and succeeds with a smaller AX, down
                // to 0; only a stream error sets carry.
                if (done < bytes.size() && std::ferror(file->file)) return fail(regs, error_access_denied);
                // Only the bytes actually read are stored; the rest of the caller's buffer keeps
                // its content.
                dos_poke_bytes(pc, {regs.ds, regs.dx}, bytes.data(), done);
            } else {
                dos_peek_bytes(pc, {regs.ds, regs.dx}, bytes.data(), bytes.size());
                // A short write still clears carry, so the caller learns of it only by comparing
                // AX with CX.
                done = std::fwrite(bytes.data(), 1, bytes.size(), file->file);
            }
            regs.ax = static_cast<uint16_t>(done);
            return succeed(regs);
        }
        default: return fail(regs, error_invalid_function);
    }
}

// DOS's INT 21h.
void dos_services(dos_pc& pc, dos_regs& regs, void*) {
    // Calls 08h, 25h, 30h, 31h, 35h, 52h and 62h leave the carry flag as the caller had it, so it
    // says nothing about their outcome.
    switch (dos_hi(regs.ax)) {
        case 0x08: dos_set_lo(regs.ax, static_cast<uint8_t>(read_console_key(pc))); return;
        case 0x25: dos_pc_set_vector(pc, dos_lo(regs.ax), {regs.ds, regs.dx}); return;
        case 0x35: {
            dos_far vector = dos_pc_get_vector(pc, dos_lo(regs.ax));
            regs.es = vector.segment;
            regs.bx = vector.offset;
            return;
        }
        // The major version goes in AL and the minor in AH: 3.30 gives AX = 0x1E03.
        case 0x30: regs.ax = dos_word(pc.dos_minor, pc.dos_major); return;
        // This only sets a flag and returns to the caller. The program must still return from its
        // main function, after which dos_pc_run keeps its memory; the size in DX is not used.
        case 0x31: pc.stay_resident = true; return;
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F:
        case 0x40: return dos_file_call(pc, regs);
        case 0x44:
            if (regs.ax == 0x4404 && pc.driver) {
                dos_driver_query_drive(pc, *pc.driver, regs);
                return;
            }
            return fail(regs, error_invalid_function);
        case 0x48: {
            int segment = allocate_block(pc, regs.bx);
            if (segment < 0) return fail(regs, error_no_memory);
            regs.ax = static_cast<uint16_t>(segment);
            return succeed(regs);
        }
        case 0x49:
            if (free_block(pc, regs.es) != 0) return fail(regs, error_invalid_block);
            return succeed(regs);
        case 0x52:
            regs.es = DOS_LIST_OF_LISTS_SEGMENT;
            regs.bx = 0;
            return;
        case 0x5D:
            if (dos_lo(regs.ax) != 0x06) return fail(regs, error_invalid_function);
            regs.ds = DOS_SDA_SEGMENT;
            regs.si = 0;
            return succeed(regs);
        case 0x62: regs.bx = pc.current_psp; return;
        default: return fail(regs, error_invalid_function);
    }
}

// The end of the INT 2Fh chain: DOS itself.
void dos_multiplex(dos_pc& pc, dos_regs& regs, void*) {
    if (regs.ax != 0x1223) return;
    // Is the first FCB-style name in the SDA a character device?
    uint16_t offset = pc.dos_major >= 4 ? sda_first_fcb_name_dos4 : sda_first_fcb_name_dos3;
    // The name field is 8 bytes padded with spaces, so "CON     " has to be trimmed before it can
    // equal "CON". The comparison is case-sensitive.
    std::string name = dos_peek_text(pc, {DOS_SDA_SEGMENT, offset}, 8);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    static const char* const devices[] = {"CON", "NUL", "PRN", "AUX", "CLOCK$", "COM1", "COM2", "LPT1", "LPT2"};
    for (const char* device : devices) {
        if (name == device) return succeed(regs);
    }
    // Carry means "not a device" here, not an error number, so AX is left alone instead of going
    // through fail.
    regs.flags |= DOS_FLAG_CARRY;
}

// The BIOS keyboard services (INT 16h): AH=00h read, AH=01h peek (ZF set when empty).
void bios_keyboard(dos_pc& pc, dos_regs& regs, void*) {
    // Head and tail are byte offsets within segment 0040h, not cell indexes, so they serve
    // directly as addresses below.
    uint16_t head = dos_peek16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD});
    uint16_t tail = dos_peek16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_TAIL});
    bool empty = head == tail;
    if (dos_hi(regs.ax) == 0x01) {
        if (empty) {
            regs.flags |= DOS_FLAG_ZERO;
        } else {
            regs.flags &= static_cast<uint16_t>(~DOS_FLAG_ZERO);
            // A peek leaves the head where it is, so the same key is returned until AH=00h removes
            // it.
            regs.ax = dos_peek16(pc, {DOS_BIOS_SEGMENT, head});
        }
        return;
    }
    if (dos_hi(regs.ax) != 0x00) return;
    if (empty) {  // a real BIOS would wait; the simulation has no one to type, so it answers "no key"
        regs.ax = 0;
        return;
    }
    regs.ax = dos_peek16(pc, {DOS_BIOS_SEGMENT, head});
    head = static_cast<uint16_t>(head + 2);
    // The end offset is exclusive: after the cell at 0x3C the head would be 0x3E and goes back to
    // 0x1E.
    if (head >= DOS_BDA_KEYBOARD_RING_END) head = DOS_BDA_KEYBOARD_RING_START;
    dos_poke16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD}, head);
}

// Gives INT 09h and INT 28h a real handler address, so a resident program that saves and chains
// the old vector has something to call.
void bios_return(dos_pc&, dos_regs&, void*) {}

}  // namespace

int dos_pc_init(dos_pc& pc, const std::string& files_root) {
    // Memory is sized first because the vectors and tables below are all written into it. The DOS
    // version, driver pointer, console input and echo setting are not touched here.
    pc.memory.assign(memory_bytes, 0);
    pc.handlers.clear();
    // Five empty entries keep handles 0-4 out of reach of free_handle.
    pc.files.assign(first_file_handle, {});
    pc.blocks.clear();
    pc.files_root = files_root;
    pc.current_psp = 0;
    pc.stay_resident = false;
    pc.out.clear();
    pc.err.clear();
    pc.port_writes.clear();
    dos_far nothing = dos_pc_add_handler(pc, bios_return, nullptr);
    // 0000:0000 stands for "no handler": its segment is not the handler segment, so dos_call_far
    // rejects it.
    for (int vector = 0; vector < 256; ++vector)
        dos_pc_set_vector(pc, static_cast<uint8_t>(vector), {0, 0});
    dos_pc_set_vector(pc, 0x09, nothing);
    dos_pc_set_vector(pc, 0x28, nothing);
    dos_pc_set_vector(pc, 0x16, dos_pc_add_handler(pc, bios_keyboard, nullptr));
    dos_pc_set_vector(pc, 0x21, dos_pc_add_handler(pc, dos_services, nullptr));
    dos_pc_set_vector(pc, 0x2F, dos_pc_add_handler(pc, dos_multiplex, nullptr));
    // Equal head and tail mean an empty ring.
    dos_poke16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD}, DOS_BDA_KEYBOARD_RING_START);
    dos_poke16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_TAIL}, DOS_BDA_KEYBOARD_RING_START);
    dos_poke_far(pc, {DOS_LIST_OF_LISTS_SEGMENT, lol_cds_pointer_offset}, {DOS_CDS_SEGMENT, 0});
    dos_poke8(pc, {DOS_LIST_OF_LISTS_SEGMENT, lol_last_drive_offset}, DOS_LAST_DRIVE);
    dos_poke_far(pc, {DOS_SDA_SEGMENT, sda_dta_offset}, {0x0080, 0});
    // 4000 bytes are 80 x 25 cells of two bytes; 0x0720 is a space (0x20) with attribute 0x07,
    // light grey on black.
    for (int i = 0; i < 4000; i += 2)
        dos_poke16(pc, {DOS_SCREEN_SEGMENT, static_cast<uint16_t>(i)}, 0x0720);
    return 0;
}

// The pointer runs on linearly past the end of a segment instead of wrapping, and holds only until
// dos_pc_init assigns the memory again.
uint8_t* dos_mem(dos_pc& pc, dos_far at) {
    return pc.memory.data() + dos_linear(at);
}
uint8_t dos_peek8(dos_pc& pc, dos_far at) {
    return pc.memory[dos_linear(at)];
}
uint16_t dos_peek16(dos_pc& pc, dos_far at) {
    // The second byte's offset wraps within the segment: a word at offset 0xFFFF takes its high
    // byte from offset 0.
    return static_cast<uint16_t>(dos_peek8(pc, at) | (dos_peek8(pc, dos_far_add(at, 1)) << 8));
}
dos_far dos_peek_far(dos_pc& pc, dos_far at) {
    // In memory the offset word comes first and the segment second, the reverse of the field order
    // in dos_far.
    return {dos_peek16(pc, dos_far_add(at, 2)), dos_peek16(pc, at)};
}
void dos_poke8(dos_pc& pc, dos_far at, uint8_t value) {
    pc.memory[dos_linear(at)] = value;
}
void dos_poke16(dos_pc& pc, dos_far at, uint16_t value) {
    dos_poke8(pc, at, dos_lo(value));
    dos_poke8(pc, dos_far_add(at, 1), dos_hi(value));
}
void dos_poke_far(dos_pc& pc, dos_far at, dos_far value) {
    dos_poke16(pc, at, value.offset);
    dos_poke16(pc, dos_far_add(at, 2), value.segment);
}
void dos_poke_bytes(dos_pc& pc, dos_far at, const void* bytes, size_t length) {
    // An empty buffer may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length) std::memcpy(dos_mem(pc, at), bytes, length);
}
void dos_peek_bytes(dos_pc& pc, dos_far at, void* bytes, size_t length) {
    if (length) std::memcpy(bytes, dos_mem(pc, at), length);
}
std::string dos_peek_text(dos_pc& pc, dos_far at, size_t max_bytes) {
    const char* text = reinterpret_cast<const char*>(dos_mem(pc, at));
    return std::string(text, strnlen(text, max_bytes));
}

dos_far dos_pc_add_handler(dos_pc& pc, dos_handler_fn fn, void* context) {
    pc.handlers.push_back({fn, context});
    // Each handler takes four offsets, so the third one registered is F000:0008. Entries are
    // appended and stay in place until dos_pc_init, which keeps addresses saved by chaining
    // programs valid.
    return {DOS_HANDLER_SEGMENT, static_cast<uint16_t>((pc.handlers.size() - 1) * 4)};
}
dos_far dos_pc_get_vector(dos_pc& pc, uint8_t vector) {
    // Each table entry is four bytes long, so vector 0x21 is at 0000:0084.
    return dos_peek_far(pc, {0, static_cast<uint16_t>(vector * 4)});
}
void dos_pc_set_vector(dos_pc& pc, uint8_t vector, dos_far handler) {
    dos_poke_far(pc, {0, static_cast<uint16_t>(vector * 4)}, handler);
}

int dos_call_far(dos_pc& pc, dos_far handler, dos_regs& regs) {
    // Only addresses made by dos_pc_add_handler can be called; other segments or offsets that are
    // not multiples of 4 give -1 and leave the registers unchanged.
    if (handler.segment != DOS_HANDLER_SEGMENT || handler.offset % 4 != 0) return -1;
    size_t index = handler.offset / 4;
    if (index >= pc.handlers.size()) return -1;
    const dos_pc::handler entry = pc.handlers[index];  // a copy: handlers may register others
    entry.fn(pc, regs, entry.context);
    return 0;
}

void dos_int(dos_pc& pc, uint8_t vector, dos_regs& regs) {
    dos_call_far(pc, dos_pc_get_vector(pc, vector), regs);
}

uint8_t dos_port_in(dos_pc& pc, uint16_t port) {
    if (port == 0x60) return pc.port60_scan_code;
    if (port == 0x61) return pc.port61_value;
    return 0xFF;
}
void dos_port_out(dos_pc& pc, uint16_t port, uint8_t value) {
    // Writes to all ports are recorded, but only port 0x61 changes what a later read returns.
    pc.port_writes.emplace_back(port, value);
    if (port == 0x61) pc.port61_value = value;
}

void dos_print(dos_pc& pc, int stream, const std::string& text) {
    (stream == 2 ? pc.err : pc.out) += text;
    if (pc.echo_to_host) {
        std::FILE* host = stream == 2 ? stderr : stdout;
        std::fwrite(text.data(), 1, text.size(), host);
        // Flushing at once keeps stdout and stderr text in order and shows a prompt before the
        // program waits for input.
        std::fflush(host);
    }
}

void dos_printf(dos_pc& pc, int stream, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text longer than 1023 characters is cut to fit the buffer with its terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    dos_print(pc, stream, text);
}

int dos_keyboard_push(dos_pc& pc, uint8_t ascii, uint8_t scan_code) {
    uint16_t head = dos_peek16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD});
    uint16_t tail = dos_peek16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_TAIL});
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= DOS_BDA_KEYBOARD_RING_END) next = DOS_BDA_KEYBOARD_RING_START;
    // One cell always stays empty, since a completely full ring would have head equal to tail and
    // look empty. The 16 cells thus hold 15 keys.
    if (next == head) return -1;
    dos_poke16(pc, {DOS_BIOS_SEGMENT, tail}, dos_word(scan_code, ascii));
    dos_poke16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_TAIL}, next);
    return 0;
}

int dos_keyboard_free_cells(dos_pc& pc) {
    int head = dos_peek16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD});
    int tail = dos_peek16(pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_TAIL});
    int ring_cells = (DOS_BDA_KEYBOARD_RING_END - DOS_BDA_KEYBOARD_RING_START) / 2;
    // Adding ring_cells handles a wrapped tail: head 0x3A and tail 0x20 give -13 + 16 = 3 keys
    // used, so 12 cells are free.
    int used = ((tail - head) / 2 + ring_cells) % ring_cells;
    return ring_cells - 1 - used;
}

int dos_pc_run(dos_pc& pc, dos_program_fn main, const std::vector<std::string>& argv) {
    // The PSP block also holds the data segment: on a fresh PC the PSP is 0x0200 and its data
    // segment 0x0210.
    int psp = allocate_block(pc, program_paragraphs);
    int environment = allocate_block(pc, environment_paragraphs);
    if (psp < 0 || environment < 0) return -1;
    dos_poke16(pc, {static_cast<uint16_t>(psp), psp_environment_offset}, static_cast<uint16_t>(environment));
    // The caller's PSP is saved so that a program run from within another one gives it back at the
    // end.
    uint16_t previous_psp = pc.current_psp;
    pc.current_psp = static_cast<uint16_t>(psp);
    pc.stay_resident = false;
    // The program receives writable char pointers, so it gets copies. They must live until main
    // returns and must not be resized once the pointers are taken.
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& text : copies)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    int code = main(pc, static_cast<int>(copies.size()), pointers.data());
    // A resident program keeps both blocks, so later programs are placed around them.
    if (!pc.stay_resident) {
        free_block(pc, static_cast<uint16_t>(environment));
        free_block(pc, static_cast<uint16_t>(psp));
    }
    pc.current_psp = previous_psp;
    return code;
}
