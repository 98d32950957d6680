// ADC0. A write of SC1 with a channel other than 31 aborts what is running and starts one
// conversion (software trigger); it ends after conversion_cycles() bus cycles with COCO set and
// the result in R. A conversion takes its input when it ends, so one aborted by a new start uses
// nothing: the result is the next value queued for the channel (sim::adc_queue, as it stands),
// else the channel's steady 12-bit input (sim::adc_set) scaled to the selected width.
//
// Conversion time: 5 bus cycles plus 20 ADCK cycles at 8 bits or 23 at 10 and 12 bits, plus 20
// more with a long sample time -- the figures of this converter family; the KEA128's own table
// is unconfirmed. ADCK is the bus clock, or half of it, or (ALTCLK, unconfirmed) the bus clock,
// or the asynchronous clock taken as 3.3 MHz (unconfirmed), divided by ADIV. The driver's
// setting (bus clock, 10 bits, short sample) gives 28 bus cycles, 0.7 us at 40 MHz; the model
// does not refuse an ADCK above the converter's limits.
#include <algorithm>
#include <cmath>

#include "models.h"
#include "sim_probe.h"

namespace sim {

namespace {

enum AdcReg { SC1, SC2, SC3, SC4, R, CV, APCTL1, SC5 };

constexpr uint32_t kCoco = 0x80, kAien = 0x40, kAdco = 0x20, kAdchMask = 0x1F;
constexpr uint32_t kAdtrg = 0x40, kAdact = 0x80;
constexpr unsigned kOff = 31;
constexpr double kAdackHz = 3.3e6;
constexpr unsigned kVrefh = 29;

constexpr RegisterDef kAdcRegs[] = {
    {"SC1", 0x00, 4, 0x1F, 0x7F,
     "COCO clears on a write of SC1 or a read of R; the FIFO (SC4.AFDEP) is not modelled"},
    {"SC2", 0x04, 4, 0x08, 0x73,
     "hardware trigger (ADTRG 1): a write of SC1 starts nothing; compare (ACFE, ACFGT) not "
     "modelled; REFSEL stored only; FFULL and FEMPTY keep their reset values"},
    {"SC3", 0x08, 4, 0, 0xFF, "ADLPC stored only; conversion time as in the file comment"},
    {"SC4", 0x0C, 4, 0, 0x167, "stored only: FIFO, scan and hardware trigger masks"},
    {"R", 0x10, 4, 0, 0},
    {"CV", 0x14, 4, 0, 0xFFF, "stored only"},
    {"APCTL1", 0x18, 4, 0, 0xFFFF, "stored only: the pins' digital input is not switched off"},
    {"SC5", 0x1C, 4, 0, 0x3, "stored only"},
};

unsigned width_bits(unsigned mode) {
  static constexpr unsigned kBits[4] = {8, 10, 12, 12};  // MODE 11 is reserved: taken as 12
  return kBits[mode & 3u];
}

}  // namespace

AdcModel::AdcModel(Chip& chip) : Peripheral(kAdcFacts, 0x20, kAdcRegs), chip_(chip) {}

void AdcModel::on_reset() {
  converting_ = false;
  left_ = 0;
  coco_ = false;
  result_ = 0;
  std::fill(std::begin(input_), std::end(input_), 0);
  input_[kVrefh] = 0xFFF;  // the references read full scale and zero
  for (auto& q : queue_) q.clear();
}

uint64_t AdcModel::conversion_cycles() const {
  const uint32_t sc3 = value(SC3);
  const unsigned adiclk = sc3 & 3u;
  const unsigned mode = (sc3 >> 2) & 3u;
  const bool long_sample = (sc3 >> 4) & 1u;
  const unsigned adiv = (sc3 >> 5) & 3u;
  double bus_per_adck = adiclk == 1 ? 2.0 : 1.0;
  if (adiclk == 3) bus_per_adck = chip_.clocks().bus / kAdackHz;
  bus_per_adck *= static_cast<double>(1u << adiv);
  const unsigned adck = (mode == 0 ? 20u : 23u) + (long_sample ? 20u : 0u);
  return 5 + static_cast<uint64_t>(std::ceil(adck * bus_per_adck));
}

void AdcModel::start() {
  converting_ = (value(SC1) & kAdchMask) != kOff && (value(SC2) & kAdtrg) == 0;
  left_ = converting_ ? conversion_cycles() : 0;
}

uint16_t AdcModel::sample(unsigned channel, unsigned mode) {
  if (sampler_ != nullptr) sampler_->before_sample(static_cast<int>(channel));
  std::deque<uint16_t>& q = queue_[channel];
  if (!q.empty()) {
    const uint16_t queued = q.front();
    q.pop_front();
    return queued;
  }
  return static_cast<uint16_t>(input_[channel] >> (12 - width_bits(mode)));
}

void AdcModel::complete() {
  result_ = sample(value(SC1) & kAdchMask, (value(SC3) >> 2) & 3u);
  coco_ = true;
  if (value(SC1) & kAdco) {
    left_ = conversion_cycles();  // continuous: the next one starts at once
  } else {
    converting_ = false;
  }
  update_line();
}

void AdcModel::advance(uint64_t bus_cycles) {
  while (converting_ && bus_cycles >= left_) {
    bus_cycles -= left_;
    complete();
  }
  if (converting_) left_ -= bus_cycles;
}

uint64_t AdcModel::cycles_to_event() const {
  return converting_ ? std::max<uint64_t>(1, left_) : kNoEvent;
}

void AdcModel::update_line() {
  chip_.interrupts().set_line(kAdcFacts.irq, coco_ && (value(SC1) & kAien));
}

uint32_t AdcModel::on_read(int reg) {
  if (reg == R) {
    coco_ = false;
    update_line();
  }
  return on_peek(reg);
}

uint32_t AdcModel::on_peek(int reg) {
  switch (reg) {
    case SC1:
      return value(SC1) | (coco_ ? kCoco : 0);
    case SC2:
      return value(SC2) | (converting_ ? kAdact : 0);
    case R:
      return result_;
    default:
      return value(reg);
  }
}

void AdcModel::on_write(int reg, uint32_t v) {
  store(reg, v);
  if (reg == SC1) {
    coco_ = false;
    start();  // aborts a running conversion; channel 31 only stops the converter
  }
  update_line();
}

void AdcModel::on_poke(int reg, uint32_t v) {
  if (reg == SC1) {
    coco_ = (v & kCoco) != 0;
    value(SC1) = v & 0x7Fu;
  } else if (reg == R) {
    result_ = static_cast<uint16_t>(v & 0xFFFu);
  } else {
    value(reg) = v;
  }
  update_line();
}

void AdcModel::set_input(int channel, uint16_t raw12) {
  input_[static_cast<size_t>(channel)] = raw12;
}

void AdcModel::queue(int channel, const std::vector<uint16_t>& results) {
  std::deque<uint16_t>& q = queue_[static_cast<size_t>(channel)];
  q.insert(q.end(), results.begin(), results.end());
}

}  // namespace sim
