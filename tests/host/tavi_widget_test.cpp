// The simple widgets on the test menu's pages: page links, text rows, a button, a switch and free
// text.
#include "tavi_menu_support.h"

namespace {

using namespace menu_test;
using TaviWidget = MenuTest;

TEST_F(TaviWidget, HomePageShowsItsRows) {
  cycle();
  EXPECT_TRUE(shows(6, 48, "Debug"));
  EXPECT_TRUE(shows(115, 48, kPageArrow));
  EXPECT_TRUE(shows(6, 40, "List"));
  EXPECT_TRUE(shows(115, 40, kPageArrow));
  EXPECT_TRUE(shows(6, 32, "Save"));
  EXPECT_TRUE(shows(68, 32, "->"));
  EXPECT_TRUE(shows(122, 56, kTitleMarker));  // a link is selected
}

// A page link enters its page with the cursor at the first option; the page's function runs
// from the next cycle on.
struct LinkCase {
  const char* name;
  MENU_PAGE* from;
  u8 rel, offset;  // cursor before the OK
  MENU_PAGE* after;
};
const LinkCase LINK_CASES[] = {
    {"Debug from home", &home, 0, 0, &debug},
    {"List from home", &home, 1, 0, &list},
    {"Debug from List, scrolled", &list, 6, 9, &debug},
    {"text row selected", &list, 3, 2, &list},
    {"button selected", &home, 2, 0, &home},
    // Option 15 selected but outside a viewport of three rows: the link does not react.
    {"link out of view", &list, 5, 10, &list},
};

TEST_F(TaviWidget, PageLinkEntersItsPageAndResetsTheCursor) {
  for (const LinkCase& c : LINK_CASES) {
    SCOPED_TRACE(c.name);
    TAVI_Menu_SetHomePage(c.from);
    list_bottom = c.offset == 10 ? 4 : 0;
    cursor_reg.cursor_rel_offset = c.rel;
    cursor_reg.viewport_offset = c.offset;
    keys_seen.clear();
    cycle(TAVI_KEY_OK);
    EXPECT_EQ(current_page, c.after);
    const bool entered = c.after != c.from;
    EXPECT_EQ(cursor_reg.cursor_rel_offset, entered ? 0 : c.rel);
    EXPECT_EQ(cursor_reg.viewport_offset, entered ? 0 : c.offset);
    if (entered) {
      // The cycle of the OK still drew the old page, whose marker now stands for option 0.
      EXPECT_EQ(keys_seen.size(), 1u);
      cycle();
      EXPECT_TRUE(shows(0, 48, kCursorMark));
      EXPECT_TRUE(shows(0, 56, kBackMark));
    }
  }
}

TEST_F(TaviWidget, TextRowNeitherReactsNorMarksTheTitle) {
  TAVI_Menu_SetHomePage(&debug);
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  ASSERT_EQ(option_enable_list[3], 1);
  cycle(TAVI_KEY_OK);
  EXPECT_EQ(current_page, &debug);
  EXPECT_EQ(TAVI_CSR, 0);
  EXPECT_TRUE(shows(6, 24, "Volt 12"));
  EXPECT_TRUE(dark(122, 56, 127, 63));
  // The free text below the options.
  EXPECT_TRUE(shows(30, 0, "Bat 7"));
}

TEST_F(TaviWidget, ButtonRunsItsFunctionOncePerPressAfterDrawingItsRow) {
  struct {
    u8 key;
    int calls;
  } const steps[] = {{TAVI_KEY_DOWN, 0}, {TAVI_KEY_OK, 0},  // a link selected: into "List"
                     {TAVI_KEY_BACK, 0}, {TAVI_KEY_DOWN, 0}, {TAVI_KEY_DOWN, 0},
                     {TAVI_KEY_OK, 1},   {TAVI_KEY_NONE, 1}, {TAVI_KEY_OK, 2},
                     {TAVI_KEY_OK, 3},   {TAVI_KEY_DOWN, 3}, {TAVI_KEY_UP, 3}};
  for (const auto& s : steps) {
    cycle(s.key);
    EXPECT_EQ(save_calls, s.calls) << "key " << int{s.key};
  }
  EXPECT_TRUE(save_row_drawn);
}

// A switch inverts its one bit on OK and shows it; a shift of 32 or more selects no bit.
struct SwitchCase {
  u8 bit;
  u32 before, after;
  const char* shown;
};
const SwitchCase SWITCH_CASES[] = {
    {3, 8, 0, "[OFF]"},
    {3, 0, 8, "[ON ]"},
    {3, 0xFFFFFFF7u, 0xFFFFFFFFu, "[ON ]"},
    {0, 0xFFFFFFFEu, 0xFFFFFFFFu, "[ON ]"},
    {31, 0x80000001u, 1, "[OFF]"},
    {32, 0xFFFFFFFFu, 0xFFFFFFFFu, "[OFF]"},
    {255, 1, 1, "[OFF]"},
};

TEST_F(TaviWidget, SwitchInvertsOneBit) {
  TAVI_Menu_SetHomePage(&debug);
  cycles({TAVI_KEY_DOWN, TAVI_KEY_DOWN});
  for (const SwitchCase& c : SWITCH_CASES) {
    SCOPED_TRACE("bit " + std::to_string(c.bit) + " of " + std::to_string(c.before));
    switch_bit = c.bit;
    flags = c.before;
    cycle(TAVI_KEY_OK);
    EXPECT_EQ(flags, c.after);
    EXPECT_TRUE(shows(6, 32, "Flags"));
    EXPECT_TRUE(shows(68, 32, c.shown));  // in the cycle of the press
    cycle();
    EXPECT_EQ(flags, c.after);
  }
  // Not selected: OK leaves it alone.
  switch_bit = 3;
  flags = 8;
  cycles({TAVI_KEY_UP, TAVI_KEY_UP, TAVI_KEY_UP, TAVI_KEY_UP, TAVI_KEY_OK});
  EXPECT_EQ(flags, 8u);
  EXPECT_TRUE(shows(68, 32, "[ON ]"));
}

TEST_F(TaviWidget, NothingIsDrawnWhileTheEditorIsOpen) {
  for (MENU_PAGE* page : {&home, &debug, &list}) {
    TAVI_Menu_SetHomePage(page);
    TAVI_CSR = TAVI_CSR_EDIT;
    cursor_reg = {};
    cycle(TAVI_KEY_OK);
    EXPECT_EQ(current_page, page);
    EXPECT_EQ(save_calls, 0);
    EXPECT_EQ(flags, 0u);
    // Only the cursor's marker and scroll bar remain below the title.
    EXPECT_TRUE(dark(8, 0, 121, 55));
    EXPECT_TRUE(dark(122, 56, 127, 63));
  }
}

}  // namespace
