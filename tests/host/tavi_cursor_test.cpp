// The cursor over a page's options: the viewport, the marker, the scroll bar and the table of the
// selected option, on the test menu's "List" page (options 0..14 text rows "Item N").
#include "tavi_menu_support.h"

namespace {

using namespace menu_test;

class TaviCursor : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    TAVI_Menu_SetHomePage(&list);
  }
  // The glass's column 125, inside the scroll bar's track: which rows of y_b+1..y_t+6 are lit.
  static std::string thumb_column(int y_b, int y_t) {
    std::string out;
    for (int y = y_b + 1; y <= y_t + 6; ++y) out += glass(125, y) ? '#' : '.';
    return out;
  }
};

// Seven rows over 16 options: the marker walks to the bottom row, then the list scrolls up to
// viewport offset 9 (option 15 in the bottom row) and stops; up walks back and scrolls to 0.
struct Step {
  u8 key;
  int rel, offset;
};
const Step SCROLL_STEPS[] = {
    {TAVI_KEY_UP, 0, 0},  // nothing above option 0
    {TAVI_KEY_DOWN, 1, 0},
    {TAVI_KEY_DOWN, 2, 0},
    {TAVI_KEY_DOWN, 3, 0},
    {TAVI_KEY_DOWN, 4, 0},
    {TAVI_KEY_DOWN, 5, 0},
    {TAVI_KEY_DOWN, 6, 0},
    {TAVI_KEY_DOWN, 6, 1},  // option 7 scrolls in
    {TAVI_KEY_DOWN, 6, 2},
    {TAVI_KEY_DOWN, 6, 3},
    {TAVI_KEY_DOWN, 6, 4},
    {TAVI_KEY_DOWN, 6, 5},
    {TAVI_KEY_DOWN, 6, 6},
    {TAVI_KEY_DOWN, 6, 7},
    {TAVI_KEY_DOWN, 6, 8},
    {TAVI_KEY_DOWN, 6, 9},
    {TAVI_KEY_DOWN, 6, 9},  // no wrap at the end
    {0x7F, 6, 9},
    {TAVI_KEY_LEFT, 6, 9},  // other keys move nothing
    {TAVI_KEY_UP, 5, 9},
    {TAVI_KEY_UP, 4, 9},
    {TAVI_KEY_UP, 3, 9},
    {TAVI_KEY_UP, 2, 9},
    {TAVI_KEY_UP, 1, 9},
    {TAVI_KEY_UP, 0, 9},
    {TAVI_KEY_UP, 0, 8},  // then the list scrolls
                          // back
    {TAVI_KEY_UP, 0, 7},
    {TAVI_KEY_UP, 0, 6},
    {TAVI_KEY_UP, 0, 5},
    {TAVI_KEY_UP, 0, 4},
    {TAVI_KEY_UP, 0, 3},
    {TAVI_KEY_UP, 0, 2},
    {TAVI_KEY_UP, 0, 1},
    {TAVI_KEY_UP, 0, 0},
    {TAVI_KEY_UP, 0, 0},
};

TEST_F(TaviCursor, SevenRowsScrollOverSixteenOptions) {
  int n = 0;
  for (const Step& s : SCROLL_STEPS) {
    SCOPED_TRACE("step " + std::to_string(n++));
    cycle(s.key);
    ASSERT_EQ(cursor_reg.cursor_rel_offset, s.rel);
    ASSERT_EQ(cursor_reg.viewport_offset, s.offset);
    const int selected = s.rel + s.offset;
    for (int i = 0; i < 16; ++i) ASSERT_EQ(option_enable_list[i], i == selected ? 1 : 0) << i;
    ASSERT_TRUE(shows(0, 48 - 8 * static_cast<u32>(s.rel), kCursorMark));
    // The top row shows the viewport's first option, the bottom row its last.
    ASSERT_TRUE(shows(6, 48, "Item " + std::to_string(s.offset)));
    if (s.offset + 6 < 15) {
      ASSERT_TRUE(shows(6, 0, "Item " + std::to_string(s.offset + 6)));
    } else {
      ASSERT_TRUE(shows(6, 0, "Debug"));  // option 15, the link
    }
  }
}

TEST_F(TaviCursor, ShortListUsesOnlyItsRowsAndStopsAtItsLastOption) {
  list_options = 3;
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  EXPECT_EQ(cursor_reg.viewport_width, 2);
  EXPECT_EQ(cursor_reg.cursor_rel_offset, 2);
  EXPECT_EQ(cursor_reg.viewport_offset, 0);
  EXPECT_TRUE(shows(0, 32, kCursorMark));
  for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(shows(6, 48 - 8 * i, "Item " + std::to_string(i)));
  EXPECT_TRUE(dark(0, 0, 121, 31));  // rows 3..0 hold no option
  // The track still spans all seven border rows: its outline from y 0 to 55.
  for (int y = 0; y <= 55; ++y) EXPECT_TRUE(glass(124, y) && glass(127, y)) << y;
  EXPECT_TRUE(glass(125, 0) && glass(125, 55) && !glass(124, 56));
}

