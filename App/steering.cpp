// Guide-wire steering. The error compares the two outer sensors: (left - right) / (left + right).
// Near a roundabout the inner sensors see the ring's wire; once one of them drops out while the
// others still see a field, the car is entering the ring on that side, and while inside, a bias
// added to one outer reading pulls the car into the ring until both outer readings fall.
#include "steering.h"

#include "KEA_adc.h"
#include "PORT_cfg.h"
#include "main.h"

float DirKp = 400.0f;
float DirKd = 200.0f;
float DirErr = 0.0f;
float DirErrList[10] = {};
float DirOut = 0.0f;
int bInCircle = 0;
int enCircle = 1;
int cicle_value = 100;
float DirErrLast = 0.0f;

namespace {

constexpr int kSensors = 4;
constexpr uint8 kSamplesPerReading = 5;
// Floor of a reading, so that the error's denominator never vanishes off the wire.
constexpr float kReadingFloor = 5.0f;

// Roundabout thresholds in counts; every comparison is strict.
constexpr float kApproachStrong = 380.0f;  // one outer sensor above this...
constexpr float kApproachWeak = 300.0f;    // ...and the other three below this
constexpr float kInnerLost = 40.0f;        // an inner sensor below this marks the ring's side
constexpr float kOthersPresent = 50.0f;    // while the other three stay above this
constexpr float kOuterLeft = 180.0f;       // both outer sensors below this: the ring is left
constexpr float kBiasInner = 30.0f;        // the bias applies while this inner sensor is below

// The last five returned errors, newest first; kept for inspection only.
float g_fDirectionErrorTemp[5];

bool approaching(const float (&value)[kSensors]) {
  const bool left = value[0] > kApproachStrong && value[1] < kApproachWeak &&
                    value[2] < kApproachWeak && value[3] < kApproachWeak;
  if (left) return true;
  return value[3] > kApproachStrong && value[1] < kApproachWeak && value[2] < kApproachWeak &&
         value[0] < kApproachWeak;
}

// Updates bInCircle and biases the local copy of the readings; adc_value is never changed.
void roundabout(float (&value)[kSensors]) {
  if (approaching(value) && bInCircle == 0) {
    if (value[1] < kInnerLost && value[0] > kOthersPresent && value[2] > kOthersPresent &&
        value[3] > kOthersPresent) {
      bInCircle = 2;
    } else if (value[2] < kInnerLost && value[0] > kOthersPresent && value[1] > kOthersPresent &&
               value[3] > kOthersPresent) {
      bInCircle = 1;
    }
  }
  if (bInCircle == 0) return;
  if (value[0] < kOuterLeft && value[3] < kOuterLeft) bInCircle = 0;
  if (bInCircle == 1 && value[1] < kBiasInner) {
    value[0] = value[0] + static_cast<float>(cicle_value);
  } else if (bInCircle == 2 && value[2] < kBiasInner) {
    value[3] = value[3] + static_cast<float>(cicle_value);
  }
}

}  // namespace

float Get_ADC_Err(int* ADC_value) {
  for (int i = 0; i < kSensors; ++i) {
    adc_value[i] =
        ad_ave(static_cast<ADCn_Ch_e>(WIRE_SENSOR_ADC0 + i), ADC_10bit, kSamplesPerReading);
  }
  float value[kSensors];
  for (int i = 0; i < kSensors; ++i) value[i] = static_cast<float>(ADC_value[i]);

  if (enCircle != 0) roundabout(value);

  for (float& v : value) {
    if (v < kReadingFloor) v = kReadingFloor;
  }
  float err = (value[0] - value[3]) / (value[0] + value[3]);
  if (err >= 1.0f) err = 1.0f;
  if (err <= -1.0f) err = -1.0f;

  for (int i = 4; i > 0; --i) g_fDirectionErrorTemp[i] = g_fDirectionErrorTemp[i - 1];
  g_fDirectionErrorTemp[0] = err;
  return err;
}

void Dir_Control() {
  DirErr = Get_ADC_Err(adc_value);
  for (int i = 0; i < 4; ++i) DirErrList[i] = DirErrList[i + 1];
  DirErrList[4] = DirErr;
  // The change of the error over the last four cycles (20 ms).
  const float DirectionError_dot = DirErr - DirErrList[0];
  DirOut = DirKd * DirectionError_dot + DirKp * DirErr;
}
