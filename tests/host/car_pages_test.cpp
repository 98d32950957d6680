// The car's menu pages through the menu engine, one user-interface cycle per key: the bounds of
// "run", the tilt row's text, the Debug page's cursor and scroll bar, the save button and the page
// link.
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
