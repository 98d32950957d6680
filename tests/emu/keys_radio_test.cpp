// The keys and the radio link on the flash image: the emu_probe copy runs the key scan from PIT0's
// interrupt, the key events, the radio driver and its message layer on the emulated core against
// the car board's models, and the host build of the same units must see the same thing. The key
// queue is taken by the foreground while the scan's interrupt lands at every point of it; the
// scan's messages, the variables' values, the panel and the radio's packets are compared with
// the host's for the same pin schedule and the same messages from the peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../host/radio_support.h"
#include "KEA_wdog.h"
#include "KEY.h"
#include "KEY_event.h"
#include "NRF24L01.h"
#include "NRF24L01_MSG.h"
#include "PanelDriver.h"
#include "VAR.h"
#include "emu_support.h"
#include "sim.h"
#include "sim_oled.h"
#include "sim_radio.h"
#include "simulator.h"
#include "startup.h"
#include "thumb_costs.h"

namespace {

using radio_test::Bytes;

constexpr double kBusHz = 40e6;

// ---- Pin schedules --------------------------------------------------------------------------

constexpr int kKeys = KEY_MAX;  // the six keys and the four switches

// The keys' levels each scan sees: scan k (from 1) sees levels[k - 1], true for pressed.
using Levels = std::array<bool, kKeys>;
using Schedule = std::vector<Levels>;

// A message taken from the queue, and the scan it belongs to: on the host the scan that sent it,
// on the image the scans that had run when the foreground took it.
struct Taken {
  KEY_MSG_t msg;
  uint32_t scan;
};

std::string text(const KEY_MSG_t& m) {
  static const char* const kStatus[] = {"DOWN", "UP", "HOLD"};
  return "key " + std::to_string(int{m.key}) + " " +
         (m.status <= KEY_HOLD ? kStatus[m.status] : std::to_string(int{m.status}));
}

// Many presses of every key and switch, overlapping: pressed for one scan (a glitch the scan
// ignores), for 2..13 scans, or held for 45..164 scans (held messages), released for 1..12 scans
// between; the last 20 scans see everything released.
Schedule busy_schedule(uint32_t scans, uint32_t seed) {
  uint32_t state = seed;
  const auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  Schedule out(scans);
  for (int key = 0; key < kKeys; ++key) {
    uint32_t k = next(12);
    while (k < scans) {
      const uint32_t kind = next(4);
      const uint32_t pressed = kind == 0 ? 1 : kind == 3 ? 45 + next(120) : 2 + next(12);
      for (uint32_t i = k; i < k + pressed && i < scans; ++i) out[i][key] = true;
      k += pressed + 1 + next(12);
    }
  }
  for (uint32_t k = scans > 20 ? scans - 20 : 0; k < scans; ++k) out[k] = Levels{};
  return out;
}

// One key pressed from scan `from` for `scans` scans, in a schedule of `length` scans.
Schedule one_press(int key, uint32_t from, uint32_t scans, uint32_t length) {
  Schedule out(length);
  for (uint32_t k = from; k < from + scans && k <= length; ++k) out[k - 1][key] = true;
  return out;
}

void drive(const Levels& levels) {
  for (int key = 0; key < kKeys; ++key) sim::pin_input(KEY_PTxn[key], levels[key] ? 0 : 1);
}

// The host build with the car board, after start-up: clocks as the image's start-up leaves them.
struct HostBoard {
  sim::Simulator simulator{sim::Simulator::host_engine, sim::attach_car_board};
  sim::Simulator::Scope use{simulator};
  HostBoard() {
    sim::reset();
    wdog_disable();
    sysinit();
  }
};

// The schedule replayed on the host: each scan's messages, taken after it.
std::vector<Taken> host_scans(const Schedule& schedule) {
  HostBoard host;
  key_init(KEY_MAX);
  drive(Levels{});
  std::vector<Taken> out;
  for (uint32_t k = 1; k <= schedule.size(); ++k) {
    drive(schedule[k - 1]);
    key_IRQHandler();
    KEY_MSG_t m{};
    for (int guard = 0; guard < KEY_MSG_FIFO_SIZE && get_key_msg(&m) != 0; ++guard) {
      out.push_back({m, k});
    }
  }
  return out;
}

// ---- The scan in its interrupt, the foreground taking ------------------------------------------

struct InterruptRun {
  std::vector<Taken> taken;
  uint32_t hidden = 0;    // stretches in which the queue claimed to be empty holding messages
  uint64_t landings = 0;  // scan interrupts taken
  double seconds = 0;     // virtual time of the run
  // The instructions of the unsafe take (emu_probe_get_key_msg_unmasked) from its entry to its
  // return, each with the number of scans that landed there (interrupted it before it ran).
  std::map<uint32_t, int> take_landings;
};

// Counts, at each exception entry, the address the handler will return to (the stacked PC).
class LandingLog final : public emu::Observer {
 public:
  explicit LandingLog(emu::Emulator& emulator) : emulator_(emulator) {}
  void exception_entered(int, uint64_t, uint64_t, bool, unsigned) override {
    uint8_t pc[4];
    if (emulator_.read_memory(emulator_.reg(emu::Reg::sp) + 24, pc)) {
      ++at[static_cast<uint32_t>(pc[0] | pc[1] << 8 | pc[2] << 16 | pc[3] << 24)];
    }
  }
  std::map<uint32_t, int> at;

