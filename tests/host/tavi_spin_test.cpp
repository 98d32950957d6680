// The numeric spin widget on the test menu's "Spin" page: option 0 edits spin_value as
// spin_type within spin_min..spin_max, option 1 the s16 "Speed" within -100..100.
#include <cmath>

#include "tavi_menu_support.h"

namespace {

using namespace menu_test;

class TaviSpin : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    TAVI_Menu_SetHomePage(&spin);
    std::memset(spin_value.bytes, 0xA5, sizeof spin_value.bytes);
  }
  // The step as the widget shows it in edit mode, from x 0 in inverse video.
  static ::testing::AssertionResult shows_step(u32 y, const std::string& step) {
    return shows(0, y, glyph(130) + step + glyph(131), TAVI_FONT_6X8_R);
  }
};

TEST_F(TaviSpin, PowersOfTenAreRepeatedProducts) {
  EXPECT_EQ(_Pow_10(0), 1.0);
  EXPECT_EQ(_Pow_10(4), 10000.0);
  EXPECT_EQ(_Pow_10(-1), 0.1);
  EXPECT_EQ(_Pow_10(-3), 0.1 * 0.1 * 0.1);
  EXPECT_NE(_Pow_10(-3), 0.001);
}

TEST_F(TaviSpin, FloatGainIsEditedInTenthsAndTheRowShowsTheStep) {
  spin_type = TAVI_SPIN_FLOAT;
  spin_value.f = 1.0f;
  cycle();
  EXPECT_TRUE(shows(6, 48, "V"));
  EXPECT_TRUE(shows(68, 48, "1.000"));
  cycle(TAVI_KEY_OK);
  EXPECT_EQ(TAVI_CSR, TAVI_CSR_SPIN);
  EXPECT_TRUE(shows_step(48, "1.000"));
  cycles({TAVI_KEY_RIGHT, TAVI_KEY_UP, TAVI_KEY_UP, TAVI_KEY_UP});
  EXPECT_EQ(spin_pos, -1);
  const float step = static_cast<float>(0.1);
  EXPECT_EQ(spin_value.f, 1.0f + step + step + step);
  EXPECT_TRUE(shows_step(48, "0.100"));
  EXPECT_TRUE(shows(68, 48, "1.300"));  // the float sum lies just above 1.3
  // The lock holds the cursor and the back key.
  cycles({TAVI_KEY_DOWN, TAVI_KEY_BACK});
  EXPECT_EQ(current_page, &spin);
  EXPECT_EQ(option_enable_list[0], 1);
  EXPECT_EQ(spin_value.f, 1.0f + step + step);
  cycle(TAVI_KEY_OK);
  EXPECT_EQ(TAVI_CSR, 0);
  EXPECT_TRUE(shows(6, 48, "V"));
  EXPECT_EQ(spin_pos, -1);  // kept for the next edit
}

