// The board keys: their pins, the 20-slot message queue, the periodic scan that turns levels into
// pressed / held / released messages, the confirmed read, and the queue's safety against the
// scan's interrupt.
#include <algorithm>
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_pit.h"
#include "KEA_port.h"
#include "KEY.h"
#include "key_support.h"
#include "test_support.h"

namespace {

using key_test::press;
using key_test::release;
using key_test::take_all;

KEY_MSG_t msg(int key, KEY_STATUS_e status) { return {static_cast<KEY_e>(key), status}; }

class KeyTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    key_init(KEY_MAX);
  }
};

// ---- The queue ----------------------------------------------------------------------------

// Twenty messages fill the queue from wherever its indices stand; the twenty-first is dropped;
// twenty takes return them in order and the next take returns 0 without touching the record.
// Starting at 1, 7 and 19 makes both indices wrap from 19 to 0 on the way.
TEST_F(KeyTest, QueueHoldsTwentyInOrderAndWrapsOnBothSides) {
  for (const int start : {0, 1, 7, 19}) {
    SCOPED_TRACE("indices start at " + std::to_string(start));
    power_on();
    for (int i = 0; i < start; ++i) {
      send_key_msg(msg(KEY_U, KEY_DOWN));
      KEY_MSG_t m;
      ASSERT_EQ(get_key_msg(&m), 1);
    }
    ASSERT_EQ(key_msg_front, start);
    ASSERT_EQ(key_msg_rear, start);
    ASSERT_EQ(key_msg_flag, KEY_MSG_EMPTY);

    const auto nth = [](int i) { return msg(i, static_cast<KEY_STATUS_e>(i % 3)); };
    for (int i = 0; i < KEY_MSG_FIFO_SIZE; ++i) {
      send_key_msg(nth(i));
      EXPECT_EQ(key_msg_rear, (start + i + 1) % KEY_MSG_FIFO_SIZE);
      EXPECT_EQ(key_msg_front, start);
      EXPECT_EQ(key_msg_flag, i + 1 == KEY_MSG_FIFO_SIZE ? KEY_MSG_FULL : KEY_MSG_NORMAL);
    }
    send_key_msg(msg(KEY_B, KEY_HOLD));  // dropped
    EXPECT_EQ(key_msg_flag, KEY_MSG_FULL);
    EXPECT_EQ(key_msg_rear, start);
    EXPECT_EQ(key_msg[start], nth(0)) << "the oldest message was overwritten";

    for (int i = 0; i < KEY_MSG_FIFO_SIZE; ++i) {
      KEY_MSG_t m{};
      ASSERT_EQ(get_key_msg(&m), 1) << "take " << i;
      EXPECT_EQ(m, nth(i));
      EXPECT_EQ(key_msg_front, (start + i + 1) % KEY_MSG_FIFO_SIZE);
      EXPECT_EQ(key_msg_flag, i + 1 == KEY_MSG_FIFO_SIZE ? KEY_MSG_EMPTY : KEY_MSG_NORMAL);
    }
    KEY_MSG_t untouched = msg(0x5A, static_cast<KEY_STATUS_e>(0xA5));
    EXPECT_EQ(get_key_msg(&untouched), 0);
    EXPECT_EQ(untouched, msg(0x5A, static_cast<KEY_STATUS_e>(0xA5)));
    EXPECT_EQ(key_msg_flag, KEY_MSG_EMPTY);
  }
}

// ---- The scan ----------------------------------------------------------------------------

struct Event {
  int scan;  // 1 = the first scan that saw the key pressed
  KEY_STATUS_e status;
  bool operator==(const Event&) const = default;
};
void PrintTo(const Event& e, std::ostream* os) {
  static const char* const kStatus[] = {"DOWN", "UP", "HOLD"};
  *os << kStatus[e.status] << "@" << e.scan;
}

// Presses key for `scans` scans, then releases it for two; the messages by scan.
std::vector<Event> press_for(KEY_e key, int scans) {
  std::vector<Event> events;
  for (int scan = 1; scan <= scans + 2; ++scan) {
    press(key, scan <= scans);
    key_IRQHandler();
    for (const KEY_MSG_t& m : take_all()) {
      EXPECT_EQ(m.key, key) << "at scan " << scan;
      events.push_back({scan, m.status});
    }
  }
  return events;
}

