#include "motor.h"

#include "KEA_ftm.h"
#include "PORT_cfg.h"

int motor_command_right = 0;
int motor_command_left = 0;

namespace {

int clamp_command(int command) {
  if (command > MOTOR_COMMAND_MAX) return MOTOR_COMMAND_MAX;
  if (command < -MOTOR_COMMAND_MAX) return -MOTOR_COMMAND_MAX;
  return command;
}

// The idle input is written before the driven one: for one write both are low, never both high.
void drive(FTM_CHn_e forward, FTM_CHn_e reverse, int command) {
  if (command >= 0) {
    ftm_pwm_duty(FTM2, reverse, 0);
    ftm_pwm_duty(FTM2, forward, static_cast<uint32>(command));
  } else {
    ftm_pwm_duty(FTM2, forward, 0);
    ftm_pwm_duty(FTM2, reverse, static_cast<uint32>(-command));
  }
}

}  // namespace

void Right_Motor_Control(int command) {
  motor_command_right = clamp_command(command);
  drive(MOTOR_RIGHT_FWD, MOTOR_RIGHT_REV, motor_command_right);
}

void Left_Motor_Control(int command) {
  motor_command_left = clamp_command(command);
  drive(MOTOR_LEFT_FWD, MOTOR_LEFT_REV, motor_command_left);
}
