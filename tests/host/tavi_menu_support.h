// Fixture of the menu tests: a small menu tree of the tests' own, driven as the car drives the
// library, one key per user-interface cycle (TAVI_InputKey, TAVI_Menu_PageStage, TAVI_Refresh),
// and what the panel's glass then shows.
//
//   "SmartCar" (home): 0 link to "Debug", 1 link to "List", 2 button "Save"
//   "Debug":  0 spin "Kp" (float, 0..100), 1 spin "Speed" (s16, -100..100), 2 switch "Flags" on
//             bit 3 of flags, 3 text row "Volt %d", 4 spin "Gear" (u8, 0..9)
//             and free text "Bat %d" at (30, 0)
//   "List":   text rows "Item N" for options 0..14 and a link to "Debug" as option 15, through
//             a viewport over rows list_top..list_bottom with list_options options
//   "Spin":   0 spin "V" of type spin_type, bounds spin_max and spin_min, on spin_value;
//             1 spin "Speed" (s16, -100..100); its parent is the home page
//   "Edit":   0 spin "Speed" (s16, -100..100), 1 edit "Name" of edit_num characters on
//             edit_text, 2 edit "Code" of 4 characters on code_text, and free text "Bat %d" at
//             (30, 0); its parent is the home page
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "TAVI_Include.h"
#include "sim_oled.h"
#include "test_support.h"