 private:
  emu::Emulator& emulator_;
};

// The start of every instruction of a function without branches back, from its entry to its
// first return.
std::vector<uint32_t> instructions(test::Board& board, uint32_t entry) {
  std::vector<uint32_t> out;
  for (uint32_t pc = entry & ~1u; out.size() < 256;) {
    uint8_t b[4];
    EXPECT_TRUE(board.emulator.read_memory(pc, b));
    const emu::Instruction ins = emu::decode(static_cast<uint16_t>(b[0] | b[1] << 8),
                                             static_cast<uint16_t>(b[2] | b[3] << 8));
    out.push_back(pc);
    if (ins.flow == emu::Flow::ret) break;
    pc += ins.length;
  }
  return out;
}

// The scan every `period` bus cycles from PIT0's interrupt, the foreground taking with
// get_key_msg (or its unmasked copy) with up to `max_passes` of other work before each try; the
// test changes the pins between the scans as the schedule says.
InterruptRun image_interrupt_run(const Schedule& schedule, uint32_t period, bool unmasked,
                                 uint32_t max_passes) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  EXPECT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  board.on_board([] { drive(Levels{}); });
  EXPECT_EQ(board.call(image, "emu_probe_key_start", {period}).kind, emu::StopKind::returned);
  LandingLog landings(board.emulator);
  board.emulator.set_observer(&landings);
  const double tick = period / kBusHz;
  const uint32_t ticks = image.at("emu_probe_ticks").address;
  const uint32_t taken = image.at("emu_probe_key_taken").address;
  const uint32_t log = image.at("emu_probe_key_log").address;
  constexpr uint32_t kLog = 128;
  EXPECT_EQ(
      board.call(image, "emu_probe_key_consume", {unmasked ? 1u : 0u, max_passes}, tick / 16).kind,
      emu::StopKind::time_limit);
  // When the first scan's handler was seen ended (its count up), to a sixteenth of the period:
  // about 0.4 periods after the scan began.
  double first = board.emulator.seconds();
  for (int guard = 0; guard < 64 && board.word(ticks) == 0; ++guard) {
    first += tick / 16;
    board.emulator.run_until(first);
  }
  EXPECT_EQ(board.word(ticks), 1u);

  InterruptRun out;
  uint32_t read = 0;
  const auto drain = [&] {
    const uint32_t n = board.word(taken);
    EXPECT_LE(n - read, kLog) << "the log overflowed";
    for (; read < n; ++read) {
      const uint32_t at = log + 8 * (read % kLog);
      const uint32_t head = board.word(at);
      out.taken.push_back({KEY_MSG_t{static_cast<KEY_e>(head & 0xFF),
                                     static_cast<KEY_STATUS_e>((head >> 8) & 0xFF)},
                           board.word(at + 4)});
    }
  };
  // Pins for scan k change at first + (k - 1.7) periods: 0.7 to 0.8 periods after scan k - 1
  // began, its handler ended; scan 1 saw every key released.
  for (uint32_t k = 2; k <= schedule.size() + 20; ++k) {
    const Levels levels = k <= schedule.size() ? schedule[k - 1] : Levels{};
    const Levels before = k - 1 <= schedule.size() ? schedule[k - 2] : Levels{};
    if (levels == before && k != schedule.size() + 20) continue;
    EXPECT_EQ(board.emulator.run_until(first + (k - 1.7) * tick).kind, emu::StopKind::time_limit);
    const uint32_t scans = board.word(ticks);
    if (scans != k - 1) {
      ADD_FAILURE() << "scans " << scans << " before the pins of scan " << k;
      break;
    }
    drain();
    board.on_board([&] { drive(levels); });
  }
  drain();
  out.hidden = board.word(image.at("emu_probe_key_hidden").address);
  out.landings = board.word(ticks);
  out.seconds = board.emulator.seconds();
  board.emulator.set_observer(nullptr);
  for (const uint32_t pc :
       instructions(board, image.at("emu_probe_get_key_msg_unmasked").address)) {
    out.take_landings[pc] = landings.at.count(pc) != 0 ? landings.at.at(pc) : 0;
  }
  return out;
}

