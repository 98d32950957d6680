// Key queue of the menu: five slots, one always free.
#include "TAVI_Menu.h"
#include "test_support.h"

namespace {

using TaviKeyQueue = test::SimTest;

TEST_F(TaviKeyQueue, DeliversUpToFourCodesInOrder) {
  // The page is static because current_page keeps its address after the test has returned.
  static MENU_PAGE home{reinterpret_cast<const u8*>("Home"), nullptr, [] {}};
  TAVI_Menu_SetHomePage(&home);
  EXPECT_EQ(current_page, &home);
  EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_NONE);

  // Around the ring twice, so the indices wrap.
  for (int round = 0; round < 2; ++round) {
    // Four codes fill the queue. In the second round Write goes from slot 4 to (4 + 4) % 5 = 3,
    // past the end of the ring.
    for (u8 key : {TAVI_KEY_OK, TAVI_KEY_UP, TAVI_KEY_DOWN, TAVI_KEY_BACK}) TAVI_InputKey(key);
    for (u8 key : {TAVI_KEY_OK, TAVI_KEY_UP, TAVI_KEY_DOWN, TAVI_KEY_BACK}) {
      EXPECT_EQ(FIFO_DeQueue(), key) << "round " << round;
    }
    EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_NONE);
  }
}

TEST_F(TaviKeyQueue, FifthPendingCodeEmptiesTheQueue) {
  FIFO_Init();
  // The fifth write brings Write back to 0, where Read still stands. Equal indices mean empty, so
  // all five codes are lost, not just the oldest.
  for (u8 key = 1; key <= 5; ++key) FIFO_EnQueue(key);
  EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_NONE);
  // It still works afterwards.
  FIFO_EnQueue(0x77);
  EXPECT_EQ(FIFO_DeQueue(), 0x77);
  EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_NONE);
}

TEST_F(TaviKeyQueue, SettingTheHomePageDropsPendingCodes) {
  static MENU_PAGE home{reinterpret_cast<const u8*>("Home"), nullptr, [] {}};
  static MENU_PAGE other{reinterpret_cast<const u8*>("Other"), &home, [] {}};
  // The two codes move Write off 0, so the index checks below can only pass if setting the page
  // resets the queue.
  TAVI_InputKey(TAVI_KEY_OK);
  TAVI_InputKey(TAVI_KEY_OK);
  TAVI_Menu_SetHomePage(&other);
  EXPECT_EQ(current_page, &other);
  EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_NONE);
  EXPECT_EQ(_key_cache.Read, 0);
  EXPECT_EQ(_key_cache.Write, 0);
}

}  // namespace
