// The eight tuning values of the car as one 32-byte record in flash sectors 247 to 252, through
// the resident flash services. Loaded once at start-up; saved on the driver's request.
#pragma once

#include <cstddef>
#include <cstdint>

// The stored record: little-endian, floats in IEEE-754 single precision.
struct my_data_t {
  float speedkp;        // Speed_Kp
  float speedki;        // Speed_Ki
  float dirkp;          // DirKp
  float dirkd;          // DirKd
  float balancekp;      // Balance_Kp
  float balancekd;      // Balance_Kd
  int32_t speedmax;     // speedMax
  int32_t circlevalue;  // cicle_value
};
static_assert(sizeof(my_data_t) == 32);
static_assert(offsetof(my_data_t, speedkp) == 0 && offsetof(my_data_t, speedki) == 4);
static_assert(offsetof(my_data_t, dirkp) == 8 && offsetof(my_data_t, dirkd) == 12);
static_assert(offsetof(my_data_t, balancekp) == 16 && offsetof(my_data_t, balancekd) == 20);
static_assert(offsetof(my_data_t, speedmax) == 24 && offsetof(my_data_t, circlevalue) == 28);

// Sets up the parameter area with the start record; once at start-up, before flash_loaddata.
void flash_saveinit();
// Replaces the eight live values by the stored record (by the load defaults when nothing is
// stored); once at start-up.
void flash_loaddata();
// Stores the eight live values.
void flash_savedata();
