// Linked into a copy of the image only: the control units the program entry does not call yet
// (one control step and the parameter record), so that their target link is checked, their
// math is ours alone, and their size shows. control_probe_run is a root of the link.
#include "balance.h"
#include "parameters.h"
#include "steering.h"

extern "C" void control_probe_run() {
  flash_saveinit();
  flash_loaddata();
  Dir_Control();
  GetAngle();
  BalanceControl();
  flash_savedata();
}
