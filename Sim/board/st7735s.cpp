// Board model of the colour LCD: an ST7735S controller on an 8080-style 8-bit parallel bus and
// its 128 x 160 frame memory of RGB565 pixels.
//
// Bus: on each rising edge of the write strobe while chip select is low the controller latches
// the eight data lines, as a command when register select is low and as data when it is high.
// The read strobe is not sampled (the model has no read cycle). Levels on the lines without a
// write strobe edge change nothing.
//
// Commands: SWRESET puts every setting back to its reset value (asleep, display off, the whole
// frame as window, 18-bit colour format) and keeps the frame memory; SLPIN/SLPOUT, DISPOFF/
// DISPON, MADCTL (row/column exchange and mirrors) and COLMOD are stored; CASET and RASET take
// four data bytes each (start and end, high byte first); RAMWR starts at the window's first
// pixel, and each two data bytes (high byte first) are one 16-bit pixel, filling the window row
// by row and starting again at its first pixel past its last. Pixel data is taken only in the
// 16-bit format (COLMOD 0x05). Other commands are kept, with their data bytes, as unmodelled.
//
// Memory access control: the write pointer (x, y) runs in the orientation MADCTL sets. With MV
// the pointer's x is the glass row and its y the glass column; then MX mirrors the glass column
// and MY the glass row. A pixel that falls outside the 128 x 160 glass is dropped.
#include "st7735s.h"

#include <algorithm>

