// Shared types of the chip and board drivers, and the argument check they all use.
#pragma once

#include <cstdint>

#include "reg_access.h"

using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using uint64 = uint64_t;
using int8 = int8_t;
using int16 = int16_t;
using int32 = int32_t;

// Where every failed argument check ends: reports file and line on UART0 and blinks LED0 for
// ever (defined by the application's fault hooks).
[[noreturn]] void assert_failed(const char* file, int line);

// Argument check of the drivers. __FILE__ is the source name relative to the tree (the build maps
// the source prefix away), so the report names the unit that refused the call.
#define ASSERT(expr) ((expr) ? static_cast<void>(0) : assert_failed(__FILE__, __LINE__))

// Bit helpers for register masks.
constexpr uint32 BIT(unsigned n) { return 1u << n; }
