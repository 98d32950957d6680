#include "chip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "models.h"
#include "sim_probe.h"

namespace sim {

// ---- Chip ---------------------------------------------------------------------------------

Chip::Chip()
    : sim_(std::make_unique<SimModule>(*this)),
      ics_(std::make_unique<IcsModel>(*this)),
      osc_(std::make_unique<OscModel>(*this)),
      port_(std::make_unique<PortModel>()),
      gpio_{std::make_unique<GpioModel>(*this, 0), std::make_unique<GpioModel>(*this, 1),
            std::make_unique<GpioModel>(*this, 2)},
      pit_(std::make_unique<PitModel>(*this)),
      systick_(std::make_unique<SysTickModel>(*this)),
      nvic_(std::make_unique<NvicModel>()),
      scb_(std::make_unique<ScbModel>(*this)),
      wdog_(std::make_unique<WdogModel>(*this)),
      uart_{std::make_unique<UartModel>(*this, 0), std::make_unique<UartModel>(*this, 1),
            std::make_unique<UartModel>(*this, 2)},
      flash_(std::make_unique<FlashModel>()),
      ftmre_(std::make_unique<FtmreModel>(*this, *flash_)),
      ftm_{std::make_unique<FtmModel>(*this, 0), std::make_unique<FtmModel>(*this, 1),
           std::make_unique<FtmModel>(*this, 2)},
      adc_(std::make_unique<AdcModel>(*this)),
      i2c_{std::make_unique<I2cModel>(*this, 0), std::make_unique<I2cModel>(*this, 1)},
      spi_{std::make_unique<SpiModel>(*this, 0), std::make_unique<SpiModel>(*this, 1)} {
  interrupts_ = &nvic_->interrupts();
  map_ = {flash_.get(), pit_.get(),     sim_.get(),  port_.get(), wdog_.get(), ics_.get(),
          osc_.get(),   systick_.get(), nvic_.get(), scb_.get(),  adc_.get(),  ftmre_.get()};
  for (auto& gpio : gpio_) map_.push_back(gpio.get());
  for (auto& uart : uart_) map_.push_back(uart.get());
  for (auto& ftm : ftm_) map_.push_back(ftm.get());
  for (auto& i2c : i2c_) map_.push_back(i2c.get());
  for (auto& spi : spi_) map_.push_back(spi.get());
  // Timer channels capture edges and count clock pulses arriving on their pins.
  pins_.add_input_listener([this](int pin, int before) {
    for (auto& ftm : ftm_) ftm->pin_changed(pin, before);
    if (pin == kNmiPin && before != 0 && pins_.external(pin) == 0 && sim_->sopt0_holds(pin)) {
      interrupts().pend(Interrupts::kNmi);
    }
  });
  std::sort(map_.begin(), map_.end(),
            [](const Peripheral* a, const Peripheral* b) { return a->base() < b->base(); });
  reset();
}

Chip::~Chip() = default;

// The interrupt controller comes back first, so that a request line another model raises as it
// resets stays raised.
void Chip::reset() {
  cycles_ = 0;
  anchor_cycles_ = 0;
  anchor_seconds_ = 0;
  reset_request_.clear();
  ++alerts_;
  pins_.reset();
  nvic_->reset();
  for (Peripheral* p : map_) {
    if (p != nvic_.get()) p->reset();
  }
  recompute_clocks();
  last_hit_ = nullptr;
  for (Peripheral* p : map_) p->synced_at = 0;
  for (ClockedPart* part : clocked_) part->synced_at = 0;
  sync();
}

Peripheral& Chip::decode(uint32_t address, unsigned width, uint32_t& offset) {
  // Unsigned subtraction wraps for addresses below the base, so one comparison checks both ends of
  // the window.
  if (address - kFgpioBase < kFgpioSize) address = address - kFgpioBase + kGpioBase;
  Peripheral* p = last_hit_;
  if (p == nullptr || address < p->base() || address - p->base() >= p->size()) {
    p = nullptr;
    for (Peripheral* candidate : map_) {
      if (address >= candidate->base() && address - candidate->base() < candidate->size()) {
        p = candidate;
        break;
      }
    }
    if (p == nullptr) {
      char what[80];
      std::snprintf(what, sizeof what, "access to 0x%08X (%u-bit): no module there", address,
                    8 * width);
      throw BusFault(what);
    }
    last_hit_ = p;
  }
  // Checked on every access, even when last_hit_ matched, because software can switch the gate
  // between two accesses. A mask of 0 means the module has no gate.
  if (p->clock_gate() != 0 && (sim_->scgc() & p->clock_gate()) == 0) {
    char what[96];
    std::snprintf(what, sizeof what, "access to %s at 0x%08X while its clock gate is off",
                  p->name(), address);
    throw BusFault(what);
  }
  offset = address - p->base();
  return *p;
}

// A GPIO block's registers through the core's single-cycle port (the bit-banged links' every
// access): no clock gate, no time of their own (a block never has an event, so there is
// nothing to bring up to date or plan). Addresses between the blocks' registers go the long way
// and fault there.
GpioModel* Chip::fgpio_block(uint32_t address, uint32_t& offset) {
  const uint32_t at = address - kFgpioBase;
  if (at >= kFgpioSize) return nullptr;
  GpioModel* block = gpio_[at / kGpioBlockSize].get();
  offset = at % kGpioBlockSize;
  return offset < block->size() ? block : nullptr;
}

// An access brings the model it reaches up to the present. Either kind may start, stop or move
// the model's next event (a read of a receiving I2C module's data register starts the next byte,
// reading a status or data register may clear a flag), so the model is planned again after it;
// a write that changes the clocks moves every event.
uint32_t Chip::read(uint32_t address, unsigned width) {
  if (uint32_t at; GpioModel* block = fgpio_block(address, at)) return block->bus_read(at, width);
  uint32_t offset;
  Peripheral& p = decode(address, width, offset);
  bring(p);
  const uint32_t value = p.bus_read(offset, width);
  replan(p);
  return value;
}

void Chip::write(uint32_t address, unsigned width, uint32_t value) {
  if (uint32_t at; GpioModel* block = fgpio_block(address, at)) {
    block->bus_write(at, width, value);
    return;
  }
  uint32_t offset;
  Peripheral& p = decode(address, width, offset);
  if (p.shapes_clocks()) {
    sync();
    p.bus_write(offset, width, value);
    sync();
    return;
  }
  bring(p);
  p.bus_write(offset, width, value);
  replan(p);
}

uint32_t Chip::peek(uint32_t address, unsigned width) {
  // Unlike decode(), this lookup applies neither the clock gate nor the FGPIO alias.
  sync();
  for (Peripheral* p : map_) {
    if (address >= p->base() && address - p->base() < p->size()) {
      return p->peek(address - p->base(), width);
    }
  }
  throw BusFault("peek of an unmapped address");
}

void Chip::poke(uint32_t address, unsigned width, uint32_t value) {
  sync();
  for (Peripheral* p : map_) {
    if (address >= p->base() && address - p->base() < p->size()) {
      p->poke(address - p->base(), width, value);
      sync();
      return;
    }
  }
  throw BusFault("poke of an unmapped address");
}

std::string Chip::register_name(uint32_t address, unsigned width) {
  for (Peripheral* p : map_) {
    if (address >= p->base() && address - p->base() < p->size()) {
      return p->register_name(address - p->base(), width);
    }
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", address);
  return buf;
}

void Chip::advance(uint64_t bus_cycles) {
  if (bus_cycles == 0) return;
  cycles_ += bus_cycles;
  if (cycles_ >= next_event_) sync();
}

void Chip::bring(Peripheral& p) {
  if (p.synced_at < cycles_) {
    const uint64_t elapsed = cycles_ - p.synced_at;
    // Stamped before the call, so that a nested bring() of the same model cannot deliver these
    // cycles twice.
    p.synced_at = cycles_;
    p.advance(elapsed);
  }
}

void Chip::plan(Peripheral& p) {
  const uint64_t to_event = p.cycles_to_event();
  // kNoEvent is passed on unchanged, since adding cycles_ would turn it into an ordinary time.
  p.event_at = to_event == kNoEvent ? kNoEvent : cycles_ + to_event;
}

// Only the one model's event moved: the soonest of all is looked for again only when that model
// held it and its event went later.
void Chip::replan(Peripheral& p) {
  const uint64_t before = p.event_at;
  plan(p);
  if (p.event_at <= next_event_) {
    next_event_ = p.event_at;
  } else if (before == next_event_) {
    plan_soonest();
  }
}

void Chip::plan_soonest() {
  uint64_t soonest = kNoEvent;
  for (const Peripheral* p : map_) soonest = std::min(soonest, p->event_at);
  for (const ClockedPart* part : clocked_) soonest = std::min(soonest, part->event_at);
  next_event_ = soonest;
}

uint64_t Chip::cycles_to_interrupting_event() {
  const Interrupts& nvic = interrupts();
  uint64_t soonest = kNoEvent;
  for (const Peripheral* p : map_) {
    if (p->event_at < soonest && p->event_may_interrupt(nvic)) soonest = p->event_at;
  }
  for (const ClockedPart* part : clocked_) {
    if (part->event_at < soonest && part->event_may_interrupt(nvic)) soonest = part->event_at;
  }
  return soonest == kNoEvent ? kNoEvent : soonest - cycles_;
}

void Chip::sync() {
  ++syncs_;
  for (Peripheral* p : map_) bring(*p);
  for (ClockedPart* part : clocked_) {
    if (part->synced_at < cycles_) {
      const uint64_t elapsed = cycles_ - part->synced_at;
      part->synced_at = cycles_;
      part->advance(elapsed);
    }
  }
  for (Peripheral* p : map_) plan(*p);
  for (ClockedPart* part : clocked_) {
    const uint64_t to_event = part->cycles_to_event();
    part->event_at = to_event == kNoEvent ? kNoEvent : cycles_ + to_event;
  }
  plan_soonest();
}

void Chip::add_clocked(ClockedPart& part) {
  // The part starts at the present and is not charged for earlier cycles. Only its address is
  // kept, so it must be removed before it is destroyed.
  part.synced_at = cycles_;
  clocked_.push_back(&part);
  sync();
}

void Chip::remove_clocked(ClockedPart& part) {
  std::erase(clocked_, &part);
  plan_soonest();
}

uint64_t Chip::seconds_to_cycles(double s) const {
  if (s <= 0) return 0;
  // Rounds up so that a wait is not cut short; the small allowance absorbs floating-point error,
  // so 0.7 us at 40 MHz gives 28 cycles even if the product lands just above 28.
  return static_cast<uint64_t>(std::ceil(s * clocks_.bus - 1e-6));
}

// Seconds follow from the cycles counted at the present clock since it was set (seconds_at), so
// that the same cycle is the same time however the cycles were handed in.
void Chip::recompute_clocks() {
  anchor_seconds_ = seconds();
  anchor_cycles_ = cycles_;
  ++clock_epoch_;
  ++alerts_;
  const uint32_t clkdiv = sim_->clkdiv();
  const unsigned outdiv1 = (clkdiv >> 28) & 3u;
  const unsigned outdiv2 = (clkdiv >> 24) & 1u;
  const unsigned outdiv3 = (clkdiv >> 20) & 1u;
  clocks_.ics_out = ics_->output_hz();
  clocks_.core = clocks_.ics_out / (outdiv1 + 1);
  clocks_.bus = clocks_.core / (outdiv2 + 1);
  clocks_.timer = clocks_.ics_out / (outdiv3 + 1);
  if (clocks_.bus <= 0) clocks_.bus = 1;  // a stopped clock: keep time moving for the host
}

int Chip::pin_driven(int pin) const {
  // Pins are numbered 32 to a GPIO model, so pin 70 is bit 6 of gpio_[2]; the number must lie in 0
  // to 95, as nothing checks it here.
  return gpio_[static_cast<size_t>(pin / 32)]->driven(pin % 32);
}

int Chip::pin_level_in(int pin) const {
  return static_cast<int>((gpio_[static_cast<size_t>(pin / 32)]->pdir() >> (pin % 32)) & 1u);
}

}  // namespace sim
