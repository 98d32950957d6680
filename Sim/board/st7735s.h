// The colour LCD: a model of its ST7735S controller on an 8080-style 8-bit parallel bus and of
// its 128 x 160 RGB565 frame memory (st7735s.cpp tells how). sim_lcd.h is its test surface.
#pragma once

#include <cstdint>
#include <vector>

#include "board.h"
#include "sim_lcd.h"

namespace sim {

// The chip's pins the panel's lines are wired to.
struct LcdWiring {
  int data0;  // data bit 0; bits 1..7 on the next seven pins of the same port
  int rs;     // register select: low command, high data
  int rd;     // read strobe (the model has no read cycle)
  int cs;     // chip select, active low
  int wr;     // write strobe, latched on its rising edge
};

class St7735s : public Device {
 public:
  St7735s(Chip& chip, const LcdWiring& wiring);
  ~St7735s() override;

  // Frame memory black, logs cleared, the controller at its reset settings.
  void power_on() override;

  const std::vector<LcdByte>& bus() const { return bus_; }
  const std::vector<LcdUnmodelled>& unmodelled() const { return unmodelled_; }
  void clear_logs();
  const LcdState& state() const { return state_; }
  // Frame memory at the glass position (x, y), upright portrait.
  uint16_t pixel(int x, int y) const;

 private:
  void on_pin(int pin, int level);
  void take(bool data, uint8_t value);
  void command(uint8_t cmd);
  void argument(uint8_t value);
  void write_pixel(uint16_t colour);
  void reset_controller();

  Chip& chip_;
  LcdWiring wiring_;
  int observer_;

  std::vector<uint16_t> frame_;
  std::vector<LcdByte> bus_;
  std::vector<LcdUnmodelled> unmodelled_;
  LcdState state_{};

  // Line levels as last driven.
  uint8_t data_ = 0;
  int rs_ = 0, cs_ = 1, wr_ = 1;

  // The command being received and its data bytes so far.
  uint8_t command_ = 0;
  bool have_command_ = false;
  std::vector<uint8_t> args_;
  // The first byte of a pixel while its second is awaited.
  bool half_pixel_ = false;
  uint8_t pixel_high_ = 0;
  // Where this command's data bytes are reported when the model does not carry it out.
  int unmodelled_entry_ = -1;
};

}  // namespace sim
