// The interactive mode: what the keyboard sends decoded into the car's keys (one scheme with the
// menu demo's), the session holding each press long enough for the firmware's 100 ms key scan
// and taking the keys over from the scenario at the first key typed, and the screen: the panel
// in Braille cells that decode back to its pixels, the status and the world's line, all within
// an 80 x 24 terminal. The last tests drive whole runs through a terminal of their own.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "car_world.h"
#include "interactive.h"
#include "lap_meter.h"
#include "run.h"
#include "sim_oled.h"
#include "terminal.h"

namespace {

using runner::CarKey;
using runner::InputEvent;

InputEvent key(CarKey k) { return {InputEvent::key, k, 0}; }
InputEvent sw(int n) { return {InputEvent::toggle_switch, CarKey::ok, n}; }
InputEvent idle() { return {InputEvent::idle, CarKey::ok, 0}; }
InputEvent quit() { return {InputEvent::quit, CarKey::ok, 0}; }

TEST(RunnerKeyDecoder, BytesBecomeKeysSwitchesAndQuit) {
  struct Case {
    std::string bytes;
    std::vector<InputEvent> events;
  };
  const std::vector<Case> cases{
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {key(CarKey::up), key(CarKey::down), key(CarKey::right), key(CarKey::left)}},
      {"\x1bOA\x1bOD", {key(CarKey::up), key(CarKey::left)}},
      {"wasdWASD",
       {key(CarKey::up), key(CarKey::left), key(CarKey::down), key(CarKey::right), key(CarKey::up),
        key(CarKey::left), key(CarKey::down), key(CarKey::right)}},
      {"\r\n", {key(CarKey::ok), key(CarKey::ok)}},
      {"\x7f\b", {key(CarKey::back), key(CarKey::back)}},
      {"\x1bw", {key(CarKey::back), key(CarKey::up)}},  // a lone Esc, then w
      {"\x1b", {key(CarKey::back)}},                    // a lone Esc at the end, once flushed
      {"1234", {sw(1), sw(2), sw(3), sw(4)}},
      {" ", {idle()}},
      // q quits in either case and never means back; Ctrl-C's byte quits too.
      {"qQ\x03", {quit(), quit(), quit()}},
      {"\x1b[3~x5", {}},  // the Delete key's sequence and unused keys: nothing
  };
  for (const Case& c : cases) {
    runner::KeyDecoder decoder;
    std::vector<InputEvent> got = decoder.feed(c.bytes);
    for (const auto& e : decoder.flush()) got.push_back(e);
    EXPECT_EQ(got, c.events) << "bytes of length " << c.bytes.size();
  }
}

TEST(RunnerKeyDecoder, ASequenceSplitAcrossReadsIsOneKey) {
  runner::KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_TRUE(decoder.feed("[").empty());
  EXPECT_EQ(decoder.feed("B"), std::vector<InputEvent>{key(CarKey::down)});
  EXPECT_FALSE(decoder.pending());
  EXPECT_TRUE(decoder.feed("\x1b[1;5").empty());  // a function key's sequence, unfinished
  EXPECT_EQ(decoder.feed("Aw"), std::vector<InputEvent>{key(CarKey::up)});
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
  const int up = runner::key_pin(CarKey::up);
  runner::KeyDecoder decoder;
  // The first keys take the keys over: every key up at once, the first press 100 ms later; the
  // second waits for the first.
  session.handle(decoder.feed("ww"), 0);
  pins.writes.clear();
  session.step(99);
  EXPECT_TRUE(pins.writes.empty());
  session.step(100);
  EXPECT_EQ(pins.writes, (std::vector<std::pair<int, int>>{{up, 0}}));
  EXPECT_EQ(session.queued(), 1u);
  for (double ms = 110; ms < 300; ms += 10) session.step(ms);
  EXPECT_EQ(pins.level[up], 0) << "released before 200 ms";
  session.step(300);
  EXPECT_EQ(pins.level[up], 1);
  session.step(390);
  EXPECT_EQ(pins.level[up], 1) << "pressed again before it was up for 100 ms";
  session.step(400);
  EXPECT_EQ(pins.level[up], 0);
  session.step(600);
  EXPECT_EQ(pins.level[up], 1);
  EXPECT_EQ(session.queued(), 0u);
  EXPECT_EQ(pins.writes.size(), 4u);
}

TEST(RunnerInteractiveSession, CoarseStepsStillLeaveTheKeyUpBetweenPresses) {
  PinLog pins;
  runner::InteractiveSession session(pins.driver());
  session.handle({key(CarKey::ok), key(CarKey::ok)}, 0);
  session.step(100);
  pins.writes.clear();
  session.step(1000);  // long after both were due: release only
  const int ok = runner::key_pin(CarKey::ok);
  EXPECT_EQ(pins.writes, (std::vector<std::pair<int, int>>{{ok, 1}}));
  session.step(1100);
  EXPECT_EQ(pins.level[ok], 0);
}

