// The parameter-variable module: seven unsigned variables of 8, 16 and 32 bits, a selection that
// moves among them, a pending edit that is confirmed or abandoned, the COM_VAR message of a
// variable, and the list of variables on the OLED panel.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "KEA_uart.h"
#include "NRF24L01.h"
#include "NRF24L01_MSG.h"
#include "PanelDriver.h"
#include "VAR.h"
#include "key_support.h"
#include "radio_support.h"
#include "test_support.h"

namespace {

using key_test::panel_line;
using key_test::PanelLine;

constexpr uint32_t kMax[VAR_MAX] = {0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

std::vector<uint32_t> all_values() {
  std::vector<uint32_t> v;
  for (int i = 0; i < VAR_MAX; ++i) v.push_back(var_get(static_cast<var_index_e>(i)));
  return v;
}

// Moves the selection to index by single steps the shorter way round (each step redraws).
void select_index(int index) {
  const int ahead = (index - var_selected() + VAR_MAX) % VAR_MAX;
  const uint8_t code = ahead <= VAR_MAX / 2 ? 0 : 1;
  for (int guard = 0; guard < VAR_MAX && var_selected() != index; ++guard) var_select(code);
  ASSERT_EQ(var_selected(), index);
}

// The COM_VAR message of a variable as the radio gets it.
std::vector<uint8_t> com_var(uint32_t index, uint32_t value) {
  return radio_test::message(COM_VAR, radio_test::var_payload(index, value));
}

class VarTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    OLED_Init();
    nrf_init();  // var_syn sends through the radio
    var_init();
    sim::oled_link_clear();
  }
};

// var_init draws nothing, so it runs before the panel is started; every value starts from its
// table, the first variable is selected, nothing is pending.
class VarInit : public test::SimTest {};

TEST_F(VarInit, StartsFromTheTableWithoutThePanel) {
  const sim::Halt halt = sim::catch_halt([] {
    for (int i = 0; i < VAR_MAX; ++i) save_var(static_cast<var_index_e>(i), 77);
    var_init();
  });
  EXPECT_FALSE(halt.halted) << halt.uart0;
  EXPECT_TRUE(sim::oled_link().empty());
  EXPECT_EQ(all_values(), std::vector<uint32_t>(VAR_START, VAR_START + VAR_MAX));
  EXPECT_EQ(var_selected(), CAR_CTRL);
  EXPECT_EQ(var_editing(), 0);
  EXPECT_EQ(var_pending(), VAR_START[0]);
}

// Each variable keeps its value in its own width: save_var cuts, and the others stay untouched.
TEST_F(VarTest, SaveCutsToTheWidthAndTouchesNoOtherVariable) {
  for (int i = 0; i < VAR_MAX; ++i) {
    SCOPED_TRACE("variable " + std::to_string(i));
    const auto index = static_cast<var_index_e>(i);
    EXPECT_EQ(var_max(index), kMax[i]);
    for (const uint32_t value : {0x12345678u, 0xFFFFFFFFu, kMax[i], kMax[i] + 1, 0u}) {
      std::vector<uint32_t> want = all_values();
      want[static_cast<size_t>(i)] = value & kMax[i];
      save_var(index, value);
      EXPECT_EQ(all_values(), want) << "saved " << value;
    }
    save_var(index, 100u + static_cast<uint32_t>(i));
  }
  EXPECT_EQ(all_values(), (std::vector<uint32_t>{100, 101, 102, 103, 104, 105, 106}));
}

