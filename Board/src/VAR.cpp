/*
 * Keeps a set of numeric variables that are edited on the screen and exchanged by radio. A
 * selection moves over them and a pending value is changed apart from the confirmed one;
 * confirming stores it, transmits it and redraws. Received values enter through save_var, which
 * replaces the confirmed value and drops a pending edit of the same variable. var_init comes
 * before the rest, as it loads the start values and the selection.
 */
#include "VAR.h"

#include "NRF24L01_MSG.h"
#include "TAVI_Common.h"
#include "TAVI_Printf.h"

// Index field of the last well-framed COM_VAR message; nrf_msg_rx stores it before its range
// check, so it can be VAR_MAX or more.
uint32 last_tab;
const uint32 VAR_START[VAR_MAX] = {0, 0, 0, 0, 0, 0, 0};
namespace {

// The message var_syn frames; the radio copies it before nrf_msg_tx returns.
uint8 var_msg[VAR_MSG_BYTES];

// The three width groups and what each variable's index belongs to.
struct VarGroup {
  var_index_e first;
  var_index_e last;
  uint32 max;
};
constexpr VarGroup kGroups[] = {
    {CAR_CTRL, VAR_8BIT, 0xFFu},
    {VAR3, VAR_16BIT, 0xFFFFu},
    {VAR5, VAR_32BIT, 0xFFFFFFFFu},
};
constexpr uint8 kGroupCount = sizeof kGroups / sizeof kGroups[0];
// An index appended without an entry here would get group 0 by zero-initialisation, and the
// static_assert below would stop the build.
constexpr uint8 kGroupOf[VAR_MAX] = {0, 0, 0, 1, 1, 2, 2};

constexpr bool groups_consistent() {
  for (uint8 i = 0; i < VAR_MAX; ++i) {
    const VarGroup& g = kGroups[kGroupOf[i]];
    if (i < g.first || i > g.last) return false;
  }
  return kGroups[0].first == 0 && kGroups[kGroupCount - 1].last == VAR_MAX - 1;
}
static_assert(groups_consistent(), "every index lies in its group, and the groups cover all");

// The confirmed values, each in its own width.
uint8 var_u8[VAR_8BIT + 1];
uint16 var_u16[VAR_16BIT - VAR_8BIT];
uint32 var_u32[VAR_32BIT - VAR_16BIT];

// The selection and its edit.
var_index_e selected;
// Equals the confirmed value of the selected variable whenever editing is false.
uint32 pending;
bool editing;

// Text line of a variable: "i NAME value", the value followed by '*' while pending.
constexpr const char* kNames[VAR_MAX] = {"CTRL", "VAR1", "VAR2", "VAR3", "VAR4", "VAR5", "VAR6"};
constexpr uint32 kLineChars = TAVI_SCREEN_WIDTH / 6;  // 6 x 8 cells, 6 pixels apart
constexpr uint32 kLineHeight = 8;

void check_index(var_index_e index) { ASSERT(index < VAR_MAX); }

uint32 confirmed(var_index_e index) {
  switch (kGroupOf[index]) {
    case 0:
      return var_u8[index - kGroups[0].first];
    case 1:
      return var_u16[index - kGroups[1].first];
    default:
      return var_u32[index - kGroups[2].first];
  }
}

// The casts lose nothing: callers pass values already masked or clamped to the group's maximum.
void set_confirmed(var_index_e index, uint32 value) {
  switch (kGroupOf[index]) {
    case 0:
      var_u8[index - kGroups[0].first] = static_cast<uint8>(value);
      break;
    case 1:
      var_u16[index - kGroups[1].first] = static_cast<uint16>(value);
      break;
    default:
      var_u32[index - kGroups[2].first] = value;
      break;
  }
}

// Selects index with no pending edit.
void select_var(var_index_e index) {
  selected = index;
  pending = confirmed(index);
  editing = false;
}

void put_le32(uint8* p, uint32 value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8>(value >> (8 * i));
}

// Fills only the payload, index at byte 2 and value at byte 6; nrf_msg_tx adds head and tail and
// blocks until the radio accepts the message.
void send_one(var_index_e index) {
  put_le32(&var_msg[2], index);
  put_le32(&var_msg[6], confirmed(index));
  nrf_msg_tx(COM_VAR, var_msg);
}

// Appends the decimal digits of value at line[at], returns the position after them.
uint32 put_decimal(char* line, uint32 at, uint32 value) {
  char digits[10];
  uint32 n = 0;
  // Digits come out lowest first and are reversed below; the loop runs at least once so that 0
  // prints as "0". Ten places hold 4294967295.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) line[at++] = digits[--n];
  return at;
}

void draw_line(var_index_e index) {
  char line[kLineChars + 1];
  for (char& c : line) c = ' ';
  line[0] = static_cast<char>('0' + index);
  uint32 at = 2;
  for (const char* name = kNames[index]; *name != 0; ++name) line[at++] = *name;
  ++at;
  const bool shows_edit = index == selected && editing;
  at = put_decimal(line, at, shows_edit ? pending : confirmed(index));
  if (shows_edit) line[at] = '*';
  line[kLineChars] = 0;
  // The selected line is padded across the screen so that its inverse band is whole.
  const u8 mode = index == selected ? TAVI_FONT_6X8_R : TAVI_FONT_6X8;
  TAVI_PutString(0, TAVI_SCREEN_HEIGHT - kLineHeight * (index + 1u), line, mode);
}

void redraw() { var_display(VAR_MAX); }

}  // namespace

