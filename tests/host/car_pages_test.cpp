// The car's menu pages through the menu engine, one user-interface cycle per key: every row of
// both pages in one table (label, widget, variable, type code, bounds, order), the bounds of "run",
// the tilt row's text, the Debug page's cursor and scroll bar, the save button and the page link.
#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "car_support.h"
#include "tavi_test_support.h"

namespace {

using tavi_test::lit;

class CarPages : public car_test::CarBoard {
 protected:
  void SetUp() override {
    CarBoard::SetUp();
    flash_saveinit();
    flash_loaddata();
    TAVI_Menu_SetHomePage(&UI_MENU);
    TAVI_Clean();
  }
  // One user-interface cycle with this key, into a cleared frame buffer.
  static void cycle(u8 key) {
    TAVI_Clean();
    TAVI_InputKey(key);
    TAVI_Menu_PageStage();
  }
  static void cycles(u8 key, int n) {
    for (int i = 0; i < n; ++i) cycle(key);
  }
  static int selected() { return cursor->viewport_offset + cursor->cursor_rel_offset; }
};

// ---- Every row of both pages ------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A global as a row sees it: where it lies, its size, whether it is a float.
struct Var {
  void* address;
  size_t size;
  bool floating;
};
#define KEA_VAR(g)                                                 \
  Var {                                                            \
    static_cast<void*>(&(g)), sizeof(g),                           \
        std::is_floating_point_v<std::remove_cvref_t<decltype(g)>> \
  }

enum class Widget { page_link, text, spin, button };

struct PageRow {
  MENU_PAGE* page;
  int usn;
  Widget widget;
  const char* label;  // the label, the text row's format, or the link's target title
  Var var;            // the spin's variable or the text row's value
  u8 type;            // the spin's type code
  double max, min;    // the spin's bounds, in the order the page passes them
};

// Both pages, row by row in their order.
const std::vector<PageRow>& page_rows() {
  static const std::vector<PageRow> rows = {
      {&UI_MENU, 0, Widget::page_link, "Debug", {}, 0, 0, 0},
      {&UI_MENU, 1, Widget::text, "incircle", KEA_VAR(bInCircle), 0, 0, 0},
      {&UI_MENU, 2, Widget::text, "ADC0:%d", KEA_VAR(adc_value[0]), 0, 0, 0},
      {&UI_MENU, 3, Widget::text, "ADC1:%d", KEA_VAR(adc_value[1]), 0, 0, 0},
      {&UI_MENU, 4, Widget::text, "ADC2:%d", KEA_VAR(adc_value[2]), 0, 0, 0},
      {&UI_MENU, 5, Widget::text, "ADC3:%d", KEA_VAR(adc_value[3]), 0, 0, 0},
      {&UI_MENU, 6, Widget::spin, "run", KEA_VAR(flag_run), TAVI_SPIN_S32, 0, 2},
      {&UI_MENU, 7, Widget::spin, "enCircle", KEA_VAR(enCircle), TAVI_SPIN_S32, 0, 1},
      {&UI_MENU, 8, Widget::spin, "cicle_value", KEA_VAR(cicle_value), TAVI_SPIN_S32, 0, 1000},
      {&UI_MENU, 9, Widget::spin, "Speed", KEA_VAR(ExpectSpeed), TAVI_SPIN_FLOAT, -100, 1000},
      {&UI_MENU, 10, Widget::spin, "SpeedADJ", KEA_VAR(speed_adjust), TAVI_SPIN_S16, -100, 100},
      {&UI_MENU, 11, Widget::spin, "SpeedOut", KEA_VAR(SpeedOut), TAVI_SPIN_FLOAT, 0, 2000},
      {&UI_MENU, 12, Widget::spin, "realSpeed", KEA_VAR(g_real_speed), TAVI_SPIN_S16, -1000, 1000},
      {&UI_MENU, 13, Widget::text, "Angle=%f", KEA_VAR(SystemAttitude[0]), 0, 0, 0},
      {&UI_MENU, 14, Widget::spin, "offset", KEA_VAR(angle_offset), TAVI_SPIN_FLOAT, -10000, 10000},
      {&UI_MENU, 15, Widget::button, "flashsave", {}, 0, 0, 0},
      {&UI_Debug, 0, Widget::spin, "SKp", KEA_VAR(Speed_Kp), TAVI_SPIN_FLOAT, -100, 100},
      {&UI_Debug, 1, Widget::spin, "SKi", KEA_VAR(Speed_Ki), TAVI_SPIN_FLOAT, -100, 100},
      {&UI_Debug, 2, Widget::spin, "BKp", KEA_VAR(Balance_Kp), TAVI_SPIN_FLOAT, -1000, 1000},
      {&UI_Debug, 3, Widget::spin, "BKd", KEA_VAR(Balance_Kd), TAVI_SPIN_FLOAT, -1000, 1000},
      {&UI_Debug, 4, Widget::spin, "DKp", KEA_VAR(DirKp), TAVI_SPIN_FLOAT, -10000, 10000},
      {&UI_Debug, 5, Widget::spin, "DKd", KEA_VAR(DirKd), TAVI_SPIN_FLOAT, -10000, 10000},
      {&UI_Debug, 6, Widget::spin, "Speedmax", KEA_VAR(speedMax), TAVI_SPIN_S32, -1000, 1000},
  };
  return rows;
}

#undef KEA_VAR

// What a spin type code reads and writes.
struct TypeCode {
  size_t size;
  bool floating;
  bool operator==(const TypeCode&) const = default;
};
TypeCode type_code(u8 code) {
  switch (code) {
    case TAVI_SPIN_S8:
    case TAVI_SPIN_U8:
      return {1, false};
    case TAVI_SPIN_S32:
      return {4, false};
    case TAVI_SPIN_FLOAT:
      return {4, true};
    case TAVI_SPIN_DOUBLE:
      return {8, true};
    default:
      return {2, false};
  }
}

// A variable's value in its own type, and back.
void set_value(const Var& v, double value) {
  if (v.floating) {
    const auto f = static_cast<float>(value);
    std::memcpy(v.address, &f, sizeof f);
  } else if (v.size == 2) {
    const auto i = static_cast<int16_t>(value);
    std::memcpy(v.address, &i, sizeof i);
  } else {
    const auto i = static_cast<int32_t>(value);
    std::memcpy(v.address, &i, sizeof i);
  }
}
double value_of(const Var& v) {
  if (v.floating) {
    float f;
    std::memcpy(&f, v.address, sizeof f);
    return f;
  }
  if (v.size == 2) {
    int16_t i;
    std::memcpy(&i, v.address, sizeof i);
    return i;
  }
  int32_t i;
  std::memcpy(&i, v.address, sizeof i);
  return i;
}

// The table's type codes are those of the globals as declared.
TEST(CarPageRows, EachSpinRowsTypeCodeIsItsVariablesType) {
  for (const PageRow& row : page_rows()) {
    if (row.widget != Widget::spin) continue;
    EXPECT_EQ(type_code(row.type), (TypeCode{row.var.size, row.var.floating})) << row.label;
  }
}

// Every row, page by page in order: the cursor reaches it after as many downs as its index and
// stops at the last; the page draws it as its widget draws it alone with the table's label,
// variable, type and bounds (every variable holding a value of its own, wide enough that a read
// of another width shows); a spin row steps its variable up to its upper bound and down to its
// lower one, refuses the step beyond either, and writes no byte past its variable (those bytes
// are filled with a pattern meanwhile: a row that writes a wider type where a narrower lives
// would change them).
TEST_F(CarPages, EveryRowOfBothPagesIsTheTablesRow) {
  const auto band_matches = [](const PageRow& row, const std::function<void()>& draw_alone) {
    const tavi_test::Gram page = tavi_test::snapshot();
    TAVI_Clean();
    draw_alone();
    const tavi_test::Gram alone = tavi_test::snapshot();
    const int y = static_cast<int>(_OptionsDisplay_coorY(static_cast<u8>(row.usn)));
    for (int x = 6; x < 122; ++x) {
      for (int yy = y; yy < y + 8; ++yy) {
        if (tavi_test::lit(page, x, yy) != tavi_test::lit(alone, x, yy)) {
          return ::testing::AssertionFailure() << "pixel " << x << ", " << yy << " differs";
        }
      }
    }
    return ::testing::AssertionSuccess();
  };
  // Every variable of the table a value of its own.
  const auto distinct_values = [] {
    int n = 0;
    for (const PageRow& row : page_rows()) {
      if (row.var.address == nullptr) continue;
      ++n;
      set_value(row.var, row.var.floating    ? 1234.5 + n
                         : row.var.size == 2 ? -1000 - 7 * n
                                             : 100000 + 7 * n);
    }
  };
  // One key in edit mode from `start`; the value after it. The bytes after the variable, as far
  // as the widest type reaches, hold a pattern meanwhile and must keep it. (In the sanitized
  // build the red zones after every global catch such a write, and the test must not touch them.)
  const auto edit = [](const PageRow& row, double start, u8 key) {
    constexpr size_t kWidest = kSanitized ? 0 : 8;
    auto* after = static_cast<uint8_t*>(row.var.address) + row.var.size;
    const size_t n = kWidest > row.var.size ? kWidest - row.var.size : 0;
    const std::vector<uint8_t> kept(after, after + n);
    std::fill_n(after, n, uint8_t{0xA5});
    set_value(row.var, start);
    cycle(key);
    EXPECT_TRUE(std::all_of(after, after + n, [](uint8_t b) { return b == 0xA5; }))
        << row.label << ": a byte after the variable changed";
    std::copy(kept.begin(), kept.end(), after);
    return value_of(row.var);
  };

  MENU_PAGE* page = nullptr;
  int last = 0;
  for (const PageRow& row : page_rows()) {
    SCOPED_TRACE(row.label);
    if (row.page != page) {
      if (page != nullptr) {
        // The down after the page's last row left the cursor there; up to the link, into the
        // next page.
        EXPECT_EQ(selected(), last) << "the cursor went past the page's last row";
        while (selected() > 0) cycle(TAVI_KEY_UP);
        cycle(TAVI_KEY_OK);
        cycle(TAVI_KEY_NONE);
      }
      page = row.page;
      ASSERT_EQ(current_page, page);
      ASSERT_EQ(selected(), 0);
    }
    ASSERT_EQ(selected(), row.usn) << "the rows' order";
    distinct_values();
    cycle(TAVI_KEY_NONE);
    const auto usn = static_cast<u8>(row.usn);
    switch (row.widget) {
      case Widget::page_link:
        EXPECT_TRUE(band_matches(row, [] { TAVI_Widget_GotoPage(0, &UI_Debug); }));
        EXPECT_STREQ(reinterpret_cast<const char*>(UI_Debug.pageTitle), row.label);
        break;
      case Widget::button:
        EXPECT_TRUE(band_matches(row, [&] { TAVI_Widget_Button(usn, row.label, flash_savedata); }));
        break;
      case Widget::text:
        EXPECT_TRUE(band_matches(row, [&] {
          if (row.var.floating) {
            float f;
            std::memcpy(&f, row.var.address, sizeof f);
            TAVI_Widget_OptionText(usn, row.label, static_cast<double>(f));
          } else {
            TAVI_Widget_OptionText(usn, row.label, *static_cast<int*>(row.var.address));
          }
        }));
        break;
      case Widget::spin: {
        EXPECT_TRUE(band_matches(row, [&] {
          TAVI_Widget_Spin(usn, row.label, row.type, row.max, row.min, row.var.address);
        }));
        const double hi = std::max(row.max, row.min);
        const double lo = std::min(row.max, row.min);
        cycle(TAVI_KEY_OK);
        ASSERT_EQ(TAVI_CSR & TAVI_CSR_SPIN, TAVI_CSR_SPIN);
        spin_pos = 0;
        EXPECT_EQ(edit(row, hi - 1, TAVI_KEY_UP), hi);
        EXPECT_EQ(edit(row, hi, TAVI_KEY_UP), hi) << "a step past the upper bound";
        EXPECT_EQ(edit(row, lo + 1, TAVI_KEY_DOWN), lo);
        EXPECT_EQ(edit(row, lo, TAVI_KEY_DOWN), lo) << "a step past the lower bound";
        cycle(TAVI_KEY_OK);
        ASSERT_EQ(TAVI_CSR & TAVI_CSR_SPIN, 0);
        break;
      }
    }
    last = row.usn;
    cycle(TAVI_KEY_DOWN);
  }
  EXPECT_EQ(selected(), last) << "the cursor went past the page's last row";
}

// Step 1 (spin_pos 0): up from 2 and down from 0 are refused, so "run" only ever holds 0, 1 or 2.
TEST_F(CarPages, TheRunRowStaysWithinZeroToTwo) {
  cycles(TAVI_KEY_DOWN, 6);
  ASSERT_EQ(selected(), 6);
  cycle(TAVI_KEY_OK);  // edit mode
  ASSERT_EQ(spin_pos, 0);
  flag_run = 2;
  cycle(TAVI_KEY_UP);
  EXPECT_EQ(flag_run, 2);
  cycle(TAVI_KEY_DOWN);
  cycle(TAVI_KEY_DOWN);
  EXPECT_EQ(flag_run, 0);
  cycle(TAVI_KEY_DOWN);
  EXPECT_EQ(flag_run, 0);
  cycle(TAVI_KEY_UP);
  EXPECT_EQ(flag_run, 1);
}

// "offset" is a float row (steps down to 0.001), "cicle_value" an integer one (whole steps).
TEST_F(CarPages, TheOffsetRowTakesThousandthsAndTheCircleRowWholeSteps) {
  cycles(TAVI_KEY_DOWN, 14);
  ASSERT_EQ(selected(), 14);
  cycle(TAVI_KEY_OK);
  cycles(TAVI_KEY_RIGHT, 5);  // as small as the row allows
  EXPECT_EQ(spin_pos, -3);
  angle_offset = 0.0f;
  cycle(TAVI_KEY_UP);
  EXPECT_FLOAT_EQ(angle_offset, 0.001f);
  cycle(TAVI_KEY_OK);
  cycles(TAVI_KEY_UP, 6);
  ASSERT_EQ(selected(), 8);
  cycle(TAVI_KEY_OK);
  cicle_value = 7;
  cycle(TAVI_KEY_UP);  // a step of 10^-3 truncates to 0 on an integer row
  EXPECT_EQ(cicle_value, 7);
  cycle(TAVI_KEY_LEFT);
  cycle(TAVI_KEY_LEFT);
  cycle(TAVI_KEY_LEFT);
  EXPECT_EQ(spin_pos, 0);
  cycle(TAVI_KEY_UP);
  EXPECT_EQ(cicle_value, 8);
}

// A tilt of -1.25 degrees reads Angle=-1.250: the row's band of the frame is what the same row
// with that text as a literal draws.
TEST_F(CarPages, TheTiltRowShowsThreeDecimals) {
  cycles(TAVI_KEY_DOWN, 13);
  SystemAttitude[0] = -1.25f;
  cycle(TAVI_KEY_NONE);
  const tavi_test::Gram page = tavi_test::snapshot();
  const u32 y = _OptionsDisplay_coorY(13);
  TAVI_Clean();
  TAVI_Widget_OptionText(13, "Angle=-1.250");
  const tavi_test::Gram row = tavi_test::snapshot();
  for (int x = 6; x < 120; ++x) {
    for (int dy = 0; dy < 8; ++dy) {
      const int yy = static_cast<int>(y) + dy;
      ASSERT_EQ(tavi_test::lit(page, x, yy), tavi_test::lit(row, x, yy))
          << "x " << x << " y " << yy;
    }
  }
}

// OK on the first row of SmartCar shows Debug from the next cycle on with the cursor on SKp; the
// cursor stops at Speedmax; the scroll bar's track spans rows 6 to 0 and its 8-pixel thumb
// follows the selection; back returns to SmartCar.
TEST_F(CarPages, DebugFollowsThePageLinkAndItsScrollBarFollowsTheCursor) {
  cycle(TAVI_KEY_OK);
  EXPECT_EQ(current_page, &UI_Debug);
  cycle(TAVI_KEY_NONE);
  EXPECT_EQ(selected(), 0);
  for (int option = 0; option <= 7; ++option) {
    SCOPED_TRACE(option);
    const int shown = option < 7 ? option : 6;
    EXPECT_EQ(selected(), shown);
    std::set<int> column;
    for (int yy = 0; yy < 56; ++yy) {  // below the title row
      if (lit(125, yy)) column.insert(yy);
    }
    const int thumb_bottom = std::max(0, 47 - 8 * shown);  // s_h = 56 / 7, edges drawn inclusive
    std::set<int> expected = {0, 55};                      // the track's ends
    for (int yy = thumb_bottom; yy <= thumb_bottom + 8; ++yy) expected.insert(yy);
    EXPECT_EQ(column, expected);
    cycle(TAVI_KEY_DOWN);
  }
  cycle(TAVI_KEY_BACK);
  EXPECT_EQ(current_page, &UI_MENU);
}

// OK on "flashsave" saves once per press, in that cycle; the cycles after it and the other keys
// on the row save nothing.
TEST_F(CarPages, FlashsaveSavesOncePerPress) {
  cycles(TAVI_KEY_DOWN, 15);
  ASSERT_EQ(selected(), 15);
  const auto saves = [] {
    int n = 0;
    for (const sim::FlashOperation& op : sim::flash_operations()) n += !op.erase;
    return n;
  };
  for (u8 key : {TAVI_KEY_NONE, TAVI_KEY_LEFT, TAVI_KEY_RIGHT}) {
    sim::flash_mark();
    cycle(key);
    EXPECT_EQ(saves(), 0) << int{key};
  }
  DirKp = 123.5f;
  sim::flash_mark();
  cycle(TAVI_KEY_OK);
  EXPECT_GT(saves(), 0);
  sim::flash_mark();
  cycles(TAVI_KEY_NONE, 3);
  EXPECT_EQ(saves(), 0);
  DirKp = 0.0f;
  flash_loaddata();
  EXPECT_EQ(DirKp, 123.5f);
}

}  // namespace
