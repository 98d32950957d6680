// The runner's per-cycle trace and its end-of-run summary, over a reader of globals that the
// test provides: the format is the same whichever engine reads the firmware's variables.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <sstream>
#include <string>

#include "summary.h"
#include "trace.h"

namespace {

// Stands in for the firmware's variables and feeds them to the trace and the summary. Values are
// stored as raw 32-bit words under a name and an index, and the reader hands those words out, or
// nothing when a name was not set. The formatting code then decides whether a word is a float or
// an integer. The reader looks into this object at each call, so the object must outlive it and
// later changes are seen.
struct FakeGlobals {
  std::map<std::pair<std::string, int>, uint32_t> values;
  void set_float(const std::string& name, int index, float v) {
    values[{name, index}] = std::bit_cast<uint32_t>(v);
  }
  void set_int(const std::string& name, int index, int32_t v) {
    // A negative number keeps its two's complement bits, so -1000 can be recovered by reading the
    // word as signed.
    values[{name, index}] = static_cast<uint32_t>(v);
  }
  runner::GlobalReader reader() {
    return [this](std::string_view name, int index) -> std::optional<uint32_t> {
      const auto it = values.find({std::string(name), index});
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(RunnerTrace, RowsCarryEveryColumnWithExactFloats) {
  FakeGlobals g;
  for (int i = 0; i < 4; ++i) g.set_int("adc_value", i, 100 * (i + 1));
  g.set_float("DirErr", 0, 0.1f);
  g.set_float("DirOut", 0, -1.0f / 3.0f);
  g.set_float("SystemAttitude", 0, 1e-7f);
  g.set_float("Balance_Out", 0, 123456.789f);
  g.set_float("SpeedOut", 0, 0.0f);
  g.set_int("motor_command_right", 0, -1000);
  g.set_int("motor_command_left", 0, 999);
  g.set_int("bInCircle", 0, 2);
  g.set_float("ExpectSpeed", 0, 150.0f);
  g.set_float("DirKp", 0, 400.0f);
  g.set_float("DirKd", 0, 250.0f);
  g.set_float("Balance_Kp", 0, 75.0f);
  g.set_float("Balance_Kd", 0, 3.0f);
  g.set_float("Speed_Kp", 0, 2.5f);
  g.set_float("Speed_Ki", 0, 0.5f);
  // flag_run missing: an empty field
  std::ostringstream out;
  runner::TraceWriter trace(out, g.reader());
  trace.header();
  trace.row(5.0);
  EXPECT_EQ(out.str(),
            "time_ms,adc_value[0],adc_value[1],adc_value[2],adc_value[3],DirErr,DirOut,"
            "SystemAttitude[0],Balance_Out,SpeedOut,motor_command_right,motor_command_left,"
            "bInCircle,flag_run,ExpectSpeed,DirKp,DirKd,Balance_Kp,Balance_Kd,Speed_Kp,Speed_Ki\n"
            "5.000000,100,200,300,400,0.100000001,-0.333333343,1.00000001e-07,123456.789,0,"
            "-1000,999,2,,150,400,250,75,3,2.5,0.5\n");
  EXPECT_EQ(trace.rows(), 1u);
}

TEST(RunnerTrace, FloatsReadBackToTheSameBits) {
  // The samples include a subnormal, the largest and the smallest normal float, and a negative
  // zero. 16777217 is 2^24 + 1, which a float can't hold, so it is stored as 16777216.
  const float samples[] = {0.1f,        -1.0f / 3.0f, 1e-38f, 3.4028235e38f, 1.17549435e-38f,
                           16777217.0f, -0.0f};
  for (float f : samples) {
    FakeGlobals g;
    g.set_float("DirOut", 0, f);
    const std::string text =
        runner::format_global(g.reader(), {"DirOut", 0, runner::GlobalType::float32});
    // Compares bits because -0.0 == 0.0 would hide a lost sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)),
              std::bit_cast<uint32_t>(f))
        << text;
  }
}

TEST(RunnerSummary, CountsLateRunsAndDurations) {
  constexpr uint64_t kMs = 40000;  // bus cycles at 40 MHz
  runner::RunStats stats(kMs / 2);
  // Five control cycles: one entered 0.75 ms late, the others at once; durations 1, 1.5, 2, 1,
  // 1 ms.
  const uint64_t durations[] = {kMs, 3 * kMs / 2, 2 * kMs, kMs, kMs};
  for (uint64_t i = 0; i < 5; ++i) {
    const uint64_t request = 5 * kMs * (i + 1);
    const uint64_t entry = request + (i == 2 ? 3 * kMs / 4 : 100);
    stats.add({runner::kControlException, request, entry, entry + durations[i]});
  }
  stats.add({runner::kUiException, 100 * kMs, 100 * kMs + kMs / 2, 101 * kMs});  // exactly 0.5
  const auto& control = stats.handler(runner::kControlException);
  EXPECT_EQ(control.runs, 5u);
  EXPECT_EQ(control.late, 1u);
  EXPECT_EQ(control.worst_late, 3 * kMs / 4);
  EXPECT_EQ(stats.handler(runner::kUiException).late, 0u) << "0.5 ms is not more than 0.5 ms";

  FakeGlobals g;
  g.set_float("DirKp", 0, 1.5f);
  g.set_int("speedMax", 0, 300);
  runner::SummaryInput in;
  in.virtual_seconds = 2;
  in.wall_seconds = 0.5;
  in.lost_pit0 = 3;
  in.stopped = "time limit";
  const std::string text = runner::format_summary(stats, in, g.reader());
  EXPECT_NE(text.find("ran 2.000 s of virtual time in 0.500 s (4.0x real time)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("control  5 runs, 1 late (> 0.50 ms after the request; worst 0.750 ms), "
                      "3 ticks lost"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("duration min 1.000 ms (20.0%), median 1.000 ms (20.0%), max 2.000 ms "
                      "(40.0% of 5 ms)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ui       1 runs, 0 late"), std::string::npos) << text;
  EXPECT_NE(text.find("DirKp=1.5 DirKd=?"), std::string::npos) << text;
  EXPECT_NE(text.find("speedMax=300"), std::string::npos) << text;
}

}  // namespace
