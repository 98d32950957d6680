// The flash configuration field at 0x400, read by the chip at reset. It leaves the chip
// unsecured (a debugger can always reprogram it), unprotected, and with the backdoor key off.
#include <cstddef>
#include <cstdint>

#include "reg_access.h"

struct FlashConfig {
  uint8_t backdoor_key[8];  // 0x400 .. 0x407
  uint8_t reserved[5];      // 0x408 .. 0x40C
  uint8_t fprot;            // 0x40D
  uint8_t fsec;             // 0x40E
  uint8_t fopt;             // 0x40F
};
static_assert(sizeof(FlashConfig) == 16);
static_assert(offsetof(FlashConfig, fprot) == 0xD && offsetof(FlashConfig, fsec) == 0xE);
static_assert(offsetof(FlashConfig, fopt) == 0xF);

namespace {
constexpr uint8_t kFprotUnprotected = 0xFF;  // FPOPEN = 1, both protection ranges disabled
constexpr uint8_t kFsecUnsecured = 0xFE;     // SEC = 10 (unsecured), KEYEN = 11 (backdoor off)
constexpr uint8_t kFoptDefault = 0xFF;
}  // namespace

extern "C" const FlashConfig flash_config KEA_SECTION(".flash_config") = {
    .backdoor_key = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    .reserved = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    .fprot = kFprotUnprotected,
    .fsec = kFsecUnsecured,
    .fopt = kFoptDefault,
};
