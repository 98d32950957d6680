// The parameter sectors of the simulated flash kept in a file between runs: a round trip, a
// missing file as an erased area, files of the wrong size refused, and what was loaded behaving
// as programmed flash.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "balance.h"
#include "flash_store.h"
#include "parameters.h"
#include "sim_car.h"
#include "test_support.h"

namespace {

constexpr uint32_t kFirst = sim::kFlashFileFirstSector * 512;
constexpr uint32_t kEnd = (sim::kFlashFileLastSector + 1) * 512;

class FlashFile : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    path_ = std::filesystem::temp_directory_path() /
            ("flash_file_test_" + std::to_string(::getpid()) + ".bin");
    std::filesystem::remove(path_);
    erase_area();
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    erase_area();
  }
  static void erase_area() {
    sim::flash_erase_sectors(sim::kFlashFileFirstSector, sim::kFlashFileLastSector);
    sim::poke(kFirst - 4, 4, 0xFFFFFFFFu);
    sim::poke(kEnd, 4, 0xFFFFFFFFu);
  }
  void write_file(size_t bytes) const {
    std::ofstream out(path_, std::ios::binary);
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i & 0x7F));
  }
  std::filesystem::path path_;
};

// Values written anywhere in the parameter sectors come back after the area is wiped; the words
// just outside the area are neither saved nor restored.
TEST_F(FlashFile, RoundTripKeepsTheParameterSectorsOnly) {
  const uint32_t marks[][2] = {{kFirst, 0x12345678u},
                               {kFirst + 0x204, 0xA5A55A5Au},
                               {kEnd - 4, 0x0BADF00Du},
                               {kFirst - 4, 0x11111111u},
                               {kEnd, 0x22222222u}};
  for (const auto& m : marks) sim::poke(m[0], 4, m[1]);
  std::string error;
  ASSERT_TRUE(sim::flash_save_file(path_.string(), &error)) << error;
  EXPECT_EQ(std::filesystem::file_size(path_), sim::kFlashFileBytes);
  erase_area();
  ASSERT_TRUE(sim::flash_load_file(path_.string(), &error)) << error;
  for (const auto& m : marks) {
    const bool inside = m[0] >= kFirst && m[0] < kEnd;
    EXPECT_EQ(sim::peek(m[0], 4), inside ? m[1] : 0xFFFFFFFFu) << std::hex << m[0];
  }
}

TEST_F(FlashFile, MissingFileMeansErasedArea) {
  sim::poke(kFirst + 8, 4, 0);
  ASSERT_TRUE(sim::flash_load_file(path_.string()));
  EXPECT_EQ(sim::peek(kFirst + 8, 4), 0xFFFFFFFFu);
}

// A short, long or empty file is refused with a message naming it and the flash is untouched.
TEST_F(FlashFile, WrongSizeIsRefused) {
  for (size_t bytes : {size_t{0}, size_t{sim::kFlashFileBytes - 1},
                       size_t{sim::kFlashFileBytes + 4}, size_t{128 * 1024}}) {
    SCOPED_TRACE(bytes);
    write_file(bytes);
    sim::poke(kFirst, 4, 0x5555AAAAu);
    std::string error;
    EXPECT_FALSE(sim::flash_load_file(path_.string(), &error));
    EXPECT_NE(error.find(path_.string()), std::string::npos) << error;
    EXPECT_NE(error.find(std::to_string(bytes) + " bytes"), std::string::npos) << error;
    EXPECT_EQ(sim::peek(kFirst, 4), 0x5555AAAAu);
  }
}

// The tuning values the firmware saved in an earlier run come back from the file, and the
// firmware can save again after the load: loaded words count as programmed, so the store writes
// to fresh slots (programming a word twice would stop the test with an error).
TEST_F(FlashFile, TuningSavedInAnEarlierRunComesBack) {
  const auto start = [] {
    power_on();
    start_clocks();
    flash_store_forget();
    Balance_Kp = -1.0f;
    flash_saveinit();
    flash_loaddata();
  };
  start();
  Balance_Kp = 12.5f;
  flash_savedata();
  ASSERT_TRUE(sim::flash_save_file(path_.string()));
  erase_area();
  ASSERT_TRUE(sim::flash_load_file(path_.string()));
  start();
  EXPECT_EQ(Balance_Kp, 12.5f);
  Balance_Kp = 30.0f;
  flash_savedata();
  start();
  EXPECT_EQ(Balance_Kp, 30.0f);
}

}  // namespace