// Steps of 1 (codes 4, 5) and 10 (codes 6, 7) change only the pending value and stop at 0 and at
// the width's largest value.
TEST_F(VarTest, ValueStepsSaturateAtTheWidth) {
  struct Case {
    int index;
    uint32_t start;
    uint8_t code;
    uint32_t pending;
  };
  const Case cases[] = {
      {VAR2, 100, 4, 101},
      {VAR2, 100, 5, 99},
      {VAR2, 100, 6, 110},
      {VAR2, 100, 7, 90},
      {VAR2, 254, 4, 255},
      {VAR2, 255, 4, 255},
      {VAR2, 250, 6, 255},
      {VAR2, 246, 6, 255},
      {CAR_CTRL, 0, 5, 0},
      {CAR_CTRL, 5, 7, 0},
      {CAR_CTRL, 10, 7, 0},
      {VAR3, 255, 4, 256},
      {VAR4, 65534, 4, 65535},
      {VAR4, 65535, 6, 65535},
      {VAR4, 65530, 6, 65535},
      {VAR4, 1, 7, 0},
      {VAR5, 65535, 4, 65536},
      {VAR6, 0xFFFFFFFE, 6, 0xFFFFFFFF},
      {VAR6, 0xFFFFFFFF, 4, 0xFFFFFFFF},
      {VAR6, 9, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("variable " + std::to_string(c.index) + " from " + std::to_string(c.start) +
                 ", code " + std::to_string(c.code));
    var_init();
    select_index(c.index);
    save_var(static_cast<var_index_e>(c.index), c.start);
    var_value(c.code);
    EXPECT_EQ(var_pending(), c.pending);
    EXPECT_EQ(var_editing(), 1);
    EXPECT_EQ(var_get(static_cast<var_index_e>(c.index)), c.start) << "confirmed before OK";
  }
}

// OK makes the pending value the confirmed one and sends it; cancel puts the confirmed one back
// and sends nothing.
TEST_F(VarTest, OkConfirmsAndSendsCancelAbandons) {
  struct Case {
    const char* what;
    void (*finish)();
    uint32_t confirmed;
    std::vector<std::vector<uint8_t>> sent;  // what the peer received
  };
  const Case cases[] = {
      {"ok", var_ok, 1211, {com_var(VAR3, 1211)}},
      {"cancel", val_cancel, 1200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    var_init();
    save_var(VAR3, 1200);
    save_var(VAR6, 5);
    select_index(VAR3);
    var_value(6);
    var_value(4);
    ASSERT_EQ(var_pending(), 1211u);
    sim::radio_take_sent();
    c.finish();
    EXPECT_EQ(var_get(VAR3), c.confirmed);
    EXPECT_EQ(var_pending(), c.confirmed);
    EXPECT_EQ(var_editing(), 0);
    EXPECT_EQ(key_test::messages_sent(), c.sent);
    EXPECT_EQ(var_get(VAR6), 5u);
  }
}

// The selection wraps: 0 and 1 step one variable, 2 goes to the first variable of the next width
// group, 3 to the first of the group before the selected one's.
TEST_F(VarTest, SelectionMovesAndWraps) {
  // [code][from] -> to
  const int to[4][VAR_MAX] = {
      {1, 2, 3, 4, 5, 6, 0},
      {6, 0, 1, 2, 3, 4, 5},
      {3, 3, 3, 5, 5, 0, 0},
      {5, 5, 5, 0, 0, 3, 3},
  };
  for (uint8_t code = 0; code < 4; ++code) {
    for (int from = 0; from < VAR_MAX; ++from) {
      SCOPED_TRACE("code " + std::to_string(code) + " from " + std::to_string(from));
      select_index(from);
      var_select(code);
      EXPECT_EQ(var_selected(), to[code][from]);
    }
  }
}

// Moving the selection abandons a pending edit; coming back shows the confirmed value.
TEST_F(VarTest, MovingAwayAbandonsThePendingEdit) {
  save_var(VAR1, 40);
  save_var(VAR2, 50);
  select_index(VAR1);
  var_value(6);
  ASSERT_EQ(var_pending(), 50u);
  var_select(0);
  EXPECT_EQ(var_selected(), VAR2);
  EXPECT_EQ(var_pending(), 50u);
  EXPECT_EQ(var_editing(), 0);
  var_select(1);
  EXPECT_EQ(var_pending(), 40u);
  EXPECT_EQ(var_editing(), 0);
  EXPECT_EQ(var_get(VAR1), 40u);
}

// A value received for the selected variable replaces its pending edit.
TEST_F(VarTest, SaveOfTheSelectedVariableReplacesItsEdit) {
  select_index(VAR4);
  var_value(4);
  save_var(VAR5, 9);  // another variable: the edit stays
  EXPECT_EQ(var_editing(), 1);
  EXPECT_EQ(var_pending(), 1u);
  save_var(VAR4, 0x10000 + 321);
  EXPECT_EQ(var_editing(), 0);
  EXPECT_EQ(var_pending(), 321u);
  EXPECT_EQ(var_get(VAR4), 321u);
}

// var_syn sends one COM_VAR message per variable over the radio: index and confirmed value,
// little-endian, each in a packet of its own; VAR_MAX sends them all in index order.
TEST_F(VarTest, SynSendsIndexAndConfirmedValue) {
  save_var(VAR4, 0xBEEF);
  save_var(VAR6, 0x89ABCDEF);
  select_index(VAR4);
  var_value(4);  // pending only: not sent
  using Messages = std::vector<std::vector<uint8_t>>;
  struct Case {
    var_index_e index;
    Messages sent;
  };
  const Case cases[] = {
      {VAR4, {com_var(VAR4, 0xBEEF)}},
      {CAR_CTRL, {com_var(CAR_CTRL, 0)}},
      {VAR_MAX,
       {com_var(CAR_CTRL, 0), com_var(VAR1, 0), com_var(VAR2, 0), com_var(VAR3, 0),
        com_var(VAR4, 0xBEEF), com_var(VAR5, 0), com_var(VAR6, 0x89ABCDEF)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("var_syn(" + std::to_string(int{c.index}) + ")");
    sim::radio_take_sent();
    var_syn(c.index);
    EXPECT_EQ(key_test::messages_sent(), c.sent);
  }
}

// The screen: one line per variable from the top, the selected one inverse, an edit with its
// pending value and '*'; the last page stays dark. Any index redraws the whole list.
TEST_F(VarTest, DisplayListsEveryVariableWithSelectionAndEdit) {
  const uint32_t values[VAR_MAX] = {1, 0, 255, 1200, 65535, 4294967295u, 70000};
  for (int i = 0; i < VAR_MAX; ++i) save_var(static_cast<var_index_e>(i), values[i]);
  select_index(VAR3);
  var_value(4);
  for (const var_index_e index : {VAR_MAX, VAR2, CAR_CTRL}) {
    SCOPED_TRACE("var_display(" + std::to_string(int{index}) + ")");
    OLED_Fill(0xFF);
    var_display(index);
    const std::vector<PanelLine> want = {
        {"0 CTRL 1", false},     {"1 VAR1 0", false},     {"2 VAR2 255", false},
        {"3 VAR3 1201*", true},  {"4 VAR4 65535", false}, {"5 VAR5 4294967295", false},
        {"6 VAR6 70000", false},
    };
    for (int page = 0; page < VAR_MAX; ++page) {
      EXPECT_EQ(panel_line(page), want[static_cast<size_t>(page)]) << "line " << page;
    }
    for (int column = 0; column < sim::kOledColumns; ++column) {
      for (int row = 56; row < 64; ++row) EXPECT_FALSE(sim::oled_pixel(column, row));
    }
  }
  // The selected line's band is lit across the rest of the width behind its text.
  for (int column = 12 * 6; column < sim::kOledColumns; ++column) {
    for (int row = 24; row < 32; ++row) EXPECT_TRUE(sim::oled_pixel(column, row));
  }
}

// The edits redraw the list at once; save_var and var_syn draw nothing.
TEST_F(VarTest, EditsRedrawSavesDoNot) {
  struct Case {
    const char* what;
    void (*call)();
    bool draws;
    PanelLine line1;
  };
  const Case cases[] = {
      {"select", [] { var_select(0); }, true, {"1 VAR1 7", true}},
      {"value", [] { var_value(4); }, true, {"1 VAR1 8*", true}},
      {"ok", var_ok, true, {"1 VAR1 8", true}},
      {"value again", [] { var_value(5); }, true, {"1 VAR1 7*", true}},
      {"cancel", val_cancel, true, {"1 VAR1 8", true}},
      {"save", [] { save_var(VAR1, 3); }, false, {"1 VAR1 8", true}},
      {"syn", [] { var_syn(VAR_MAX); }, false, {"1 VAR1 8", true}},
  };
  save_var(VAR1, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::oled_link_clear();
    c.call();
    EXPECT_EQ(!sim::oled_link().empty(), c.draws);
    EXPECT_EQ(panel_line(1), c.line1);
  }
}

TEST_F(VarTest, IndexOrCodeOutsideTheTablesEndsInTheAssertionHook) {
  const std::function<void()> calls[] = {
      [] { save_var(VAR_MAX, 1); },
      [] { var_get(VAR_MAX); },
      [] { var_max(static_cast<var_index_e>(200)); },
      [] { var_syn(static_cast<var_index_e>(8)); },
      [] { var_display(static_cast<var_index_e>(8)); },
      [] { var_select(4); },
      [] { var_value(3); },
      [] { var_value(8); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    power_on();
    start_clocks_and_uart0();
    test::expect_assertion("Board/src/VAR.cpp", calls[i]);
  }
}

}  // namespace
