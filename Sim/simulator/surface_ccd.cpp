// The test surface of the line sensors on the current simulator's board (sim_ccd.h).
#include "sim_ccd.h"
#include "simulator.h"
#include "tsl1401.h"

namespace sim {

namespace {

Tsl1401& sensor(int number, const char* what) {
  return Simulator::current().board().get<LineCameras>(what).sensor(number, what);
}

}  // namespace

void ccd_scene(int sensor_number, const std::vector<double>& brightness) {
  sensor(sensor_number, "ccd_scene").set_scene(brightness);
}

bool ccd_led_lit(int sensor_number) { return sensor(sensor_number, "ccd_led_lit").led_lit(); }

CcdCounts ccd_counts(int sensor_number) { return sensor(sensor_number, "ccd_counts").counts(); }

double ccd_last_exposure_ms(int sensor_number) {
  return sensor(sensor_number, "ccd_last_exposure_ms").last_exposure_ms();
}

}  // namespace sim