TEST_F(KeyTest, ScanReportsPressHoldAndReleaseByScanCount) {
  struct Case {
    int scans;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {1, {}},  // one scan: not even a release
      {2, {{2, KEY_DOWN}, {3, KEY_UP}}},
      {50, {{2, KEY_DOWN}, {51, KEY_UP}}},
      {51, {{2, KEY_DOWN}, {51, KEY_HOLD}, {52, KEY_UP}}},
      {120, {{2, KEY_DOWN}, {51, KEY_HOLD}, {100, KEY_HOLD}, {121, KEY_UP}}},
      {149, {{2, KEY_DOWN}, {51, KEY_HOLD}, {100, KEY_HOLD}, {149, KEY_HOLD}, {150, KEY_UP}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + " scans");
    power_on();
    key_init(KEY_MAX);
    EXPECT_EQ(press_for(KEY_R, c.scans), c.events);
    // A second press starts from a released key again.
    EXPECT_EQ(press_for(KEY_R, c.scans), c.events);
  }
}

// Each key is read on its own pin, and only that key reports; switches report like keys.
TEST_F(KeyTest, EveryKeyReportsOnItsOwnPin) {
  for (int k = 0; k < KEY_MAX; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    const auto key = static_cast<KEY_e>(k);
    EXPECT_EQ(press_for(key, 51),
              (std::vector<Event>{{2, KEY_DOWN}, {51, KEY_HOLD}, {52, KEY_UP}}));
  }
}

// Keys pressed together report in key order within a scan, and the counters go on while the
// queue is full: messages are dropped, the timing is kept.
TEST_F(KeyTest, ScanOrderAndTimingSurviveAFullQueue) {
  for (int k = KEY_MAX - 1; k >= 0; --k) press(static_cast<KEY_e>(k));
  key_IRQHandler();
  key_IRQHandler();
  std::vector<KEY_MSG_t> downs;
  for (int k = 0; k < KEY_MAX; ++k) downs.push_back(msg(k, KEY_DOWN));
  EXPECT_EQ(take_all(), downs);

  // Fill the queue, then run up to the hold instant: every HOLD is dropped.
  for (int i = 0; i < KEY_MSG_FIFO_SIZE; ++i) send_key_msg(msg(KEY_A, KEY_UP));
  for (int scan = 3; scan <= 51; ++scan) key_IRQHandler();
  EXPECT_EQ(take_all().size(), size_t{KEY_MSG_FIFO_SIZE});

  // The next hold comes 49 scans after the dropped one.
  for (int scan = 52; scan < 100; ++scan) key_IRQHandler();
  EXPECT_TRUE(take_all().empty());
  key_IRQHandler();
  std::vector<KEY_MSG_t> holds;
  for (int k = 0; k < KEY_MAX; ++k) holds.push_back(msg(k, KEY_HOLD));
  EXPECT_EQ(take_all(), holds);
}

// ---- Pins --------------------------------------------------------------------------------

constexpr const char* kPinNames[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
std::string pin_name(int pin) {
  return "PT" + std::string(kPinNames[pin / 8]) + std::to_string(pin % 8);
}

// What the log's writes did to pins, in order: "in PTD7" for a pin made an input, "pull PTD7"
// for a pull-up switched on, from the change of each direction or pull-up register.
std::vector<std::string> pin_changes(const std::vector<sim::Access>& log,
                                     const uint32_t before[6]) {
  uint32_t regs[6];
  uint32_t value[6];
  for (unsigned b = 0; b < 3; ++b) {
    regs[b] = test::address_of(GPIOX[b]->PDDR);
    regs[3 + b] = test::address_of(*port_pue[b]);
  }
  for (int i = 0; i < 6; ++i) value[i] = before[i];
  std::vector<std::string> out;
  for (const auto& a : log) {
    for (int i = 0; i < 6; ++i) {
      if (!a.write || a.address != regs[i]) continue;
      const uint32_t changed = a.value ^ value[i];
      for (int bit = 0; bit < 32; ++bit) {
        if ((changed >> bit) & 1u) {
          const bool set = (a.value >> bit) & 1u;
          const std::string what = i < 3 ? (set ? "out " : "in ") : (set ? "pull " : "nopull ");
          out.push_back(what + pin_name((i % 3) * 32 + bit));
        }
      }
      value[i] = a.value;
    }
  }
  return out;
}

// Every pin an output with its input buffer off and no pull-up, so that key_init's changes show.
void pins_all_wrong(uint32_t before[6]) {
  for (unsigned b = 0; b < 3; ++b) {
    sim::poke(test::address_of(GPIOX[b]->PDDR), 4, 0xFFFFFFFFu);
    sim::poke(test::address_of(GPIOX[b]->PIDR), 4, 0xFFFFFFFFu);
    sim::poke(test::address_of(*port_pue[b]), 4, 0);
    before[b] = sim::peek(test::address_of(GPIOX[b]->PDDR), 4);
    before[3 + b] = 0;
  }
}

TEST_F(KeyTest, InitConfiguresOneKeyOrAllFromSwitch4Down) {
  struct Case {
    int key;
    std::vector<std::string> changes;
  };
  std::vector<std::string> all;
  for (int k = KEY_MAX - 1; k >= 0; --k) {
    all.push_back("in " + pin_name(KEY_PTxn[k]));
    all.push_back("pull " + pin_name(KEY_PTxn[k]));
  }
  const Case cases[] = {
      {KEY_B, {"in PTD7", "pull PTD7"}},
      {KEY_L, {"in PTI6", "pull PTI6"}},
      {KEY_MAX, all},
      {20, all},
      {255, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key_init(" + std::to_string(c.key) + ")");
    power_on();
    uint32_t before[6];
    pins_all_wrong(before);
    sim::log_start();
    key_init(static_cast<KEY_e>(c.key));
    EXPECT_EQ(pin_changes(sim::log_take(), before), c.changes);
    sim::log_stop();
    // The input buffers of exactly those pins are on.
    for (int pin = 0; pin < PTXn_MAX; ++pin) {
      const bool configured =
          std::find(c.changes.begin(), c.changes.end(), "in " + pin_name(pin)) != c.changes.end();
      const uint32_t pidr = sim::peek(test::address_of(GPIOX[pin / 32]->PIDR), 4);
      EXPECT_EQ((pidr >> (pin % 32)) & 1u, configured ? 0u : 1u) << pin_name(pin);
    }
  }
}

// With the pull-up on, an undriven key reads released; driven low it reads pressed.
TEST_F(KeyTest, GetReadsEachKeyThroughItsPullUp) {
  for (int k = 0; k < KEY_MAX; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    const auto key = static_cast<KEY_e>(k);
    EXPECT_EQ(key_get(key), KEY_UP);
    press(key);
    EXPECT_EQ(key_get(key), KEY_DOWN);
    for (int other = 0; other < KEY_MAX; ++other) {
      if (other != k) {
        EXPECT_EQ(key_get(static_cast<KEY_e>(other)), KEY_UP) << "key " << other;
      }
    }
    sim::pin_input(KEY_PTxn[k], -1);  // undriven again
  }
}

TEST_F(KeyTest, KeyOutsideTheTableEndsInTheAssertionHook) {
  start_clocks_and_uart0();
  for (const int key : {int{KEY_MAX}, 200}) {
    SCOPED_TRACE("key " + std::to_string(key));
    test::expect_assertion("Board/src/KEY.cpp", [key] { key_get(static_cast<KEY_e>(key)); });
    test::expect_assertion("Board/src/KEY.cpp", [key] { key_check(static_cast<KEY_e>(key)); });
  }
}

// ---- Confirmed read -----------------------------------------------------------------------

int releases;  // runs of the handler below

// The key let go from a timer interrupt in the middle of key_check's wait.
void release_b_handler() {
  ++releases;
  release(KEY_B);
  pit_close(PIT0);
}

// A released key answers at once; a pressed one after 10 ms, with what it reads then.
TEST_F(KeyTest, CheckWaitsTenMillisecondsOnlyForAPressedKey) {
  struct Case {
    const char* what;
    bool pressed;
    bool released_at_5ms;
    KEY_STATUS_e result;
    double min_ms, max_ms;
  };
  const Case cases[] = {
      {"released", false, false, KEY_UP, 0.0, 0.001},
      {"pressed throughout", true, false, KEY_DOWN, 10.0, 10.01},
      {"released during the wait", true, true, KEY_UP, 10.0, 10.02},
  };
  test::VectorTable vectors;
  vectors.irq(PIT_CH0_IRQn, release_b_handler).activate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    power_on();
    start_clocks();
    vectors.activate();
    key_init(KEY_MAX);
    releases = 0;
    if (c.released_at_5ms) {
      pit_init(PIT0, 40000 * 5);
      NVIC_EnableIRQ(PIT_CH0_IRQn);
    }
    press(KEY_B, c.pressed);
    const double t0 = sim::now_seconds();
    EXPECT_EQ(key_check(KEY_B), c.result);
    const double ms = (sim::now_seconds() - t0) * 1000.0;
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.max_ms);
    EXPECT_EQ(releases, c.released_at_5ms ? 1 : 0);
  }
}

// ---- The queue against the scan's interrupt ----------------------------------------------

void pit0_clear() { PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF); }

