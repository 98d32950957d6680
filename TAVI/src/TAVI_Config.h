// Settings of the display and menu library: screen geometry and the key codes it understands.
#pragma once

#include "TAVI_Type.h"

// Screen: x 0..127 from the left, y 0..63 from the bottom. The frame buffer holds the rows in
// bands of eight, one byte per column and band.
constexpr u32 TAVI_SCREEN_WIDTH = 128;
constexpr u32 TAVI_SCREEN_HEIGHT = 64;
constexpr u32 TAVI_GRAM_BANDS = TAVI_SCREEN_HEIGHT / 8;

// Key codes handed to the menu with TAVI_InputKey. Any other value is carried like a key, and
// nothing reacts to it.
constexpr u8 TAVI_KEY_NONE = 0x00;  // no key; also what an empty key queue yields
constexpr u8 TAVI_KEY_RIGHT = 0x10;
constexpr u8 TAVI_KEY_DOWN = 0x20;
constexpr u8 TAVI_KEY_LEFT = 0x30;
constexpr u8 TAVI_KEY_OK = 0x40;
constexpr u8 TAVI_KEY_UP = 0x50;
constexpr u8 TAVI_KEY_BACK = 0x60;

// Slots of the key queue; one stays free, so it holds at most TAVI_KEY_FIFO_SIZE - 1 codes.
constexpr u8 TAVI_KEY_FIFO_SIZE = 5;
