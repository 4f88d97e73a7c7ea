/* Test cartridge "cpu": Z80 instruction results in the console's own environment, checked against values worked
 * out by hand from the Zilog Z80 CPU User Manual (UM0080), plus the console wiring a cartridge relies on: RST n
 * through the boot ROM's 0x0008-0x0038 into the cartridge's jump slots, the vertical-blank NMI through 0x0066 ->
 * 0x8021, HALT woken by that NMI, and IFF2 kept across the NMI by RETN.
 *
 * Flags are compared under a mask of the documented bits (S Z H P/V N C = 0xD7); DAA leaves H out (the manual's
 * table does not define it) and BIT keeps only Z H N C. The undocumented bits 3 and 5 are the business of the
 * third-party instruction exercisers, not of this cartridge.
 *
 * Picture (static once the tests finish, within about 15 frames; frame 60 is a safe golden frame): Graphics I, a
 * title, one line per group with a green "OK" or a red "FAIL n" (n = failed cases), and a verdict line. */
#include "kz.h"

#define NAME_TABLE 0x1800
#define PATTERN_TABLE 0x0000
#define COLOUR_TABLE 0x2000
#define RED_OFFSET 128 /* the font again at patterns 160-255, coloured red */
#define GREEN_O 8      /* "O" and "K" copied to patterns 8 and 9, coloured green */
#define GREEN_K 9
#define MASK_ALL 0xD7 /* S Z H P/V N C */
#define MASK_DAA 0xC7 /* S Z P/V N C */
#define MASK_BIT 0x53 /* Z H N C */
#define NMI_HALTS 8

typedef struct {
    void (*routine)(void);
    uint16_t in[4]; /* AF BC DE HL */
    uint16_t out[4];
    uint8_t flag_mask;
} cpu_case;

uint16_t cpu_out[4];
uint8_t cpu_buf[136];
uint8_t cpu_rst_seen;

void cpu_exec(const cpu_case* c);
void op_daa(void);
void op_adc_hl_de(void);
void op_sbc_hl_de(void);
void op_rld(void);
void op_rrd(void);
void op_ldir(void);
void op_lddr(void);
void op_ldi(void);
void op_cpir(void);
void op_ix_load_add(void);
void op_iy_inc(void);
void op_ix_add_bc(void);
void op_iy_bit7(void);
void op_ix_ex_sp(void);
void op_ix_rlc(void);
void op_ex_de_hl(void);
void op_exx_load(void);
void op_exx_fetch(void);
void op_ex_af_load(void);
void op_ex_af_fetch(void);
void op_ex_sp_hl(void);
uint8_t cpu_rst_all(void);
void cpu_rst_handler0(void);
void cpu_rst_handler1(void);
void cpu_rst_handler2(void);
void cpu_rst_handler3(void);
void cpu_rst_handler4(void);
void cpu_rst_handler5(void);
void cpu_rst_handler6(void);
void cpu_halt(void);
uint8_t cpu_nmi_iff(uint8_t enable);

/* DAA after ADD/SUB: A and F as the previous instruction left them (N, H, C), result from the manual's table. */
static const cpu_case daa_cases[] = {
    {op_daa, {0x3C00, 0x1111, 0x2222, 0x3333}, {0x4204, 0x1111, 0x2222, 0x3333}, MASK_DAA}, /* 15+27 */
    {op_daa, {0x9A00, 0, 0, 0}, {0x0045, 0, 0, 0}, MASK_DAA},                               /* 99+01 */
    {op_daa, {0x1110, 0, 0, 0}, {0x1704, 0, 0, 0}, MASK_DAA},                               /* 09+08, H */
    {op_daa, {0x2001, 0, 0, 0}, {0x8081, 0, 0, 0}, MASK_DAA},                               /* 90+90, C */
    {op_daa, {0x2D12, 0, 0, 0}, {0x2706, 0, 0, 0}, MASK_DAA},                               /* 42-15 */
    {op_daa, {0xEE13, 0, 0, 0}, {0x8887, 0, 0, 0}, MASK_DAA},                               /* 15-27 */
    {op_daa, {0x0F12, 0, 0, 0}, {0x0906, 0, 0, 0}, MASK_DAA},                               /* 10-01 */
};

