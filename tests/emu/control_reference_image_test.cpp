// The flash image's control arithmetic holds every bit of the reference tables
// (tests/host/control_reference.h) on the emulated core: the probe image's control units,
// called by name, with the inputs written into its RAM and through its board.
#include <stdexcept>

#include "control_reference.h"
#include "emu_support.h"

namespace {

class ImageFirmware : public control_reference::Target {
 public:
  ImageFirmware() : image_(test::target_image("emu_probe.elf")) {}

  void power_on() override {
    const emu::Stop stop = board_.boot(image_);
    if (stop.kind != emu::StopKind::time_limit) {
      throw std::runtime_error("the probe image did not start: " + stop.detail);
    }
  }
  void call(const std::string& function) override {
    const emu::Stop stop = board_.call(image_, function.c_str());
    if (stop.kind != emu::StopKind::returned) {
      throw std::runtime_error(function + " did not return: " + stop.detail);
    }
  }
  size_t size_of(const std::string& global) override { return image_.at(global).size; }
  void write(const std::string& global, size_t offset, const void* bytes, size_t n) override {
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (!board_.emulator.write_memory(address(global, offset, n), std::span(b, n))) {
      throw std::runtime_error("cannot write " + global);
    }
  }
  void read(const std::string& global, size_t offset, void* bytes, size_t n) override {
    auto* b = static_cast<uint8_t*>(bytes);
    if (!board_.emulator.read_memory(address(global, offset, n), std::span(b, n))) {
      throw std::runtime_error("cannot read " + global);
    }
  }
  void on_board(const std::function<void()>& fn) override { board_.on_board(fn); }

 private:
  uint32_t address(const std::string& global, size_t offset, size_t n) const {
    const emu::ElfSymbol& s = image_.at(global);
    if (offset + n > s.size) throw std::runtime_error(global + ": beyond the symbol");
    return s.address + static_cast<uint32_t>(offset);
  }

  const emu::ElfImage& image_;
  test::Board board_;
};

class ImageControlReference : public ::testing::TestWithParam<std::string> {};

TEST_P(ImageControlReference, TheImageComputesEveryBitOfTheTable) {
  ImageFirmware firmware;
  control_reference::check(firmware, control_reference::run_of(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Tables, ImageControlReference,
                         ::testing::Values("attitude", "get_angle", "balance", "steering",
                                           "control_cycle"));

}  // namespace
