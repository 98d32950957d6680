// Shared helpers of the emulator tests: the target build's images, an emulator on the board's
// chip, and hand-written programs put straight into flash.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "chip_port.h"
#include "elf_image.h"
#include "emulator.h"

namespace test {

// An image of the target build (build/target of this tree). A missing image throws ElfError
// naming it and saying how to build it.
inline const emu::ElfImage& target_image(const std::string& name) {
  static std::map<std::string, emu::ElfImage> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    it = cache.emplace(name, emu::ElfImage::load(std::string(KEA_TARGET_IMAGE_DIR) + "/" + name))
             .first;
  }
  return it->second;
}

// The emulator on a simulator of its own (a chip and a board: the car's, or the one `setup`
// attaches), with its own configuration.
struct Board {
  explicit Board(const emu::EmulatorConfig& config = {},
                 const emu::BoardSetup& setup = sim::attach_car_board)
      : simulated(config, setup), port(&simulated.port()), emulator(simulated.emulator()) {}
  explicit Board(const emu::BoardSetup& setup) : Board(emu::EmulatorConfig{}, setup) {}
  emu::EmulatedSimulator simulated;
  emu::ChipPort* port;
  emu::Emulator& emulator;

  // Loads an image, resets, and runs start-up until the program idles in main (or `seconds`).
  emu::Stop boot(const emu::ElfImage& image, double seconds = 0.05) {
    emulator.load(image);
    emulator.reset();
    return emulator.run_until(seconds);
  }
  // Calls a function of the image by name (up to four word arguments).
  emu::Stop call(const emu::ElfImage& image, const char* name,
                 std::initializer_list<uint32_t> args = {}, double for_seconds = 1.0,
                 uint32_t* result = nullptr) {
    const std::vector<uint32_t> a(args);
    return emulator.call(image.at(name).address, a, emulator.seconds() + for_seconds, result);
  }
  // Ticks the timers lost since reset, as their models count them: all of them, or one timer's.
  uint64_t lost_ticks(const char* timer = nullptr) const {
    uint64_t n = 0;
    for (const emu::TimerLosses& l : port->lost_ticks()) {
      if (timer == nullptr || std::string(timer) == l.timer) n += l.count;
    }
    return n;
  }
  // Calls fn with this board's simulator current: the test surface (sim::...) reaches its devices.
  void on_board(const std::function<void()>& fn) { simulated.on_board(fn); }
  uint32_t word(uint32_t address) {
    uint8_t b[4];
    EXPECT_TRUE(emulator.read_memory(address, b));
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
  void set_word(uint32_t address, uint32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    EXPECT_TRUE(emulator.write_memory(address, b));
  }
};

// Programs flash directly: the vector table's first entries (initial SP, reset entry) and
// halfwords of code or data at given addresses; the rest erased.
struct FlashProgram {
  uint32_t stack_top = 0x20001000u;
  uint32_t reset_entry = 0;              // address of the first instruction
  std::map<uint32_t, uint32_t> vectors;  // exception number -> handler address
  std::map<uint32_t, std::vector<uint16_t>> pieces;

  void write(emu::ChipPort& port) const {
    port.erase_flash();
    auto flash = port.flash();
    const auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(flash.data() + at, &v, 4); };
    put32(0, stack_top);
    put32(4, reset_entry | 1u);
    for (const auto& [exception, handler] : vectors) put32(4 * exception, handler | 1u);
    for (const auto& [at, halfwords] : pieces) {
      for (size_t i = 0; i < halfwords.size(); ++i) {
        flash[at + 2 * i] = static_cast<uint8_t>(halfwords[i]);
        flash[at + 2 * i + 1] = static_cast<uint8_t>(halfwords[i] >> 8);
      }
    }
  }
};

}  // namespace test
