// Every input a user hands the runner is checked before a run starts: a bad option value, a
// scenario or track line, an image or a flash file ends in an error that names it (option, or
// file and line), never a crash, a hang or a run that silently does something else; and the
// user's files are never lost on the way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "flash_log_support.h"
#include "options.h"
#include "outputs.h"
#include "parameters.h"
#include "run.h"
#include "sim_car.h"
#include "test_support.h"

namespace {

struct Case {
  std::vector<std::string> args;                           // "{dir}" stands for the scratch folder
  std::vector<std::pair<std::string, std::string>> files;  // written there first
  std::string says;                                        // a fragment of the error
};

// The error the options and the run's inputs give: parse_options' or the Run's InputError.
std::string refusal(const test::ScratchDir& dir, const Case& c) {
  for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
  std::vector<std::string> args;
  for (std::string a : c.args) {
    const size_t at = a.find("{dir}");
    if (at != std::string::npos) a.replace(at, 5, dir.path(""));
    args.push_back(a);
  }
  const runner::ParseResult parsed = runner::parse_options(args);
  if (!parsed.error.empty()) return parsed.error;
  try {
    runner::Run run(parsed.options);
    return "(accepted)";
  } catch (const runner::InputError& e) {
    return e.what();
  }
}

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += a + " ";
  return line;
}

const std::string kGoodScenario = "at 0 switch 1 off\n";

TEST(RunnerInputs, BadInputsAreRefusedByName) {
  const std::vector<Case> cases = {
      // Options: numbers that are no numbers, or out of their range.
      {{"--start-tilt", "nan", "--world"}, {}, "--start-tilt DEG: DEG: \"nan\""},
      {{"--push", "5:1e6", "--world"}, {}, "--push S:NS: NS: \"1e6\" is out of range"},
      {{"--seconds", "inf"}, {}, "--seconds S: S: \"inf\" is out of range"},
      {{"--seconds", "1e300"}, {}, "--seconds S: S: \"1e300\" is out of range"},
      {{"--imu-noise", "nan", "--world"}, {}, "--imu-noise K: K: \"nan\""},
      {{"--coil-noise", "nan", "--world"}, {}, "--coil-noise C: C: \"nan\""},
      {{"--late-ms", "nan"}, {}, "--late-ms MS: MS: \"nan\""},
      {{"--press", "up@nan"}, {}, "--press KEY@MS: MS: \"nan\""},
      {{"--wire", "4095,0,0,0"}, {}, "--wire C,C,C,C: C: \"4095\" is out of range"},
      // --set: by the global's type and range, naming the option.
      {{"--set", "DirKp=nan"}, {}, "--set NAME=VALUE: VALUE: \"nan\" is not allowed"},
      {{"--set", "DirKp=1#2"}, {}, "--set NAME=VALUE: VALUE: \"1#2\" is not allowed"},
      {{"--set", "DirKp=1e40"}, {}, "--set DirKp=1e40: DirKp is a float: \"1e40\" is no finite"},
      {{"--set", "enCircle=2.5"}, {}, "--set enCircle=2.5: enCircle is a 32-bit integer"},
      {{"--set", "Nobody=1"}, {}, "--set Nobody=1: no firmware global \"Nobody\""},
      // Scenario files: by file and line.
      {{"--scenario", "{dir}s.scn"},
       {{"s.scn", "at 0 switch 1 off\nat 10 set DirKp 1e40\n"}},
       "s.scn:2: DirKp is a float: \"1e40\""},
      {{"--scenario", "{dir}s.scn"},
       {{"s.scn", "at 0 switch 1 off\nat nan press ok\n"}},
       "s.scn:2:"},
      {{"--scenario", "{dir}s.scn"},
       {{"s.scn", "at 5 release\n"}},
       "s.scn:1: \"release\" needs --world"},
      {{"--scenario", "{dir}s.scn", "--world"},
       {{"s.scn", "at 5 wire 1 2 3 4\n"}},
       "s.scn:1: the wire and inertial sensors follow the world"},
      {{"--scenario", "{dir}"}, {}, "not a regular file"},
      {{"--scenario", "{dir}missing.scn"}, {}, "missing.scn: No such file"},
      {{"--scenario", "/dev/zero"}, {}, "/dev/zero: not a regular file"},
      {{"--event", "100 push 1"}, {}, "--event \"100 push 1\": \"push\" needs --world"},
      {{"--event", "100 bogus"}, {}, "--event \"100 bogus\":1: no such command"},
      {{"--world", "--wire", "1,2,3,4"}, {}, "--wire: the wire and inertial sensors"},
      // Tracks: by file and line.
      {{"--world", "--track", "{dir}t.track"},
       {{"t.track", "start 0 0 0\narc 1 1e-12\n"}},
       "t.track:2:"},
      {{"--world", "--track", "{dir}t.track"},
       {{"t.track", "start 0 0 0\nline 1e-20\n"}},
       "t.track:2:"},
      {{"--world", "--track", "{dir}t.track"},
       {{"t.track", "start 0 0 0\nroundabout 0.5 left\n"}},
       "t.track:"},
      {{"--world", "--track", "{dir}t.track"},
       {{"t.track", "start 1e300 1e300 0\nroundabout 0.5 left\n"}},
       "t.track:1:"},
      {{"--world", "--track", "{dir}t.track"},
       {{"t.track", "start nan 0 0\nline 1\n"}},
       "t.track:1:"},
      {{"--world", "--track", "{dir}"}, {}, "not a regular file"},
      // Images: something that is no image.
      {{"--image", "{dir}f.elf"}, {{"f.elf", "not an image"}}, "--image: "},
      // Flash files: not a file, the wrong size.
      {{"--flash", "/dev/zero"}, {}, "/dev/zero: not a regular file"},
      {{"--flash", "{dir}"}, {}, "a directory"},
      {{"--flash", "{dir}short.bin"}, {{"short.bin", "12345"}}, "short.bin: 5 bytes, not the 3072"},
  };
  for (const Case& c : cases) {
    const test::ScratchDir dir;
    const std::string said = refusal(dir, c);
    EXPECT_NE(said.find(c.says), std::string::npos) << joined(c.args) << "\n  -> " << said;
  }
}

