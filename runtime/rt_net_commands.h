// The network units' command numbers (devices 0x71-0x78), shared by the unit dispatcher (rt_netunit.cpp) and the
// server side of the units (rt_url.cpp). docs/korvane-commands.md lists their payloads.
#pragma once

#include <cstdint>

namespace rt_net {

inline constexpr uint8_t net_open = 0x4F;
inline constexpr uint8_t net_close = 0x43;
inline constexpr uint8_t net_read = 0x52;
inline constexpr uint8_t net_write = 0x57;
inline constexpr uint8_t net_status = 0x53;
inline constexpr uint8_t net_seek = 0x25;
inline constexpr uint8_t net_delete = 0x21;
inline constexpr uint8_t net_make_directory = 0x2A;
inline constexpr uint8_t net_remove_directory = 0x2B;
inline constexpr uint8_t net_get_prefix = 0x30;
inline constexpr uint8_t net_set_prefix = 0x2C;
inline constexpr uint8_t net_set_login = 0xFD;
inline constexpr uint8_t net_set_password = 0xFE;

}  // namespace rt_net