namespace sim {

namespace {

enum : uint8_t {
  kNop = 0x00,
  kSwreset = 0x01,
  kSlpin = 0x10,
  kSlpout = 0x11,
  kDispoff = 0x28,
  kDispon = 0x29,
  kCaset = 0x2A,
  kRaset = 0x2B,
  kRamwr = 0x2C,
  kMadctl = 0x36,
  kColmod = 0x3A,
};

constexpr uint8_t kMy = 0x80, kMx = 0x40, kMv = 0x20;
constexpr uint8_t kColmod16Bit = 0x05;

constexpr LcdState kReset = {
    .sleeping = true,
    .display_on = false,
    .madctl = 0x00,
    .colmod = 0x06,
    .x_start = 0,
    .x_end = kLcdWidth - 1,
    .y_start = 0,
    .y_end = kLcdHeight - 1,
    .x = 0,
    .y = 0,
    .writing = false,
    .software_resets = 0,
};

}  // namespace

St7735s::St7735s(Chip& chip, const LcdWiring& wiring)
    : chip_(chip),
      wiring_(wiring),
      observer_(chip.pins().add_observer(
          [this](int pin, int level) { on_pin(pin, level); },
          pin_set({wiring.data0, wiring.data0 + 1, wiring.data0 + 2, wiring.data0 + 3,
                   wiring.data0 + 4, wiring.data0 + 5, wiring.data0 + 6, wiring.data0 + 7,
                   wiring.rs, wiring.cs, wiring.wr}))),
      frame_(static_cast<size_t>(kLcdWidth * kLcdHeight)) {
  power_on();
}

St7735s::~St7735s() { chip_.pins().remove_observer(observer_); }

void St7735s::power_on() {
  std::fill(frame_.begin(), frame_.end(), uint16_t{0});
  clear_logs();
  data_ = 0;
  rs_ = 0;
  cs_ = 1;  // undriven lines: the controller is deselected, no strobe
  wr_ = 1;
  reset_controller();
  state_.software_resets = 0;
}

void St7735s::clear_logs() {
  bus_.clear();
  unmodelled_.clear();
  unmodelled_entry_ = -1;
}

uint16_t St7735s::pixel(int x, int y) const {
  return frame_[static_cast<size_t>(y * kLcdWidth + x)];
}

void St7735s::reset_controller() {
  const uint32_t resets = state_.software_resets;
  state_ = kReset;
  state_.software_resets = resets;
  have_command_ = false;
  args_.clear();
  half_pixel_ = false;
  unmodelled_entry_ = -1;
}

void St7735s::on_pin(int pin, int level) {
  if (pin >= wiring_.data0 && pin < wiring_.data0 + 8) {
    const uint8_t mask = static_cast<uint8_t>(1u << (pin - wiring_.data0));
    data_ = static_cast<uint8_t>(level != 0 ? (data_ | mask) : (data_ & ~mask));
  } else if (pin == wiring_.rs) {
    rs_ = level;
  } else if (pin == wiring_.cs) {
    cs_ = level;
  } else if (pin == wiring_.wr) {
    if (level != 0 && wr_ == 0 && cs_ == 0) take(rs_ != 0, data_);
    wr_ = level;
  }
}

void St7735s::take(bool data, uint8_t value) {
  bus_.push_back({data, value});
  if (data) {
    argument(value);
  } else {
    command(value);
  }
}

void St7735s::command(uint8_t cmd) {
  command_ = cmd;
  have_command_ = true;
  args_.clear();
  half_pixel_ = false;
  state_.writing = false;
  unmodelled_entry_ = -1;
  switch (cmd) {
    case kNop:
    case kCaset:
    case kRaset:
    case kMadctl:
    case kColmod:
      break;
    case kSwreset:
      reset_controller();
      ++state_.software_resets;
      have_command_ = true;
      command_ = cmd;
      break;
    case kSlpin:
    case kSlpout:
      state_.sleeping = cmd == kSlpin;
      break;
    case kDispoff:
    case kDispon:
      state_.display_on = cmd == kDispon;
      break;
    case kRamwr:
      state_.writing = true;
      state_.x = state_.x_start;
      state_.y = state_.y_start;
      if (state_.colmod != kColmod16Bit) {
        unmodelled_.push_back({{cmd}, "memory write in a colour format other than 16 bits"});
        unmodelled_entry_ = static_cast<int>(unmodelled_.size()) - 1;
      }
      break;
    default:
      unmodelled_.push_back({{cmd}, "command not modelled (kept with its data bytes)"});
      unmodelled_entry_ = static_cast<int>(unmodelled_.size()) - 1;
  }
}

void St7735s::argument(uint8_t value) {
  if (unmodelled_entry_ >= 0) {
    unmodelled_[static_cast<size_t>(unmodelled_entry_)].bytes.push_back(value);
    return;
  }
  if (!have_command_) {
    unmodelled_.push_back({{value}, "data byte before any command"});
    return;
  }
  switch (command_) {
    case kCaset:
    case kRaset:
      args_.push_back(value);
      if (args_.size() == 4) {
        const auto start = static_cast<uint16_t>(args_[0] << 8 | args_[1]);
        const auto end = static_cast<uint16_t>(args_[2] << 8 | args_[3]);
        if (command_ == kCaset) {
          state_.x_start = start;
          state_.x_end = end;
        } else {
          state_.y_start = start;
          state_.y_end = end;
        }
      }
      break;
    case kMadctl:
    case kColmod:
      args_.push_back(value);
      if (args_.size() == 1) (command_ == kMadctl ? state_.madctl : state_.colmod) = value;
      break;
    case kRamwr:
      if (!half_pixel_) {
        pixel_high_ = value;
        half_pixel_ = true;
      } else {
        half_pixel_ = false;
        write_pixel(static_cast<uint16_t>(pixel_high_ << 8 | value));
      }
      break;
    default:
      unmodelled_.push_back({{command_, value}, "data byte after a command that takes none"});
  }
}

void St7735s::write_pixel(uint16_t colour) {
  int column = state_.x, row = state_.y;
  if (state_.madctl & kMv) std::swap(column, row);
  if (state_.madctl & kMx) column = kLcdWidth - 1 - column;
  if (state_.madctl & kMy) row = kLcdHeight - 1 - row;
  if (column >= 0 && column < kLcdWidth && row >= 0 && row < kLcdHeight) {
    frame_[static_cast<size_t>(row * kLcdWidth + column)] = colour;
  }
  if (state_.x >= state_.x_end) {
    state_.x = state_.x_start;
    state_.y = state_.y >= state_.y_end ? state_.y_start : static_cast<uint16_t>(state_.y + 1);
  } else {
    ++state_.x;
  }
}

}  // namespace sim
