// The drawn controllers' model for the controllers window: the labels of the twelve keypad keys.
//
// Interface: colecosession_keypad_label(key index) → "0"-"9", "*", "#", or null for an index outside 0-11. Pure, no
// lock. The geometry of the drawn controllers joins this module later.
//
// Checked against: tests/input/bindings_test.cpp (the keypad target names built from these labels).
#pragma once

const char* colecosession_keypad_label(int key_index);
