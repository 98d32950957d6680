// The OLED panel: a model of its SSD1306-type controller on a write-only 4-wire serial link and
// of the 128 x 64 glass behind it (oled_panel.cpp tells how). sim_oled.h is its test surface.
#pragma once

#include <cstdint>
#include <vector>

#include "board.h"
#include "sim_oled.h"

namespace sim {

// The chip's pins the panel's lines are wired to.
struct OledWiring {
  int clock;
  int data;
  int reset;
  int dc;  // data/command
  int cs;  // chip select
};

class OledPanel : public Device {
 public:
  OledPanel(Chip& chip, const OledWiring& wiring);
  ~OledPanel() override;

  // Display RAM cleared, logs cleared, the controller at its reset settings.
  void power_on() override;

  const uint8_t* ram() const { return ram_; }
  const std::vector<OledByte>& link() const { return link_; }
  const std::vector<OledUnmodelled>& unmodelled() const { return unmodelled_; }
  void clear_logs();
  const OledState& state() const { return state_; }
  // Whether the glass lights the pixel at (column, row); out of range: dark.
  bool pixel(int column, int row) const;

 private:
  static constexpr int kPages = kOledRows / 8;

  void on_pin(int pin, int level);
  void reset_controller();
  void rising_edge();
  void take_byte(bool data, uint8_t value);
  void note(const std::vector<uint8_t>& bytes, const std::string& what);
  void write_ram(uint8_t value);
  void execute(const std::vector<uint8_t>& c);

  Chip& chip_;
  OledWiring wiring_;
  int observer_;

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

  OledState state_{};
  uint8_t column_start_ = 0, column_end_ = kOledColumns - 1;
  uint8_t page_start_ = 0, page_end_ = kPages - 1;
};

}  // namespace sim
