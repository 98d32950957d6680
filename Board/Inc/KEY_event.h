// Key events for editing the parameter variables (VAR.h): the messages of the key scan (KEY.h)
// turned into the variable module's actions. The dispatcher holds no state.
#pragma once

#include "common.h"

// All key pins, then the variables at their start values, sent to the peer and shown. The OLED
// panel (OLED_Init, or TAVI_Init of the display library) and the radio (nrf_init) must be started
// before: the variables are drawn on the one and sent over the other.
void key_event_init();

// Takes key messages until the queue is empty and makes at most one call of the variable module
// for each, in the order they were queued:
//   key      pressed (KEY_DOWN)   held (KEY_HOLD)
//   KEY_U    var_value(4)         var_value(6)
//   KEY_D    var_value(5)         var_value(7)
//   KEY_L    var_select(1)        var_select(3)
//   KEY_R    var_select(0)        var_select(2)
//   KEY_A    val_cancel()         nothing
//   KEY_B    var_ok()             var_syn(VAR_MAX), then var_display(VAR_MAX)
// Releases (KEY_UP), the four switches and messages of no key are discarded. Runs in the
// foreground while key_IRQHandler fills the queue from a timer interrupt.
void deal_key_event();
