// SPI0 and SPI1 as bus master, following the Kinetis SPI family's documented behaviour (the
// KEA128's documents leave the flag-clear rules unconfirmed; the driver, Chip/src/KEA_spi.cpp,
// relies on the same):
// - With C1.SPE and C1.MSTR set, a write of D puts the byte in the transmit buffer, provided S
//   was read while SPTEF was set since the last such write; otherwise the write is lost. SPTEF
//   is set while the buffer is empty. An idle shifter takes the byte at once (the buffer is
//   empty again), a busy one when its byte ends.
// - A byte takes 8 bit periods, bit period = bus clock / ((SPPR + 1) x 2^(SPR + 1)) (SPR codes
//   above 8 are reserved and taken as 8). At its end the byte shifted in from the selected
//   device goes to the receive buffer and SPRF rises; SPRF is cleared by reading S while it is
//   set and then reading D. A byte that ends while SPRF is still set is lost (overrun; the
//   module has no flag for it).
// - SPMF rises when a received byte equals M; it is cleared by reading S while it is set and then
//   writing 1 to it.
// - Interrupt request: SPIE with SPRF, SPTIE with SPTEF, SPMIE with SPMF.
// - Clearing SPE stops the byte on the wire and empties both buffers (SPRF clear, SPTEF set).
// Devices are attached to one of the module's two pin routes; only the selected device on the
// route SIM_PINSELn routes the module to takes part. With no device selected MISO is not driven
// and reads 1 (assumption: a pull-up). LSBFE reverses the bit order between the module and the
// device, which takes its bits most significant first.
#include <algorithm>

#include "models.h"

namespace sim {

namespace {

enum SpiReg { C1, C2, BR, S, D, M };

constexpr uint32_t kSpie = 0x80, kSpe = 0x40, kSptie = 0x20, kMstr = 0x10, kCpol = 0x08;
constexpr uint32_t kCpha = 0x04, kLsbfe = 0x01;
constexpr uint32_t kSpmie = 0x80;
constexpr uint8_t kSprf = 0x80, kSpmf = 0x40, kSptef = 0x20;
constexpr uint64_t kBitsPerByte = 8;

constexpr RegisterDef kSpiRegs[] = {
    {"C1", 0x0, 1, 0x04, 0xFF,
     "SSOE stored only: the SS output is not modelled; slave mode (MSTR 0) not modelled: nothing "
     "shifts"},
    {"C2", 0x1, 1, 0x00, 0x9B,
     "stored only: MODFEN (mode fault never raised), BIDIROE and SPC0 (single-wire mode), "
     "SPISWAI"},
    {"BR", 0x2, 1, 0x00, 0x7F, "SPR codes 9..15 (reserved) taken as 8"},
    {"S", 0x3, 1, 0x20, 0x00,
     "flag-clear sequences of the Kinetis family (unconfirmed); MODF never set"},
    {"D", 0x5, 1, 0x00, 0x00, "a write without the SPTEF sequence is lost"},
    {"M", 0x7, 1, 0x00, 0xFF},
};

uint8_t reversed(uint8_t byte) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (1u << bit)) out = static_cast<uint8_t>(out | (0x80u >> bit));
  }
  return out;
}

}  // namespace

SpiModel::SpiModel(Chip& chip, int index)
    : Peripheral(kSpiFacts[index].module, 0x08, kSpiRegs), chip_(chip), facts_(kSpiFacts[index]) {}

void SpiModel::on_reset() {
  buffer_full_ = false;
  shifting_ = false;
  shift_left_ = 0;
  received_ = 0;
  sprf_ = spmf_ = false;
  sptef_seen_ = sprf_seen_ = spmf_seen_ = false;
}

uint64_t SpiModel::bit_cycles() const {
  const uint32_t br = value(BR);
  const uint32_t spr = std::min<uint32_t>(br & 0x0Fu, 8);
  return (((br >> 4) & 7u) + 1u) * (2ull << spr);
}

bool SpiModel::running() const { return (value(C1) & (kSpe | kMstr)) == (kSpe | kMstr); }

uint8_t SpiModel::status() const {
  uint8_t s = 0;
  if (sprf_) s |= kSprf;
  if (spmf_) s |= kSpmf;
  if (!buffer_full_) s |= kSptef;
  return s;
}

void SpiModel::update_line() {
  const uint32_t c1 = value(C1);
  const bool request = ((c1 & kSpie) && sprf_) || ((c1 & kSptie) && !buffer_full_) ||
                       ((value(C2) & kSpmie) && spmf_);
  chip_.interrupts().set_line(facts_.module.irq, request && (c1 & kSpe) != 0);
}

