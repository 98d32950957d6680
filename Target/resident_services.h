// The resident service component: formatted output, memory fill and string length (and, later,
// the flash data area). On the chip its entry points sit in the table at 0x1B0; in the host build
// the flash model holds the same entry points at the same addresses.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "enter.h"

// printf-like: flags - 0 + space #, width and precision (also *), length h hh l ll j z t, and the
// conversions d i u x X o c s p %. Integers are printed in the width of long (32 bits on the
// chip, so ll and j values print modulo 2^32 there). Floating-point conversions are not supported:
// their argument (double, or long double with L) is consumed and the conversion is written as it
// stands. %n is consumed and never written through. Returns the number of characters sent.
int resident_printf(fputc_t output, const char* format, ...);
int resident_vprintf(fputc_t output, const char* format, va_list args);
void* resident_memset(void* destination, int value, uint32_t count);
uint32_t resident_strlen(const char* string);