TEST(RunnerInteractiveSession, TheFirstKeyTakesTheKeysOverFromTheScenario) {
  PinLog pins;
  int take_overs = 0;
  runner::InteractiveSession session(pins.driver(), [&] { ++take_overs; });
  session.start();
  // Switches and idle cycles take nothing over; the scenario holds "down" meanwhile.
  session.handle({sw(1), idle()}, 900);
  EXPECT_EQ(take_overs, 0);
  EXPECT_FALSE(session.taken_over());
  const int down = runner::key_pin(CarKey::down);
  const int up = runner::key_pin(CarKey::up);
  pins.driver()(down, 0);
  pins.writes.clear();
  session.handle({key(CarKey::up)}, 1000);
  EXPECT_EQ(take_overs, 1);
  EXPECT_TRUE(session.taken_over());
  // Every key up at once (the scenario's release of "down" is dropped from now on), then the
  // person's press after a key scan's worth of all keys up.
  for (int pin : sim::car_board::kKeyPins) EXPECT_EQ(pins.level[pin], 1) << pin;
  EXPECT_EQ(pins.writes.size(), 6u);
  session.step(1099);
  EXPECT_EQ(pins.level[up], 1);
  session.step(1100);
  EXPECT_EQ(pins.level[up], 0);
  session.handle({key(CarKey::down)}, 1150);
  EXPECT_EQ(take_overs, 1) << "taken over once";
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

// ---- The screen ---------------------------------------------------------------------------

// The pixels a frame of Braille cells shows (braille_picture's lines), or nullopt when a line is
// not a frame's or a cell is not a Braille pattern.
std::optional<std::vector<std::vector<bool>>> decode_braille(
    const std::vector<std::string>& lines) {
  if (lines.size() < 2) return std::nullopt;
  std::vector<std::vector<bool>> pixels;
  for (size_t n = 1; n + 1 < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') return std::nullopt;
    const std::string cells = line.substr(1, line.size() - 2);
    if (cells.size() % 3 != 0) return std::nullopt;
    std::vector<std::vector<bool>> rows(runner::kCellRows);
    for (size_t i = 0; i < cells.size(); i += 3) {
      const auto b0 = static_cast<unsigned char>(cells[i]);
      const auto b1 = static_cast<unsigned char>(cells[i + 1]);
      const auto b2 = static_cast<unsigned char>(cells[i + 2]);
      if (b0 != 0xE2 || (b1 & 0xFC) != 0xA0 || (b2 & 0xC0) != 0x80) return std::nullopt;
      const auto dots = static_cast<uint8_t>(((b1 & 0x03) << 6) | (b2 & 0x3F));
      for (int dy = 0; dy < runner::kCellRows; ++dy) {
        for (int dx = 0; dx < runner::kCellColumns; ++dx) {
          rows[static_cast<size_t>(dy)].push_back((dots & runner::braille_dot(dx, dy)) != 0);
        }
      }
    }
    for (auto& row : rows) pixels.push_back(std::move(row));
  }
  return pixels;
}

// A picture with something in every cell's every dot position: a diagonal, a frame, a hash.
bool known_picture(int column, int row) {
  return column == row || column == 0 || row == 63 || (column * 7 + row * 13) % 5 == 0;
}

TEST(RunnerScreen, ThePanelInBrailleFits80By24AndDecodesToItsPixels) {
  const std::vector<std::string> lines =
      runner::braille_picture(known_picture, sim::kOledColumns, sim::kOledRows);
  // 64 cells of 2 x 4 pixels across, 16 down, and the frame: 66 x 18, leaving 6 lines.
  ASSERT_EQ(lines.size(), 18u);
  for (const std::string& line : lines) EXPECT_EQ(runner::display_width(line), 66u) << line;
  const auto pixels = decode_braille(lines);
  ASSERT_TRUE(pixels.has_value());
  ASSERT_EQ(pixels->size(), 64u);
  for (int row = 0; row < sim::kOledRows; ++row) {
    ASSERT_EQ((*pixels)[static_cast<size_t>(row)].size(), 128u);
    for (int column = 0; column < sim::kOledColumns; ++column) {
      ASSERT_EQ((*pixels)[static_cast<size_t>(row)][static_cast<size_t>(column)],
                known_picture(column, row))
          << "pixel " << column << "," << row;
    }
  }
  // Each dot is its own pixel: U+2800 is a blank cell, U+28FF a full one.
  EXPECT_EQ(runner::braille_cell(0x00), "\u2800");
  EXPECT_EQ(runner::braille_cell(0xFF), "\u28FF");
  EXPECT_EQ(runner::braille_cell(runner::braille_dot(1, 3)), "\u2880");  // dot 8
}

TEST(RunnerScreen, LinesAreCutToTheTerminalAndKeepOnlyWhatItCanShow) {
  struct Case {
    std::string line;
    size_t columns;
    std::string fitted;
  };
  const std::vector<Case> cases{
      {std::string(100, 'x'), 80, std::string(80, 'x')},
      {"UART0: ok\x1b[2J\x07", 80, "UART0: ok.[2J."},  // control bytes cannot move the cursor
      {"\u2801\u2802\u2803", 2, "\u2801\u2802"},       // whole cells, counted as one column each
      {"a\xE2\xA0", 80, "a.."},                        // a cut UTF-8 sequence
      {"\xFF\xC0\x80", 80, "..."},                     // bytes that are no UTF-8
      // UTF-8 that is no Braille cell: a wide character, a combining mark, a C1 control (CSI)
      {"\u4E2D\u0301\u009B2J", 80, ".......2J"},
  };
  for (const Case& c : cases) {
    const std::string got = runner::fit_line(c.line, c.columns);
    EXPECT_EQ(got, c.fitted);
    EXPECT_LE(runner::display_width(got), c.columns);
  }
}

TEST(RunnerScreen, StatusLinesShowTheStateAndMissingValues) {
  PinLog pins;
  runner::InteractiveSession session(pins.driver());
  session.handle({key(CarKey::left), sw(1)}, 0);
  session.step(100);
  const runner::GlobalReader read = [](std::string_view name, int) -> std::optional<uint32_t> {
    if (name == "flag_run") return 1u;
    if (name == "DirKp") return std::bit_cast<uint32_t>(2.5f);
    return std::nullopt;
  };
  const std::vector<std::string> lines = runner::status_lines(1234, read, session);
  ASSERT_EQ(lines.size(), 2u);
  for (const char* want : {"t 1.2 s", "run 1", "tilt ?", "sw 1000", "your keys", "key left"}) {
    EXPECT_NE(lines[0].find(want), std::string::npos) << want << " in " << lines[0];
  }
  EXPECT_NE(lines[1].find("DirKp 2.50"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("BalKd ?"), std::string::npos) << lines[1];
  runner::InteractiveSession untouched(pins.driver());
  EXPECT_NE(runner::status_lines(0, read, untouched)[0].find("scenario's keys"), std::string::npos);
}

TEST(RunnerScreen, TheWorldsLineNamesWhereTheCarIsAndHowItDoes) {
  world::WorldSample sample;
  sample.body.x = 1.234;
  sample.body.y = -0.5;
  sample.body.v = 0.47;
  sample.lateral_error_m = 0.0123;
  world::LapSummary summary;
  summary.laps = 2;
  summary.falls = 1;
  // One state word: fallen before held before the ring.
  struct Case {
    bool fallen, held;
    int ring;
    const char* state;
  };
  for (const Case& c : {Case{true, true, 1, "  fallen"}, Case{false, true, 1, "  held"},
                        Case{false, false, 1, "  ring 1"}, Case{false, false, -1, ""}}) {
    sample.fallen = c.fallen;
    sample.held = c.held;
    sample.ring = c.ring;
    const std::string line = runner::world_line(sample, summary);
    EXPECT_EQ(line, std::string("world x 1.23 y -0.50 m  0.47 m/s  off wire 1.2 cm  laps 2  "
                                "falls 1") +
                        c.state);
    EXPECT_LE(runner::display_width(line), 80u);
  }
  // Far from the origin, fast and far off the wire it still fits.
  sample.body.x = -123.456;
  sample.body.y = -123.456;
  sample.body.v = -12.34;
  sample.lateral_error_m = 12.345;
  summary.laps = 999;
  summary.falls = 99;
  EXPECT_LE(runner::display_width(runner::world_line(sample, summary)), 80u);
}

// ---- Whole runs through a terminal of the test's -------------------------------------------

// A run of the car in its world with the lap scenario, an interactive terminal on it whose
// keyboard types `typed` at `at_ms` of virtual time, every frame kept. Not paced: virtual time
// runs as fast as the host goes.
struct TerminalRun {
  struct Frame {
    double ms;
    std::vector<std::string> lines;
  };
  std::vector<Frame> frames;
  std::optional<runner::RunEnd> end;
  std::optional<uint32_t> flag_run;  // at the end
  std::vector<std::vector<bool>> panel_at_end;
  std::vector<std::string> screen_at_end;

  TerminalRun(double seconds, const std::string& typed, double at_ms) {
    runner::Options o;
    o.seconds = seconds;
    o.keep_flash = false;
    o.world.on = true;
    runner::Run run(o);
    bool sent = false;
    runner::TerminalIo io;
    io.paced = false;
    io.read = [&] {
      if (sent || typed.empty() || run.now_ms() < at_ms) return std::string();
      sent = true;
      return typed;
    };
    io.write = [&](const std::string& text) {
      if (!text.starts_with("\x1b[H")) return;  // the clearing at the start, the end's newline
      Frame f{run.now_ms(), {}};
      std::string rest = text.substr(3);
      ASSERT_TRUE(rest.ends_with("\x1b[J"));
      rest.resize(rest.size() - 3);
      for (size_t from = 0; from < rest.size();) {
        const size_t newline = rest.find('\n', from);
        ASSERT_NE(newline, std::string::npos);
        std::string line = rest.substr(from, newline - from);
        ASSERT_TRUE(line.ends_with("\x1b[K")) << line;
        line.resize(line.size() - 3);
        f.lines.push_back(line);
        from = newline + 1;
      }
      frames.push_back(std::move(f));
    };
    runner::InteractiveTerminal terminal(io);
    run.attach(terminal);
    run.run();
    end = run.end();
    flag_run = run.read()("flag_run", 0);
    panel_at_end = *decode_braille(
        runner::braille_picture([](int column, int row) { return sim::oled_pixel(column, row); },
                                sim::kOledColumns, sim::kOledRows));
    screen_at_end = terminal.screen(run);
  }

  bool any_line_has(const std::string& text) const {
    for (const Frame& f : frames) {
      for (const std::string& line : f.lines) {
        if (line.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
};

TEST(RunnerInteractiveRun, EveryFrameFits80By24WithThePanelAndTheWorld) {
  const TerminalRun run(5.0, "", 0);
  ASSERT_GE(run.frames.size(), 50u);  // one a 100 ms slice at least
  for (const auto& f : run.frames) {
    // Fewer lines than the terminal's 24, so that the last newline does not scroll it.
    ASSERT_LT(f.lines.size(), static_cast<size_t>(runner::kTerminalLines)) << f.ms;
    for (const std::string& line : f.lines) {
      ASSERT_LE(runner::display_width(line), static_cast<size_t>(runner::kTerminalColumns)) << line;
    }
  }
  const auto& last = run.frames.back().lines;
  ASSERT_EQ(last.size(), 23u);
  // The panel on top decodes to the glass's pixels at the end; under it the status, the world,
  // UART0 and the keys' help.
  const std::vector<std::string> panel(last.begin(), last.begin() + 18);
  EXPECT_EQ(decode_braille(panel), run.panel_at_end);
  EXPECT_EQ(last, run.screen_at_end);
  EXPECT_TRUE(last[18].starts_with("t 5.0 s  run 1")) << last[18];
  EXPECT_TRUE(last[19].starts_with("DirKp 400.00")) << last[19];
  EXPECT_TRUE(last[20].starts_with("world x ")) << last[20];
  EXPECT_NE(last[20].find("laps 0  falls 0"), std::string::npos) << last[20];
  EXPECT_TRUE(last[21].starts_with("UART0: ")) << last[21];
  EXPECT_EQ(last[22], runner::kInteractiveKeysHelp);
  EXPECT_NE(last[22].find("q quit"), std::string::npos);
  // Nobody typed: the lap scenario's presses set "run" on the menu.
  EXPECT_EQ(run.flag_run, 1u);
  EXPECT_NE(last[18].find("scenario's keys"), std::string::npos) << last[18];
}

TEST(RunnerInteractiveRun, TheFirstKeyTypedDropsTheScenariosPresses) {
  // "w" at 1.0 s, before the scenario's first press (1.2 s): the person's up reaches the menu,
  // and none of the scenario's presses that would set "run" do.
  const TerminalRun run(5.0, "w", 1000);
  EXPECT_TRUE(run.any_line_has("key up"));
  EXPECT_EQ(run.flag_run, 0u);
  EXPECT_NE(run.frames.back().lines[18].find("your keys"), std::string::npos);
}

TEST(RunnerInteractiveRun, QQuitsTheRun) {
  const TerminalRun run(5.0, "q", 2000);
  ASSERT_TRUE(run.end.has_value());
  EXPECT_EQ(run.end->why, "quit");
  EXPECT_EQ(run.end->status, 0);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_GE(run.frames.back().ms, 2000.0);
  EXPECT_LE(run.frames.back().ms, 2100.0 + 1e-6);
}

}  // namespace