// The host's messages against the image's takes; the host's scan k is the image's scan k + 1
// (the image's first scan sees every key released).
struct Comparison {
  size_t mismatches = 0;
  uint32_t max_lag = 0;  // scans between a message's scan and its take
  std::string first;
};

Comparison compare(const std::vector<Taken>& host, const std::vector<Taken>& image) {
  Comparison c;
  for (size_t i = 0; i < std::max(host.size(), image.size()); ++i) {
    const bool same = i < host.size() && i < image.size() && host[i].msg.key == image[i].msg.key &&
                      host[i].msg.status == image[i].msg.status;
    if (!same) {
      if (c.mismatches++ == 0) {
        c.first = "message " + std::to_string(i) + ": host " +
                  (i < host.size() ? text(host[i].msg) : "none") + ", image " +
                  (i < image.size() ? text(image[i].msg) : "none");
      }
      continue;
    }
    const uint32_t scan = host[i].scan + 1;  // the image's number of that scan
    if (image[i].scan < scan) {
      if (c.mismatches++ == 0) c.first = "message " + std::to_string(i) + " taken before its scan";
      continue;
    }
    c.max_lag = std::max(c.max_lag, image[i].scan - scan);
  }
  return c;
}

// Shifts a schedule one scan later: the image's first scan sees every key released.
Schedule on_image(const Schedule& s) {
  Schedule out(1);
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// The scan every 50 us (it takes about 1600 core cycles, 40 % of the period), 4 s of scans.
constexpr uint32_t kPeriod = 2000;  // bus cycles
constexpr uint32_t kScans = 80000;
constexpr uint32_t kMaxPasses = 40;  // up to about 1400 core cycles of work before a try

// The foreground takes every message the scan sent exactly once, in order, never before the scan
// that sent it, while the scan's interrupt lands tens of thousands of times at every point of the
// consumer; the queue never claims to be empty while it holds a message.
TEST(KeysImage, TheForegroundTakesEveryScanMessageOnceInOrder) {
  const Schedule schedule = busy_schedule(kScans, 0xC0FFEEu);
  const std::vector<Taken> host = host_scans(schedule);
  const InterruptRun run = image_interrupt_run(on_image(schedule), kPeriod, false, kMaxPasses);
  const Comparison c = compare(host, run.taken);
  std::printf(
      "masked consumer: %zu messages, %llu scan interrupts, %.2f s, lag up to %u scans, "
      "%u hidden\n",
      host.size(), static_cast<unsigned long long>(run.landings), run.seconds, c.max_lag,
      run.hidden);
  EXPECT_GT(host.size(), 5000u);
  EXPECT_GE(run.landings, kScans);
  EXPECT_EQ(c.mismatches, 0u) << c.first;
  EXPECT_EQ(run.taken.size(), host.size());
  EXPECT_EQ(run.hidden, 0u);
  RecordProperty("messages", std::to_string(host.size()));
  RecordProperty("scan interrupts", std::to_string(run.landings));
}

// The same schedule with the consumer's steps unmasked: the scan lands before every one of its
// instructions, loads and stores among them, so also between its comparison and its store of the
// flag, and the queue hides messages under an EMPTY flag until the next message arrives.
TEST(KeysImage, WithoutTheMaskingTheQueueHidesMessages) {
  const Schedule schedule = busy_schedule(kScans, 0xC0FFEEu);
  const std::vector<Taken> host = host_scans(schedule);
  const InterruptRun run = image_interrupt_run(on_image(schedule), kPeriod, true, kMaxPasses);
  const Comparison c = compare(host, run.taken);
  std::printf(
      "unmasked consumer: %zu of %zu messages, %zu out of place, lag up to %u scans, "
      "%u hidden\n",
      run.taken.size(), host.size(), c.mismatches, c.max_lag, run.hidden);
  EXPECT_GT(run.hidden, 0u);
  EXPECT_GT(run.take_landings.size(), 20u);
  for (const auto& [pc, count] : run.take_landings) {
    EXPECT_GT(count, 0) << "no scan landed before the instruction at " << std::hex << pc;
  }
  RecordProperty("hidden", std::to_string(run.hidden));
}

// ---- The scan and the key events, call by call -------------------------------------------------

// Every pixel of the panel.
std::vector<bool> glass() {
  std::vector<bool> out;
  for (int y = 0; y < sim::kOledRows; ++y) {
    for (int x = 0; x < sim::kOledColumns; ++x) out.push_back(sim::oled_pixel(x, y));
  }
  return out;
}

struct EventRun {
  std::vector<Taken> scans;  // the scan's messages (without the key events)
  std::array<uint32_t, VAR_MAX> vars{};
  std::vector<Bytes> sent;  // packets the peer received
  std::vector<bool> panel;
};

constexpr uint32_t kEventsEvery = 10;  // scans between two runs of the key events

// With the key events: the schedule scanned, deal_key_event every kEventsEvery scans; without:
// the messages taken after each scan.
EventRun host_events(const Schedule& schedule, bool events) {
  HostBoard host;
  OLED_Init();
  nrf_init();
  nrf_msg_init();
  key_event_init();
  drive(Levels{});
  EventRun out;
  for (uint32_t k = 1; k <= schedule.size(); ++k) {
    drive(schedule[k - 1]);
    key_IRQHandler();
    if (!events) {
      KEY_MSG_t m{};
      for (int guard = 0; guard < KEY_MSG_FIFO_SIZE && get_key_msg(&m) != 0; ++guard) {
        out.scans.push_back({m, k});
      }
    } else if (k % kEventsEvery == 0) {
      deal_key_event();
    }
  }
  if (events) deal_key_event();
  for (int v = 0; v < VAR_MAX; ++v) out.vars[v] = var_get(static_cast<var_index_e>(v));
  out.sent = sim::radio_take_sent();
  out.panel = glass();
  return out;
}

EventRun image_events(const Schedule& schedule, bool events) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  EXPECT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  EXPECT_EQ(board.call(image, "emu_probe_key_events_setup").kind, emu::StopKind::returned);
  board.on_board([] { drive(Levels{}); });
  const uint32_t scratch = image.at("emu_probe_key_log").address;
  EventRun out;
  const auto call = [&](const char* name, std::initializer_list<uint32_t> args = {}) {
    uint32_t result = 0;
    EXPECT_EQ(board.call(image, name, args, 1.0, &result).kind, emu::StopKind::returned) << name;
    return result;
  };
  for (uint32_t k = 1; k <= schedule.size(); ++k) {
    board.on_board([&] { drive(schedule[k - 1]); });
    call("key_IRQHandler()");
    if (!events) {
      for (int guard = 0; guard < KEY_MSG_FIFO_SIZE && call("get_key_msg(KEY_MSG_t*)", {scratch});
           ++guard) {
        const uint32_t m = board.word(scratch);
        out.scans.push_back(
            {KEY_MSG_t{static_cast<KEY_e>(m & 0xFF), static_cast<KEY_STATUS_e>((m >> 8) & 0xFF)},
             k});
      }
    } else if (k % kEventsEvery == 0) {
      call("deal_key_event()");
    }
  }
  if (events) call("deal_key_event()");
  for (uint32_t v = 0; v < VAR_MAX; ++v) out.vars[v] = call("var_get(var_index_e)", {v});
  board.on_board([&] {
    out.sent = sim::radio_take_sent();
    out.panel = glass();
  });
  return out;
}