// ---- Bus side -----------------------------------------------------------------------------

uint32_t SpiModel::on_read(int reg) {
  if (reg == S) {
    const uint8_t s = status();
    sptef_seen_ = (s & kSptef) != 0;
    sprf_seen_ = (s & kSprf) != 0;
    spmf_seen_ = (s & kSpmf) != 0;
    return s;
  }
  if (reg == D) {
    if (sprf_ && sprf_seen_) {
      sprf_ = false;
      sprf_seen_ = false;
      update_line();
    }
    return received_;
  }
  return value(reg);
}

void SpiModel::on_write(int reg, uint32_t v) {
  switch (reg) {
    case C1:
      store(C1, v);
      if (!running()) stop();  // off, or no longer master: nothing shifts
      break;
    case S:
      if ((v & kSpmf) && spmf_seen_) spmf_ = false;
      spmf_seen_ = false;
      break;
    case D:
      if (!running() || buffer_full_ || !sptef_seen_) break;  // lost
      sptef_seen_ = false;
      buffer_ = static_cast<uint8_t>(v);
      buffer_full_ = true;
      if (!shifting_) begin();
      break;
    default:
      store(reg, v);
  }
  update_line();
}

void SpiModel::stop() {
  buffer_full_ = false;
  shifting_ = false;
  sprf_ = false;
  sptef_seen_ = sprf_seen_ = false;
}

void SpiModel::begin() {
  shifting_ = true;
  shift_out_ = buffer_;
  buffer_full_ = false;
  shift_left_ = kBitsPerByte * bit_cycles();
}

void SpiModel::complete(uint64_t at_cycle) {
  shifting_ = false;
  const uint32_t c1 = value(C1);
  const bool lsb_first = (c1 & kLsbfe) != 0;
  const int mode = ((c1 & kCpol) ? 2 : 0) + ((c1 & kCpha) ? 1 : 0);
  const uint8_t out = lsb_first ? reversed(shift_out_) : shift_out_;
  const int sck = chip_.sim().routed_pin(facts_.sck);
  uint8_t in = 0xFF;  // MISO not driven
  for (const Attached& a : devices_) {
    if (a.sck_pin != sck || !a.device->selected()) continue;
    in = a.device->exchange(out, mode, at_cycle);
    break;
  }
  if (lsb_first) in = reversed(in);
  if (!sprf_) {
    received_ = in;
    sprf_ = true;
    sprf_seen_ = false;
  }
  if (in == static_cast<uint8_t>(value(M))) spmf_ = true;
  if (buffer_full_) begin();
  update_line();
}

void SpiModel::advance(uint64_t bus_cycles) {
  const uint64_t now = chip_.cycles();
  uint64_t at = now - bus_cycles;  // the cycle this model was last brought to
  while (shifting_ && shift_left_ <= now - at) {
    at += shift_left_;
    shift_left_ = 0;
    for (const Attached& a : devices_) a.device->advance_to(at);
    complete(at);
  }
  if (shifting_) shift_left_ -= now - at;
  for (const Attached& a : devices_) a.device->advance_to(now);
}

uint64_t SpiModel::cycles_to_event() const {
  uint64_t soonest = shifting_ ? std::max<uint64_t>(1, shift_left_) : kNoEvent;
  const uint64_t now = chip_.cycles();
  for (const Attached& a : devices_) {
    const uint64_t at = a.device->next_event();
    if (at == kNoEvent) continue;
    soonest = std::min<uint64_t>(soonest, at > now ? at - now : 1);
  }
  return soonest;
}

// ---- Test and board side ------------------------------------------------------------------

uint32_t SpiModel::on_peek(int reg) {
  if (reg == S) return status();
  if (reg == D) return received_;
  return value(reg);
}

void SpiModel::on_poke(int reg, uint32_t v) {
  if (reg == S) {
    sprf_ = (v & kSprf) != 0;
    spmf_ = (v & kSpmf) != 0;
  } else if (reg == D) {
    received_ = static_cast<uint8_t>(v);
  } else {
    value(reg) = v;
  }
  update_line();
}

void SpiModel::attach(int sck_pin, SpiDevice& device) {
  detach(device);
  devices_.push_back({sck_pin, &device});
}

void SpiModel::detach(SpiDevice& device) {
  std::erase_if(devices_, [&device](const Attached& a) { return a.device == &device; });
}

}  // namespace sim
