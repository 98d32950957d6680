// Fault hooks: failed argument checks (assert_failed, declared in common.h), stray interrupts,
// and the character output of formatted messages.
#pragma once

#include "common.h"

// "Assertion failed in %s at line %d\n"
extern const char ASSERT_FAILED_STR[];

// Sends ch on UART0 and returns it (sign-extended).
int enter_fputc(char ch);

// Handler of every interrupt without one of its own: blinks LED0 for ever.
extern "C" [[noreturn]] void default_isr();