int sent_in_handler;
void sending_handler() {
  send_key_msg(msg(sent_in_handler & 0xFF, static_cast<KEY_STATUS_e>(sent_in_handler >> 8)));
  ++sent_in_handler;
  pit0_clear();
}

class KeyQueueInterrupt : public KeyTest {
 protected:
  void SetUp() override {
    KeyTest::SetUp();
    start_clocks();
    sent_in_handler = 0;
    vectors_.irq(PIT_CH0_IRQn, sending_handler).activate();
  }
  test::VectorTable vectors_;
};

// Both sides mask interrupts for their update and then restore PRIMASK as they found it: a caller
// that had masked interrupts keeps them masked, and the interrupt that fell due meanwhile waits
// for that caller, not for the queue.
TEST_F(KeyQueueInterrupt, TakeAndSendRestorePrimaskAsFound) {
  struct Case {
    const char* what;
    void (*call)();
  };
  const Case calls[] = {
      {"get_key_msg, empty queue",
       [] {
         KEY_MSG_t m;
         get_key_msg(&m);
       }},
      {"get_key_msg",
       [] {
         send_key_msg(msg(KEY_U, KEY_DOWN));
         KEY_MSG_t m;
         get_key_msg(&m);
       }},
      {"send_key_msg", [] { send_key_msg(msg(KEY_U, KEY_DOWN)); }},
  };
  pit_init(PIT0, 40000);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  for (const Case& c : calls) {
    SCOPED_TRACE(c.what);
    take_all();
    __disable_irq();
    sim::run_ms(1.5);  // the timer falls due and waits
    ASSERT_TRUE(sim::irq_pending(PIT_CH0_IRQn));
    const int before = sent_in_handler;
    c.call();
    EXPECT_TRUE(sim::primask()) << "the caller's mask was lifted";
    EXPECT_EQ(sent_in_handler, before);
    __enable_irq();
    EXPECT_EQ(sent_in_handler, before + 1);

    c.call();
    EXPECT_FALSE(sim::primask()) << "interrupts left masked";
  }
}

