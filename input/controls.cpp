// Keypad labels of the drawn controllers (see controls.h).
#include "input/controls.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::array<const char*, 12> keypad_labels = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};

}  // namespace

const char* colecosession_keypad_label(int key_index) {
    if (key_index < 0 || key_index >= static_cast<int>(keypad_labels.size())) return nullptr;
    return keypad_labels[static_cast<size_t>(key_index)];
}
