// The menu page of the probe image, a page like the car's gain page: the cursor over seven spin
// rows of gains and counters. The image draws it with its own variables; the emulator tests
// draw the same page on the host to compare what both take.
#pragma once

#include "TAVI_Include.h"

constexpr float kProbeMenuGains[4] = {300.0f, 12.5f, 2.5f, 0.5f};
constexpr s32 kProbeMenuCounts[3] = {600, 100, 1};

inline void probe_menu_rows(float (&gains)[4], s32 (&counts)[3]) {
  TAVI_Cursor(6, 0, 7);
  TAVI_Widget_Spin(0, "Bal_Kp", TAVI_SPIN_FLOAT, 0, 1000, &gains[0]);
  TAVI_Widget_Spin(1, "Bal_Kd", TAVI_SPIN_FLOAT, 0, 100, &gains[1]);
  TAVI_Widget_Spin(2, "Spd_Kp", TAVI_SPIN_FLOAT, 0, 100, &gains[2]);
  TAVI_Widget_Spin(3, "Spd_Ki", TAVI_SPIN_FLOAT, 0, 100, &gains[3]);
  TAVI_Widget_Spin(4, "SpdMax", TAVI_SPIN_S32, 0, 2000, &counts[0]);
  TAVI_Widget_Spin(5, "Circle", TAVI_SPIN_S32, 0, 1000, &counts[1]);
  TAVI_Widget_Spin(6, "enCirc", TAVI_SPIN_S32, 0, 1, &counts[2]);
}
