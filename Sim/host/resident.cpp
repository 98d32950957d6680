/*
 * Fills the resident service table in the flash model with tokens, which PointerTokens::pointer_of
 * turns back into host functions.
 */
#include "resident.h"

#include <cstdint>

#include "flash_store.h"
#include "models.h"
#include "pointer_tokens.h"
#include "resident_services.h"

namespace sim {

void install_resident_component(FlashModel& flash, PointerTokens& tokens) {
  // Runs before the installs so as not to wipe them; a word left at 0xFFFFFFFF is off the kStep
  // grid, so pointer_of throws BusFault for it.
  for (uint32_t a = ENTER_TABLE_ADDR; a < ENTER_TABLE_ADDR + ENTER_TABLE_SIZE; a += 4) {
    flash.poke(a, 4, 0xFFFFFFFFu);
  }
  const auto install = [&](uint32_t address, auto* function) {
    flash.poke(address, 4, tokens.token_of(reinterpret_cast<uintptr_t>(function)));
  };
  install(ENTER_PRINTF_ADDR, &resident_printf);
  install(ENTER_MEMSET_ADDR, &resident_memset);
  install(ENTER_STRLEN_ADDR, &resident_strlen);
  install(ENTER_FLASH_INIT_ADDR, &resident_flash_init);
  install(ENTER_FLASH_LOAD_ADDR, &resident_flash_load);
  install(ENTER_FLASH_SAVE_ADDR, &resident_flash_save);
}

}  // namespace sim