// One step up or down in edit mode, at or next to the bounds, for every type code. A step that
// would pass a bound is refused whole; integer steps are truncated toward zero.
struct StepCase {
  const char* name;
  u8 type;
  double max, min;
  s8 pos;
  u8 key;
  double before, after;
  const char* shown;
};
const StepCase STEP_CASES[] = {
    {"s8 up to max", TAVI_SPIN_S8, 127, -128, 0, TAVI_KEY_UP, 126, 127, "127"},
    {"s8 past max", TAVI_SPIN_S8, 127, -128, 0, TAVI_KEY_UP, 127, 127, "127"},
    {"s8 down to min", TAVI_SPIN_S8, 127, -128, 0, TAVI_KEY_DOWN, -127, -128, "-128"},
    {"s8 past min", TAVI_SPIN_S8, 127, -128, 0, TAVI_KEY_DOWN, -128, -128, "-128"},
    {"u8 up to max", TAVI_SPIN_U8, 255, 0, 0, TAVI_KEY_UP, 254, 255, "255"},
    {"u8 past max", TAVI_SPIN_U8, 255, 0, 0, TAVI_KEY_UP, 255, 255, "255"},
    {"u8 past min", TAVI_SPIN_U8, 255, 0, 1, TAVI_KEY_DOWN, 9, 9, "9"},
    {"s16 up to max", TAVI_SPIN_S16, 100, 0, 0, TAVI_KEY_UP, 99, 100, "100"},
    {"s16 past max", TAVI_SPIN_S16, 100, 0, 0, TAVI_KEY_UP, 100, 100, "100"},
    {"s16 ten past max, not clamped", TAVI_SPIN_S16, 100, 0, 1, TAVI_KEY_UP, 95, 95, "95"},
    {"s16 thousands", TAVI_SPIN_S16, 30000, -30000, 3, TAVI_KEY_DOWN, 0, -1000, "-1000"},
    {"s16 step 0.01 truncates to 0", TAVI_SPIN_S16, 100, 0, -2, TAVI_KEY_UP, 5, 5, "5"},
    {"s32 ten thousands", TAVI_SPIN_S32, 1e6, -1e6, 4, TAVI_KEY_UP, 990000, 1000000, "1000000"},
    {"s32 past max", TAVI_SPIN_S32, 1e6, -1e6, 4, TAVI_KEY_UP, 990001, 990001, "990001"},
    {"s32 down to min", TAVI_SPIN_S32, 1e6, -1e6, 0, TAVI_KEY_DOWN, -999999, -1e6, "-1000000"},
    {"float down to min", TAVI_SPIN_FLOAT, 100, 0, 0, TAVI_KEY_DOWN, 1, 0, "0.000"},
    {"float past min", TAVI_SPIN_FLOAT, 100, 0, -1, TAVI_KEY_DOWN, 0, 0, "0.000"},
    {"float up to max", TAVI_SPIN_FLOAT, 100, 0, 1, TAVI_KEY_UP, 90, 100, "100.000"},
    {"float past max", TAVI_SPIN_FLOAT, 100, 0, 2, TAVI_KEY_UP, 1, 1, "1.000"},
    {"double up to max", TAVI_SPIN_DOUBLE, 5, -5, 0, TAVI_KEY_UP, 4, 5, "5.000"},
    {"double past max", TAVI_SPIN_DOUBLE, 5, -5, 0, TAVI_KEY_UP, 4.5, 4.5, "4.500"},
    {"double thousandth", TAVI_SPIN_DOUBLE, 5, -5, -3, TAVI_KEY_DOWN, 0, -0.1 * 0.1 * 0.1,
     "-0.001"},
    {"other code is s16", 9, 100, 0, 0, TAVI_KEY_UP, 41, 42, "42"},
    {"bounds reversed, up", TAVI_SPIN_S16, 0, 2, 0, TAVI_KEY_UP, 1, 2, "2"},
    {"bounds reversed, past", TAVI_SPIN_S16, 0, 2, 0, TAVI_KEY_UP, 2, 2, "2"},
    {"bounds reversed, down", TAVI_SPIN_S16, 0, 2, 0, TAVI_KEY_DOWN, 0, 0, "0"},
};

// Reads and writes spin_value as the case's type; the bytes past its width stay 0xA5.
double read_value(u8 type) {
  switch (type) {
    case TAVI_SPIN_S8:
      return spin_value.i8;
    case TAVI_SPIN_U8:
      return spin_value.u8v;
    case TAVI_SPIN_S32:
      return spin_value.i32;
    case TAVI_SPIN_FLOAT:
      return static_cast<double>(spin_value.f);
    case TAVI_SPIN_DOUBLE:
      return spin_value.d;
    default:
      return spin_value.i16;
  }
}
size_t write_value(u8 type, double v) {
  switch (type) {
    case TAVI_SPIN_S8:
      spin_value.i8 = static_cast<s8>(v);
      return 1;
    case TAVI_SPIN_U8:
      spin_value.u8v = static_cast<u8>(v);
      return 1;
    case TAVI_SPIN_S32:
      spin_value.i32 = static_cast<s32>(v);
      return 4;
    case TAVI_SPIN_FLOAT:
      spin_value.f = static_cast<float>(v);
      return 4;
    case TAVI_SPIN_DOUBLE:
      spin_value.d = v;
      return 8;
    default:
      spin_value.i16 = static_cast<s16>(v);
      return 2;
  }
}

TEST_F(TaviSpin, StepsAreAcceptedOrRefusedWholeAtTheBounds) {
  for (const StepCase& c : STEP_CASES) {
    SCOPED_TRACE(c.name);
    std::memset(spin_value.bytes, 0xA5, sizeof spin_value.bytes);
    const size_t width = write_value(c.type, c.before);
    spin_type = c.type;
    spin_max = c.max;
    spin_min = c.min;
    spin_pos = c.pos;
    TAVI_CSR = 0;
    cycles({TAVI_KEY_OK, c.key});
    EXPECT_EQ(read_value(c.type), c.after);
    for (size_t i = width; i < sizeof spin_value.bytes; ++i) EXPECT_EQ(spin_value.bytes[i], 0xA5);
    EXPECT_TRUE(shows(68, 48, c.shown));
    EXPECT_EQ(spin_pos, c.pos);
  }
}

// Left and right move the step's exponent within 0..4 for integers and -3..4 for float and
// double, and only in edit mode.
struct PosCase {
  u8 type;
  s8 before;
  u8 key;
  s8 after;
  const char* step_shown;  // in the cycle after the key
};
const PosCase POS_CASES[] = {
    {TAVI_SPIN_S16, 0, TAVI_KEY_RIGHT, 0, "1.000"},
    {TAVI_SPIN_S16, 1, TAVI_KEY_RIGHT, 0, "1.000"},
    {TAVI_SPIN_S8, 3, TAVI_KEY_LEFT, 4, "10000.000"},
    {TAVI_SPIN_S8, 4, TAVI_KEY_LEFT, 4, "10000.000"},
    {TAVI_SPIN_U8, -2, TAVI_KEY_RIGHT, -2, "0.010"},  // left over from a float row
    {TAVI_SPIN_FLOAT, -2, TAVI_KEY_RIGHT, -3, "0.001"},
    {TAVI_SPIN_FLOAT, -3, TAVI_KEY_RIGHT, -3, "0.001"},
    {TAVI_SPIN_DOUBLE, -3, TAVI_KEY_LEFT, -2, "0.010"},
    {TAVI_SPIN_DOUBLE, 4, TAVI_KEY_LEFT, 4, "10000.000"},
};

