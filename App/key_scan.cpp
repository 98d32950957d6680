#include "key_scan.h"

#include "KEY.h"
#include "TAVI_Config.h"

namespace {

struct KeyCode {
  KEY_e key;
  u8 code;
};
constexpr KeyCode kKeyCodes[] = {
    {KEY_U, TAVI_KEY_UP},    {KEY_D, TAVI_KEY_DOWN}, {KEY_L, TAVI_KEY_LEFT},
    {KEY_R, TAVI_KEY_RIGHT}, {KEY_A, TAVI_KEY_OK},   {KEY_B, TAVI_KEY_BACK},
};
constexpr int kKeys = sizeof kKeyCodes / sizeof kKeyCodes[0];

unsigned down_last_scan;  // bit i: key i read pressed at the last scan
unsigned pending;         // bit i: key i pressed and its code not given yet

}  // namespace

int Key_Scan() {
  unsigned down = 0;
  for (int i = 0; i < kKeys; ++i) {
    if (key_get(kKeyCodes[i].key) == KEY_DOWN) down |= 1u << i;
  }
  pending |= down & ~down_last_scan;
  down_last_scan = down;
  for (int i = 0; i < kKeys; ++i) {
    if ((pending & (1u << i)) != 0) {
      pending &= ~(1u << i);
      return kKeyCodes[i].code;
    }
  }
  return TAVI_KEY_NONE;
}
