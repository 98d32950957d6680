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
// (only power-on reset, sim::reset(), clears it), and with the display off the glass is dark.
//
// Glass: the module is wired so that with segment re-map (0xA1) and reversed COM scan (0xC8)
// RAM column 0 is the left edge and page 0 the top: glass column c is SEG(127 - c), glass row r
// is COM(63 - r) in the alternative COM pin configuration (0xDA 0x12) this panel needs. A display
// row d (0 .. multiplex) shows RAM row (d + start line + display offset) mod 64; the display
// offset is approximated as that plain shift. Nothing lights while the display is off, the charge
// pump (the panel's supply on this module) is off, or reset is held.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "sim.h"
#include "sim_oled.h"
#include "sim_probe.h"

namespace sim {

namespace {

constexpr int kClockPin = 33;  // PTE1
constexpr int kDataPin = 48;   // PTG0
constexpr int kResetPin = 49;  // PTG1
constexpr int kDcPin = 50;     // PTG2
constexpr int kCsPin = 51;     // PTG3

constexpr int kPages = kOledRows / 8;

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

class OledModel {
 public:
  OledModel()
      : pins_([this](int pin, int level) { on_pin(pin, level); }),
        reset_hook_([this] { power_on(); }) {
    power_on();
  }

  void power_on() {
    std::fill(std::begin(ram_), std::end(ram_), uint8_t{0});
    link_.clear();
    unmodelled_.clear();
    clock_ = data_ = dc_ = 0;
    cs_ = 1;  // undriven lines: the controller is deselected and out of reset
    reset_line_ = 1;
    reset_controller();
    state_.in_reset = false;
  }

  void on_pin(int pin, int level) {
    switch (pin) {
      case kClockPin:
        if (level != 0 && clock_ == 0) rising_edge();
        clock_ = level;
        break;
      case kDataPin:
        data_ = level;
        break;
      case kDcPin:
        dc_ = level;
        break;
      case kCsPin:
        cs_ = level;
        bits_ = 0;
        break;
      case kResetPin:
        reset_line_ = level;
        if (level == 0) reset_controller();
        state_.in_reset = level == 0;
        break;
      default:
        break;
    }
  }

  const uint8_t* ram() const { return ram_; }
  const std::vector<OledByte>& link() const { return link_; }
  const std::vector<OledUnmodelled>& unmodelled() const { return unmodelled_; }
  void clear_logs() {
    link_.clear();
    unmodelled_.clear();
  }
  const OledState& state() const { return state_; }

  bool pixel(int column, int row) const {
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

 private:
  void reset_controller() {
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

  void rising_edge() {
    if (cs_ != 0 || reset_line_ == 0) return;
    shift_ = static_cast<uint8_t>((shift_ << 1) | (data_ != 0 ? 1 : 0));
    if (++bits_ < 8) return;
    bits_ = 0;
    take_byte(dc_ != 0, shift_);
  }

  void take_byte(bool data, uint8_t value) {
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

  void note(const std::vector<uint8_t>& bytes, const std::string& what) {
    unmodelled_.push_back({bytes, what});
  }

  void write_ram(uint8_t value) {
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
          s.column = s.column == column_end_ || s.column == kOledColumns - 1 ? column_start_
                                                                             : s.column + 1;
        } else {
          ++s.page;
        }
        break;
      default:  // page: the column wraps from 127 to 0 within the page
        s.column = s.column == kOledColumns - 1 ? 0 : s.column + 1;
        break;
    }
  }

  void execute(const std::vector<uint8_t>& c) {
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

  PinObserver pins_;
  ResetHook reset_hook_;

  uint8_t ram_[kPages * kOledColumns] = {};
  std::vector<OledByte> link_;
  std::vector<OledUnmodelled> unmodelled_;

  // Line levels as last driven.
  int clock_ = 0, data_ = 0, dc_ = 0, cs_ = 1, reset_line_ = 1;
  // Serial shift register.
  int bits_ = 0;
  uint8_t shift_ = 0;
  // Bytes of the command being received.
  std::vector<uint8_t> command_;

  OledState state_ = kPowerOn;
  uint8_t column_start_ = 0, column_end_ = kOledColumns - 1;
  uint8_t page_start_ = 0, page_end_ = kPages - 1;
};

OledModel& panel() {
  static OledModel model;
  return model;
}

// On the board from program start, so that it sees every pin change of the firmware.
[[maybe_unused]] const OledModel& attached_at_start = panel();

}  // namespace

const uint8_t* oled_gddram() { return panel().ram(); }

const std::vector<OledByte>& oled_link() { return panel().link(); }
void oled_link_clear() { panel().clear_logs(); }

std::vector<uint8_t> oled_commands() {
  std::vector<uint8_t> out;
  for (const OledByte& b : panel().link()) {
    if (!b.data) out.push_back(b.value);
  }
  return out;
}

const std::vector<OledUnmodelled>& oled_unmodelled() { return panel().unmodelled(); }

OledState oled_state() { return panel().state(); }

bool oled_pixel(int column, int row) { return panel().pixel(column, row); }

std::string oled_screen_text(bool ascii) {
  const OledModel& p = panel();
  std::string out;
  const std::string rule = "+" + std::string(kOledColumns, '-') + "+\n";
  out += rule;
  if (ascii) {
    for (int row = 0; row < kOledRows; ++row) {
      out += '|';
      for (int column = 0; column < kOledColumns; ++column) out += p.pixel(column, row) ? '#' : '.';
      out += "|\n";
    }
  } else {
    static const char* const kCells[] = {" ", "\u2580", "\u2584", "\u2588"};  // upper, lower, both
    for (int row = 0; row < kOledRows; row += 2) {
      out += '|';
      for (int column = 0; column < kOledColumns; ++column) {
        out += kCells[(p.pixel(column, row) ? 1 : 0) | (p.pixel(column, row + 1) ? 2 : 0)];
      }
      out += "|\n";
    }
  }
  out += rule;
  return out;
}

std::string oled_pbm() {
  const OledModel& p = panel();
  std::string out = "P1\n" + std::to_string(kOledColumns) + " " + std::to_string(kOledRows) + "\n";
  // Half a row per line keeps lines within the format's 70 characters.
  for (int row = 0; row < kOledRows; ++row) {
    for (int column = 0; column < kOledColumns; ++column) {
      out += p.pixel(column, row) ? '1' : '0';
      if (column % 64 == 63) out += '\n';
    }
  }
  return out;
}

bool oled_write_png(const std::string& path, int scale) {
  if (scale < 1) return false;
  const OledModel& p = panel();
  const int width = kOledColumns * scale, height = kOledRows * scale;
  std::vector<png_byte> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          p.pixel(x / scale, y / scale) ? 255 : 0;
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace sim
