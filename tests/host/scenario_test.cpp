// Scenario files: the parser's reading of good lines and its errors on bad ones, and the player's
// events as the firmware's drivers see them (key pins low for their time, guide-wire readings on
// the ADC, tilt and rate in the inertial sensor's registers).
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "BMX055.h"
#include "KEA_adc.h"
#include "KEA_gpio.h"
#include "KEA_port.h"
#include "balance.h"
#include "scenario.h"
#include "test_support.h"

namespace {

using scenario::Event;
using scenario::Kind;

// The text is read through a string stream, so no scenario file is needed; the name serves the
// error messages, which start with it, as in "bad.scn:2: ".
scenario::Scenario parse(const std::string& text, const std::string& name = "test.scn") {
  std::istringstream in(text);
  return scenario::parse_scenario(in, name);
}

// One line and the events it gives, as "ms kind index counts value on text value_text".
std::string describe(const Event& e) {
  // Default stream formatting keeps the strings short: 500.0 prints as "500", 12.5 as "12.5" and a
  // bool as 0 or 1. The space between the two texts is written even when both are empty, so such a
  // string ends in two spaces.
  std::ostringstream out;
  out << e.at_ms << ' ' << static_cast<int>(e.kind) << ' ' << e.index << ' ' << e.counts << ' '
      << e.value << ' ' << e.on << ' ' << e.text << ' ' << e.value_text;
  return out.str();
}

// An empty list means that the line must parse without an error and give no event, as a comment or
// a blank line does.
struct GoodLine {
  const char* line;
  std::vector<std::string> events;
};

TEST(ScenarioParser, GoodLines) {
  // The kinds are taken as numbers from the enum itself, so reordering it does not break the
  // expected strings.
  const int adc = static_cast<int>(Kind::adc), tilt = static_cast<int>(Kind::tilt),
            rate = static_cast<int>(Kind::rate), key = static_cast<int>(Kind::key),
            sw = static_cast<int>(Kind::switch_), screen = static_cast<int>(Kind::screen),
            png = static_cast<int>(Kind::png), set = static_cast<int>(Kind::set),
            end = static_cast<int>(Kind::end);
  // This must write the fields in the same order and format as describe(). The default text of one
  // space is the separator between two empty texts, which is also why the png case below ends in a
  // space after its file name.
  const auto ev = [](double ms, int kind, int index, int counts, double value, int on,
                     const std::string& text = " ") {
    std::ostringstream out;
    out << ms << ' ' << kind << ' ' << index << ' ' << counts << ' ' << value << ' ' << on << ' '
        << text;
    return out.str();
  };
  // One line may give several events: wire becomes four adc events at the same time, and press
  // becomes a key-down and a key-up. Without a time the press lasts 200 ms, so a press at 300 is
  // released at 500. Switches are numbered from 1 in the file but from 0 in the event, so switch 4
  // has index 3.
  const GoodLine cases[] = {
      {"at 0 adc 0 512", {ev(0, adc, 0, 512, 0, 0)}},
      {"at 12.5 adc 3 1023  # full scale", {ev(12.5, adc, 3, 1023, 0, 0)}},
      {"at 5 wire 1 2 3 1000",
       {ev(5, adc, 0, 1, 0, 0), ev(5, adc, 1, 2, 0, 0), ev(5, adc, 2, 3, 0, 0),
        ev(5, adc, 3, 1000, 0, 0)}},
      {"at 100 tilt -7.5", {ev(100, tilt, 0, 0, -7.5, 0)}},
      {"at 100 rate 30", {ev(100, rate, 0, 0, 30, 0)}},
      {"at 300 press ok", {ev(300, key, 4, 0, 0, 1), ev(500, key, 4, 0, 0, 0)}},
      {"at 300 press left 150", {ev(300, key, 2, 0, 0, 1), ev(450, key, 2, 0, 0, 0)}},
      {"\tat 300   press back ms=120 ", {ev(300, key, 5, 0, 0, 1), ev(420, key, 5, 0, 0, 0)}},
      {"at 1 switch 4 on", {ev(1, sw, 3, 0, 0, 1)}},
      {"at 1 switch 1 off", {ev(1, sw, 0, 0, 0, 0)}},
      {"at 2000 screen", {ev(2000, screen, 0, 0, 0, 0)}},
      {"at 2000 png out/panel.png", {ev(2000, png, 0, 0, 0, 0, "out/panel.png ")}},
      {"at 0 set Balance_Kp 80.5", {ev(0, set, 0, 0, 0, 0, "Balance_Kp 80.5")}},
      {"at 3000 end", {ev(3000, end, 0, 0, 0, 0)}},
      {"# only a comment", {}},
      {"   ", {}},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> got;
    for (const Event& e : parse(c.line).events) got.push_back(describe(e));
    EXPECT_EQ(got, c.events);
  }
}

struct BadLine {
  // The scenario line under test, which is placed second in the parsed text.
  const char* line;
  const char* message;  // the error's text after "bad.scn:2: "
};

TEST(ScenarioParser, BadLinesNameFileAndLine) {
  const BadLine cases[] = {
      {"adc 0 512", "a line starts with \"at <ms>\""},
      {"at", "expected: at <ms> <command> <args...>"},
      {"at x adc 0 1", "time: not a number: \"x\""},
      {"at -1 screen", "time: negative"},
      {"at 5 jump", "no such command: \"jump\""},
      {"at 0 adc 4 10", "sensor: \"4\" is not a whole number 0..3"},
      {"at 0 adc 0 1024", "counts: \"1024\" is not a whole number 0..1023"},
      {"at 0 adc 0 5.5", "counts: \"5.5\" is not a whole number 0..1023"},
      {"at 0 adc 0", "expected: adc <sensor 0..3> <counts 0..1023>"},
      {"at 0 wire 1 2 3", "expected: wire <c0> <c1> <c2> <c3>"},
      {"at 0 tilt", "expected: tilt <degrees>"},
      {"at 0 tilt 200", "tilt: beyond +-180 degrees"},
      {"at 0 rate fast", "rate: not a number: \"fast\""},
      {"at 0 press enter", "no such key: \"enter\""},
      {"at 0 press ok 0", "press time: not positive"},
      {"at 0 press ok ms=x", "press time: not a number: \"x\""},
      {"at 0 press", "expected: press <up|down|left|right|ok|back> [ms]"},
      {"at 0 switch 5 on", "switch: \"5\" is not a whole number 1..4"},
      {"at 0 switch 1 maybe", "switch: on or off, not \"maybe\""},
      {"at 0 screen now", "expected: screen"},
      {"at 0 png", "expected: png <file>"},
      {"at 0 set Balance_Kp", "expected: set <global> <value>"},
      {"at 0 push", "expected: push <N s>"},
      {"at 0 push hard", "impulse: not a number: \"hard\""},
      {"at 0 dropout 4 100", "sensor: \"4\" is not a whole number 0..3"},
      {"at 0 dropout all 0", "dropout time: not positive"},
      {"at 0 release now", "expected: release"},
      // Values beyond their ranges, and numbers that are not finite.
      {"at nan screen", "time: not a number: \"nan\""},
      {"at inf screen", "time: not a number: \"inf\""},
      {"at 1e400 screen", "time: not a number: \"1e400\""},
      {"at 86400000.5 screen", "time: beyond 86400000 ms (24 h)"},
      {"at 0 rate 2000.5", "rate: beyond +-2000 deg/s"},
      {"at 0 rate -1e9", "rate: beyond +-2000 deg/s"},
      {"at 0 rate nan", "rate: not a number: \"nan\""},
      {"at 0 tilt -180.01", "tilt: beyond +-180 degrees"},
      {"at 0 press ok 60001", "press time: beyond 60000 ms"},
      {"at 0 press ok inf", "press time: not a number: \"inf\""},
      {"at 86399900 press up", "press time: released beyond 86400000 ms (24 h)"},
      {"at 0 push 10.5", "impulse: beyond +-10 N s"},
      {"at 0 push -1e300", "impulse: beyond +-10 N s"},
      {"at 0 push nan", "impulse: not a number: \"nan\""},
      {"at 0 dropout 1 86400001", "dropout time: beyond 86400000 ms (24 h)"},
      {"at 0 dropout 1 -inf", "dropout time: not a number: \"-inf\""},
      {"at 0 set DirKp nan", "set: not a number: \"nan\""},
      {"at 0 set DirKp inf", "set: not a number: \"inf\""},
      {"at 0 set DirKp -infinity", "set: not a number: \"-infinity\""},
      {"at 0 set DirKp 1e39x", "set: not a number: \"1e39x\""},
      {"at 0 set DirKp 1e999", "set: not a number: \"1e999\""},
      {"at 0 set DirKp fast", "set: not a number: \"fast\""},
      {"at 0 set DirKp 0x", "set: not a number: \"0x\""},
      {"at 0 set DirKp 0xG1", "set: not a number: \"0xG1\""},
      {"at 0 set DirKp +-5", "set: not a number: \"+-5\""},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      parse(std::string("at 0 screen\n") + c.line + "\n", "bad.scn");
      ADD_FAILURE() << "no error";
    } catch (const scenario::ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("bad.scn:2: ") + c.message);
    }
  }
}

