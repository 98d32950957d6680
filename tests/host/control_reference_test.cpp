// The host build's control arithmetic holds every bit of the reference tables
// (control_reference.h): the attitude library's steps, GetAngle in sequences from power-on, the
// balance law, the steering step and whole control cycles with the speed loop and the mixing.
#include "control_reference.h"

#include <map>

#include "BMX055.h"
#include "KEA_wdog.h"
#include "attitude.h"
#include "control_cycle_setup.h"
#include "control_setup.h"
#include "include.h"
#include "startup.h"

namespace {

struct Global {
  void* address;
  size_t size;
};

#define KEA_GLOBAL(g)                                  \
  {                                                    \
#g, Global { static_cast<void*>(&(g)), sizeof(g) } \
  }

class HostFirmware : public control_reference::Target {
 public:
  void power_on() override {
    sim::reset();
    wdog_disable();
    sysinit();
  }
  void call(const std::string& function) override {
    static const std::map<std::string, void (*)()> functions = {
        {"Quaternion_init", Quaternion_init},
        {"Attitude_UpdateGyro", Attitude_UpdateGyro},
        {"Attitude_UpdateAcc", Attitude_UpdateAcc},
        {"GetAngle", GetAngle},
        {"BalanceControl", BalanceControl},
        {"Dir_Control", Dir_Control},
        {"pit0_irq", pit0_irq},
        {"control_setup", control_setup},
        {"control_cycle_setup", control_cycle_setup},
    };
    functions.at(function)();
  }
  size_t size_of(const std::string& global) override { return at(global).size; }
  void write(const std::string& global, size_t offset, const void* bytes, size_t n) override {
    std::memcpy(static_cast<uint8_t*>(at(global).address) + offset, bytes, n);
  }
  void read(const std::string& global, size_t offset, void* bytes, size_t n) override {
    std::memcpy(bytes, static_cast<const uint8_t*>(at(global).address) + offset, n);
  }
  void on_board(const std::function<void()>& fn) override { fn(); }

 private:
  static const Global& at(const std::string& name) {
    static const std::map<std::string, Global> globals = {
        KEA_GLOBAL(Acc),
        KEA_GLOBAL(Gyro),
        KEA_GLOBAL(Quaternion),
        KEA_GLOBAL(EulerAngle),
        KEA_GLOBAL(AxisAngle),
        KEA_GLOBAL(EulerAngleRate),
        KEA_GLOBAL(MeaQuaternion),
        KEA_GLOBAL(ErrAxisAngle),
        KEA_GLOBAL(BMX055_data),
        KEA_GLOBAL(SystemAttitude),
        KEA_GLOBAL(SystemAttitudeRate),
        KEA_GLOBAL(AccZAngle),
        KEA_GLOBAL(QZAngle),
        KEA_GLOBAL(g_AngleOfCar),
        KEA_GLOBAL(AngleSpeed),
        KEA_GLOBAL(angle_offset),
        KEA_GLOBAL(Balance_Kp),
        KEA_GLOBAL(Balance_Kd),
        KEA_GLOBAL(Balance_Out),
        KEA_GLOBAL(g_upstandControl_PWMTemp),
        KEA_GLOBAL(adc_value),
        KEA_GLOBAL(enCircle),
        KEA_GLOBAL(cicle_value),
        KEA_GLOBAL(DirKp),
        KEA_GLOBAL(DirKd),
        KEA_GLOBAL(DirErr),
        KEA_GLOBAL(DirOut),
        KEA_GLOBAL(bInCircle),
        KEA_GLOBAL(flag_run),
        KEA_GLOBAL(ExpectSpeed),
        KEA_GLOBAL(speed_adjust),
        KEA_GLOBAL(Speed_Kp),
        KEA_GLOBAL(Speed_Ki),
        KEA_GLOBAL(speedMax),
        KEA_GLOBAL(g_real_speed),
        KEA_GLOBAL(SpeedOut),
        KEA_GLOBAL(Flag_SpeedControl),
        KEA_GLOBAL(wheel_pulses_right),
        KEA_GLOBAL(wheel_pulses_left),
        KEA_GLOBAL(motor_command_right),
        KEA_GLOBAL(motor_command_left),
    };
    const auto it = globals.find(name);
    if (it == globals.end()) throw std::runtime_error("no global " + name + " in the host's list");
    return it->second;
  }
};

#undef KEA_GLOBAL

class ControlReference : public ::testing::TestWithParam<std::string> {};

TEST_P(ControlReference, TheHostBuildComputesEveryBitOfTheTable) {
  HostFirmware firmware;
  control_reference::check(firmware, control_reference::run_of(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Tables, ControlReference,
                         ::testing::Values("attitude", "get_angle", "balance", "steering",
                                           "control_cycle"));

}  // namespace
