/*
 * Turns queued key messages into calls that select, edit, confirm and send the numbered variables.
 * deal_key_event empties the queue, and each message's key and status pick an entry of one
 * constant table, which is then carried out.
 */
#include "KEY_event.h"

#include "KEY.h"
#include "VAR.h"

namespace {

enum class Action : uint8 {
  none,
  select,   // var_select(code)
  value,    // var_value(code)
  cancel,   // val_cancel()
  ok,       // var_ok()
  syn_all,  // var_syn(VAR_MAX), then var_display(VAR_MAX)
};

struct Call {
  Action action;
  uint8 code;
};

// What a pressed and a held key do, by key. Releases do nothing.
struct KeyActions {
  Call pressed;
  Call held;
};

constexpr Call kNothing{Action::none, 0};

// Indexed by key number, so the rows must keep the order of KEY_e. A held key has already reported
// its press: holding KEY_U adds 1 once, then 10 at each hold report, and holding KEY_B confirms
// the pending edit before everything is sent.
constexpr KeyActions kDispatch[KEY_MAX] = {
    {{Action::value, 4}, {Action::value, 6}},    // KEY_U
    {{Action::value, 5}, {Action::value, 7}},    // KEY_D
    {{Action::select, 1}, {Action::select, 3}},  // KEY_L
    {{Action::select, 0}, {Action::select, 2}},  // KEY_R
    {{Action::cancel, 0}, kNothing},             // KEY_A
    {{Action::ok, 0}, {Action::syn_all, 0}},     // KEY_B
    {kNothing, kNothing},                        // Switch1
    {kNothing, kNothing},                        // Switch2
    {kNothing, kNothing},                        // Switch3
    {kNothing, kNothing},                        // Switch4
};

Call call_of(const KEY_MSG_t& msg) {
  if (msg.key >= KEY_MAX) return kNothing;
  if (msg.status == KEY_DOWN) return kDispatch[msg.key].pressed;
  if (msg.status == KEY_HOLD) return kDispatch[msg.key].held;
  return kNothing;
}

void make(Call call) {
  switch (call.action) {
    case Action::none:
      break;
    case Action::select:
      var_select(call.code);
      break;
    case Action::value:
      var_value(call.code);
      break;
    case Action::cancel:
      val_cancel();
      break;
    case Action::ok:
      var_ok();
      break;
    case Action::syn_all:
      var_syn(VAR_MAX);
      var_display(VAR_MAX);
      break;
  }
}

}  // namespace

// The radio and the panel must be started before this, because the start values are sent and drawn
// here.
void key_event_init() {
  key_init(KEY_MAX);
  var_init();
  var_syn(VAR_MAX);
  var_display(VAR_MAX);
}

// Messages that the scan queues while this runs are handled in the same call.
void deal_key_event() {
  KEY_MSG_t msg;
  while (get_key_msg(&msg) != 0) make(call_of(msg));
}
