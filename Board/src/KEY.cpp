#include "KEY.h"

#include "KEA_gpio.h"
#include "KEA_port.h"
#include "soft_delay.h"

PTXn_e KEY_PTxn[KEY_MAX] = {PTD5, PTD6, PTI6, PTC2, PTI5, PTD7, PTC3, PTB4, PTB5, PTE5};

KEY_MSG_t key_msg[KEY_MSG_FIFO_SIZE];
volatile uint8 key_msg_front;
volatile uint8 key_msg_rear;
volatile uint8 key_msg_flag;

namespace {

// The time a pressed key must stay pressed for key_check to confirm it.
constexpr uint32 kConfirmMs = 10;

// Core cycles the scan's own code takes on the chip beyond its pin reads, measured on the flash
// image: a scan of all ten keys (each key's pin looked up, its port block and bit worked out, its
// count updated), and a message put in the queue (the masking, the slot, the indices and flag).
// The host lets them pass, so that the scan's interrupt takes there what it takes on the chip.
constexpr uint32 kScanCycles = 1473;
constexpr uint32 kSendCycles = 121;

// Scans each key has been seen pressed in a row: 0 released, 1 pressed once (not yet reported),
// 2..KEY_HOLD_SCANS - 1 pressed, KEY_HOLD_SCANS the instant it is reported held, after which it
// goes back to 2.
uint8 keytime[KEY_MAX];

uint8 next_slot(uint8 index) {
  return static_cast<uint8>(index + 1 == KEY_MSG_FIFO_SIZE ? 0 : index + 1);
}

// The queue has one producer side (the scan, in its timer interrupt) and one consumer side (the
// foreground), but both sides write key_msg_flag, each from a comparison of the two indices. A
// scan that interrupts the consumer after its comparison found the queue emptied, and before it
// stores EMPTY, adds a message and stores NORMAL; the consumer then writes EMPTY over it. The
// queue then holds a message that it reports absent until the next one arrives: a key's release
// would show only at its next press. A foreground producer interrupted by the scan would share
// one free slot with it, and one of the two messages would be lost. So each side runs its few
// steps with interrupts masked. PRIMASK is saved and restored rather than cleared at the end: a
// caller that has masked interrupts itself (or a handler) keeps them masked, and an interrupt
// that fell due meanwhile is taken at the restore, after the queue is consistent again.
// The masking functions are compiler barriers as well (on the chip: "memory" clobbers), so the
// slots need not be volatile: they are read and written only between the two.
uint32 mask_interrupts() {
  const uint32 saved = __get_PRIMASK();
  __disable_irq();
  return saved;
}
void restore_interrupts(uint32 saved) { __set_PRIMASK(saved); }

void send(KEY_e key, KEY_STATUS_e status) { send_key_msg(KEY_MSG_t{key, status}); }

}  // namespace

void key_init(KEY_e key) {
  const auto configure = [](KEY_e k) {
    gpio_init(KEY_PTxn[k], GPI, 0);
    port_pull(KEY_PTxn[k], PULLUP_ENBLE);
  };
  if (key < KEY_MAX) {
    configure(key);
    return;
  }
  for (int k = KEY_MAX - 1; k >= 0; --k) configure(static_cast<KEY_e>(k));
}

KEY_STATUS_e key_get(KEY_e key) {
  ASSERT(key < KEY_MAX);
  return gpio_get(KEY_PTxn[key]) == 0 ? KEY_DOWN : KEY_UP;
}

KEY_STATUS_e key_check(KEY_e key) {
  if (key_get(key) == KEY_UP) return KEY_UP;
  soft_delay_ms(kConfirmMs);
  return key_get(key);
}

// Runs in the scan's interrupt, and may also be called from the foreground: the queue update is
// masked (see mask_interrupts), so a foreground producer and the scan cannot corrupt it. Inside
// a handler the masking costs a few cycles and changes nothing else.
void send_key_msg(KEY_MSG_t keymsg) {
  const uint32 primask = mask_interrupts();
  if (key_msg_flag != KEY_MSG_FULL) {
    const uint8 rear = key_msg_rear;
    key_msg[rear] = keymsg;
    key_msg_rear = next_slot(rear);
    key_msg_flag = key_msg_rear == key_msg_front ? KEY_MSG_FULL : KEY_MSG_NORMAL;
  }
  restore_interrupts(primask);
  code_cost(kSendCycles);
}

uint8 get_key_msg(KEY_MSG_t* keymsg) {
  const uint32 primask = mask_interrupts();
  uint8 taken = 0;
  if (key_msg_flag != KEY_MSG_EMPTY) {
    const uint8 front = key_msg_front;
    *keymsg = key_msg[front];
    key_msg_front = next_slot(front);
    key_msg_flag = key_msg_front == key_msg_rear ? KEY_MSG_EMPTY : KEY_MSG_NORMAL;
    taken = 1;
  }
  restore_interrupts(primask);
  return taken;
}

void key_IRQHandler() {
  for (uint8 k = 0; k < KEY_MAX; ++k) {
    const auto key = static_cast<KEY_e>(k);
    uint8& count = keytime[k];
    if (key_get(key) == KEY_UP) {
      if (count >= 2) send(key, KEY_UP);
      count = 0;
      continue;
    }
    ++count;
    if (count == 2) {
      send(key, KEY_DOWN);
    } else if (count == KEY_HOLD_SCANS) {
      send(key, KEY_HOLD);
      count = 2;
    } else if (count > KEY_HOLD_SCANS) {
      count = 2;  // cannot arise: the hold instant folds the count back
    }
  }
  code_cost(kScanCycles);
}