// Values at their limits, and the numbers a global takes, are accepted as written.
TEST(ScenarioParser, ValuesAtTheirLimitsAreAccepted) {
  const struct {
    const char* line;
    double value;  // of the last event
  } cases[] = {
      {"at 86400000 end", 0},     {"at 86340000 press ok 60000", 0},
      {"at 0 rate -2000", -2000}, {"at 0 tilt 180", 180},
      {"at 0 push -10", -10},     {"at 0 dropout all 86400000", 86400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const scenario::Scenario s = parse(c.line);
    ASSERT_FALSE(s.events.empty());
    EXPECT_EQ(s.events.back().value, c.value);
    EXPECT_LE(s.events.back().at_ms, scenario::kMaxTimeMs);
  }
  for (const char* value : {"12", "-3", "+4.5", "1e-3", "-2.5E+2", "0x1F", "-0X10", ".5"}) {
    SCOPED_TRACE(value);
    const scenario::Scenario s = parse(std::string("at 0 set DirKp ") + value);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].value_text, value);
  }
}

// A scenario of more events than the limit is refused at the line that passes it (a press makes
// two events, a wire line four).
TEST(ScenarioParser, TooManyEventsAreRefusedAtTheirLine) {
  std::string text;
  for (size_t i = 0; i < scenario::kMaxEvents / 4; ++i) text += "at 1 wire 1 2 3 4\n";
  EXPECT_EQ(parse(text).events.size(), scenario::kMaxEvents);
  try {
    parse(text + "at 2 screen\n", "many.scn");
    ADD_FAILURE() << "no error";
  } catch (const scenario::ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()), "many.scn:" + std::to_string(scenario::kMaxEvents / 4 + 1) +
                                         ": more than 100000 events in the scenario");
  }
}