// What a scan that fell due during a queue call saw of the queue when it ran.
struct ScanSaw {
  bool ran = false;
  bool inside_call = false;  // it ran before the call returned
  int front = -1, rear = -1, flag = -1;
};
ScanSaw scan_saw;
bool in_queue_call;
void recording_handler() {
  scan_saw = {true, in_queue_call, key_msg_front, key_msg_rear, key_msg_flag};
  send_key_msg(msg(KEY_R, KEY_HOLD));
}

// A scan that falls due while the foreground is inside get_key_msg or send_key_msg runs when the
// call restores PRIMASK, after the update: it finds the indices and the flag agreeing, and its
// own message is never hidden behind a stale flag. The interrupt is made pending behind the
// model's back, so that it is due from the call's first instruction on.
TEST_F(KeyTest, AScanDueDuringAQueueCallRunsAfterTheUpdate) {
  struct Case {
    const char* what;
    int queued;  // messages in the queue before the call
    bool take;   // get_key_msg; else send_key_msg
    ScanSaw saw;
    int after;  // messages in the queue afterwards
  };
  const Case cases[] = {
      {"take the last message", 1, true, {true, true, 1, 1, KEY_MSG_EMPTY}, 1},
      {"take from a full queue", 20, true, {true, true, 1, 0, KEY_MSG_NORMAL}, 20},
      {"take from an empty queue", 0, true, {true, true, 0, 0, KEY_MSG_EMPTY}, 1},
      {"send into an empty queue", 0, false, {true, true, 0, 1, KEY_MSG_NORMAL}, 2},
      {"send the twentieth message", 19, false, {true, true, 0, 0, KEY_MSG_FULL}, 20},
  };
  test::VectorTable vectors;
  vectors.irq(PIT_CH0_IRQn, recording_handler);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    power_on();
    vectors.activate();
    for (int i = 0; i < c.queued; ++i) send_key_msg(msg(KEY_U, KEY_DOWN));
    NVIC_EnableIRQ(PIT_CH0_IRQn);
    sim::poke(test::address_of(NVIC->ISPR), 4, 1u << PIT_CH0_IRQn);
    ASSERT_TRUE(sim::irq_pending(PIT_CH0_IRQn));
    scan_saw = {};
    in_queue_call = true;
    if (c.take) {
      KEY_MSG_t m;
      get_key_msg(&m);
    } else {
      send_key_msg(msg(KEY_D, KEY_DOWN));
    }
    in_queue_call = false;
    EXPECT_EQ(scan_saw.ran, c.saw.ran);
    EXPECT_EQ(scan_saw.inside_call, c.saw.inside_call) << "the due scan waited past the call";
    EXPECT_EQ(scan_saw.front, c.saw.front);
    EXPECT_EQ(scan_saw.rear, c.saw.rear);
    EXPECT_EQ(scan_saw.flag, c.saw.flag);
    const std::vector<KEY_MSG_t> left = take_all();
    EXPECT_EQ(static_cast<int>(left.size()), c.after);
    if (c.after < KEY_MSG_FIFO_SIZE) {
      ASSERT_FALSE(left.empty());
      EXPECT_EQ(left.back(), msg(KEY_R, KEY_HOLD)) << "the scan's message is missing";
    }
  }
}

