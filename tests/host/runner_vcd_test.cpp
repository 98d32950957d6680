// The value-change dump: its header is what a VCD reader expects, a known sequence of levels
// gives the expected text, and pins of the simulated chip are recorded at the virtual time of
// each edge.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "KEA_gpio.h"
#include "sim.h"
#include "sim_probe.h"
#include "test_support.h"
#include "vcd.h"
#include "vcd_probe.h"

namespace {

TEST(RunnerVcd, KnownSequenceGivesTheExpectedText) {
  std::ostringstream out;
  runner::VcdWriter vcd(out);
  const int buzzer = vcd.add_wire("PTD4_buzzer");
  const int led = vcd.add_wire("PTG0_led0");
  const int duty = vcd.add_real("duty");
  vcd.begin();
  vcd.wire(buzzer, 0, 0);
  vcd.wire(led, 1, 0);
  vcd.wire(buzzer, 1, 25);
  vcd.wire(buzzer, 1, 30);  // no change: nothing written
  vcd.real(duty, 0.25, 50);
  vcd.wire(led, -1, 50);
  vcd.wire(buzzer, 0, 40);  // before the last time stamp: written at it
  vcd.end(1000);
  EXPECT_EQ(out.str(),
            "$version kea_sim: the simulated KEA128 car board $end\n"
            "$timescale 1 ns $end\n"
            "$scope module board $end\n"
            "$var wire 1 ! PTD4_buzzer $end\n"
            "$var wire 1 \" PTG0_led0 $end\n"
            "$var real 64 # duty $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n"
            "$dumpvars\n"
            "x!\n"
            "x\"\n"
            "r0 #\n"
            "$end\n"
            "0!\n"
            "1\"\n"
            "#25\n"
            "1!\n"
            "#50\n"
            "r0.25 #\n"
            "z\"\n"
            "0!\n"
            "#1000\n");
  EXPECT_EQ(vcd.changes(), 6u);
}

TEST(RunnerVcd, ManySignalsGetDistinctIdentifiers) {
  std::ostringstream out;
  runner::VcdWriter vcd(out);
  for (int i = 0; i < 200; ++i) vcd.add_wire("s" + std::to_string(i));
  vcd.begin();
  std::istringstream in(out.str());
  std::set<std::string> ids;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$var", 0) != 0) continue;
    std::istringstream words(line);
    std::string var, type, width, id;
    words >> var >> type >> width >> id;
    for (char c : id) EXPECT_TRUE(c >= '!' && c <= '~') << line;
    EXPECT_TRUE(ids.insert(id).second) << "identifier used twice: " << id;
  }
  EXPECT_EQ(ids.size(), 200u);
}

class RunnerVcdProbe : public test::SimTest {};

// The time stamp under which `change` (such as "1!") is written first, or -1.
int64_t time_of(const std::string& vcd, const std::string& change) {
  std::istringstream in(vcd);
  std::string line;
  int64_t stamp = -1;
  bool body = false;
  while (std::getline(in, line)) {
    if (line == "$end") body = true;
    if (!line.empty() && line[0] == '#') stamp = std::stoll(line.substr(1));
    if (body && line == change) return stamp;
  }
  return -1;
}

int64_t now_ns() { return std::llround(sim::now_seconds() * 1e9); }

TEST_F(RunnerVcdProbe, RecordsChipOutputsAndOutsideLevelsAtTheirVirtualTime) {
  std::ostringstream out;
  start_clocks();
  int64_t before_rise = 0, after_rise = 0, press = 0, end = 0;
  {
    runner::VcdProbe probe(out, {PTD4, PTD5});
    gpio_init(PTD4, GPO, 0);
    sim::run_ms(1);
    before_rise = now_ns();
    gpio_set(PTD4, 1);
    after_rise = now_ns();
    sim::run_ms(1);
    press = now_ns();
    sim::pin_input(PTD5, 0);
    sim::run_ms(1);
    probe.finish();
    end = now_ns();
  }
  const std::string vcd = out.str();
  EXPECT_NE(vcd.find("$var wire 1 ! PTD4_buzzer $end"), std::string::npos) << vcd;
  EXPECT_NE(vcd.find("$var wire 1 \" PTD5_key_up $end"), std::string::npos) << vcd;
  // The buzzer pin: low once it is an output, high at the write that sets it.
  EXPECT_GE(time_of(vcd, "0!"), 0) << vcd;
  EXPECT_LT(time_of(vcd, "0!"), before_rise) << vcd;
  const int64_t rise = time_of(vcd, "1!");
  EXPECT_GE(rise, before_rise) << vcd;
  EXPECT_LE(rise, after_rise) << vcd;
  // The key's line, with no pull-up on, floats until it is held low from outside.
  EXPECT_EQ(time_of(vcd, "0\""), press) << vcd;
  EXPECT_NE(vcd.find("#" + std::to_string(end) + "\n"), std::string::npos) << vcd;
}

}  // namespace
