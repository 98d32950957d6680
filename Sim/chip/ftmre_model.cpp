// FTMRE, the flash controller. A command is loaded into the FCCOB words (FCCOBIX selects the
// word, FCCOBHI and FCCOBLO take its bytes) and launched by writing 1 to FSTAT.CCIF; CCIF reads
// 0 and MGBUSY 1 until the operation ends, and the flash array cannot be read meanwhile. The
// model runs two commands on the array: sector erase (0x0A, FCCOBIX 1 at launch) and program
// (0x06, FCCOBIX 3 for one longword, 5 for two). Their effect lands when their time is over.
//
// ACCERR is set, and nothing runs, for a launch before FCLKDIV was written, a wrong number of
// FCCOB words, an address that is not a multiple of 4 or lies outside the flash, and an unknown
// command code. A flash clock (bus clock / (FDIV + 1)) outside 0.8 .. 1.05 MHz, a longword
// programmed twice without an erase, and the chip's other commands (erase-verify, program-once,
// mass erase, ...) stop the firmware with an Error.
//
// Assumptions where the chip's documents are not at hand (unconfirmed): the times below; a launch
// while ACCERR or FPVIOL is set is ignored; FCCOB and FCLKDIV writes while a command runs are
// ignored; FDIVLCK keeps FDIV (and itself) until reset; an erase address needs longword
// alignment; FSEC, FPROT and FOPT load the flash configuration bytes 0x40E, 0x40D and 0x40F at
// reset. Protection is not enforced (FPVIOL never sets) and the verify after an operation never
// fails (MGSTAT stays 0).
#include <bit>
#include <cstdio>

#include "models.h"
#include "sim_probe.h"

