#include "TAVI_Spin.h"

#include "TAVI_Cursor.h"
#include "TAVI_Menu.h"
#include "TAVI_Printf.h"
#include "reg_access.h"

s8 spin_pos;

namespace {

constexpr u8 GLYPH_STEP_OPEN = 130;
constexpr u8 GLYPH_STEP_CLOSE = 131;
constexpr s8 SPIN_POS_MAX = 4;
constexpr s8 SPIN_POS_MIN_REAL = -3;
constexpr s8 SPIN_POS_MIN_INTEGER = 0;

// Core cycles a shown row takes on the chip beyond its prints, measured on the flash image: the
// bounds ordered, the row's place and selection found, its value widened to double and its step
// tested in double precision. The host lets them pass.
constexpr u32 kShownRowCycles = 713;

double value_of(u8 type, const void* value) {
  switch (type) {
    case TAVI_SPIN_S8:
      return *static_cast<const s8*>(value);
    case TAVI_SPIN_U8:
      return *static_cast<const u8*>(value);
    case TAVI_SPIN_S32:
      return *static_cast<const s32*>(value);
    case TAVI_SPIN_FLOAT:
      return static_cast<double>(*static_cast<const float*>(value));
    case TAVI_SPIN_DOUBLE:
      return *static_cast<const double*>(value);
    default:
      return *static_cast<const s16*>(value);
  }
}

// Adds step (negative to subtract) in the variable's own arithmetic: the integer types add the
// step truncated toward zero and keep the result's low bits, float adds in single precision.
void add_step(u8 type, void* value, double step) {
  const u32 istep = static_cast<u32>(static_cast<s32>(step));
  switch (type) {
    case TAVI_SPIN_S8: {
      auto* v = static_cast<s8*>(value);
      *v = static_cast<s8>(static_cast<u32>(*v) + istep);
      break;
    }
    case TAVI_SPIN_U8: {
      auto* v = static_cast<u8*>(value);
      *v = static_cast<u8>(*v + istep);
      break;
    }
    case TAVI_SPIN_S32: {
      auto* v = static_cast<s32*>(value);
      *v = static_cast<s32>(static_cast<u32>(*v) + istep);
      break;
    }
    case TAVI_SPIN_FLOAT: {
      auto* v = static_cast<float*>(value);
      *v = *v + static_cast<float>(step);
      break;
    }
    case TAVI_SPIN_DOUBLE: {
      auto* v = static_cast<double*>(value);
      *v = *v + step;
      break;
    }
    default: {
      auto* v = static_cast<s16*>(value);
      *v = static_cast<s16>(static_cast<u32>(*v) + istep);
      break;
    }
  }
}

bool is_real(u8 type) { return type == TAVI_SPIN_FLOAT || type == TAVI_SPIN_DOUBLE; }

}  // namespace

double _Pow_10(s8 n) {
  double result = 1.0;
  const double factor = n >= 0 ? 10.0 : 0.1;
  for (int i = n >= 0 ? n : -n; i > 0; --i) result *= factor;
  return result;
}

void TAVI_Widget_Spin(u8 USN, const u8* name, u8 type, double max, double min, void* value) {
  if (TAVI_CSR & TAVI_CSR_EDIT) return;
  if (max < min) {
    const double t = max;
    max = min;
    min = t;
  }
  if (type > TAVI_SPIN_DOUBLE) type = TAVI_SPIN_S16;
  u32 y;
  if (!_OptionRow_Shown(USN, y)) return;
  code_cost(kShownRowCycles);

  const bool selected = _OptionRow_Selected(USN);
  double dat_step = 0.0;
  if (selected) {
    const u8 key = TAVI_GetCurrentKey();
    if (key == TAVI_KEY_OK) TAVI_CSR ^= TAVI_CSR_SPIN;
    if (TAVI_CSR & TAVI_CSR_SPIN) {
      dat_step = _Pow_10(spin_pos);
      // The bound tests use the double sum; an unordered comparison refuses the step.
      if (key == TAVI_KEY_UP) {
        if (value_of(type, value) + dat_step <= max) add_step(type, value, dat_step);
      } else if (key == TAVI_KEY_DOWN) {
        if (min <= value_of(type, value) - dat_step) add_step(type, value, -dat_step);
      } else if (key == TAVI_KEY_LEFT) {
        if (spin_pos < SPIN_POS_MAX) ++spin_pos;
      } else if (key == TAVI_KEY_RIGHT) {
        if (spin_pos > (is_real(type) ? SPIN_POS_MIN_REAL : SPIN_POS_MIN_INTEGER)) --spin_pos;
      }
    }
  }

  if (is_real(type)) {
    TAVI_printf(68, y, TAVI_FONT_6X8, "%f", value_of(type, value));
  } else {
    TAVI_printf(68, y, TAVI_FONT_6X8, "%d", static_cast<int>(value_of(type, value)));
  }
  if ((TAVI_CSR & TAVI_CSR_SPIN) && selected) {
    TAVI_printf(0, y, TAVI_FONT_6X8_R, "%c%f%c", GLYPH_STEP_OPEN, dat_step, GLYPH_STEP_CLOSE);
  } else {
    TAVI_printf(6, y, TAVI_FONT_6X8, "%s", name);
  }
  _OptionRow_TitleMarker(USN);
}
