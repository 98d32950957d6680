// Key events: the messages of the key scan turned into the parameter-variable module's actions,
// seen through the variables' state, the message var_syn framed last and the panel.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "KEY.h"
#include "KEY_event.h"
#include "NRF24L01.h"
#include "PanelDriver.h"
#include "VAR.h"
#include "key_support.h"
#include "test_support.h"

namespace {

using key_test::panel_line;
using key_test::PanelLine;

// What the variable module shows of itself.
struct VarState {
  int selected;
  uint32_t pending;
  int editing;
  uint32_t var3;  // the confirmed value of VAR3
  int sent;       // the index in the message var_syn framed last, -1 for none
  bool drew;      // the panel got traffic
  bool operator==(const VarState&) const = default;
};
void PrintTo(const VarState& s, std::ostream* os) {
  *os << "{selected " << s.selected << ", pending " << s.pending << ", editing " << s.editing
      << ", VAR3 " << s.var3 << ", sent " << s.sent << ", drew " << s.drew << "}";
}

VarState state() {
  const auto sent = key_test::messages_sent();
  return {var_selected(),
          var_pending(),
          var_editing(),
          var_get(VAR3),
          sent.empty() ? -1 : sent.back()[2],
          !sim::oled_link().empty()};
}

// Forgets what was sent and drawn so far.
void clear_traces() {
  sim::radio_take_sent();
  sim::oled_link_clear();
}

class KeyEvent : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    OLED_Init();
    nrf_init();  // var_syn sends through the radio
    key_event_init();
  }
  // VAR3 selected at 1200 with a pending edit of 1201; nothing sent or drawn yet.
  static void editing_var3() {
    var_init();
    save_var(VAR3, 1200);
    save_var(VAR4, 4000);
    save_var(VAR2, 20);
    var_select(2);  // the first 16-bit variable
    var_value(4);
    clear_traces();
  }
};

// Start-up: every key pin an input with its pull-up (an undriven key reads released), the
// variables at their start, all of them sent (the last one last) and shown.
TEST_F(KeyEvent, InitConfiguresKeysAndShowsTheVariables) {
  power_on();
  start_clocks();
  OLED_Init();
  nrf_init();
  sim::oled_link_clear();
  key_event_init();
  for (int k = 0; k < KEY_MAX; ++k) EXPECT_EQ(key_get(static_cast<KEY_e>(k)), KEY_UP) << k;
  EXPECT_EQ(state(), (VarState{CAR_CTRL, VAR_START[0], 0, VAR_START[VAR3], VAR6, true}));
  EXPECT_EQ(panel_line(0), (PanelLine{"0 CTRL 0", true}));
  EXPECT_EQ(panel_line(6), (PanelLine{"6 VAR6 0", false}));
}

TEST_F(KeyEvent, EmptyQueueMakesNoCall) {
  editing_var3();
  const VarState before = state();
  deal_key_event();
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(before.drew);
}