/* ADC/SBC HL,DE: H from bit 11/12, P/V signed overflow, N set by SBC, Z and S of the 16-bit result. */
static const cpu_case adc_sbc_cases[] = {
    {op_adc_hl_de, {0x0001, 0, 0x0000, 0x7FFF}, {0x0094, 0, 0x0000, 0x8000}, MASK_ALL},
    {op_adc_hl_de, {0x0000, 0, 0x0001, 0xFFFF}, {0x0051, 0, 0x0001, 0x0000}, MASK_ALL},
    {op_adc_hl_de, {0x0001, 0, 0x4321, 0x1234}, {0x0000, 0, 0x4321, 0x5556}, MASK_ALL},
    {op_sbc_hl_de, {0x0000, 0, 0x0001, 0x8000}, {0x0016, 0, 0x0001, 0x7FFF}, MASK_ALL},
    {op_sbc_hl_de, {0x0001, 0, 0x0000, 0x0000}, {0x0093, 0, 0x0000, 0xFFFF}, MASK_ALL},
    {op_sbc_hl_de, {0x0000, 0, 0x1234, 0x1234}, {0x0042, 0, 0x1234, 0x0000}, MASK_ALL},
};

/* RLD/RRD with the memory byte in B (manual examples, plus a zero result); C is kept. */
static const cpu_case rld_cases[] = {
    {op_rld, {0x7A01, 0x3100, 0, 0x4444}, {0x7301, 0x1A00, 0, 0x4444}, MASK_ALL},
    {op_rrd, {0x8400, 0x2000, 0, 0x4444}, {0x8080, 0x4200, 0, 0x4444}, MASK_ALL},
    {op_rld, {0x0500, 0x0000, 0, 0x4444}, {0x0044, 0x0500, 0, 0x4444}, MASK_ALL},
};

static const cpu_case index_cases[] = {
    {op_ix_load_add, {0x0000, 0x1234, 0, 0}, {0x4600, 0x1234, 0, 0}, MASK_ALL},
    {op_iy_inc, {0x0001, 0, 0, 0}, {0x8095, 0, 0, 0}, MASK_ALL},                   /* 7F+1: S H V, C kept */
    {op_ix_add_bc, {0x0044, 0xF000, 0, 0}, {0x0045, 0xF000, 0, 0x0000}, MASK_ALL}, /* Z and P/V kept */
    {op_iy_bit7, {0x0001, 0x8000, 0, 0}, {0x0011, 0x8000, 0, 0}, MASK_BIT},
    {op_iy_bit7, {0x0001, 0x7F00, 0, 0}, {0x0051, 0x7F00, 0, 0}, MASK_BIT},
    {op_ix_ex_sp, {0x0000, 0xBEEF, 0, 0}, {0x0000, 0xBEEF, 0x1234, 0xBEEF}, MASK_ALL},
    {op_ix_rlc, {0x0000, 0x8100, 0, 0}, {0x0005, 0x8103, 0, 0}, MASK_ALL},
};

/* Order matters: the fetches read what the loads left in the alternate registers. */
static const cpu_case exchange_cases[] = {
    {op_ex_de_hl, {0x1200, 0x3456, 0x1111, 0x2222}, {0x1200, 0x3456, 0x2222, 0x1111}, 0xFF},
    {op_exx_load, {0x1200, 0x3456, 0x789A, 0xBCDE}, {0x1200, 0x3456, 0x789A, 0xBCDE}, 0xFF},
    {op_exx_fetch, {0x1200, 0, 0, 0}, {0x1200, 0x0B0B, 0x0D0D, 0x0404}, 0xFF},
    {op_ex_af_load, {0x2345, 0x77C3, 0, 0}, {0x2345, 0x77C3, 0, 0}, 0xFF},
    {op_ex_af_fetch, {0x2345, 0, 0, 0}, {0x2345, 0x77C3, 0, 0}, 0xFF},
    {op_ex_sp_hl, {0x0000, 0, 0, 0x1234}, {0x0000, 0, 0x1234, 0x5555}, 0xFF},
};

