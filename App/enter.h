// The resident service table: six services of a component that stays in the controller's flash.
// Each is reached through a 32-bit entry point stored at a fixed flash address; a caller reads
// the word there and calls through it, so the firmware never links against the component.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reg_access.h"

// Character output used by enter_printf.
using fputc_t = int (*)(char ch);

// Descriptor of the flash data area, passed by address to the flash services.
// Little-endian, 20 bytes on the chip.
struct flash_data_t {
  uint16_t sectornum_start;  // first flash sector of the data area
  uint16_t sectornum_end;    // last flash sector of the data area
  void* data_addr;           // RAM record to save from or load into
  uint16_t data_size;        // size of that record in bytes
  uint16_t res1;             // reserved, left 0
  uint32_t res2[2];          // reserved, left 0
};
// The component reads this layout; it holds wherever pointers have the chip's 32 bits.
static_assert(sizeof(void*) != 4 ||
              (sizeof(flash_data_t) == 20 && offsetof(flash_data_t, data_addr) == 4 &&
               offsetof(flash_data_t, data_size) == 8 && offsetof(flash_data_t, res2) == 12));

// Addresses of the entry points.
constexpr uint32_t ENTER_PRINTF_ADDR = 0x1B0;
constexpr uint32_t ENTER_MEMSET_ADDR = 0x1C8;
constexpr uint32_t ENTER_STRLEN_ADDR = 0x1CC;
constexpr uint32_t ENTER_FLASH_INIT_ADDR = 0x1E0;
constexpr uint32_t ENTER_FLASH_LOAD_ADDR = 0x1E8;
constexpr uint32_t ENTER_FLASH_SAVE_ADDR = 0x1EC;
// The table spans 0x1B0 .. 0x1EF.
constexpr uint32_t ENTER_TABLE_ADDR = 0x1B0;
constexpr uint32_t ENTER_TABLE_SIZE = 0x40;

using enter_printf_fn = int (*)(fputc_t output, const char* format, ...);
using enter_memset_fn = void* (*)(void* destination, int value, uint32_t count);
using enter_strlen_fn = uint32_t (*)(const char* string);
using enter_flash_init_fn = int (*)(flash_data_t* data, uint32_t bus_clk_khz);
using enter_flash_load_fn = int (*)(flash_data_t* data);
using enter_flash_save_fn = int (*)(flash_data_t* data);

template <typename Fn>
inline Fn enter_service(uint32_t address) {
  return function_at<Fn>(mem_read32(address));
}

// Formats like printf and sends every character through output.
template <typename... Args>
inline int enter_printf(fputc_t output, const char* format, Args... args) {
  return enter_service<enter_printf_fn>(ENTER_PRINTF_ADDR)(output, format, args...);
}
inline void* enter_memset(void* destination, int value, uint32_t count) {
  return enter_service<enter_memset_fn>(ENTER_MEMSET_ADDR)(destination, value, count);
}
inline uint32_t enter_strlen(const char* string) {
  return enter_service<enter_strlen_fn>(ENTER_STRLEN_ADDR)(string);
}
inline int enter_flash_init(flash_data_t* data, uint32_t bus_clk_khz) {
  return enter_service<enter_flash_init_fn>(ENTER_FLASH_INIT_ADDR)(data, bus_clk_khz);
}
inline int enter_flash_load(flash_data_t* data) {
  return enter_service<enter_flash_load_fn>(ENTER_FLASH_LOAD_ADDR)(data);
}
inline int enter_flash_save(flash_data_t* data) {
  return enter_service<enter_flash_save_fn>(ENTER_FLASH_SAVE_ADDR)(data);
}
