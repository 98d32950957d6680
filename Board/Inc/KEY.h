// The board's six push-keys and four switches: each wires its pin to ground, with the pin's
// pull-up on, so a pressed key (a switch that is on) reads low.
//
// key_get and key_check read one key's level now. key_IRQHandler is a periodic scan that turns
// the levels into timed messages (pressed, held, released) in a 20-slot queue, which a consumer
// in the foreground empties with get_key_msg.
#pragma once

#include <cstddef>

#include "KEA_gpio_cfg.h"
#include "common.h"

enum KEY_e : uint8 {
  KEY_U = 0,
  KEY_D = 1,
  KEY_L = 2,
  KEY_R = 3,
  KEY_A = 4,
  KEY_B = 5,
  Switch1 = 6,
  Switch2 = 7,
  Switch3 = 8,
  Switch4 = 9,
  KEY_MAX = 10,  // the count; as an argument of key_init: every key
};

enum KEY_STATUS_e : uint8 {
  KEY_DOWN = 0,  // pressed: the pin reads low
  KEY_UP = 1,    // released: the pin reads high
  KEY_HOLD = 2,  // held long; only in messages
};

struct KEY_MSG_t {
  KEY_e key;
  KEY_STATUS_e status;
};
static_assert(sizeof(KEY_MSG_t) == 2 && offsetof(KEY_MSG_t, key) == 0 &&
                  offsetof(KEY_MSG_t, status) == 1,
              "a key message is two bytes: key, then status");

// The pin of each key, in KEY_e order.
extern PTXn_e KEY_PTxn[KEY_MAX];

// The message queue: a ring of KEY_MSG_FIFO_SIZE slots, all of which can hold messages. When
// key_msg_front equals key_msg_rear, key_msg_flag tells an empty queue from a full one.
constexpr uint8 KEY_MSG_FIFO_SIZE = 20;

enum key_msg_state_e : uint8 {
  KEY_MSG_EMPTY = 0,
  KEY_MSG_NORMAL = 1,
  KEY_MSG_FULL = 2,
};

extern KEY_MSG_t key_msg[KEY_MSG_FIFO_SIZE];
extern volatile uint8 key_msg_front;  // the oldest unread message
extern volatile uint8 key_msg_rear;   // the next free slot
extern volatile uint8 key_msg_flag;   // a key_msg_state_e

// Scans after which a key still pressed is reported held (KEY_HOLD), counted from the first scan
// that saw it pressed; it is then reported again every KEY_HOLD_REPEAT scans.
constexpr uint8 KEY_HOLD_SCANS = 51;
constexpr uint8 KEY_HOLD_REPEAT = KEY_HOLD_SCANS - 2;

// Makes the key's pin an input with its pull-up on. KEY_MAX or above: every key, from Switch4
// down to KEY_U. Runs before the other calls.
void key_init(KEY_e key);
// KEY_DOWN while the key's pin reads low, else KEY_UP. No debouncing.
KEY_STATUS_e key_get(KEY_e key);
// KEY_UP at once for a released key; for a pressed one, waits 10 ms and reads it again, so
// KEY_DOWN means pressed at two readings 10 ms apart.
KEY_STATUS_e key_check(KEY_e key);

// Puts a message into the queue; a full queue drops it, keeping the older ones. The scan calls it
// from its interrupt; the foreground, a handler of any priority and a caller with interrupts
// masked may call it too: the update runs with interrupts masked and PRIMASK restored after.
void send_key_msg(KEY_MSG_t keymsg);
// 1 with the oldest message moved into *keymsg, or 0 with *keymsg untouched when the queue is
// empty. Safe in the foreground while the scan runs in an interrupt.
uint8 get_key_msg(KEY_MSG_t* keymsg);

// One scan of all keys, KEY_U first; called at a fixed period from a timer interrupt. A key
// pressed on two consecutive scans gives KEY_DOWN at the second, KEY_HOLD at the
// KEY_HOLD_SCANS-th and then every KEY_HOLD_REPEAT scans, and KEY_UP at the first released scan
// after its KEY_DOWN. A press seen on one scan only gives nothing.
void key_IRQHandler();
