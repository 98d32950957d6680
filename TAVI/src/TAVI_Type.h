// Integer types of the display and menu library.
#pragma once

#include <cstdint>

using u8 = uint8_t;
using s8 = int8_t;
using u16 = uint16_t;
using s16 = int16_t;
using u32 = uint32_t;
using s32 = int32_t;

// The library's boolean, as its queries return it.
using TAVI_Bool = u8;
constexpr TAVI_Bool False = 0;
constexpr TAVI_Bool True = 1;