// The run's length: the latest end line, whatever its place in the file; none without one.
TEST(ScenarioParser, EndIsTheLatestEndLine) {
  const struct {
    const char* text;
    std::optional<double> end;
  } cases[] = {
      {"at 100 screen\n", std::nullopt},
      {"at 900 end\nat 100 screen\n", 900},
      {"at 500 end\nat 2500 screen\nat 1500.5 end\nat 700 end\n", 1500.5},
      {"at 0 end\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text).end_ms(), c.end);
  }
}

TEST(ScenarioParser, EventsInTimeOrderFileOrderAtTheSameTime) {
  // The press on the second line releases at 100 + 600 = 700, so its key-up has to be sorted in
  // between events of later lines. The two events at 500 show that the sort keeps file order for
  // equal times: screen is written before png.
  const scenario::Scenario s =
      parse("at 500 screen\nat 100 press up 600\nat 500 png a.png\nat 0 tilt 1\nat 900 end\n");
  std::vector<std::pair<double, Kind>> got;
  for (const Event& e : s.events) got.emplace_back(e.at_ms, e.kind);
  const std::vector<std::pair<double, Kind>> expected = {{0, Kind::tilt},     {100, Kind::key},
                                                         {500, Kind::screen}, {500, Kind::png},
                                                         {700, Kind::key},    {900, Kind::end}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(s.length_ms(), 900);
}

TEST(ScenarioParser, DefaultScenarioHoldsTheCarOverTheWire) {
  const scenario::Scenario s =
      scenario::load_scenario(std::string(KEA_SOURCE_ROOT) + "/Sim/scenario/default.scn");
  int readings = 0;
  for (const Event& e : s.events) {
    // The default run must not depend on any key being pressed.
    EXPECT_NE(e.kind, Kind::key);
    if (e.kind == Kind::adc) {
      ++readings;
      EXPECT_GE(e.counts, 300);
      EXPECT_LE(e.counts, 600);
    }
  }
  EXPECT_GE(readings, 4);
  // A wire line gives four readings, so a remainder would mean that some sensor was set without
  // the others.
  EXPECT_EQ(readings % 4, 0) << "whole wire lines";
  EXPECT_GE(s.length_ms(), 2000);
}

class ScenarioPlayer : public test::SimTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the clocks are started on the chip it prepares.
    SimTest::SetUp();
    start_clocks_and_uart0();
  }
  static double now_ms() { return sim::now_seconds() * 1000.0; }
};