std::string messages_text(const std::vector<Taken>& taken) {
  std::string out;
  for (const Taken& t : taken) out += std::to_string(t.scan) + ":" + text(t.msg) + " ";
  return out;
}

// The scan called scan by scan gives the same messages at the same scans on the image as on the
// host: a 120-scan press (held twice), a one-scan glitch, two keys held across each other.
TEST(KeysImage, TheScanGivesTheHostsMessages) {
  struct Case {
    const char* name;
    Schedule schedule;
  };
  Schedule crossing = one_press(KEY_L, 3, 70, 160);
  for (uint32_t k = 40; k < 150; ++k) crossing[k - 1][KEY_B] = true;
  const Case cases[] = {
      {"KEY_U pressed for 120 scans", one_press(KEY_U, 5, 120, 130)},
      {"KEY_R pressed for one scan", one_press(KEY_R, 2, 1, 6)},
      {"KEY_L and KEY_B held across each other", crossing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventRun host = host_events(c.schedule, false);
    const EventRun image = image_events(c.schedule, false);
    EXPECT_EQ(messages_text(image.scans), messages_text(host.scans));
  }
  EXPECT_EQ(host_events(one_press(KEY_U, 5, 120, 130), false).scans.size(), 4u)
      << "pressed, held twice, released";
}

// The key events edit, confirm and send the variables on the image as on the host: the values,
// the packets the peer received (the start-up's synchronisation, var_ok's and a held KEY_B's)
// and the panel's every pixel.
TEST(KeysImage, TheKeyEventsGiveTheHostsVariablesPacketsAndPanel) {
  Schedule schedule(700);
  const auto press = [&](int key, uint32_t from, uint32_t scans) {
    for (uint32_t k = from; k < from + scans; ++k) schedule[k - 1][key] = true;
  };
  press(KEY_U, 5, 120);    // the first variable: +1, held: +10 twice
  press(KEY_B, 140, 5);    // confirmed, sent
  press(KEY_R, 160, 3);    // the next variable
  press(KEY_D, 180, 4);    // -1 on the second
  press(KEY_L, 200, 60);   // the group before, held
  press(KEY_U, 280, 3);    // an edit
  press(KEY_A, 300, 3);    // abandoned
  press(KEY_R, 320, 60);   // next group, held
  press(KEY_U, 400, 60);   // +1, held: +10
  press(KEY_B, 480, 3);    // confirmed, sent
  press(KEY_B, 520, 100);  // held: every variable sent and shown
  const EventRun host = host_events(schedule, true);
  const EventRun image = image_events(schedule, true);
  EXPECT_EQ(image.vars, host.vars);
  EXPECT_EQ(image.sent, host.sent);
  EXPECT_GT(host.sent.size(), 2u * VAR_MAX + 2);
  EXPECT_TRUE(image.panel == host.panel) << "the panels differ";
  size_t lit = 0;
  for (const bool p : host.panel) lit += p ? 1 : 0;
  EXPECT_GT(lit, 300u);
  std::array<uint32_t, VAR_MAX> start{};
  for (int v = 0; v < VAR_MAX; ++v) start[v] = VAR_START[v];
  EXPECT_NE(host.vars, start) << "the keys changed nothing";
}

// ---- The radio -----------------------------------------------------------------------------

using radio_test::ccd_payload;
using radio_test::message;
using radio_test::var_payload;

struct Reception {
  uint32_t result = 0;
  uint32_t com = 0;
  Bytes buffer;
  uint32_t last_tab = 0;
  std::array<uint32_t, VAR_MAX> vars{};
  std::vector<bool> panel;
  std::vector<Bytes> synced;  // var_syn(VAR_MAX)'s packets after the reception
  uint64_t cycles = 0;        // core cycles of the reception, on the image
  uint64_t syn_cycles = 0;    // and of var_syn(VAR_MAX)
};

// What the host's nrf_msg_rx makes of the bytes from the peer (each call given 0.1 ms for the
// air), then var_syn(VAR_MAX).
Reception host_receive(const Bytes& air) {
  HostBoard host;
  OLED_Init();
  nrf_init();
  nrf_msg_init();
  var_init();
  sim::radio_send(air);
  static uint8_t buffer[NRF_MSG_RX_MAX];
  std::fill(std::begin(buffer), std::end(buffer), uint8_t{0});
  com_e com = COM_MAX;
  nrf_result_e r = NRF_RESULT_RX_NO;
  for (int tries = 0; tries < 100 && r == NRF_RESULT_RX_NO; ++tries) {
    r = nrf_msg_rx(&com, buffer);
    if (r == NRF_RESULT_RX_NO) sim::run_ms(0.1);
  }
  Reception out;
  out.result = r;
  out.com = com;
  out.buffer.assign(std::begin(buffer), std::end(buffer));
  out.last_tab = last_tab;
  for (int v = 0; v < VAR_MAX; ++v) out.vars[v] = var_get(static_cast<var_index_e>(v));
  out.panel = glass();
  sim::radio_take_sent();
  var_syn(VAR_MAX);
  out.synced = sim::radio_take_sent();
  return out;
}

Reception image_receive(const Bytes& air) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  EXPECT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  EXPECT_EQ(board.call(image, "emu_probe_nrf_setup").kind, emu::StopKind::returned);
  board.on_board([&] { sim::radio_send(air); });
  Reception out;
  const uint64_t start = board.emulator.cycles();
  EXPECT_EQ(board.call(image, "emu_probe_nrf_receive", {1000000}, 1.0, &out.result).kind,
            emu::StopKind::returned);
  out.cycles = board.emulator.cycles() - start;
  out.com = board.word(image.at("emu_probe_nrf_com").address);
  out.buffer.resize(NRF_MSG_RX_MAX);
  EXPECT_TRUE(board.emulator.read_memory(image.at("emu_probe_nrf_buf").address, out.buffer));
  out.last_tab = board.word(image.at("last_tab").address);
  for (uint32_t v = 0; v < VAR_MAX; ++v) {
    EXPECT_EQ(board.call(image, "var_get(var_index_e)", {v}, 1.0, &out.vars[v]).kind,
              emu::StopKind::returned);
  }
  board.on_board([&] {
    out.panel = glass();
    sim::radio_take_sent();
  });
  const uint64_t syn_start = board.emulator.cycles();
  EXPECT_EQ(board.call(image, "var_syn(var_index_e)", {VAR_MAX}).kind, emu::StopKind::returned);
  out.syn_cycles = board.emulator.cycles() - syn_start;
  board.on_board([&] { out.synced = sim::radio_take_sent(); });
  return out;
}