// The scan's interrupt sends while the foreground takes, for many cycles: every message arrives
// once and in order, across many wraps. A second producer in the foreground, interrupted by the
// first, loses none either. (On the host the interrupt lands between the calls, at register
// accesses and poll points; the test above makes it due inside a call.)
TEST_F(KeyQueueInterrupt, MessagesSurviveInterruptsBetweenTakes) {
  for (const bool foreground_sends : {false, true}) {
    SCOPED_TRACE(foreground_sends ? "two producers" : "one producer");
    take_all();
    sent_in_handler = 0;
    pit_init(PIT0, 97);  // often, and out of step with the foreground's loop
    NVIC_EnableIRQ(PIT_CH0_IRQn);
    std::vector<int> from_handler, from_foreground;
    int sent_here = 0;
    for (int pass = 0; pass < 20000 && from_handler.size() < 2000; ++pass) {
      if (foreground_sends && pass % 3 == 0) {
        send_key_msg(msg(sent_here & 0xFF, static_cast<KEY_STATUS_e>(0x80 | sent_here >> 8)));
        ++sent_here;
      }
      KEY_MSG_t m;
      while (get_key_msg(&m) != 0) {
        const int n = m.key | (m.status & 0x7F) << 8;
        (m.status & 0x80 ? from_foreground : from_handler).push_back(n);
      }
      poll_point();
    }
    pit_close(PIT0);
    KEY_MSG_t m;
    while (get_key_msg(&m) != 0) {
      const int n = m.key | (m.status & 0x7F) << 8;
      (m.status & 0x80 ? from_foreground : from_handler).push_back(n);
    }
    ASSERT_GE(from_handler.size(), 2000u);
    for (size_t i = 0; i < from_handler.size(); ++i) {
      ASSERT_EQ(from_handler[i], static_cast<int>(i) & 0x7FFF) << "handler message " << i;
    }
    ASSERT_EQ(static_cast<int>(from_handler.size()), sent_in_handler);
    ASSERT_EQ(static_cast<int>(from_foreground.size()), sent_here);
    for (size_t i = 0; i < from_foreground.size(); ++i) {
      ASSERT_EQ(from_foreground[i], static_cast<int>(i)) << "foreground message " << i;
    }
  }
}

}  // namespace
