// The parameter-variable module: seven numbered variables that a user steps through and edits
// with the keys (KEY_event.h), that a peer synchronises over the radio (NRF24L01_MSG.h) and that
// are shown as text on the OLED panel.
#pragma once

#include "common.h"

// Indices 0..2 are 8-bit variables, 3..4 16-bit, 5..6 32-bit; VAR_8BIT, VAR_16BIT and VAR_32BIT
// name the last index of each group.
enum var_index_e : uint8 {
  CAR_CTRL = 0,
  VAR1 = 1,
  VAR2 = 2,
  VAR_8BIT = VAR2,
  VAR3 = 3,
  VAR4 = 4,
  VAR_16BIT = VAR4,
  VAR5 = 5,
  VAR6 = 6,
  VAR_32BIT = VAR6,
  VAR_MAX = 7,  // the count; as an argument of var_syn and var_display: every variable
};

// The index of the last variable received from the peer.
extern uint32 last_tab;

void var_init();
// Action codes 0..3 (right and left key, pressed and held) move the selection.
void var_select(uint8 code);
// Action codes 4..7 (up and down key, pressed and held) change the selected variable's pending
// value.
void var_value(uint8 code);
// Confirms or abandons the pending edit of the selected variable.
void var_ok();
void val_cancel();
// Sends variable index, or every variable for VAR_MAX, to the peer.
void var_syn(var_index_e index);
// Shows variable index, or every variable for VAR_MAX.
void var_display(var_index_e index);
// Takes value (cut to the variable's width) as the confirmed value of variable index.
void save_var(var_index_e index, uint32 value);
// The confirmed value of variable index.
uint32 var_get(var_index_e index);
