// The parameter-variable module: seven numbered variables that a user steps through and edits
// with the keys (KEY_event.h), that a peer synchronises over the radio (NRF24L01_MSG.h) and that
// are shown as text on the OLED panel.
//
// Each variable holds an unsigned number of its width. The user edits one variable at a time, the
// selected one: var_value changes its pending value, var_ok makes the pending value the confirmed
// one (and sends it to the peer), val_cancel puts the confirmed one back. Only confirmed values
// are sent and read by var_get. Moving the selection abandons a pending edit: the variable keeps
// its confirmed value and the newly selected one starts without an edit. Changes saturate at 0
// and at the largest value of the variable's width: holding a key at an end stays there.
//
// The screen: one text line per variable from the top ("3 VAR3 1200"), the selected line in
// inverse video, a pending edit shown as its pending value with a '*' behind it. It is drawn
// whole into the display library's frame buffer and sent to the panel at every var_display and
// after every selection or edit (immediate mode; the frame buffer is empty again afterwards).
// So the OLED panel must be started (OLED_Init, or TAVI_Init) before any of these calls but
// var_init, var_syn, save_var and var_get, and this screen and the display library's menu take
// turns: neither may draw while the other's drawing runs. var_syn, and var_ok through it, send
// over the radio, which must be started (nrf_init) before.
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

// Every variable at its start value (VAR_START), the first one selected, no pending edit. Draws
// nothing: the panel need not be started yet.
void var_init();
// Action codes 0..3 (right and left key, pressed and held) move the selection, wrapping round:
// 0 to the next variable, 1 to the previous one, 2 to the first variable of the next width group,
// 3 to the first variable of the group before the selected one's.
void var_select(uint8 code);
// Action codes 4..7 (up and down key, pressed and held) change the selected variable's pending
// value: 4 adds VAR_STEP_SMALL, 5 subtracts it, 6 adds VAR_STEP_LARGE, 7 subtracts it.
void var_value(uint8 code);
// Confirms or abandons the pending edit of the selected variable.
void var_ok();
void val_cancel();
// Sends variable index, or every variable for VAR_MAX (CAR_CTRL first), to the peer: a COM_VAR
// message each, its index and confirmed value.
void var_syn(var_index_e index);
// Shows variable index, or every variable for VAR_MAX: both redraw the whole screen.
void var_display(var_index_e index);
// Takes value, cut to the variable's width, as the confirmed value of variable index; for the
// selected variable it replaces a pending edit too. Draws nothing.
void save_var(var_index_e index, uint32 value);
// The confirmed value of variable index.
uint32 var_get(var_index_e index);

// ---- State, for the screen's callers and tests ------------------------------------------------

// Start values of the variables (var_init).
extern const uint32 VAR_START[VAR_MAX];
constexpr uint32 VAR_STEP_SMALL = 1;
constexpr uint32 VAR_STEP_LARGE = 10;

// The largest value of variable index: 255, 65535 or 4294967295 by its width.
uint32 var_max(var_index_e index);
// The selected variable.
var_index_e var_selected();
// The selected variable's pending value: its confirmed value while no edit is pending.
uint32 var_pending();
// 1 while an edit of the selected variable waits for var_ok or val_cancel.
uint8 var_editing();

// A COM_VAR message as var_syn hands it to the radio: command, complement, index and value
// (32-bit little-endian each), complement, command.
constexpr uint32 VAR_MSG_BYTES = 12;
