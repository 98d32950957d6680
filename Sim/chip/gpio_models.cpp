// PORT (pull-ups, filters, high drive) and the three GPIO blocks. What a pin reads and what the
// chip drives on it are decided here; board models watch the driven levels through observers.
#include <bit>

#include "models.h"

namespace sim {

// ---- PORT ---------------------------------------------------------------------------------

namespace {

enum PortReg { IOFLT0, IOFLT1, PUE0, PUE1, PUE2, HDRVE };

constexpr RegisterDef kPortRegs[] = {
    {"IOFLT0", 0x00, 4, 0x00C00000u, 0xFFFFFFFFu, "input filters not modelled"},
    {"IOFLT1", 0x04, 4, 0, 0x0000FFF3u, "input filters not modelled"},
    {"PUE0", 0x08, 4, 0x00100000u, 0xFFFFFFFFu},
    {"PUE1", 0x0C, 4, 0, 0xFFFFFFFFu},
    {"PUE2", 0x10, 4, 0, 0x0000007Fu},  // PTI0..PTI6
    {"HDRVE", 0x14, 4, 0, 0x000000FFu, "drive strength stored only"},
};

}  // namespace

PortModel::PortModel() : Peripheral(kPortFacts, 0x18, kPortRegs) {}

bool PortModel::pull_up(int pin) const { return (value(PUE0 + pin / 32) >> (pin % 32)) & 1u; }

// ---- GPIO ---------------------------------------------------------------------------------

namespace {

enum GpioReg { PDOR, PSOR, PCOR, PTOR, PDIR, PDDR, PIDR, PDOR_B0, PDOR_B1, PDOR_B2, PDOR_B3 };

constexpr RegisterDef kGpioRegs[] = {
    {"PDOR", 0x00, 4, 0, 0xFFFFFFFFu},
    {"PSOR", 0x04, 4, 0, 0},
    {"PCOR", 0x08, 4, 0, 0},
    {"PTOR", 0x0C, 4, 0, 0},
    {"PDIR", 0x10, 4, 0, 0, "an input with its buffer disabled reads 0 (unconfirmed)"},
    {"PDDR", 0x14, 4, 0, 0xFFFFFFFFu},
    {"PIDR", 0x18, 4, 0xFFFFFFFFu, 0xFFFFFFFFu},
    // Byte lanes of PDOR: a byte store changes the eight pins of one port and leaves the rest.
    // Byte reads are refused as the wrong width (no driver reads a lane).
    {"PDOR.B0", 0x00, 1, 0, 0xFFu},
    {"PDOR.B1", 0x01, 1, 0, 0xFFu},
    {"PDOR.B2", 0x02, 1, 0, 0xFFu},
    {"PDOR.B3", 0x03, 1, 0, 0xFFu},
};

bool is_pdor_lane(int reg) { return reg >= PDOR_B0 && reg <= PDOR_B3; }
unsigned lane_shift(int reg) { return 8u * static_cast<unsigned>(reg - PDOR_B0); }

uint32_t pins_in_block(int block) { return kGpioPins[block]; }

}  // namespace

GpioModel::GpioModel(Chip& chip, int block)
    : Peripheral(kGpioFacts[block], 0x1C, kGpioRegs), chip_(chip), block_(block) {}

int GpioModel::driven(int bit) const {
  if (((value(PDDR) >> bit) & 1u) == 0) return -1;
  return static_cast<int>((value(PDOR) >> bit) & 1u);
}

uint32_t GpioModel::pdir() const {
  const uint32_t outputs = value(PDDR);
  uint32_t level = value(PDOR) & outputs;
  for (int bit = 0; bit < 32; ++bit) {
    const uint32_t mask = 1u << bit;
    if ((outputs & mask) || !(pins_in_block(block_) & mask)) continue;
    const int pin = block_ * 32 + bit;
    const int external = chip_.pins().external(pin);
    if (external > 0 || (external < 0 && chip_.port().pull_up(pin))) level |= mask;
  }
  return level & ~value(PIDR) & pins_in_block(block_);
}

uint32_t GpioModel::on_read(int reg) {
  switch (reg) {
    case PSOR:
    case PCOR:
    case PTOR:
      return 0;
    case PDIR:
      return pdir();
    default:
      if (is_pdor_lane(reg)) fault("read of a byte lane (not modelled)", def(reg).offset, 1);
      return value(reg);
  }
}

void GpioModel::on_write(int reg, uint32_t v) {
  const uint32_t before_out = value(PDOR);
  const uint32_t before_dir = value(PDDR);
  const uint32_t pins = pins_in_block(block_);
  if (is_pdor_lane(reg)) {
    const unsigned shift = lane_shift(reg);
    v = (value(PDOR) & ~(0xFFu << shift)) | ((v & 0xFFu) << shift);
    reg = PDOR;
  }
  v &= pins;
  switch (reg) {
    case PSOR:
      value(PDOR) |= v;
      break;
    case PCOR:
      value(PDOR) &= ~v;
      break;
    case PTOR:
      value(PDOR) ^= v;
      break;
    case PDIR:
      return;  // read-only
    default:
      // Bits without a pin (port I's upper 24) keep what they hold: PIDR's stay at their reset 1.
      store(reg, v | (value(reg) & ~pins));
  }
  changed(before_out, before_dir);
}

void GpioModel::on_poke(int reg, uint32_t v) {
  const uint32_t before_out = value(PDOR);
  const uint32_t before_dir = value(PDDR);
  if (is_pdor_lane(reg)) {
    const unsigned shift = lane_shift(reg);
    v = (value(PDOR) & ~(0xFFu << shift)) | ((v & 0xFFu) << shift);
    reg = PDOR;
  }
  if (reg != PDIR) value(reg) = v & pins_in_block(block_);
  changed(before_out, before_dir);
}

// Tells the observers about every pin whose driven level changed.
void GpioModel::changed(uint32_t before_out, uint32_t before_dir) {
  if (!chip_.pins().observed()) return;
  const uint32_t out = value(PDOR), dir = value(PDDR);
  const uint32_t diff = ((before_out ^ out) & dir) | (before_dir ^ dir);
  if (diff == 0) return;
  for (uint32_t left = diff; left != 0; left &= left - 1) {
    const int bit = std::countr_zero(left);
    const int level = driven(bit);
    // An output that was released (now an input) is reported as the level it reads.
    chip_.pins().notify(block_ * 32 + bit,
                        level >= 0 ? level : static_cast<int>((pdir() >> bit) & 1u));
  }
}

}  // namespace sim
