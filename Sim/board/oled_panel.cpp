// Board model of the OLED panel: an SSD1306-type controller on a write-only 4-wire serial link
// and the 128 x 64 glass behind it.
//
// Link: while chip select is low and reset is high, each rising clock edge shifts the data line
// in, most significant bit first; the data/command line is taken with the eighth bit. Chip select
// going high drops a partial byte. Levels on the lines without clock edges change nothing (the
// heartbeat LED shares the data line).
//
// Reset: while the reset line is low the controller is held in reset; every setting returns to
// its power-on value and a partial byte or command is dropped. The display RAM keeps its contents
// (only the board's power-on, sim::reset(), clears it), and with the display off the glass is dark.
//
// Glass: the module is wired so that with segment re-map (0xA1) and reversed COM scan (0xC8)
// RAM column 0 is the left edge and page 0 the top: glass column c is SEG(127 - c), glass row r
// is COM(63 - r) in the alternative COM pin configuration (0xDA 0x12) this panel needs. A display
// row d (0 .. multiplex) shows RAM row (d + start line + display offset) mod 64; the display
// offset is approximated as that plain shift. Nothing lights while the display is off, the charge
// pump (the panel's supply on this module) is off, or reset is held.
#include "oled_panel.h"

#include <algorithm>

namespace sim {

namespace {

// Settings after power-on or a reset pulse (SSD1306 reset values).
constexpr OledState kPowerOn = {
    .in_reset = false,
    .display_on = false,
    .charge_pump = false,
    .inverted = false,
    .entire_on = false,
    .segment_remap = false,
    .com_reversed = false,
    .contrast = 0x7F,
    .start_line = 0,
    .multiplex = 63,
    .display_offset = 0,
    .com_pins = 0x12,
    .clock_divide = 0x80,
    .precharge = 0x22,
    .vcomh = 0x20,
    .addressing_mode = 2,
    .page = 0,
    .column = 0,
};

// Bytes a command takes in all, itself included, by its first byte.
size_t command_length(uint8_t first) {
  switch (first) {
    case 0x20:
    case 0x81:
    case 0x8D:
    case 0xA8:
    case 0xD3:
    case 0xD5:
    case 0xD9:
    case 0xDA:
    case 0xDB:
      return 2;
    case 0x21:
    case 0x22:
    case 0xA3:
      return 3;
    case 0x29:
    case 0x2A:
      return 6;
    case 0x26:
    case 0x27:
      return 7;
    default:
      return 1;
  }
}

}  // namespace

OledPanel::OledPanel(Chip& chip, const OledWiring& wiring)
    : chip_(chip),
      wiring_(wiring),
      observer_(chip.pins().add_observer(
          [this](int pin, int level) { on_pin(pin, level); },
          pin_set({wiring.clock, wiring.data, wiring.dc, wiring.cs, wiring.reset}))) {
  power_on();
}

OledPanel::~OledPanel() { chip_.pins().remove_observer(observer_); }

void OledPanel::power_on() {
  std::fill(std::begin(ram_), std::end(ram_), uint8_t{0});
  link_.clear();
  unmodelled_.clear();
  clock_ = data_ = dc_ = 0;
  cs_ = 1;  // undriven lines: the controller is deselected and out of reset
  reset_line_ = 1;
  reset_controller();
  state_.in_reset = false;
}

void OledPanel::on_pin(int pin, int level) {
  if (pin == wiring_.clock) {
    if (level != 0 && clock_ == 0) rising_edge();
    clock_ = level;
  } else if (pin == wiring_.data) {
    data_ = level;
  } else if (pin == wiring_.dc) {
    dc_ = level;
  } else if (pin == wiring_.cs) {
    cs_ = level;
    bits_ = 0;
  } else if (pin == wiring_.reset) {
    reset_line_ = level;
    if (level == 0) reset_controller();
    state_.in_reset = level == 0;
  }
}

void OledPanel::clear_logs() {
  link_.clear();
  unmodelled_.clear();
}

bool OledPanel::pixel(int column, int row) const {
  if (column < 0 || column >= kOledColumns || row < 0 || row >= kOledRows) return false;
  const OledState& s = state_;
  if (s.in_reset || !s.display_on || !s.charge_pump) return false;
  const int com = kOledRows - 1 - row;
  const int rows = s.multiplex + 1;
  if (com >= rows) return false;  // COM lines beyond the multiplex ratio are not driven
  if (s.entire_on) return true;
  const int display_row = s.com_reversed ? rows - 1 - com : com;
  const int ram_row = (display_row + s.start_line + s.display_offset) % kOledRows;
  const int segment = kOledColumns - 1 - column;
  const int ram_column = s.segment_remap ? kOledColumns - 1 - segment : segment;
  const bool on = (ram_[(ram_row / 8) * kOledColumns + ram_column] >> (ram_row % 8)) & 1u;
  return on != s.inverted;
}

void OledPanel::reset_controller() {
  const bool in_reset = state_.in_reset;
  state_ = kPowerOn;
  state_.in_reset = in_reset;
  column_start_ = 0;
  column_end_ = kOledColumns - 1;
  page_start_ = 0;
  page_end_ = kPages - 1;
  bits_ = 0;
  shift_ = 0;
  command_.clear();
}

void OledPanel::rising_edge() {
  if (cs_ != 0 || reset_line_ == 0) return;
  shift_ = static_cast<uint8_t>((shift_ << 1) | (data_ != 0 ? 1 : 0));
  if (++bits_ < 8) return;
  bits_ = 0;
  take_byte(dc_ != 0, shift_);
}

void OledPanel::take_byte(bool data, uint8_t value) {
  link_.push_back({data, value});
  if (data) {
    if (!command_.empty()) {
      note(command_, "command cut short by a data byte; dropped");
      command_.clear();
    }
    write_ram(value);
    return;
  }
  command_.push_back(value);
  if (command_.size() < command_length(command_[0])) return;
  execute(command_);
  command_.clear();
}

void OledPanel::note(const std::vector<uint8_t>& bytes, const std::string& what) {
  unmodelled_.push_back({bytes, what});
}

void OledPanel::write_ram(uint8_t value) {
  OledState& s = state_;
  ram_[s.page * kOledColumns + s.column] = value;
  switch (s.addressing_mode) {
    case 0:  // horizontal: along the page, then the next page of the window
      if (s.column == column_end_ || s.column == kOledColumns - 1) {
        s.column = column_start_;
        s.page = s.page == page_end_ || s.page == kPages - 1 ? page_start_ : s.page + 1;
      } else {
        ++s.column;
      }
      break;
    case 1:  // vertical: down the column, then the next column of the window
      if (s.page == page_end_ || s.page == kPages - 1) {
        s.page = page_start_;
        s.column =
            s.column == column_end_ || s.column == kOledColumns - 1 ? column_start_ : s.column + 1;
      } else {
        ++s.page;
      }
      break;
    default:  // page: the column wraps from 127 to 0 within the page
      s.column = s.column == kOledColumns - 1 ? 0 : s.column + 1;
      break;
  }
}

void OledPanel::execute(const std::vector<uint8_t>& c) {
  OledState& s = state_;
  const uint8_t op = c[0];
  const bool page_mode = s.addressing_mode == 2;
  if (op <= 0x1F) {
    if (!page_mode) {
      note(c, "column start nibble outside page addressing mode; ignored");
      return;
    }
    int column =
        op <= 0x0F ? (s.column & 0xF0) | (op & 0x0F) : ((op & 0x0F) << 4) | (s.column & 0x0F);
    if (column >= kOledColumns) {
      note(c, "column beyond 127; taken modulo 128");
      column &= kOledColumns - 1;
    }
    s.column = static_cast<uint8_t>(column);
    return;
  }
  if (op >= 0x40 && op <= 0x7F) {
    s.start_line = op & 0x3F;
    return;
  }
  if (op >= 0xB0 && op <= 0xB7) {
    if (!page_mode) {
      note(c, "page start outside page addressing mode; ignored");
      return;
    }
    s.page = op & 0x07;
    return;
  }
  switch (op) {
    case 0x20:
      if ((c[1] & 0x03) == 0x03) {
        note(c, "invalid addressing mode; ignored");
      } else {
        s.addressing_mode = c[1] & 0x03;
      }
      return;
    case 0x21:
      column_start_ = c[1] & 0x7F;
      column_end_ = c[2] & 0x7F;
      if (!page_mode) s.column = column_start_;
      return;
    case 0x22:
      page_start_ = c[1] & 0x07;
      page_end_ = c[2] & 0x07;
      if (!page_mode) s.page = page_start_;
      return;
    case 0x26:
    case 0x27:
    case 0x29:
    case 0x2A:
      note(c, "scroll set-up: scrolling is not modelled");
      return;
    case 0x2E:  // deactivate scroll: never active here
      return;
    case 0x2F:
      note(c, "scroll activation: scrolling is not modelled");
      return;
    case 0xA3:
      note(c, "vertical scroll area: scrolling is not modelled");
      return;
    case 0x81:
      s.contrast = c[1];
      return;
    case 0x8D:
      s.charge_pump = (c[1] & 0x04) != 0;
      return;
    case 0xA0:
    case 0xA1:
      s.segment_remap = op == 0xA1;
      return;
    case 0xA4:
    case 0xA5:
      s.entire_on = op == 0xA5;
      return;
    case 0xA6:
    case 0xA7:
      s.inverted = op == 0xA7;
      return;
    case 0xA8:
      if ((c[1] & 0x3F) < 15) {
        note(c, "multiplex ratio below 16; ignored");
      } else {
        s.multiplex = c[1] & 0x3F;
      }
      return;
    case 0xAE:
    case 0xAF:
      s.display_on = op == 0xAF;
      return;
    case 0xC0:
    case 0xC8:
      s.com_reversed = op == 0xC8;
      return;
    case 0xD3:
      s.display_offset = c[1] & 0x3F;
      return;
    case 0xD5:
      s.clock_divide = c[1];  // timing only
      return;
    case 0xD9:
      s.precharge = c[1];  // drive timing only
      return;
    case 0xDA:
      s.com_pins = c[1];
      if ((c[1] & 0x30) != 0x10) {
        note(c, "COM pins other than alternative without re-map: stored, not rendered");
      }
      return;
    case 0xDB:
      s.vcomh = c[1];  // drive level only
      return;
    case 0xE3:  // no operation
      return;
    default:
      note(c, "unknown command; ignored");
      return;
  }
}

}  // namespace sim
