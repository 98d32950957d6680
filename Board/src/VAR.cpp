// Placeholder until the variable module lands: a table of confirmed values only.
#include "VAR.h"

uint32 last_tab;

namespace {
uint32 values[VAR_MAX];
}

void var_init() {}
void var_select(uint8) {}
void var_value(uint8) {}
void var_ok() {}
void val_cancel() {}
void var_syn(var_index_e) {}
void var_display(var_index_e) {}
void save_var(var_index_e index, uint32 value) {
  ASSERT(index < VAR_MAX);
  values[index] = value;
}
uint32 var_get(var_index_e index) {
  ASSERT(index < VAR_MAX);
  return values[index];
}
