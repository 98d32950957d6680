// Linked into a copy of the image only: every board unit the car program does not call (keys and
// their events, the variables, the radio and its messages, the line cameras, the colour LCD)
// next to the control units, as a program using all of them would be, so that their target link
// is checked and what each costs in flash and RAM shows. board_probe_run is a root of the link.
#include "KEY.h"
#include "KEY_event.h"
#include "NRF24L01.h"
#include "NRF24L01_MSG.h"
#include "ST7735S.h"
#include "TSL1401.h"
#include "VAR.h"
#include "ZELT_LCD_CH.h"
#include "balance.h"
#include "parameters.h"
#include "steering.h"

namespace {
uint8 image_left[TSL1401_PIXELS];
uint8 image_right[TSL1401_PIXELS];
uint8 message[NRF_MSG_RX_MAX];
constexpr uint8 kText[] = "Kp \xcb\xd9\xb6\xc8 12";  // "Kp", speed (GB2312), "12"
}  // namespace

extern "C" void board_probe_run() {
  flash_saveinit();
  flash_loaddata();
  Dir_Control();
  GetAngle();
  BalanceControl();

  nrf_init();
  nrf_msg_init();
  key_event_init();
  key_IRQHandler();
  deal_key_event();
  (void)key_check(KEY_A);
  com_e com;
  (void)nrf_msg_rx(&com, message);

  tsl1401_set_addrs(TSL1401_MAX, image_left, image_right);
  tsl1401_init(10);
  tsl1401_led_en(TSL1401_MAX);
  tsl1401_time_isr();
  tsl1401_get_img();
  tsl1401_led_dis(TSL1401_MAX);

  LCD_ST7735S_init();
  LCD_Str_ENCH({0, 0}, kText, 0xFFFF, 0x0000);
  LCD_Str_CH({0, 16}, kText + 3, 0xF800, 0x0000);
  LCD_FStr_CH({0, 32}, image_left, 2, 0x07E0, 0x0000);
}