// Outputs open only once the run's inputs are good: main makes them after the Run.
TEST(RunnerInputs, AnOutputThatCannotBeMadeIsRefusedByItsOption) {
  try {
    runner::TraceOutput trace("/nonexistent-folder/t.csv");
    FAIL() << "accepted";
  } catch (const runner::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("--trace /nonexistent-folder/t.csv"), std::string::npos)
        << e.what();
  }
}

// A second run on the same flash file is refused while the first has it; after the first, the
// file is free again.
TEST(RunnerInputs, TwoRunsOnOneFlashFileAreRefused) {
  const test::ScratchDir dir;
  runner::Options o;
  o.flash_file = dir.path("gains.bin");
  o.no_scenario = true;
  {
    const runner::Run first(o);
    try {
      const runner::Run second(o);
      FAIL() << "a second run took the file";
    } catch (const runner::InputError& e) {
      EXPECT_NE(std::string(e.what()).find("in use by another run"), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(runner::Run again(o));
}

// A flash file that holds no record (all zero here) is reported before the firmware's store
// starts it afresh, and its old contents are kept beside it.
TEST(RunnerInputs, ADamagedFlashFileIsReportedAndKept) {
  const test::ScratchDir dir;
  const std::string zeros(sim::kFlashFileBytes, '\0');
  dir.write("gains.bin", zeros);
  runner::Options o;
  o.flash_file = dir.path("gains.bin");
  o.no_scenario = true;
  testing::internal::CaptureStderr();
  { const runner::Run run(o); }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("holds no valid record"), std::string::npos) << said;
  EXPECT_EQ(dir.read("gains.bin.damaged"), zeros);
}

// A flash file whose newest record is damaged: the store skips it for the one before, and the
// run says so before it starts.
TEST(RunnerInputs, ADamagedNewestRecordIsReported) {
  const test::ScratchDir dir;
  std::vector<uint8_t> area(sim::kFlashFileBytes, 0xFF);
  const my_data_t gains{};
  test::put_slot(area, sizeof gains, 0, test::slot_words(&gains, sizeof gains, 1));
  std::vector<uint32_t> newest = test::slot_words(&gains, sizeof gains, 2);
  newest[flash_log::kPayloadWord] ^= 1;  // its CRC no longer matches
  test::put_slot(area, sizeof gains, 1, newest);
  runner::Options o;
  o.flash_file = dir.write("gains.bin", std::string(area.begin(), area.end()));
  o.no_scenario = true;
  testing::internal::CaptureStderr();
  { const runner::Run run(o); }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("its newest record is damaged"), std::string::npos) << said;
  EXPECT_NE(said.find("(sequence 1)"), std::string::npos) << said;
}

// The scenario's end is the run's length when --seconds does not say otherwise.
TEST(RunnerInputs, TheScenariosEndSetsTheRunsLength) {
  const test::ScratchDir dir;
  runner::Options o;
  o.keep_flash = false;
  o.scenario = dir.write("s.scn", "at 0 switch 1 off\nat 250 end\n");
  EXPECT_EQ(runner::Run(o).end_ms(), 250.0);
  o.seconds = 0.1;
  EXPECT_EQ(runner::Run(o).end_ms(), 100.0) << "--seconds rules";
  o.seconds.reset();
  o.scenario = dir.write("t.scn", kGoodScenario);
  EXPECT_EQ(runner::Run(o).end_ms(), runner::kDefaultSeconds * 1000.0);
}

}  // namespace