// A key's pin, with the pull-up the key driver sets, reads low from the press for its time, then
// high again.
TEST_F(ScenarioPlayer, PressHoldsTheKeyLowForItsTime) {
  // The release is due at 50 + 300 = 350 ms, and the samples fall every 25 ms. An event due
  // exactly at the sampled time has already been applied, so the pin reads 0 at 50 and 1 again at
  // 350.
  scenario::ScenarioPlayer player(parse("at 50 press right 300\nat 400 end\n"));
  gpio_init(PTC2, GPI, 0);
  port_pull(PTC2, PULLUP_ENBLE);
  std::vector<std::pair<double, int>> levels;
  for (double t = 0; t <= 400; t += 25) {
    scenario::play_until(player, t);
    levels.emplace_back(t, gpio_get(PTC2));
  }
  for (const auto& [t, level] : levels) {
    EXPECT_EQ(level, (t >= 50 && t < 350) ? 0 : 1) << "at " << t << " ms";
  }
  // The end event at 400 has been consumed too, since the last step plays up to and including 400.
  EXPECT_TRUE(player.done());
}

TEST_F(ScenarioPlayer, SwitchesDriveTheirPinsLowWhenOn) {
  scenario::ScenarioPlayer player(parse("at 0 switch 1 on\nat 0 switch 4 off\n"));
  // The events are applied directly, before the pins are set up as inputs, so the levels must
  // still be there when the firmware starts to read them.
  player.apply_due(0);
  gpio_init(PTC3, GPI, 0);
  gpio_init(PTE5, GPI, 0);
  EXPECT_EQ(gpio_get(PTC3), 0);
  EXPECT_EQ(gpio_get(PTE5), 1);
}

// The 10-bit counts come back from the firmware's 10-bit conversions of ADC0_SE12..15.
TEST_F(ScenarioPlayer, WireReadingsReachTheAdc) {
  scenario::ScenarioPlayer player(parse("at 0 wire 0 341 682 1023\nat 10 adc 1 77\n"));
  const ADCn_Ch_e channels[4] = {ADC0_SE12, ADC0_SE13, ADC0_SE14, ADC0_SE15};
  for (ADCn_Ch_e ch : channels) adc_init(ch);
  // Stops short of the event at 10 ms, so the first four readings are seen unchanged.
  scenario::play_until(player, 5);
  const uint16 first[4] = {0, 341, 682, 1023};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(adc_once(channels[i], ADC_10bit), first[i]) << i;
  scenario::play_until(player, 20);
  // The single adc event replaces sensor 1 alone; sensor 0 keeps its count from the wire line.
  EXPECT_EQ(adc_once(ADC0_SE13, ADC_10bit), 77);
  EXPECT_EQ(adc_once(ADC0_SE12, ADC_10bit), 0);
}

