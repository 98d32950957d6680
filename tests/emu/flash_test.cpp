// The image programs its parameter record into flash through the resident services and the
// flash controller model, running its command sequence from RAM as on the chip; what the
// controller programs is what the core then reads back.
#include <gtest/gtest.h>

#include <bit>

#include "emu_support.h"
#include "parameters.h"

namespace {

TEST(ImageFlash, TheParameterRecordTheImageSavesIsWhatItLoadsAfterAReset) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  ASSERT_EQ(board.call(image, "flash_saveinit").kind, emu::StopKind::returned);
  const uint32_t dir_kp = image.at("DirKp").address;
  board.set_word(dir_kp, std::bit_cast<uint32_t>(123.5f));
  const std::vector<uint8_t> before(board.port->flash().begin(), board.port->flash().end());
  ASSERT_EQ(board.call(image, "flash_savedata").kind, emu::StopKind::returned);
  const std::vector<uint8_t> after(board.port->flash().begin(), board.port->flash().end());
  // Only the parameter area (sectors 247 to 252) changed.
  size_t first = 0;
  while (first < after.size() && after[first] == before[first]) ++first;
  ASSERT_LT(first, after.size()) << "the save programmed nothing";
  EXPECT_GE(first, 247u * 512);
  EXPECT_LT(first, 253u * 512);

  // A power-on reset keeps the flash; the record comes back.
  board.emulator.reset();
  ASSERT_EQ(board.emulator.run_until(0.01).kind, emu::StopKind::time_limit);
  EXPECT_NE(board.word(dir_kp), std::bit_cast<uint32_t>(123.5f));
  ASSERT_EQ(board.call(image, "flash_saveinit").kind, emu::StopKind::returned);
  ASSERT_EQ(board.call(image, "flash_loaddata").kind, emu::StopKind::returned);
  EXPECT_EQ(board.word(dir_kp), std::bit_cast<uint32_t>(123.5f));
}

}  // namespace
