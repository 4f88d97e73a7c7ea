// The Korvane driver client shared by the four DOS utilities: the IOCTL drive query that tells whether a DOS drive
// belongs to KORVANE.SYS and which adapter slot it shows, and the two INT F5h adapter request layouts.
//
// Drive query: INT 21h AX=4404h, BL = drive (1 = A:), CX = 6, DS:DX = a 6-byte buffer; a driver drive answers with
// carry clear and "KORV" in bytes 1-4, its slot in byte 5. Tools look from C: (3) to Z: (26).
// Layout A: AL device, AH command, DL direction, DH parameter form, CX/SI values, ES:BX buffer, DI length → AX.
// Layout B: AL device, AH direction, CL command, DX the parameters (two bytes, DL first; READ and WRITE: the 16-bit
// count), ES:BX buffer, DI length → AL.
// Device 0x70 is the adapter, 0x71-0x78 its network units 1-8.
//
// The client only builds register records and raises the interrupts; what reaches the adapter is the driver's job
// (dos_driver.h on the simulated PC). Checked against the driver's request table and the slot tool's listings.
#pragma once

#include <cstdint>

#include "dos/dos_pc.h"

constexpr uint8_t KV_DEVICE_ADAPTER = 0x70;
constexpr uint8_t KV_DEVICE_FIRST_UNIT = 0x71;
constexpr uint8_t KV_DIRECTION_NONE = 0x00;
constexpr uint8_t KV_DIRECTION_IN = 0x40;
constexpr uint8_t KV_DIRECTION_OUT = 0x80;
constexpr uint16_t KV_COMPLETE = 0x43;  // 'C'
constexpr int KV_FIRST_DRIVE = 3;       // C:
constexpr int KV_LAST_DRIVE = 26;       // Z:

// Parameter forms of layout A (KorvBus descriptor codes).
constexpr uint8_t KV_PARAMS_DEFAULT = 0;
constexpr uint8_t KV_PARAMS_CL = 1;
constexpr uint8_t KV_PARAMS_CL_CH = 2;
constexpr uint8_t KV_PARAMS_CX = 5;
constexpr uint8_t KV_PARAMS_SI_CX = 7;

// Adapter commands the tools send.
constexpr uint8_t KV_CMD_READ_DEVICE_SLOTS = 0xF2;
constexpr uint8_t KV_CMD_MOUNT_ALL = 0xD7;
constexpr uint8_t KV_CMD_UNMOUNT_IMAGE = 0xE9;
constexpr uint8_t KV_CMD_MOUNT_HOST = 0xF9;
constexpr uint8_t KV_CMD_MOUNT_IMAGE = 0xF8;
constexpr uint8_t KV_CMD_SET_BOOT_MODE = 0xD6;
constexpr uint8_t KV_CMD_OPEN = 0x4F;
constexpr uint8_t KV_CMD_CLOSE = 0x43;
constexpr uint8_t KV_CMD_READ = 0x52;
constexpr uint8_t KV_CMD_WRITE = 0x57;
constexpr uint8_t KV_CMD_STATUS = 0x53;
constexpr uint8_t KV_CMD_SEEK = 0x25;
constexpr uint8_t KV_CMD_GET_PREFIX = 0x30;
constexpr uint8_t KV_CMD_SET_PREFIX = 0x2C;
constexpr uint8_t KV_CMD_MAKE_DIRECTORY = 0x2A;
constexpr uint8_t KV_CMD_REMOVE_DIRECTORY = 0x2B;
constexpr uint8_t KV_CMD_DELETE = 0x21;
constexpr uint8_t KV_CMD_SET_LOGIN = 0xFD;
constexpr uint8_t KV_CMD_SET_PASSWORD = 0xFE;

constexpr int KV_DEVICE_SLOTS = 8;
constexpr int KV_DEVICE_RECORD_BYTES = 38;
constexpr int KV_DEVICE_TABLE_BYTES = KV_DEVICE_SLOTS * KV_DEVICE_RECORD_BYTES;
constexpr uint8_t KV_NO_HOST = 0xFF;

struct kv_request_a {
    uint8_t device = KV_DEVICE_ADAPTER;
    uint8_t command = 0;
    uint8_t direction = KV_DIRECTION_NONE;
    uint8_t params = KV_PARAMS_DEFAULT;
    uint16_t cx = 0;
    uint16_t si = 0;
    dos_far buffer{};
    uint16_t length = 0;
};

// Drive query. `work` is 6 bytes of the caller's memory. → the adapter slot, or -1 when not a driver drive.
int kv_query_drive(dos_pc& pc, int drive, dos_far work);
// The first drive from C: to Z: that shows `slot`. → drive number (3-26), or 0 when there is none.
int kv_find_drive_for_slot(dos_pc& pc, int slot, dos_far work);
// → the AX the driver returned.
uint16_t kv_send_a(dos_pc& pc, const kv_request_a& request);
// → the AL the driver returned.
uint8_t kv_send_b(dos_pc& pc, uint8_t device, uint8_t direction, uint8_t command, uint16_t params, dos_far buffer,
                  uint16_t length);
