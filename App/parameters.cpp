// Tuning parameters and their flash record. The resident flash component keeps the record power
// safe; this unit only fills the record and the area's descriptor and copies the values.
#include "parameters.h"

#include "balance.h"
#include "main.h"
#include "speed.h"
#include "startup.h"
#include "steering.h"

namespace {

constexpr uint16_t kFirstSector = 247;
constexpr uint16_t kLastSector = 252;

// What the area receives as its first record when it holds none yet. The roundabout bias is the
// steering's own initial value: a fresh car takes roundabouts as the steering was tuned for.
constexpr my_data_t kStartRecord = {
    .speedkp = 2.5f,
    .speedki = 0.5f,
    .dirkp = 400.0f,
    .dirkd = 250.0f,
    .balancekp = 75.0f,
    .balancekd = 3.0f,
    .speedmax = 600,
    .circlevalue = 100,
};

// What a load leaves in place when the area holds nothing valid.
constexpr my_data_t kLoadDefaults = {
    .speedkp = 2.5f,
    .speedki = 0.5f,
    .dirkp = 900.0f,
    .dirkd = 800.0f,
    .balancekp = 75.0f,
    .balancekd = 3.0f,
    .speedmax = 600,
    .circlevalue = 600,
};

void describe(my_data_t& record) {
  data.data_addr = &record;
  data.data_size = sizeof(my_data_t);
}

}  // namespace

void flash_saveinit() {
  my_data_t record = kStartRecord;
  data.sectornum_start = kFirstSector;
  data.sectornum_end = kLastSector;
  describe(record);
  enter_flash_init(&data, static_cast<uint32_t>(bus_clk_khz));
}

void flash_loaddata() {
  my_data_t record = kLoadDefaults;
  describe(record);
  enter_flash_load(&data);
  Speed_Kp = record.speedkp;
  Speed_Ki = record.speedki;
  DirKp = record.dirkp;
  DirKd = record.dirkd;
  Balance_Kp = record.balancekp;
  Balance_Kd = record.balancekd;
  speedMax = record.speedmax;
  cicle_value = record.circlevalue;
}

void flash_savedata() {
  my_data_t record = {
      .speedkp = Speed_Kp,
      .speedki = Speed_Ki,
      .dirkp = DirKp,
      .dirkd = DirKd,
      .balancekp = Balance_Kp,
      .balancekd = Balance_Kd,
      .speedmax = speedMax,
      .circlevalue = cicle_value,
  };
  describe(record);
  enter_flash_save(&data);
}