static const uint8_t block_source[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

static uint8_t case_fails(const cpu_case* c) {
    uint8_t i;
    cpu_exec(c);
    if ((cpu_out[0] & 0xFF00) != (c->out[0] & 0xFF00)) return 1;
    if ((uint8_t)(cpu_out[0] & c->flag_mask) != (uint8_t)(c->out[0] & c->flag_mask)) return 1;
    for (i = 1; i < 4; ++i) {
        if (cpu_out[i] != c->out[i]) return 1;
    }
    return 0;
}

static uint8_t run_table(const cpu_case* cases, uint8_t count) {
    uint8_t fails = 0;
    while (count--)
        fails += case_fails(cases++);
    return fails;
}

static uint8_t buffer_differs(uint8_t count) {
    uint8_t i;
    for (i = 0; i < count; ++i) {
        if (cpu_buf[i] != block_source[i]) return 1;
    }
    return 0;
}

/* Block moves and searches; the addresses are only known at link time, so the cases are built here. */
static uint8_t run_block(void) {
    cpu_case c;
    uint8_t fails = 0;
    uint16_t src = (uint16_t)block_source;
    uint16_t dst = (uint16_t)cpu_buf;

    /* LDIR of 5 bytes: BC = 0, HL and DE past the end, H P/V N cleared, S Z C kept. */
    cpu_buf[0] = cpu_buf[4] = 0;
    c.routine = op_ldir;
    c.in[0] = 0x00C1, c.in[1] = 5, c.in[2] = dst, c.in[3] = src;
    c.out[0] = 0x00C1, c.out[1] = 0, c.out[2] = dst + 5, c.out[3] = src + 5;
    c.flag_mask = MASK_ALL;
    fails += case_fails(&c) + buffer_differs(5);

    /* LDDR from the last byte down. */
    cpu_buf[0] = cpu_buf[4] = 0;
    c.routine = op_lddr;
    c.in[0] = 0x0014, c.in[1] = 5, c.in[2] = dst + 4, c.in[3] = src + 4;
    c.out[0] = 0x0000, c.out[1] = 0, c.out[2] = dst - 1, c.out[3] = src - 1;
    fails += case_fails(&c) + buffer_differs(5);

    /* LDI with BC = 2 leaves BC = 1 and P/V set. */
    c.routine = op_ldi;
    c.in[0] = 0x0000, c.in[1] = 2, c.in[2] = dst, c.in[3] = src;
    c.out[0] = 0x0004, c.out[1] = 1, c.out[2] = dst + 1, c.out[3] = src + 1;
    fails += case_fails(&c);

    /* CPIR finds 0x33 at index 2: HL past it, BC = 8 - 3, Z and P/V set, N set, C kept. */
    c.routine = op_cpir;
    c.in[0] = 0x3301, c.in[1] = 8, c.in[2] = 0, c.in[3] = src;
    c.out[0] = 0x3347, c.out[1] = 5, c.out[2] = 0, c.out[3] = src + 3;
    fails += case_fails(&c);

    /* CPIR runs out: BC = 0, P/V and Z clear; S and H of 0x99 - 0x44. */
    c.in[0] = 0x9900, c.in[1] = 4, c.in[2] = 0, c.in[3] = src;
    c.out[0] = 0x9902, c.out[1] = 0, c.out[2] = 0, c.out[3] = src + 4;
    fails += case_fails(&c);
    return fails;
}

static uint8_t run_rst(void) {
    uint8_t fails;
    kz_rst_hooks[0] = cpu_rst_handler0;
    kz_rst_hooks[1] = cpu_rst_handler1;
    kz_rst_hooks[2] = cpu_rst_handler2;
    kz_rst_hooks[3] = cpu_rst_handler3;
    kz_rst_hooks[4] = cpu_rst_handler4;
    kz_rst_hooks[5] = cpu_rst_handler5;
    kz_rst_hooks[6] = cpu_rst_handler6;
    cpu_rst_seen = 0;
    fails = cpu_rst_all();
    if (cpu_rst_seen != 0x7F) ++fails;
    return fails;
}

static uint8_t run_nmi(void) {
    uint8_t fails = 0;
    uint8_t i;
    uint16_t start;
    kz_vdp_enable_nmi(1);
    kz_wait_frame();
    start = kz_frame_count;
    for (i = 0; i < NMI_HALTS; ++i)
        cpu_halt();
    if ((uint16_t)(kz_frame_count - start) != NMI_HALTS) ++fails;
    if ((kz_vdp_status & KZ_STATUS_F) == 0) ++fails;
    if (cpu_nmi_iff(0) != 0) ++fails;
    if (cpu_nmi_iff(1) != 1) ++fails;
    return fails;
}

static void print_coloured(uint8_t x, uint8_t y, const char* text, uint8_t offset) {
    char line[33];
    uint8_t n = 0;
    while (text[n] && n < 32) {
        line[n] = (char)(text[n] + offset);
        ++n;
    }
    line[n] = 0;
    kz_text_print(x, y, line);
}

static uint8_t report(uint8_t row, const char* name, uint8_t fails) {
    static const char ok[3] = {GREEN_O, GREEN_K, 0};
    char text[12] = "FAIL ";
    kz_text_print(3, row, name);
    if (fails == 0) {
        kz_text_print(24, row, ok);
        return 0;
    }
    *kz_format_dec(text + 5, fails) = 0;
    print_coloured(24, row, text, RED_OFFSET);
    return 1;
}

static const uint8_t registers[8] = {
    0x00, KZ_R1_16K, NAME_TABLE / 0x400, COLOUR_TABLE / 0x40, PATTERN_TABLE / 0x800, 0x36, 0x07, 0x04,
};

void main(void) {
    uint8_t failed_groups = 0;
    char verdict[28] = "VERDICT: FAILED GROUPS ";

    kz_vdp_set_regs(registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(NAME_TABLE, ' ', 768);
    kz_vdp_poke(0x1B00, KZ_SPRITE_END);
    kz_text_load_font(PATTERN_TABLE);
    kz_text_load_font(PATTERN_TABLE + RED_OFFSET * 8);
    kz_vdp_copy(PATTERN_TABLE + GREEN_O * 8, kz_font + ('O' - KZ_FONT_FIRST) * 8, 8);
    kz_vdp_copy(PATTERN_TABLE + GREEN_K * 8, kz_font + ('K' - KZ_FONT_FIRST) * 8, 8);
    kz_vdp_fill(COLOUR_TABLE, 0xF0, 16);      /* patterns 0-127: white on the backdrop */
    kz_vdp_poke(COLOUR_TABLE + 1, 0x30);      /* patterns 8-15: light green */
    kz_vdp_fill(COLOUR_TABLE + 16, 0x90, 16); /* patterns 128-255: light red */
    kz_text_screen(NAME_TABLE, 32);
    kz_text_print(6, 1, "KORVANE ZU CPU TEST");
    kz_text_print(12, 21, "RUNNING");
    kz_vdp_display(1);

    failed_groups += report(4, "DAA", run_table(daa_cases, sizeof daa_cases / sizeof daa_cases[0]));
    failed_groups +=
        report(6, "ADC/SBC HL,DE", run_table(adc_sbc_cases, sizeof adc_sbc_cases / sizeof adc_sbc_cases[0]));
    failed_groups += report(8, "LDIR LDDR LDI CPIR", run_block());
    failed_groups += report(10, "RLD RRD", run_table(rld_cases, sizeof rld_cases / sizeof rld_cases[0]));
    failed_groups += report(12, "IX/IY FORMS", run_table(index_cases, sizeof index_cases / sizeof index_cases[0]));
    failed_groups += report(14, "EX EXX", run_table(exchange_cases, sizeof exchange_cases / sizeof exchange_cases[0]));
    failed_groups += report(16, "RST 08H-38H", run_rst());
    failed_groups += report(18, "NMI HALT RETN", run_nmi());

    kz_text_print(12, 21, "       ");
    if (failed_groups == 0) {
        kz_text_print(3, 21, "VERDICT: ALL GROUPS OK");
    } else {
        *kz_format_dec(verdict + 23, failed_groups) = 0;
        print_coloured(3, 21, verdict, RED_OFFSET);
    }
    for (;;)
        kz_wait_frame();
}
