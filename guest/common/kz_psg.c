/* SN76489 writes for guest programs (any port 0xE0-0xFF; we use 0xFF). Latch byte 1ccrdddd: cc channel (3 =
 * noise), r = 1 attenuation / 0 tone or noise control, dddd data; a tone period's upper 6 bits follow in a second
 * byte 00dddddd. Attenuation 15 is silence. */
#include "kz.h"

void kz_psg_write(uint8_t value) {
    kz_port_psg = value;
}

void kz_psg_silence(void) {
    kz_port_psg = 0x9F;
    kz_port_psg = 0xBF;
    kz_port_psg = 0xDF;
    kz_port_psg = 0xFF;
}

void kz_psg_tone(uint8_t channel, uint16_t period, uint8_t attenuation) {
    uint8_t base = (uint8_t)((channel & 3) << 5);
    kz_port_psg = 0x80 | base | (uint8_t)(period & 0x0F);
    kz_port_psg = (uint8_t)((period >> 4) & 0x3F);
    kz_port_psg = 0x90 | base | (attenuation & 0x0F);
}

void kz_psg_noise(uint8_t control, uint8_t attenuation) {
    kz_port_psg = 0xE0 | (control & 0x07);
    kz_port_psg = 0xF0 | (attenuation & 0x0F);
}
