// The two wheel motors, each behind an H-bridge with a forward and a reverse PWM input on
// FlexTimer 2 (PORT_cfg.h). A wheel command is a signed duty in thousandths: +1000 drives the
// wheel forward at full duty, -1000 backward, 0 lets both inputs low (the bridge coasts).
#pragma once

constexpr int MOTOR_COMMAND_MAX = 1000;  // full duty; commands beyond it are clamped

// The last command each motor got, after clamping, for the tools that trace the car.
extern int motor_command_right;
extern int motor_command_left;

// Drives the wheel with the command clamped to -MOTOR_COMMAND_MAX..MOTOR_COMMAND_MAX: the
// magnitude becomes the duty of the forward input (command above 0) or of the reverse input
// (below 0), the other input goes to 0 first so that the bridge never sees both driven.
void Right_Motor_Control(int command);
void Left_Motor_Control(int command);
