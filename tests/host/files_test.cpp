// A user's files: read whole and within a bound, written whole or not at all. An output that is
// abandoned (a failed run) or fails to write leaves the old file as it was and no temporary file
// behind; a device is written in place, never replaced.
#include "files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace {

size_t files_in(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(Files, AnOutputReplacesTheOldFileOnlyWhenCommitted) {
  const test::ScratchDir dir;
  const std::string path = dir.write("trace.csv", "the old trace\n");
  {
    sim::OutputFile out(path);
    ASSERT_TRUE(out.ok()) << out.error();
    out.stream() << "half a new trace";
    EXPECT_EQ(dir.read("trace.csv"), "the old trace\n") << "nothing shows before the commit";
  }  // abandoned: a run that failed
  EXPECT_EQ(dir.read("trace.csv"), "the old trace\n");
  EXPECT_EQ(files_in(dir.path("")), 1u) << "no temporary file left behind";
  {
    sim::OutputFile out(path);
    out.stream() << "the new trace\n";
    EXPECT_TRUE(out.commit()) << out.error();
  }
  EXPECT_EQ(dir.read("trace.csv"), "the new trace\n");
  EXPECT_EQ(files_in(dir.path("")), 1u);
}

TEST(Files, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  const test::ScratchDir dir;
  sim::OutputFile nowhere(dir.path("no/such/folder/x.csv"));
  EXPECT_FALSE(nowhere.ok());
  EXPECT_NE(nowhere.error().find("no file can be made in"), std::string::npos) << nowhere.error();
  EXPECT_FALSE(nowhere.commit());
  if (std::filesystem::exists("/dev/full")) {
    // A device is written in place (a rename over it would replace the device); a full one fails.
    sim::OutputFile full("/dev/full");
    full.stream() << std::string(1 << 16, 'x');
    EXPECT_FALSE(full.commit());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
}

TEST(Files, ReadsAreBoundedAndOnlyOfRegularFiles) {
  const test::ScratchDir dir;
  std::string error;
  EXPECT_EQ(sim::read_file(dir.write("a", "12345"), 5, error), "12345");
  EXPECT_FALSE(sim::read_file(dir.path("a"), 4, error));
  EXPECT_NE(error.find("5 bytes, more than the 4"), std::string::npos) << error;
  EXPECT_FALSE(sim::read_file("/dev/zero", 1 << 20, error)) << "a device never ends";
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(sim::read_file(dir.path(""), 1 << 20, error));
  EXPECT_FALSE(sim::read_file(dir.path("missing"), 1 << 20, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
