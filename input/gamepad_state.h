// The gamepad thread's state, kept by the session while gamepads run (colecosession::gamepad). Everything after `lock`
// is guarded by it; the slots are written only by the gamepad thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "input/bindings.h"
#include "input/gamepad_sdl.h"
#include "input/input_state.h"
#include "input/pad_assign.h"

constexpr int COLECO_PAD_HATS = 4;
constexpr int COLECO_PAD_TRIGGERS = 2;

struct coleco_pad_slot {
    int32_t instance;
    int pad_index;  // contact bits 1 + index (buttons) and 9 + index (stick), kept for the slot's life
    padlayer_handles handles;
    int assignment;  // -1 automatic, 0 Controller 1, 1 Controller 2
    int assigned_by_name;
    int port;        // controller driven at the last pass, -1 none
    int stick_bits;  // COLECO_DIR_* of the last pass, for hysteresis
    uint8_t stick_states[COLECO_CONTROLS_PER_CONTROLLER];
    uint16_t button_holds[COLECO_PAD_BUTTON_COUNT];  // target + 1 held by each pad button, 0 none
    uint8_t identifier[PADLAYER_GUID_BYTES];
    char identifier_text[PADLAYER_GUID_TEXT_CHARS];
    char name[COLECO_PAD_NAME_CHARS];
    int trigger_states[COLECO_PAD_TRIGGERS];
    uint8_t hat_values[COLECO_PAD_HATS];
};

struct colecogamepad {
    colecosession* session;
    std::thread thread;
    std::atomic<int> stop_flag;
    std::mutex wake_lock;  // with wake: lets gamepad_stop end the sleep at once
    std::condition_variable wake;
    std::mutex lock;
    coleco_pad_slot slots[COLECO_GAMEPAD_SLOTS];
    int slot_count;
    int generation;
    int quiet_start;
    int capture_active;
    int captured;
    int captured_button;
    coleco_pad_table remembered;
};