// One message at a time from the same start: VAR3 (16-bit, 1200) selected, pending 1201.
TEST_F(KeyEvent, EachMessageMakesItsOneCall) {
  const VarState nothing{VAR3, 1201, 1, 1200, -1, false};
  struct Case {
    int key;
    KEY_STATUS_e status;
    VarState after;
  };
  const Case cases[] = {
      {KEY_U, KEY_DOWN, {VAR3, 1202, 1, 1200, -1, true}},    // var_value(4)
      {KEY_U, KEY_HOLD, {VAR3, 1211, 1, 1200, -1, true}},    // var_value(6)
      {KEY_D, KEY_DOWN, {VAR3, 1200, 1, 1200, -1, true}},    // var_value(5)
      {KEY_D, KEY_HOLD, {VAR3, 1191, 1, 1200, -1, true}},    // var_value(7)
      {KEY_L, KEY_DOWN, {VAR2, 20, 0, 1200, -1, true}},      // var_select(1)
      {KEY_L, KEY_HOLD, {CAR_CTRL, 0, 0, 1200, -1, true}},   // var_select(3)
      {KEY_R, KEY_DOWN, {VAR4, 4000, 0, 1200, -1, true}},    // var_select(0)
      {KEY_R, KEY_HOLD, {VAR5, 0, 0, 1200, -1, true}},       // var_select(2)
      {KEY_A, KEY_DOWN, {VAR3, 1200, 0, 1200, -1, true}},    // val_cancel()
      {KEY_A, KEY_HOLD, nothing},                            // discarded
      {KEY_B, KEY_DOWN, {VAR3, 1201, 0, 1201, VAR3, true}},  // var_ok()
      {KEY_B, KEY_HOLD, {VAR3, 1201, 1, 1200, VAR6, true}},  // var_syn, var_display (all)
      {Switch1, KEY_DOWN, nothing},
      {Switch2, KEY_HOLD, nothing},
      {Switch3, KEY_DOWN, nothing},
      {Switch4, KEY_HOLD, nothing},
      {KEY_MAX, KEY_DOWN, nothing},  // no key at all
      {200, KEY_HOLD, nothing},
      {KEY_U, static_cast<KEY_STATUS_e>(3), nothing},  // no status at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " status " + std::to_string(int{c.status}));
    editing_var3();
    send_key_msg({static_cast<KEY_e>(c.key), c.status});
    deal_key_event();
    EXPECT_EQ(state(), c.after);
    EXPECT_EQ(key_msg_flag, KEY_MSG_EMPTY);
  }
  // A release of any key is discarded.
  for (int k = 0; k < KEY_MAX; ++k) {
    SCOPED_TRACE("release of key " + std::to_string(k));
    editing_var3();
    send_key_msg({static_cast<KEY_e>(k), KEY_UP});
    deal_key_event();
    EXPECT_EQ(state(), nothing);
  }
}

// Left pressed and released, then B held: the selection steps back from the first variable to the
// last, every variable is sent and the list is shown; the queue ends empty.
TEST_F(KeyEvent, LeftThenHeldBSelectsSendsAndShows) {
  var_init();
  clear_traces();
  send_key_msg({KEY_L, KEY_DOWN});
  send_key_msg({KEY_L, KEY_UP});
  send_key_msg({KEY_B, KEY_HOLD});
  deal_key_event();
  EXPECT_EQ(state(), (VarState{VAR6, 0, 0, 0, VAR6, true}));
  EXPECT_EQ(panel_line(6), (PanelLine{"6 VAR6 0", true}));
  EXPECT_EQ(panel_line(0), (PanelLine{"0 CTRL 0", false}));
  EXPECT_EQ(key_msg_flag, KEY_MSG_EMPTY);
  KEY_MSG_t m;
  EXPECT_EQ(get_key_msg(&m), 0);
}

// From the keys' pins to the screen: the scan queues, the dispatcher edits. Up held for 51 scans
// gives one step of 1 and one of 10; B pressed confirms and sends.
TEST_F(KeyEvent, KeysOnTheirPinsEditAVariable) {
  const auto scan = [](KEY_e key, int pressed_scans) {
    for (int i = 0; i < pressed_scans; ++i) {
      key_test::press(key);
      key_IRQHandler();
    }
    key_test::release(key);
    key_IRQHandler();
  };
  scan(KEY_R, 2);
  scan(KEY_U, 51);
  deal_key_event();
  EXPECT_EQ(panel_line(1), (PanelLine{"1 VAR1 11*", true}));
  clear_traces();
  scan(KEY_B, 2);
  deal_key_event();
  EXPECT_EQ(state(), (VarState{VAR1, 11, 0, 0, VAR1, true}));
  EXPECT_EQ(var_get(VAR1), 11u);
  EXPECT_EQ(panel_line(1), (PanelLine{"1 VAR1 11", true}));
}

}  // namespace