// Messages from the peer are received on the image as on the host: the same result, command,
// buffer, variables and panel, and var_syn then delivers the same packets to the peer.
TEST(RadioImage, MessagesFromThePeerAreReceivedAsOnTheHost) {
  struct Case {
    const char* name;
    Bytes air;
    nrf_result_e result;
  };
  const Case cases[] = {
      {"COM_VAR of variable 6", message(COM_VAR, var_payload(6, 0x89ABCDEF)), NRF_RESULT_RX_VALID},
      {"COM_VAR of variable 3", message(COM_VAR, var_payload(3, 0x00012345)), NRF_RESULT_RX_VALID},
      {"COM_VAR of variable 7", message(COM_VAR, var_payload(7, 1)), NRF_RESULT_RX_NOVALID},
      {"COM_CCD, nine packets", message(COM_CCD, ccd_payload()), NRF_RESULT_RX_VALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reception host = host_receive(c.air);
    const Reception image = image_receive(c.air);
    EXPECT_EQ(host.result, uint32_t{c.result});
    EXPECT_EQ(image.result, host.result);
    EXPECT_EQ(image.com, host.com);
    EXPECT_EQ(image.buffer, host.buffer);
    EXPECT_EQ(image.last_tab, host.last_tab);
    EXPECT_EQ(image.vars, host.vars);
    EXPECT_TRUE(image.panel == host.panel) << "the panels differ";
    EXPECT_EQ(image.synced, host.synced);
    EXPECT_EQ(host.synced.size(), size_t{VAR_MAX});
    std::printf("%s: received on the image in %llu core cycles, var_syn(VAR_MAX) then %llu\n",
                c.name, static_cast<unsigned long long>(image.cycles),
                static_cast<unsigned long long>(image.syn_cycles));
    RecordProperty(std::string(c.name) + " image core cycles", std::to_string(image.cycles));
  }
  // The nine-packet message came whole into the buffer.
  const Reception ccd = host_receive(message(COM_CCD, ccd_payload()));
  const Bytes whole = message(COM_CCD, ccd_payload());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), ccd.buffer.begin()));
}

}  // namespace
