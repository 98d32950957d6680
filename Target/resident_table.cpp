// The resident service table at 0x1B0: the 32-bit entry points that callers read and call
// through. Words between the services stay erased.
#include <cstddef>

#include "flash_store.h"
#include "resident_services.h"

namespace {

constexpr uint32_t kErased = 0xFFFFFFFFu;

}  // namespace

struct ResidentTable {
  enter_printf_fn printf;          // 0x1B0
  uint32_t reserved0[5];           // 0x1B4 .. 0x1C7
  enter_memset_fn memset;          // 0x1C8
  enter_strlen_fn strlen;          // 0x1CC
  uint32_t reserved1[4];           // 0x1D0 .. 0x1DF
  enter_flash_init_fn flash_init;  // 0x1E0 the flash data area
  uint32_t reserved2;              // 0x1E4
  enter_flash_load_fn flash_load;  // 0x1E8
  enter_flash_save_fn flash_save;  // 0x1EC
};
static_assert(sizeof(ResidentTable) == ENTER_TABLE_SIZE);
static_assert(offsetof(ResidentTable, printf) == ENTER_PRINTF_ADDR - ENTER_TABLE_ADDR);
static_assert(offsetof(ResidentTable, memset) == ENTER_MEMSET_ADDR - ENTER_TABLE_ADDR);
static_assert(offsetof(ResidentTable, strlen) == ENTER_STRLEN_ADDR - ENTER_TABLE_ADDR);
static_assert(offsetof(ResidentTable, flash_init) == ENTER_FLASH_INIT_ADDR - ENTER_TABLE_ADDR);
static_assert(offsetof(ResidentTable, flash_load) == ENTER_FLASH_LOAD_ADDR - ENTER_TABLE_ADDR);
static_assert(offsetof(ResidentTable, flash_save) == ENTER_FLASH_SAVE_ADDR - ENTER_TABLE_ADDR);

extern "C" const ResidentTable resident_table KEA_SECTION(".resident_table") = {
    .printf = resident_printf,
    .reserved0 = {kErased, kErased, kErased, kErased, kErased},
    .memset = resident_memset,
    .strlen = resident_strlen,
    .reserved1 = {kErased, kErased, kErased, kErased},
    .flash_init = resident_flash_init,
    .reserved2 = kErased,
    .flash_load = resident_flash_load,
    .flash_save = resident_flash_save,
};