namespace menu_test {

inline int save_calls;
inline std::vector<u8> keys_seen;  // the key every page function saw, cycle by cycle
inline float kp;
inline s16 speed;
inline u8 gear;
inline u32 flags;
inline u8 list_top, list_bottom, list_options;
inline u8 lock_on_back;  // lock bits the Debug page sets when it sees the back key
inline u8 switch_bit;
inline bool save_row_drawn;  // whether the Save row was in the frame when its function ran
inline u8 spin_type;
inline double spin_max, spin_min;
// The spin's variable, in 8 bytes that also show what a narrow type must leave untouched.
union SpinValue {
  s8 i8;
  u8 u8v;
  s16 i16;
  s32 i32;
  float f;
  double d;
  unsigned char bytes[8];
};
inline SpinValue spin_value;
// The edit widgets' strings, each in a larger array whose spare bytes show stray writes.
inline u16 edit_num;
inline u8 edit_text[64];
inline u8 code_text[16];

void home_page();
void debug_page();
void list_page();
void spin_page();
void edit_page();

inline MENU_PAGE home{reinterpret_cast<const u8*>("SmartCar"), nullptr, home_page};
inline MENU_PAGE debug{reinterpret_cast<const u8*>("Debug"), &home, debug_page};
inline MENU_PAGE list{reinterpret_cast<const u8*>("List"), &home, list_page};
inline MENU_PAGE spin{reinterpret_cast<const u8*>("Spin"), &home, spin_page};
inline MENU_PAGE edit{reinterpret_cast<const u8*>("Edit"), &home, edit_page};

inline void save() {
  ++save_calls;
  // The "->" cell of the Save row (option 2 of the home page, row 4).
  save_row_drawn = false;
  for (int x = 68; x < 80; ++x) save_row_drawn |= TAVI_GRAM[x][7 - 4] != 0;
}

inline void home_page() {
  keys_seen.push_back(TAVI_GetCurrentKey());
  TAVI_Cursor(6, 0, 3);
  TAVI_Widget_GotoPage(0, &debug);
  TAVI_Widget_GotoPage(1, &list);
  TAVI_Widget_Button(2, "Save", save);
}

inline void debug_page() {
  keys_seen.push_back(TAVI_GetCurrentKey());
  if (TAVI_GetCurrentKey() == TAVI_KEY_BACK) TAVI_CSR |= lock_on_back;
  TAVI_Cursor(6, 0, 5);
  TAVI_Widget_Spin(0, "Kp", TAVI_SPIN_FLOAT, 100, 0, &kp);
  TAVI_Widget_Spin(1, "Speed", TAVI_SPIN_S16, 100, -100, &speed);
  TAVI_Widget_Switch(2, "Flags", &flags, switch_bit);
  TAVI_Widget_OptionText(3, "Volt %d", 12);
  TAVI_Widget_Spin(4, "Gear", TAVI_SPIN_U8, 9, 0, &gear);
  TAVI_Widget_Text(30, 0, TAVI_FONT_6X8, "Bat %d", 7);
}

inline void list_page() {
  keys_seen.push_back(TAVI_GetCurrentKey());
  TAVI_Cursor(list_top, list_bottom, list_options);
  for (u8 i = 0; i < 15; ++i) TAVI_Widget_OptionText(i, "Item %d", i);
  TAVI_Widget_GotoPage(15, &debug);
}

inline void spin_page() {
  keys_seen.push_back(TAVI_GetCurrentKey());
  TAVI_Cursor(6, 0, 2);
  TAVI_Widget_Spin(0, "V", spin_type, spin_max, spin_min, &spin_value);
  TAVI_Widget_Spin(1, "Speed", TAVI_SPIN_S16, 100, -100, &speed);
}

inline void edit_page() {
  keys_seen.push_back(TAVI_GetCurrentKey());
  TAVI_Cursor(6, 0, 3);
  TAVI_Widget_Spin(0, "Speed", TAVI_SPIN_S16, 100, -100, &speed);
  TAVI_Widget_Edit(1, "Name", edit_num, edit_text);
  TAVI_Widget_Edit(2, "Code", 4, code_text);
  TAVI_Widget_Text(30, 0, TAVI_FONT_6X8, "Bat %d", 7);
}

class MenuTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();  // the library's globals back at their start
    start_clocks();
    save_calls = 0;
    keys_seen.clear();
    kp = 1.0f;
    speed = 0;
    gear = 0;
    flags = 0;
    list_top = 6;
    list_bottom = 0;
    list_options = 16;
    lock_on_back = 0;
    switch_bit = 3;
    save_row_drawn = false;
    spin_type = TAVI_SPIN_S16;
    spin_max = 100;
    spin_min = 0;
    spin_value = {};
    edit_num = 10;
    std::memset(edit_text, 0xEE, sizeof edit_text);
    std::memset(code_text, 0xEE, sizeof code_text);
    TAVI_Init(&home);
  }

  // One user-interface cycle with key; the glass then shows what the cycle drew.
  static void cycle(u8 key = TAVI_KEY_NONE) {
    TAVI_InputKey(key);
    TAVI_Menu_PageStage();
    TAVI_Refresh();
  }
  static void cycles(std::initializer_list<u8> keys) {
    for (u8 key : keys) cycle(key);
  }

  // Whether the glass lights (x, y), y counted from the bottom as the library does.
  static bool glass(int x, int y) { return sim::oled_pixel(x, 63 - y); }

  // Whether the glass shows text at (x, y) exactly as TAVI_printf draws it alone, over the
  // columns its pen advances through (the last cell's two spare columns may lie under text that
  // was drawn later).
  static ::testing::AssertionResult shows(u32 x, u32 y, const std::string& text,
                                          u8 mode = TAVI_FONT_6X8) {
    TAVI_Clean();
    TAVI_printf(x, y, mode, "%s", text.c_str());
    const u32 x_end = x + 6 * static_cast<u32>(text.size());
    for (u32 px = x; px < x_end && px < 128; ++px) {
      for (u32 py = y; py < y + 8 && py < 64; ++py) {
        const bool want = (TAVI_GRAM[px][7 - py / 8] >> (7 - py % 8)) & 1;
        if (glass(static_cast<int>(px), static_cast<int>(py)) != want) {
          TAVI_Clean();
          return ::testing::AssertionFailure()
                 << "\"" << text << "\" at (" << x << ", " << y << ") differs at pixel (" << px
                 << ", " << py << ")\n"
                 << sim::oled_screen_text(true);
        }
      }
    }
    TAVI_Clean();
    return ::testing::AssertionSuccess();
  }

  // Whether the glass is dark over the box x0..x1 x y0..y1.
  static bool dark(int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x) {
      for (int y = y0; y <= y1; ++y) {
        if (glass(x, y)) return false;
      }
    }
    return true;
  }
};

// Glyph codes of the library's symbols, as characters of a string.
inline std::string glyph(u8 code) { return std::string(1, static_cast<char>(code)); }
inline const std::string kBackMark = glyph(133);
inline const std::string kCursorMark = glyph(134);
inline const std::string kTitleMarker = glyph(132);
inline const std::string kPageArrow = glyph(135);

}  // namespace menu_test