void var_init() {
  for (uint8 i = 0; i < VAR_MAX; ++i) {
    const auto index = static_cast<var_index_e>(i);
    set_confirmed(index, VAR_START[i] & kGroups[kGroupOf[i]].max);
  }
  select_var(CAR_CTRL);
}

// Codes 0 and 1 step to the next and previous variable, 2 and 3 to the first of the next and
// previous group, all wrapping: from VAR4, 2 gives VAR5 and 3 gives CTRL. An unconfirmed edit is
// lost.
void var_select(uint8 code) {
  ASSERT(code <= 3);
  const uint8 group = kGroupOf[selected];
  uint8 to = selected;
  switch (code) {
    case 0:
      to = static_cast<uint8>(selected + 1 == VAR_MAX ? 0 : selected + 1);
      break;
    case 1:
      to = static_cast<uint8>(selected == 0 ? VAR_MAX - 1 : selected - 1);
      break;
    case 2:
      to = kGroups[group + 1 == kGroupCount ? 0 : group + 1].first;
      break;
    default:
      to = kGroups[group == 0 ? kGroupCount - 1 : group - 1].first;
      break;
  }
  select_var(static_cast<var_index_e>(to));
  redraw();
}

// Even codes add and odd ones subtract; 4 and 5 take the small step, 6 and 7 the large.
void var_value(uint8 code) {
  ASSERT(code >= 4 && code <= 7);
  const uint32 step = code < 6 ? VAR_STEP_SMALL : VAR_STEP_LARGE;
  const uint32 max = var_max(selected);
  if (code % 2 == 0) {
    // Compares the room left instead of the sum, which could wrap in the 32-bit group.
    pending = max - pending < step ? max : pending + step;
  } else {
    pending = pending < step ? 0 : pending - step;
  }
  editing = true;
  redraw();
}

void var_ok() {
  // Stored before var_syn, which transmits the confirmed value and not the pending one.
  set_confirmed(selected, pending);
  editing = false;
  var_syn(selected);
  redraw();
}

void val_cancel() {
  select_var(selected);
  redraw();
}

void var_syn(var_index_e index) {
  ASSERT(index <= VAR_MAX);
  if (index < VAR_MAX) {
    send_one(index);
    return;
  }
  for (uint8 i = 0; i < VAR_MAX; ++i) send_one(static_cast<var_index_e>(i));
}

// The index is only range-checked: the screen is cleared, so every line is drawn again.
void var_display(var_index_e index) {
  ASSERT(index <= VAR_MAX);
  TAVI_Clean();
  for (uint8 i = 0; i < VAR_MAX; ++i) draw_line(static_cast<var_index_e>(i));
  TAVI_Refresh();
}

void save_var(var_index_e index, uint32 value) {
  check_index(index);
  // Excess bits are cut, not clamped: 256 for an 8-bit variable becomes 0. Nothing is transmitted,
  // so a received value is not echoed.
  set_confirmed(index, value & var_max(index));
  if (index == selected) select_var(index);
}

uint32 var_get(var_index_e index) {
  check_index(index);
  return confirmed(index);
}

uint32 var_max(var_index_e index) {
  check_index(index);
  return kGroups[kGroupOf[index]].max;
}

var_index_e var_selected() { return selected; }
uint32 var_pending() { return pending; }
uint8 var_editing() { return editing ? 1 : 0; }
