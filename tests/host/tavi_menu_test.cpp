// The menu engine: one key per cycle, the title bar, and the back key.
#include "tavi_menu_support.h"

namespace {

using namespace menu_test;
using TaviMenu = MenuTest;

TEST_F(TaviMenu, EachCycleTakesOneKeyThatEveryWidgetOfTheCycleSees) {
  EXPECT_EQ(TAVI_GetCurrentKey(), TAVI_KEY_NONE);
  EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_NONE);
  cycles({TAVI_KEY_NONE, TAVI_KEY_DOWN, TAVI_KEY_NONE, 0x7F});
  EXPECT_EQ(keys_seen, (std::vector<u8>{0, TAVI_KEY_DOWN, 0, 0x7F}));
  EXPECT_EQ(TAVI_GetCurrentKey(), 0x7F);
  EXPECT_EQ(cursor_reg.cursor_rel_offset, 1);  // the down key reached the cursor once
  // Two codes queued before one cycle: the second waits for the next cycle.
  TAVI_InputKey(TAVI_KEY_UP);
  cycle(TAVI_KEY_NONE);
  cycle(TAVI_KEY_NONE);
  EXPECT_EQ(keys_seen.back(), TAVI_KEY_NONE);
  EXPECT_EQ(keys_seen[keys_seen.size() - 2], TAVI_KEY_UP);
  cycle();
  EXPECT_EQ(keys_seen.back(), TAVI_KEY_NONE);
}

// The title bar's rules and text positions: "[ title ]" centred, the rules from x 6 to its first
// column and from four columns before its end to x 121, drawn over row 57 of the text, and the
// back mark over the rule's start.
struct TitleCase {
  MENU_PAGE* page;
  u8 lock;
  int text_x, left_rule_end, right_rule_start;
  bool back_mark;
};
const TitleCase TITLE_CASES[] = {
    {&home, 0, 30, 30, 98, false},               // no parent: no back mark
    {&debug, 0, 39, 39, 89, true},               // a parent and no lock
    {&debug, TAVI_CSR_SPIN, 39, 39, 89, false},  // a lock hides the mark
    {&list, TAVI_CSR_IME, 42, 42, 86, false},
};

TEST_F(TaviMenu, TitleBarCentresTheTitleBetweenRules) {
  for (const TitleCase& c : TITLE_CASES) {
    const std::string title = reinterpret_cast<const char*>(c.page->pageTitle);
    SCOPED_TRACE(title + " lock " + std::to_string(c.lock));
    TAVI_Menu_SetHomePage(c.page);
    TAVI_CSR = c.lock;
    cycle();
    // The text and mark as printed alone, then row 57 as the rules leave it.
    TAVI_Clean();
    TAVI_printf(static_cast<u32>(c.text_x), 56, TAVI_FONT_6X8, "[ %s ]", title.c_str());
    for (int x = 6; x <= 121; ++x) {
      if (x <= c.left_rule_end || x >= c.right_rule_start) TAVI_DrawPoint(x, 57, 1);
    }
    // The mark comes last: its cell clears the rule's first two pixels.
    if (c.back_mark) TAVI_printf(0, 56, TAVI_FONT_6X8, "%c", 133);
    for (int x = 0; x < 122; ++x) {
      for (int y = 56; y < 64; ++y) {
        const bool want = (TAVI_GRAM[x][0] >> (7 - y % 8)) & 1;
        ASSERT_EQ(glass(x, y), want) << "(" << x << ", " << y << ")\n"
                                     << sim::oled_screen_text(true);
      }
    }
    TAVI_Clean();
  }
}

// The back key, tested after the page function: it needs a parent page and no lock bit, whether
// the lock was there before or set by the page in the same cycle.
struct BackCase {
  const char* name;
  MENU_PAGE* page;
  u8 lock_before;
  u8 lock_in_page;
  MENU_PAGE* after;
};
const BackCase BACK_CASES[] = {
    {"to the parent", &debug, 0, 0, &home},
    {"home page has no parent", &home, 0, 0, &home},
    {"spin in edit mode", &debug, TAVI_CSR_SPIN, 0, &debug},
    {"character picker", &debug, TAVI_CSR_IME, 0, &debug},
    {"lock set by the page in the cycle", &debug, 0, TAVI_CSR_SPIN, &debug},
};

TEST_F(TaviMenu, BackKeyReturnsToTheParentOnlyWithoutLock) {
  for (const BackCase& c : BACK_CASES) {
    SCOPED_TRACE(c.name);
    TAVI_Menu_SetHomePage(c.page);
    TAVI_CSR = 0;
    cursor_reg = {};
    cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN});  // the cursor off the first option
    keys_seen.clear();
    TAVI_CSR = c.lock_before;
    lock_on_back = c.lock_in_page;
    cycle(TAVI_KEY_BACK);
    EXPECT_EQ(current_page, c.after);
    // The page of the back key ran once in that cycle.
    EXPECT_EQ(keys_seen, std::vector<u8>{TAVI_KEY_BACK});
    const bool moved = c.after != c.page;
    EXPECT_EQ(cursor_reg.cursor_rel_offset, moved ? 0 : 2);
    EXPECT_EQ(cursor_reg.viewport_offset, 0);
    EXPECT_EQ(TAVI_CSR, c.lock_before | c.lock_in_page);  // the engine never touches the lock
    lock_on_back = 0;
  }
}

TEST_F(TaviMenu, ParentPageIsDrawnFromTheCycleAfterTheBackKey) {
  cycle(TAVI_KEY_OK);  // enter "Debug"
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  ASSERT_EQ(current_page, &debug);
  EXPECT_TRUE(shows(0, 56, kBackMark));
  cycle(TAVI_KEY_BACK);
  EXPECT_TRUE(shows(6, 48, "Kp"));  // the cycle of the back key still drew "Debug"
  cycle();
  EXPECT_EQ(current_page, &home);
  EXPECT_TRUE(shows(0, 48, kCursorMark));  // at the first option
  EXPECT_TRUE(shows(6, 48, "Debug"));
  EXPECT_TRUE(dark(0, 56, 5, 63));  // no back mark on the home page
}

}  // namespace
