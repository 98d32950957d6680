// The simulated board: the devices wired to the chip's pins and buses. A board configuration
// (car_board.h, line_camera_board.h, colour_lcd_board.h) lists every device with its wiring and
// attaches them; the simulator makes the board and powers its devices on at every reset.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chip.h"
#include "sim_probe.h"

namespace sim {

// A device on the board: a model of a part wired to the chip. It wires itself to the chip when
// it is made (pin observers, bus attachments) and unwires itself when it is destroyed.
class Device {
 public:
  Device() = default;
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // The board's power-on (sim::reset): the device's own power-on state.
  virtual void power_on() = 0;
};

class Board {
 public:
  explicit Board(Chip& chip) : chip_(chip) {}
  ~Board();  // the devices go in the reverse order of their attachment
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Puts a device on the board: makes D(chip, args...), which wires itself to the chip and
  // starts in its power-on state, and keeps it.
  template <typename D, typename... Args>
  D& attach(Args&&... args) {
    auto device = std::make_unique<D>(chip_, std::forward<Args>(args)...);
    D& attached = *device;
    devices_.push_back(std::move(device));
    return attached;
  }

  // The first device of type D on the board, or nullptr.
  template <typename D>
  D* find() const {
    for (const auto& device : devices_) {
      if (auto* d = dynamic_cast<D*>(device.get())) return d;
    }
    return nullptr;
  }
  // The same, for the test surface: sim::Error naming `what` when the board has none.
  template <typename D>
  D& get(const char* what) const {
    D* d = find<D>();
    if (d == nullptr) throw Error(std::string(what) + ": no such device on the board");
    return *d;
  }

  // Power-on of every device, in the order of their attachment.
  void power_on();
  Chip& chip() { return chip_; }

 private:
  Chip& chip_;
  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace sim