namespace sim {

namespace {

enum FtmreReg { FCCOBIX, FSEC, FCLKDIV, FSTAT, FCNFG, FCCOBLO, FCCOBHI, FPROT, FOPT };

constexpr uint32_t kCcif = 0x80, kAccerr = 0x20, kFpviol = 0x10, kMgbusy = 0x08, kMgstat = 0x03;
constexpr uint32_t kFdivMask = 0x3F, kFdivlck = 0x40, kFdivld = 0x80, kCcie = 0x80;
constexpr uint8_t kCmdProgram = 0x06, kCmdEraseSector = 0x0A;
constexpr uint32_t kFsecByte = 0x40E, kFprotByte = 0x40D, kFoptByte = 0x40F;

constexpr RegisterDef kFtmreRegs[] = {
    {"FCCOBIX", 0x1, 1, 0, 0x07},
    {"FSEC", 0x2, 1, 0, 0,
     "loaded from flash byte 0x40E at reset (unconfirmed); security "
     "and the backdoor key not modelled"},
    {"FCLKDIV", 0x3, 1, 0, 0x7F, "FDIVLCK holds FDIV until reset (unconfirmed)"},
    {"FSTAT", 0x5, 1, 0x80, 0,
     "FPVIOL never sets (no protection) and MGSTAT stays 0 (verify never fails)"},
    {"FCNFG", 0x7, 1, 0, 0x80, "ERSAREQ reads 0 (no debugger mass-erase request)"},
    {"FCCOBLO", 0x8, 1, 0, 0xFF},
    {"FCCOBHI", 0x9, 1, 0, 0xFF},
    {"FPROT", 0xB, 1, 0, 0xFF,
     "loaded from flash byte 0x40D at reset (unconfirmed); stored only, nothing protected"},
    {"FOPT", 0xF, 1, 0, 0, "loaded from flash byte 0x40F at reset (unconfirmed)"},
};

// The chip's other command codes: real, but not modelled.
bool other_command(uint8_t code) {
  return code >= 0x01 && code <= 0x0F && code != kCmdProgram && code != kCmdEraseSector;
}

}  // namespace

FtmreModel::FtmreModel(Chip& chip, FlashModel& flash)
    : Peripheral(kFtmreFacts, 0x10, kFtmreRegs), chip_(chip), flash_(flash) {}

void FtmreModel::on_reset() {
  std::fill(std::begin(fccob_), std::end(fccob_), 0);
  busy_ = false;
  left_ = 0;
  cut_this_ = false;
  power_failed_ = false;
  cut_countdown_ = 0;
  operations_.clear();
  flash_.set_busy(false);
  value(FSEC) = flash_.peek(kFsecByte, 1);
  value(FPROT) = flash_.peek(kFprotByte, 1);
  value(FOPT) = flash_.peek(kFoptByte, 1);
  update_line();
}

uint32_t FtmreModel::on_peek(int reg) {
  switch (reg) {
    case FSTAT:
      return (value(FSTAT) & (kAccerr | kFpviol | kMgstat)) | (busy_ ? kMgbusy : kCcif);
    case FCCOBLO:
      return fccob_[value(FCCOBIX)] & 0xFFu;
    case FCCOBHI:
      return fccob_[value(FCCOBIX)] >> 8;
    default:
      return value(reg);
  }
}

void FtmreModel::on_write(int reg, uint32_t v) {
  switch (reg) {
    case FSTAT:
      value(FSTAT) &= ~(v & (kAccerr | kFpviol));  // write 1 to clear
      if ((v & kCcif) && !busy_ && (value(FSTAT) & (kAccerr | kFpviol)) == 0) launch();
      break;
    case FCLKDIV:
      if (busy_ || (value(FCLKDIV) & kFdivlck)) break;
      value(FCLKDIV) = (v & (kFdivMask | kFdivlck)) | kFdivld;
      break;
    case FCCOBIX:
    case FCCOBLO:
    case FCCOBHI: {
      if (busy_) break;
      uint16_t& word = fccob_[value(FCCOBIX)];
      if (reg == FCCOBIX) store(reg, v);
      if (reg == FCCOBLO) word = static_cast<uint16_t>((word & 0xFF00u) | v);
      if (reg == FCCOBHI) word = static_cast<uint16_t>((word & 0x00FFu) | (v << 8));
      break;
    }
    default:
      store(reg, v);
  }
  update_line();
}

void FtmreModel::on_poke(int reg, uint32_t v) {
  if (reg == FSTAT) {
    value(FSTAT) = v & ~(kCcif | kMgbusy);
  } else if (reg == FCCOBLO || reg == FCCOBHI) {
    on_write(reg, v);
  } else {
    value(reg) = v;
  }
  update_line();
}

void FtmreModel::launch() {
  if ((value(FCLKDIV) & kFdivld) == 0) {
    value(FSTAT) |= kAccerr;  // no flash clock yet
    return;
  }
  const unsigned divider = (value(FCLKDIV) & kFdivMask) + 1;
  const double flash_hz = chip_.clocks().bus / divider;
  if (flash_hz < kFlashClockMinHz || flash_hz > kFlashClockMaxHz) {
    char what[128];
    std::snprintf(what, sizeof what,
                  "flash command launched with a flash clock of %.3f MHz (bus %.3f MHz, FDIV %u): "
                  "it must be 0.8 .. 1.05 MHz",
                  flash_hz / 1e6, chip_.clocks().bus / 1e6, divider - 1);
    throw Error(what);
  }
  const uint8_t code = static_cast<uint8_t>(fccob_[0] >> 8);
  const unsigned last_word = value(FCCOBIX);
  address_ = (static_cast<uint32_t>(fccob_[0] & 0xFFu) << 16) | fccob_[1];
  if (code == kCmdEraseSector && last_word == 1) {
    erase_ = true;
    longwords_ = 0;
    accept(kEraseSectorClocks);
  } else if (code == kCmdProgram && (last_word == 3 || last_word == 5)) {
    erase_ = false;
    longwords_ = last_word == 3 ? 1 : 2;
    for (unsigned i = 0; i < longwords_; ++i) {
      data_[i] = fccob_[2 + 2 * i] | (static_cast<uint32_t>(fccob_[3 + 2 * i]) << 16);
    }
    accept(longwords_ == 1 ? kProgramOneClocks : kProgramTwoClocks);
  } else if (other_command(code)) {
    char what[64];
    std::snprintf(what, sizeof what, "flash command 0x%02X is not modelled", code);
    throw Error(what);
  } else {
    value(FSTAT) |= kAccerr;  // unknown code or wrong number of FCCOB words
  }
}

bool FtmreModel::accept(uint64_t flash_clocks) {
  const uint32_t span = erase_ ? 4 : 4 * longwords_;
  if (address_ % 4 != 0 || address_ >= FlashModel::kSize || FlashModel::kSize - address_ < span) {
    value(FSTAT) |= kAccerr;
    return false;
  }
  for (unsigned i = 0; i < longwords_; ++i) flash_.check_programmable(address_ + 4 * i);
  busy_ = true;
  flash_.set_busy(true);
  left_ = flash_clocks * ((value(FCLKDIV) & kFdivMask) + 1);
  cut_this_ = cut_countdown_ > 0 && --cut_countdown_ == 0;
  if (cut_this_) left_ = std::max<uint64_t>(1, left_ / 2);
  operations_.push_back({erase_, address_, longwords_, chip_.cycles(), cut_this_});
  return true;
}

void FtmreModel::complete() {
  if (erase_) {
    flash_.erase(address_ / FlashModel::kSectorSize);
  } else {
    for (unsigned i = 0; i < longwords_; ++i) flash_.program(address_ + 4 * i, data_[i]);
  }
  busy_ = false;
  flash_.set_busy(false);
}

// Half of the operation reaches the array: an erase the first half of its sector, a program the
// first half (rounded up) of the bits it would clear, from bit 0 of its first longword up. Every
// longword of the program counts as programmed.
void FtmreModel::fail_power() {
  power_failed_ = true;
  chip_.note_power_failure();
  if (erase_) {
    flash_.erase(address_ / FlashModel::kSectorSize, FlashModel::kSectorSize / 2);
    return;
  }
  uint32_t to_clear[2] = {};
  int total = 0;
  for (unsigned i = 0; i < longwords_; ++i) {
    to_clear[i] = flash_.longword(address_ + 4 * i) & ~data_[i];
    total += std::popcount(to_clear[i]);
  }
  int budget = (total + 1) / 2;
  for (unsigned i = 0; i < longwords_; ++i) {
    uint32_t cleared = 0;
    for (int bit = 0; bit < 32 && budget > 0; ++bit) {
      if ((to_clear[i] >> bit) & 1u) {
        cleared |= 1u << bit;
        --budget;
      }
    }
    flash_.program(address_ + 4 * i, ~cleared);
  }
}

void FtmreModel::advance(uint64_t bus_cycles) {
  if (!busy_ || power_failed_) return;
  if (bus_cycles < left_) {
    left_ -= bus_cycles;
    return;
  }
  left_ = 0;
  if (cut_this_) {
    fail_power();
  } else {
    complete();
  }
  update_line();
}

uint64_t FtmreModel::cycles_to_event() const {
  return busy_ && !power_failed_ ? std::max<uint64_t>(1, left_) : kNoEvent;
}

void FtmreModel::update_line() {
  chip_.interrupts().set_line(kFtmreFacts.irq, !busy_ && (value(FCNFG) & kCcie));
}

}  // namespace sim