// The thumb: the track's height over the option count, counted down from the top for the
// selected option; its lower edge held at 0 where the arithmetic comes out just below.
struct ThumbCase {
  u8 options;
  u8 rel, offset;
  int lower, upper;
};
const ThumbCase THUMB_CASES[] = {
    {16, 0, 0, 51, 54},  // 55 - 3.5 = 51.5, upper 3.5 + 51
    {16, 6, 9, 0, 3},    // option 15: 55 - 56 = -1 gives 0, upper 3.5
    {16, 3, 4, 27, 30},  // option 7: 55 - 28
    {3, 0, 0, 36, 54},   // 56 / 3 = 18.67: 36.33, upper 18.67 + 36
    {3, 2, 0, 0, 18},    // option 2: -0.99 gives 0
    {1, 0, 0, 0, 56},    // one option: the whole track (55 - 56 = -1)
};

TEST_F(TaviCursor, ThumbMarksTheSelectedOptionInTheTrack) {
  for (const ThumbCase& c : THUMB_CASES) {
    SCOPED_TRACE(std::to_string(c.options) + " options, option " +
                 std::to_string(c.rel + c.offset));
    list_options = c.options;
    cursor_reg.cursor_rel_offset = c.rel;
    cursor_reg.viewport_offset = c.offset;
    cycle();
    std::string want;
    for (int y = 1; y <= 54; ++y) want += y >= c.lower && y <= c.upper ? '#' : '.';
    EXPECT_EQ(thumb_column(0, 48), want);
  }
}

TEST_F(TaviCursor, BordersInEitherOrderGiveTheSameScreen) {
  list_top = 5;
  list_bottom = 1;
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  const std::string screen = sim::oled_pbm();
  const CURSOR reg = cursor_reg;
  TAVI_Menu_SetHomePage(&list);
  cursor_reg = {};
  list_top = 1;
  list_bottom = 5;
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  EXPECT_EQ(sim::oled_pbm(), screen);
  EXPECT_EQ(std::memcmp(&reg, &cursor_reg, sizeof reg), 0);
  EXPECT_EQ(cursor_reg.row_start, 5);
  EXPECT_EQ(cursor_reg.viewport_width, 4);
  EXPECT_EQ(cursor_reg.y_t, 40u);
  EXPECT_EQ(cursor_reg.y_b, 8u);
  EXPECT_EQ(cursor_reg.viewport_offset, 1);  // five rows: the fifth down scrolled
}

// Dotted separators above and below a viewport that does not reach the title row or row 0.
TEST_F(TaviCursor, SeparatorsBorderTheViewport) {
  list_top = 5;
  list_bottom = 1;
  cycle();
  for (int x = 0; x < 128; ++x) {
    EXPECT_EQ(glass(x, 48), x % 2 == 0) << x;  // above row 5
    EXPECT_EQ(glass(x, 7), x % 2 == 0) << x;   // below row 1
  }
  // A viewport up to row 6 puts no separator into the title row.
  list_top = 6;
  cycle();
  EXPECT_TRUE(dark(8, 56, 29, 56));
}

TEST_F(TaviCursor, AnyLockBitHoldsTheCursor) {
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  for (u8 lock : {TAVI_CSR_SPIN, TAVI_CSR_EDIT, TAVI_CSR_IME, u8{0x80}}) {
    TAVI_CSR = lock;
    cycles({TAVI_KEY_DOWN, TAVI_KEY_UP, TAVI_KEY_UP, TAVI_KEY_UP});
    EXPECT_EQ(cursor_reg.cursor_rel_offset, 2) << int{lock};
  }
  TAVI_CSR = 0;
  cycle(TAVI_KEY_UP);
  EXPECT_EQ(cursor_reg.cursor_rel_offset, 1);
}

TEST_F(TaviCursor, TableIsWrittenThroughTheOptionCountOnly) {
  std::memset(option_enable_list, 7, sizeof option_enable_list);
  list_options = 5;
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  const u8 want[16] = {0, 0, 1, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(std::memcmp(option_enable_list, want, sizeof want), 0);
  // More than 16 options count as 16; the table ends at entry 15.
  list_options = 40;
  cycle();
  EXPECT_EQ(option_enable_list[15], 0);
  EXPECT_EQ(option_enable_list[2], 1);
  EXPECT_EQ(cursor_reg.viewport_width, 6);
}

// No options: taken as one, so the cursor neither scrolls nor divides by zero, and only entries
// 0 and 1 are written.
TEST_F(TaviCursor, NoOptionsActsAsOne) {
  std::memset(option_enable_list, 7, sizeof option_enable_list);
  list_options = 0;
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  EXPECT_EQ(cursor_reg.cursor_rel_offset, 0);
  EXPECT_EQ(cursor_reg.viewport_offset, 0);
  EXPECT_EQ(cursor_reg.viewport_width, 0);
  EXPECT_EQ(option_enable_list[0], 1);
  EXPECT_EQ(option_enable_list[1], 0);
  EXPECT_EQ(option_enable_list[2], 7);
  EXPECT_EQ(thumb_column(0, 48), std::string(54, '#'));
}

TEST_F(TaviCursor, QueriesFollowTheViewport) {
  cursor_reg.viewport_offset = 4;
  list_top = 5;
  list_bottom = 2;
  cycle();
  struct {
    u8 usn;
    TAVI_Bool shown;
    u32 y;
  } const rows[] = {{3, False, 0}, {4, True, 40}, {5, True, 32}, {7, True, 16}, {8, False, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(_OptionsDisplay_Judge(r.usn), r.shown) << int{r.usn};
    if (r.shown) {
      EXPECT_EQ(_OptionsDisplay_coorY(r.usn), r.y) << int{r.usn};
    }
  }
}

}  // namespace