TEST_F(TaviSpin, LeftAndRightScaleTheStepWithinItsRange) {
  for (const PosCase& c : POS_CASES) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " pos " + std::to_string(c.before));
    spin_type = c.type;
    spin_pos = c.before;
    spin_max = 1000;
    spin_min = -1000;
    TAVI_CSR = 0;
    cycle(c.key);  // outside edit mode nothing changes
    EXPECT_EQ(spin_pos, c.before);
    cycles({TAVI_KEY_OK, c.key, TAVI_KEY_NONE});
    EXPECT_EQ(spin_pos, c.after);
    EXPECT_TRUE(shows_step(48, c.step_shown));
  }
}

TEST_F(TaviSpin, StepExponentIsSharedBetweenAFloatAndAnIntegerRow) {
  spin_type = TAVI_SPIN_FLOAT;
  spin_value.f = 1.0f;
  // Edit the float in hundredths, leave it, and edit the integer row below.
  cycles({TAVI_KEY_OK, TAVI_KEY_RIGHT, TAVI_KEY_RIGHT, TAVI_KEY_OK, TAVI_KEY_DOWN});
  ASSERT_EQ(spin_pos, -2);
  EXPECT_TRUE(shows(6, 48, "V"));
  EXPECT_EQ(option_enable_list[1], 1);
  cycles({TAVI_KEY_OK, TAVI_KEY_UP, TAVI_KEY_UP, TAVI_KEY_DOWN});
  EXPECT_EQ(speed, 0);  // 0.01 truncates to 0
  EXPECT_TRUE(shows_step(40, "0.010"));
  cycles({TAVI_KEY_LEFT, TAVI_KEY_LEFT, TAVI_KEY_UP, TAVI_KEY_UP, TAVI_KEY_UP});
  EXPECT_EQ(speed, 3);
  EXPECT_TRUE(shows(68, 40, "3"));
  cycles({TAVI_KEY_LEFT, TAVI_KEY_DOWN});
  EXPECT_EQ(speed, -7);
  cycle(TAVI_KEY_OK);
  EXPECT_EQ(TAVI_CSR, 0);
  EXPECT_TRUE(shows(6, 40, "Speed"));
  EXPECT_EQ(spin_value.f, 1.0f);
}

TEST_F(TaviSpin, OutsideEditModeKeysMoveTheCursorNotTheValue) {
  spin_type = TAVI_SPIN_S16;
  spin_value.i16 = 50;
  cycles({TAVI_KEY_UP, TAVI_KEY_LEFT, TAVI_KEY_RIGHT, TAVI_KEY_DOWN});
  EXPECT_EQ(spin_value.i16, 50);
  EXPECT_EQ(spin_pos, 0);
  EXPECT_EQ(option_enable_list[1], 1);
  cycles({TAVI_KEY_DOWN, TAVI_KEY_UP});
  EXPECT_EQ(speed, 0);
  EXPECT_EQ(option_enable_list[0], 1);
}

// A spin row out of view never enters edit mode; neither does one numbered 16 or more.
TEST_F(TaviSpin, RowOutOfViewDoesNotReact) {
  // Rows 6..4 only, with the cursor left at position 4 from a taller viewport: option 4 is
  // selected but not shown.
  static MENU_PAGE narrow{reinterpret_cast<const u8*>("Narrow"), &home, [] {
                            TAVI_Cursor(6, 4, 5);
                            TAVI_Widget_Spin(4, "Gear", TAVI_SPIN_U8, 9, 0, &gear);
                            TAVI_Widget_Spin(16, "Far", TAVI_SPIN_U8, 9, 0, &gear);
                          }};
  TAVI_Menu_SetHomePage(&narrow);
  cursor_reg.cursor_rel_offset = 4;
  cycle(TAVI_KEY_OK);
  EXPECT_EQ(option_enable_list[4], 1);
  EXPECT_EQ(TAVI_CSR, 0);
  EXPECT_TRUE(dark(8, 0, 121, 30));  // the marker stays at x 0..7, the separator at y 31
  // Option 0 selected: the row at index 16 never reacts either.
  cursor_reg = {};
  cycles({TAVI_KEY_OK, TAVI_KEY_UP});
  EXPECT_EQ(TAVI_CSR, 0);
  EXPECT_EQ(gear, 0);
}

}  // namespace
