// The interactive mode without a terminal: what the keyboard sends decoded into the car's keys,
// and the session holding each press long enough for the firmware's 100 ms key scan.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interactive.h"

namespace {

using runner::CarKey;
using runner::InputEvent;

// Decodes keyboard bytes into events and plays those events on the car's input pins. A decoder
// holds back an unfinished escape sequence until more bytes come or flush is called. The session
// takes the events with a time in milliseconds, drives the pins through a callback, and needs
// later step calls to release a key and start the next queued press. The tests supply the times
// themselves, so no real waiting is involved.
InputEvent key(CarKey k) { return {InputEvent::key, k, 0}; }
InputEvent sw(int n) { return {InputEvent::toggle_switch, CarKey::ok, n}; }
InputEvent quit() { return {InputEvent::quit, CarKey::ok, 0}; }

TEST(RunnerKeyDecoder, BytesBecomeKeysSwitchesAndQuit) {
  struct Case {
    std::string bytes;
    std::vector<InputEvent> events;
  };
  // Arrows come as Esc [ or Esc O plus a letter, depending on the terminal's cursor key mode, so
  // both forms are listed.
  const std::vector<Case> cases{
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {key(CarKey::up), key(CarKey::down), key(CarKey::right), key(CarKey::left)}},
      {"\x1bOA\x1bOD", {key(CarKey::up), key(CarKey::left)}},
      {"wasd", {key(CarKey::up), key(CarKey::left), key(CarKey::down), key(CarKey::right)}},
      {"\r\n", {key(CarKey::ok), key(CarKey::ok)}},
      {"\x7f\b", {key(CarKey::back), key(CarKey::back)}},
      {"\x1bw", {key(CarKey::back), key(CarKey::up)}},  // a lone Esc, then w
      {"1234", {sw(1), sw(2), sw(3), sw(4)}},
      {"q", {quit()}},
      {"\x03", {quit()}},
      {"\x1b[3~x5", {}},  // the Delete key's sequence and unused keys: nothing
  };
  for (const Case& c : cases) {
    runner::KeyDecoder decoder;
    std::vector<InputEvent> got = decoder.feed(c.bytes);
    // An Esc at the end of the bytes is still held back after feed, and flush delivers it.
    for (const auto& e : decoder.flush()) got.push_back(e);
    EXPECT_EQ(got, c.events) << "bytes of length " << c.bytes.size();
  }
}

TEST(RunnerKeyDecoder, ASequenceSplitAcrossReadsIsOneKey) {
  runner::KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_TRUE(decoder.feed("[").empty());
  EXPECT_EQ(decoder.feed("B"), std::vector<InputEvent>{key(CarKey::down)});
  // A lone Esc is known for one only when nothing more came with it.
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_EQ(decoder.flush(), std::vector<InputEvent>{key(CarKey::back)});
}

// Keeps the writes in order as well as the last level of each pin, so a test can check both the
// sequence and the state.
struct PinLog {
  std::vector<std::pair<int, int>> writes;
  std::map<int, int> level;
  runner::PinDriver driver() {
    // The callback points into this object, which must therefore outlive the session that uses it.
    return [this](int pin, int value) {
      writes.emplace_back(pin, value);
      level[pin] = value;
    };
  }
};

TEST(RunnerInteractiveSession, StartReleasesEveryKeyAndSwitch) {
  PinLog pins;
  runner::InteractiveSession session(pins.driver());
  session.start();
  // Six keys and four switches make ten writes, and high means released.
  EXPECT_EQ(pins.writes.size(), 10u);
  for (const auto& [pin, value] : pins.level) EXPECT_EQ(value, 1) << pin;
}

