// Program entry: the board brought up in a fixed order, then a foreground loop that stops the car
// when the wire is lost and sounds the buzzer in a roundabout. The control and the menu run in
// the two PIT handlers below.
#include "main.h"

#include "include.h"

int adc_value[4];
int key_value;
int flag_run = 2;
flash_data_t data;
int ErrLoop;
char KEY_NUM;
float zelt_send_buff[4];

namespace {

bool wire_lost() {
  for (const int& reading : adc_value) {
    if (fresh(reading) >= WIRE_LOST_BELOW) return false;
  }
  return true;
}

constexpr uint32 kStartChirpMs = 50;
constexpr uint32 kLogoPauseMs = 500;
constexpr uint32 kControlPeriodMs = 5;
constexpr uint32 kMenuPeriodMs = 100;

void clear_timer_flag(PITn_e channel) { PIT->CHANNEL[channel].TFLG.write(PIT_TFLG_TIF); }

}  // namespace

int main() {
  gpio_init(BEEP_PIN, GPO, 0);
  gpio_init(SPARE_OUT0, GPO, 0);
  gpio_init(SPARE_OUT1, GPO, 0);
  key_init(KEY_MAX);

  OLED_Init();
  OLED_Fill(0);
  draw_tesk_logo();
  for (int toggle = 0; toggle < 4; ++toggle) {  // two short chirps: the car is alive
    gpio_turn(BEEP_PIN);
    if (toggle < 3) systick_delay_ms(kStartChirpMs);
  }
  soft_delay_ms(kLogoPauseMs);

  flash_saveinit();
  flash_loaddata();

  ftm_pwm_init(FTM2, FTM_CH0, MOTOR_PWM_HZ, 0);
  ftm_pwm_init(FTM2, FTM_CH1, MOTOR_PWM_HZ, 0);
  ftm_pwm_init(FTM2, FTM_CH2, MOTOR_PWM_HZ, 0);
  ftm_pwm_init(FTM2, FTM_CH3, MOTOR_PWM_HZ, 0);

  TAVI_Init(&UI_MENU);
  TAVI_Refresh();
  // LED0 only: the other LED lines are the panel's reset, data/command and chip select, and
  // driving its chip select high would make the panel stop listening.
  led_init(LED0);
  Encoder_init();

  code_cost(kBringUpCodeCycles);
  pit_init(PIT0, static_cast<uint32>(bus_clk_khz) * kControlPeriodMs);
  pit_init(PIT1, static_cast<uint32>(bus_clk_khz) * kMenuPeriodMs);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  NVIC_EnableIRQ(PIT_CH1_IRQn);
  __enable_irq();

  adc_init(WIRE_SENSOR_ADC0);
  adc_init(static_cast<ADCn_Ch_e>(WIRE_SENSOR_ADC0 + 1));
  adc_init(static_cast<ADCn_Ch_e>(WIRE_SENSOR_ADC0 + 2));
  adc_init(static_cast<ADCn_Ch_e>(WIRE_SENSOR_ADC0 + 3));

  for (;;) {
    foreground_pass();
    poll_point();
  }
}

void foreground_pass() {
  if (wire_lost()) flag_run = 0;
  const int circle = fresh(bInCircle);
  if (circle == 1 || circle == 2) beep(1);
  telemetry_pass();
}

void mix_wheel_commands() {
  if (flag_run != 0) {
    Right_Motor_Control(static_cast<int>((Balance_Out - SpeedOut) + DirOut));
    Left_Motor_Control(static_cast<int>((Balance_Out - SpeedOut) - DirOut));
  } else {
    Right_Motor_Control(0);
    Left_Motor_Control(0);
  }
}

// The control cycle, every 5 ms.
void pit0_irq() {
  static int index;  // control cycles since start-up; stops counting once the output stage runs

  Dir_Control();
  Speed_calulate();
  GetAngle();  // the attitude and the balance law every cycle, so that Balance_Out is fresh
  BalanceControl();

  if (index <= CONTROL_WARMUP_CYCLES) ++index;
  if (index > CONTROL_WARMUP_CYCLES) {
    led_turn(LED0);
    if (++Flag_SpeedControl >= SPEED_PERIOD_CYCLES) {
      Flag_SpeedControl = 0;
      SpeedControl();
    }
    mix_wheel_commands();
    if (Speed_Kp > 1.0f) SpeedControlOut();
  }
  clear_timer_flag(PIT0);
}

// The user-interface cycle, every 100 ms.
void pit1_irq() {
  key_value = Key_Scan();
  TAVI_InputKey(static_cast<uint8>(key_value));
  TAVI_Menu_PageStage();
  TAVI_Refresh();
  if (key_get(Switch4) == KEY_DOWN) OLED_Fill(0);  // switch 4 on: the panel stays dark
  clear_timer_flag(PIT1);
}
