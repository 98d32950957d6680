// The table of the car firmware's globals that tools read and write by name on the host: the
// sensors' readings, the control outputs, the attitude, the roundabout state and the gains.
#include "firmware_symbols.h"

#include <iterator>
#include <type_traits>

#include "balance.h"
#include "main.h"
#include "motor.h"
#include "speed.h"
#include "steering.h"

namespace sim {

namespace {

template <typename T>
constexpr ElementKind kind_of() {
  using Element = std::remove_all_extents_t<T>;
  if constexpr (std::is_floating_point_v<Element>) return ElementKind::floating;
  if constexpr (std::is_signed_v<Element>) return ElementKind::signed_integer;
  return ElementKind::unsigned_integer;
}

#define KEA_GLOBAL(object)                                                                   \
  FirmwareSymbol {                                                                           \
#object, static_cast < void*>(&(object)), sizeof(object), kind_of < decltype(object)>(), \
        sizeof(std::remove_all_extents_t <decltype(object)>)                                 \
  }

const FirmwareSymbol kSymbols[] = {
    // Sensors and outputs of the control cycle.
    KEA_GLOBAL(adc_value),
    KEA_GLOBAL(DirErr),
    KEA_GLOBAL(DirOut),
    KEA_GLOBAL(Balance_Out),
    KEA_GLOBAL(SystemAttitude),
    KEA_GLOBAL(SystemAttitudeRate),
    KEA_GLOBAL(g_AngleOfCar),
    KEA_GLOBAL(bInCircle),
    KEA_GLOBAL(SpeedOut),
    KEA_GLOBAL(flag_run),
    // The last wheel commands of the output stage.
    KEA_GLOBAL(motor_command_right),
    KEA_GLOBAL(motor_command_left),
    // Gains and settings of the menu.
    KEA_GLOBAL(DirKp),
    KEA_GLOBAL(DirKd),
    KEA_GLOBAL(Balance_Kp),
    KEA_GLOBAL(Balance_Kd),
    KEA_GLOBAL(Speed_Kp),
    KEA_GLOBAL(Speed_Ki),
    KEA_GLOBAL(speedMax),
    KEA_GLOBAL(cicle_value),
    KEA_GLOBAL(enCircle),
    KEA_GLOBAL(angle_offset),
    KEA_GLOBAL(ExpectSpeed),
};

#undef KEA_GLOBAL

}  // namespace

const FirmwareSymbol* find_firmware_symbol(std::string_view name) {
  for (const FirmwareSymbol& s : kSymbols) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

}  // namespace sim