// The tilt and rate as the firmware's sensor driver and tilt estimation read them: the
// accelerometer's tilt and the gyroscope's tilt rate, each kept when the other changes.
TEST_F(ScenarioPlayer, TiltAndRateReachTheSensorAsTheFirmwareReadsThem) {
  BMX055_Restart();
  IsAttitudeinit = 0;
  scenario::ScenarioPlayer player(parse("at 0 tilt 12\nat 0 rate -40\nat 100 tilt -25\n"));
  scenario::play_until(player, 50);
  for (int i = 0; i < 20; ++i) GetAngle();
  EXPECT_NEAR(AccZAngle, 12.0f, 0.2f);
  EXPECT_NEAR(-BMX055_data[0], -40.0f, 0.1f);  // -gyro X is the tilt rate
  // Passes the second tilt at 100 ms. No new rate is given, so the gyroscope must still show -40,
  // and a single GetAngle() has to bring the accelerometer's tilt from 12 to -25.
  scenario::play_until(player, 150);
  GetAngle();
  EXPECT_NEAR(AccZAngle, -25.0f, 0.2f);
  EXPECT_NEAR(-BMX055_data[0], -40.0f, 0.1f);
}

TEST_F(ScenarioPlayer, RunnerEventsGoToTheCallbacks) {
  scenario::ScenarioPlayer player(
      parse("at 10 screen\nat 20 png p.png\nat 30 set speedMax 700\nat 32 push -0.05\n"
            "at 33 dropout all 200\nat 34 dropout 2 50\nat 34.5 release\nat 40 screen\n"));
  std::vector<std::string> calls;
  // The callbacks hold references to the list, which therefore has to outlive the playing.
  const scenario::Callbacks callbacks{
      .screen = [&] { calls.push_back("screen@" + std::to_string(std::lround(now_ms()))); },
      .png = [&](const std::string& f) { calls.push_back("png " + f); },
      .set = [&](const std::string& g, const std::string& v) { calls.push_back(g + "=" + v); },
      .world =
          [&](const scenario::Event& e) {
            // Push, dropout and release share this callback, and the event's text tells them
            // apart. The index is the sensor, with -1 for "all", and std::to_string prints six
            // decimals, so -0.05 becomes "-0.050000".
            calls.push_back(e.text + " " + std::to_string(e.index) + " " + std::to_string(e.value));
          }};
  // Playing ends at 35 ms, between the release at 34.5 and the second screen at 40. That screen
  // must stay pending, and the clock must stop at 35 rather than run on to the next event.
  scenario::play_until(player, 35, callbacks);
  EXPECT_EQ(calls, (std::vector<std::string>{"screen@10", "png p.png", "speedMax=700",
                                             "push 0 -0.050000", "dropout -1 200.000000",
                                             "dropout 2 50.000000", "release 0 0.000000"}));
  EXPECT_EQ(player.next_event_ms(), 40);
  EXPECT_NEAR(now_ms(), 35, 0.01);
}

// Events built by hand instead of parsed are checked before they index the pin tables.
TEST_F(ScenarioPlayer, HandMadeEventsOutsideTheTablesAreRefused) {
  // The time is left at its default, which has to be due at 0 for apply_due(0) to reach the event
  // at all.
  const auto event = [](Kind kind, int index, int counts = 0) {
    Event e;
    e.kind = kind;
    e.index = index;
    e.counts = counts;
    return e;
  };
  // Each is just outside its range: keys end at 5, switches start at 0, sensors end at 3 and
  // counts at 1023.
  const Event bad[] = {event(Kind::key, 6), event(Kind::switch_, -1), event(Kind::adc, 4),
                       event(Kind::adc, 0, 1024)};
  for (const Event& e : bad) {
    // The player is built outside the expectation, so the refusal has to come when the event is
    // applied, not when the scenario is handed over.
    scenario::ScenarioPlayer player(scenario::Scenario{{e}});
    EXPECT_THROW(player.apply_due(0), scenario::ScenarioError) << static_cast<int>(e.kind);
  }
}

}  // namespace