TEST(RunnerInteractiveSession, PressesAreHeld200MsAndSeparatedBy100Ms) {
  PinLog pins;
  runner::InteractiveSession session(pins.driver());
  session.start();
  // Drops the writes made by start, so the counts below cover the presses alone.
  pins.writes.clear();
  const int up = runner::key_pin(CarKey::up);
  runner::KeyDecoder decoder;
  session.handle(decoder.feed("ww"), 0);  // the second waits for the first
  EXPECT_EQ(pins.writes, (std::vector<std::pair<int, int>>{{up, 0}}));
  EXPECT_EQ(session.queued(), 1u);
  for (double ms = 10; ms < 200; ms += 10) session.step(ms);
  EXPECT_EQ(pins.level[up], 0) << "released before 200 ms";
  session.step(200);
  EXPECT_EQ(pins.level[up], 1);
  // The key went up at 200, so it has been up for 90 ms here and the second press waits until 300.
  session.step(290);
  EXPECT_EQ(pins.level[up], 1) << "pressed again before it was up for 100 ms";
  session.step(300);
  EXPECT_EQ(pins.level[up], 0);
  session.step(500);
  EXPECT_EQ(pins.level[up], 1);
  EXPECT_EQ(session.queued(), 0u);
  // Low at 0, high at 200, low at 300 and high at 500.
  EXPECT_EQ(pins.writes.size(), 4u);
}

TEST(RunnerInteractiveSession, CoarseStepsStillLeaveTheKeyUpBetweenPresses) {
  PinLog pins;
  runner::InteractiveSession session(pins.driver());
  session.handle({key(CarKey::ok), key(CarKey::ok)}, 0);
  pins.writes.clear();
  // The gap counts from the step that really released the key, not from when the release was due:
  // up at 1000, so down again at 1100 at the earliest.
  session.step(1000);  // long after both were due: release only
  const int ok = runner::key_pin(CarKey::ok);
  EXPECT_EQ(pins.writes, (std::vector<std::pair<int, int>>{{ok, 1}}));
  session.step(1100);
  EXPECT_EQ(pins.level[ok], 0);
}

TEST(RunnerInteractiveSession, SwitchesToggleLowForOnAndQuitEnds) {
  PinLog pins;
  runner::InteractiveSession session(pins.driver());
  session.start();
  session.handle({sw(4)}, 0);
  EXPECT_TRUE(session.switch_on(4));
  EXPECT_EQ(pins.level[runner::switch_pin(4)], 0);
  // Switches act at once instead of queueing like presses, so both changes show after one call.
  session.handle({sw(4), sw(2)}, 50);
  EXPECT_FALSE(session.switch_on(4));
  EXPECT_EQ(pins.level[runner::switch_pin(4)], 1);
  EXPECT_EQ(pins.level[runner::switch_pin(2)], 0);
  EXPECT_FALSE(session.quit());
  session.handle({quit()}, 60);
  EXPECT_TRUE(session.quit());
}

TEST(RunnerInteractiveSession, StatusLineShowsTheStateAndMissingValues) {
  PinLog pins;
  runner::InteractiveSession session(pins.driver());
  session.handle({key(CarKey::left), sw(1)}, 0);
  // Globals travel as raw 32-bit words, so a float is handed over as its bits. A name without a
  // value shows as a question mark.
  const runner::GlobalReader read = [](std::string_view name, int) -> std::optional<uint32_t> {
    if (name == "flag_run") return 1u;
    if (name == "DirKp") return std::bit_cast<uint32_t>(2.5f);
    return std::nullopt;
  };
  const std::string line = runner::status_line(1234, read, session);
  EXPECT_NE(line.find("t 1.2 s"), std::string::npos) << line;
  EXPECT_NE(line.find("run 1"), std::string::npos) << line;
  EXPECT_NE(line.find("DirKp 2.50"), std::string::npos) << line;
  EXPECT_NE(line.find("tilt ?"), std::string::npos) << line;
  // One digit per switch, switch 1 first.
  EXPECT_NE(line.find("sw 1000"), std::string::npos) << line;
  EXPECT_NE(line.find("key left"), std::string::npos) << line;
}

}  // namespace
