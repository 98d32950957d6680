#include "TAVI_Menu.h"

#include "TAVI_Cursor.h"
#include "TAVI_GBasic.h"
#include "TAVI_Printf.h"
#include "TAVI_Spin.h"
#include "TAVI_Widget.h"
#include "balance.h"
#include "enter.h"
#include "main.h"
#include "parameters.h"
#include "speed.h"
#include "steering.h"

MENU_PAGE* current_page;
u8 cur_key;
GUI_FIFO _key_cache;
u8 TAVI_CSR;

namespace {

constexpr u8 GLYPH_BACK_MARK = 133;

u8 next_slot(u8 slot) { return slot + 1 == TAVI_KEY_FIFO_SIZE ? 0 : static_cast<u8>(slot + 1); }

}  // namespace

void FIFO_Init() {
  enter_memset(_key_cache.FIFOBuffer, 0, sizeof _key_cache.FIFOBuffer);
  _key_cache.Read = 0;
  _key_cache.Write = 0;
}

void FIFO_EnQueue(u8 KeyCode) {
  _key_cache.FIFOBuffer[_key_cache.Write] = KeyCode;
  _key_cache.Write = next_slot(_key_cache.Write);
}

u8 FIFO_DeQueue() {
  if (_key_cache.Read == _key_cache.Write) return TAVI_KEY_NONE;
  const u8 key = _key_cache.FIFOBuffer[_key_cache.Read];
  _key_cache.Read = next_slot(_key_cache.Read);
  return key;
}

void TAVI_Menu_SetHomePage(MENU_PAGE* home_page) {
  current_page = home_page;
  FIFO_Init();
}

void TAVI_InputKey(u8 key_code) { FIFO_EnQueue(key_code); }

u8 TAVI_GetCurrentKey() { return cur_key; }

void TAVI_Menu_Title(MENU_PAGE* page) {
  const u32 n = enter_strlen(reinterpret_cast<const char*>(page->pageTitle));
  // Widths in unsigned bytes: "[ " + title + " ]" in 6-pixel cells, and the margin left of it.
  // Titles stay within 17 characters; a longer one wraps its start column modulo 256.
  const u8 title_len = static_cast<u8>((n + 4) * 6);
  const u8 left_len = static_cast<u8>((128 - title_len) >> 1);
  TAVI_printf(left_len + 2u, 56, TAVI_FONT_6X8, "[ %s ]", page->pageTitle);
  // The rules come after the text and overwrite row 57 of the cells they cross.
  TAVI_GBasic_Line(6, 57, left_len + 2u, 57, TAVI_LINE_PLAIN);
  TAVI_GBasic_Line(left_len + title_len - 2u, 57, 121, 57, TAVI_LINE_PLAIN);
  if (page->parentPage != nullptr && TAVI_CSR == 0) {
    TAVI_printf(0, 56, TAVI_FONT_6X8, "%c", GLYPH_BACK_MARK);
  }
}

void TAVI_Menu_PageStage() {
  cur_key = FIFO_DeQueue();
  TAVI_Menu_Title(current_page);
  current_page->pageFunc();
  // After the page function: a widget that locked in this cycle keeps the page.
  if (cur_key == TAVI_KEY_BACK && TAVI_CSR == 0 && current_page->parentPage != nullptr) {
    current_page = current_page->parentPage;
    cursor->cursor_rel_offset = 0;
    cursor->viewport_offset = 0;
  }
}

// ---- The car's pages --------------------------------------------------------------------------
// The bounds go as the spin widget's (max, min) pair; the widget orders them itself, so rows that
// pass the smaller one first still get the closed interval between the two.

MENU_PAGE UI_MENU{reinterpret_cast<const u8*>("SmartCar"), nullptr, _UI_MENU};
MENU_PAGE UI_Debug{reinterpret_cast<const u8*>("Debug"), &UI_MENU, _UI_Debug};

void _UI_MENU() {
  TAVI_Cursor(6, 0, 16);
  TAVI_Widget_GotoPage(0, &UI_Debug);
  // The row's text has no conversion: it names the state, the readings below show the wire.
  TAVI_Widget_OptionText(1, "incircle", bInCircle);
  TAVI_Widget_OptionText(2, "ADC0:%d", adc_value[0]);
  TAVI_Widget_OptionText(3, "ADC1:%d", adc_value[1]);
  TAVI_Widget_OptionText(4, "ADC2:%d", adc_value[2]);
  TAVI_Widget_OptionText(5, "ADC3:%d", adc_value[3]);
  TAVI_Widget_Spin(6, "run", TAVI_SPIN_S32, 0, 2, &flag_run);
  TAVI_Widget_Spin(7, "enCircle", TAVI_SPIN_S32, 0, 1, &enCircle);
  TAVI_Widget_Spin(8, "cicle_value", TAVI_SPIN_S32, 0, 1000, &cicle_value);
  TAVI_Widget_Spin(9, "Speed", TAVI_SPIN_FLOAT, -100, 1000, &ExpectSpeed);
  TAVI_Widget_Spin(10, "SpeedADJ", TAVI_SPIN_S16, -100, 100, &speed_adjust);
  TAVI_Widget_Spin(11, "SpeedOut", TAVI_SPIN_FLOAT, 0, 2000, &SpeedOut);
  TAVI_Widget_Spin(12, "realSpeed", TAVI_SPIN_S16, -1000, 1000, &g_real_speed);
  TAVI_Widget_OptionText(13, "Angle=%f", static_cast<double>(SystemAttitude[0]));
  TAVI_Widget_Spin(14, "offset", TAVI_SPIN_FLOAT, -10000, 10000, &angle_offset);
  TAVI_Widget_Button(15, reinterpret_cast<const u8*>("flashsave"), flash_savedata);
}

void _UI_Debug() {
  TAVI_Cursor(6, 0, 7);
  TAVI_Widget_Spin(0, "SKp", TAVI_SPIN_FLOAT, -100, 100, &Speed_Kp);
  TAVI_Widget_Spin(1, "SKi", TAVI_SPIN_FLOAT, -100, 100, &Speed_Ki);
  TAVI_Widget_Spin(2, "BKp", TAVI_SPIN_FLOAT, -1000, 1000, &Balance_Kp);
  TAVI_Widget_Spin(3, "BKd", TAVI_SPIN_FLOAT, -1000, 1000, &Balance_Kd);
  TAVI_Widget_Spin(4, "DKp", TAVI_SPIN_FLOAT, -10000, 10000, &DirKp);
  TAVI_Widget_Spin(5, "DKd", TAVI_SPIN_FLOAT, -10000, 10000, &DirKd);
  TAVI_Widget_Spin(6, "Speedmax", TAVI_SPIN_S32, -1000, 1000, &speedMax);
}
