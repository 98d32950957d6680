// The FTMRE command protocol: clear the error flags (FSTAT = ACCERR | FPVIOL, write 1 to clear),
// load each FCCOB word i (FCCOBIX = i, then FCCOBHI, FCCOBLO), launch (FSTAT = CCIF), poll until
// CCIF reads 1, then check ACCERR, FPVIOL and MGSTAT.
//
// Reads of the flash after a command see the new contents: the chip comes out of reset with flash
// data caching off (MCM_PLACR.DFCDA set), and nothing in this firmware turns it on.
#include "ftmre.h"

#include "kea128_regs.h"

namespace {

constexpr uint32_t kFlashClockMinKhz = 800;
constexpr uint32_t kFlashClockMaxKhz = 1050;
constexpr uint32_t kFlashClockKhz = 1000;
constexpr unsigned kMaxDivider = FTMRE_FCLKDIV_FDIV_MASK + 1u;  // FDIV + 1
constexpr unsigned kMaxCommandWords = 6;

bool usable_divider(uint32_t bus_clk_khz, unsigned fdiv) {
  const uint32_t flash_khz = bus_clk_khz / (fdiv + 1u);
  return flash_khz >= kFlashClockMinKhz && flash_khz <= kFlashClockMaxKhz;
}

// Launches the loaded command and waits for its end. Runs from RAM, since the flash is not
// readable until CCIF rises, and must call nothing: only register accesses and this loop.
// The caller masks interrupts. Returns the final FSTAT.
KEA_RAMFUNC uint8_t launch_and_wait() {
  FTMRE_Type& ftmre = *FTMRE;
  ftmre.FSTAT.write(FTMRE_FSTAT_CCIF);
  uint8_t status;
  do {
    status = ftmre.FSTAT.read();
  } while ((status & FTMRE_FSTAT_CCIF) == 0);
  return status;
}

FlashResult result_of(uint8_t status) {
  if (status & FTMRE_FSTAT_ACCERR) return FlashResult::access_error;
  if (status & FTMRE_FSTAT_FPVIOL) return FlashResult::protection_violation;
  if (status & FTMRE_FSTAT_MGSTAT_MASK) return FlashResult::verify_failed;
  return FlashResult::ok;
}

// One command of `count` FCCOB words, loaded, launched and waited for with interrupts masked, so
// that no handler (all of them in flash) runs while the flash is busy.
FlashResult run_command(const uint16_t* words, unsigned count) {
  ASSERT(count >= 1 && count <= kMaxCommandWords);
  FTMRE_Type& ftmre = *FTMRE;
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  if ((ftmre.FSTAT.read() & FTMRE_FSTAT_CCIF) == 0) {
    __set_PRIMASK(primask);
    return FlashResult::busy;
  }
  ftmre.FSTAT.write(FTMRE_FSTAT_ACCERR | FTMRE_FSTAT_FPVIOL);
  for (unsigned i = 0; i < count; ++i) {
    ftmre.FCCOBIX.write(static_cast<uint8_t>(i));
    ftmre.FCCOBHI.write(static_cast<uint8_t>(words[i] >> 8));
    ftmre.FCCOBLO.write(static_cast<uint8_t>(words[i]));
  }
  const uint8_t status = launch_and_wait();
  __set_PRIMASK(primask);
  return result_of(status);
}

// FCCOB words 0 and 1: the command code and the 24-bit flash address.
void address_words(uint16_t* words, uint8_t command, uint32_t address) {
  words[0] = static_cast<uint16_t>((command << 8) | ((address >> 16) & 0xFFu));
  words[1] = static_cast<uint16_t>(address);
}

}  // namespace

int flash_clock_divider(uint32_t bus_clk_khz) {
  // The smallest divider that keeps the flash clock at or below 1 MHz: bus MHz - 1 for whole MHz.
  const uint32_t divider = (bus_clk_khz + kFlashClockKhz - 1) / kFlashClockKhz;
  if (divider == 0 || divider > kMaxDivider) return -1;
  const unsigned fdiv = static_cast<unsigned>(divider - 1);
  return usable_divider(bus_clk_khz, fdiv) ? static_cast<int>(fdiv) : -1;
}

FlashResult flash_set_clock(uint32_t bus_clk_khz) {
  const int fdiv = flash_clock_divider(bus_clk_khz);
  if (fdiv < 0) return FlashResult::bad_clock;
  FTMRE_Type& ftmre = *FTMRE;
  const uint8_t fclkdiv = ftmre.FCLKDIV.read();
  const unsigned loaded = fclkdiv & FTMRE_FCLKDIV_FDIV_MASK;
  if ((fclkdiv & FTMRE_FCLKDIV_FDIVLD) && usable_divider(bus_clk_khz, loaded)) {
    return FlashResult::ok;
  }
  if (fclkdiv & FTMRE_FCLKDIV_FDIVLCK) return FlashResult::bad_clock;  // locked at a wrong value
  ftmre.FCLKDIV.write(static_cast<uint8_t>(fdiv));
  return FlashResult::ok;
}

FlashResult flash_erase_sector(uint32_t sector_address) {
  uint16_t words[2];
  address_words(words, FTMRE_CMD_ERASE_SECTOR, sector_address);
  return run_command(words, 2);
}

FlashResult flash_program(uint32_t address, const uint32_t* words, unsigned count) {
  ASSERT(count == 1 || count == 2);
  uint16_t fccob[kMaxCommandWords];
  address_words(fccob, FTMRE_CMD_PROGRAM, address);
  for (unsigned i = 0; i < count; ++i) {  // little-endian: the low half first
    fccob[2 + 2 * i] = static_cast<uint16_t>(words[i]);
    fccob[3 + 2 * i] = static_cast<uint16_t>(words[i] >> 16);
  }
  return run_command(fccob, 2 + 2 * count);
}
