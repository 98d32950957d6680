// The car's body and drive as a two-wheeled inverted pendulum on flat ground: the body pitches
// about the wheel axle, the two wheels roll without slipping, and each wheel is turned by a DC
// motor through a spur gear from the PWM duty of its H-bridge.
//
// Coordinates: the world's x east and y north in metres; the car's pose is the midpoint of its
// axle on the ground, its heading psi counter-clockwise from +x. The tilt theta is the body's
// forward lean from upright (positive: the top leans ahead of the axle).
//
// Equations (Lagrange, generalised coordinates s = distance along the heading, theta, psi):
//   a11 s'' + a12 theta''  = M l sin(theta) theta'^2 + (tau_R + tau_L) / r
//   a12 s'' + a22 theta''  = M g l sin(theta) + M l^2 sin(theta) cos(theta) psi'^2
//                            - (tau_R + tau_L)
//   I_yaw psi''            = (tau_R - tau_L) d / (2 r)
// with a11 = M + 2 m_w + 2 (I_w + J_m G^2) / r^2, a12 = M l cos(theta) - 2 J_m G^2 / r,
// a22 = I_b + M l^2 + 2 J_m G^2 and I_yaw the body's, the wheels' and the rotors' yaw inertia
// (the body's yaw inertia taken at upright). tau_i is motor i's torque at its wheel:
//   tau_i = eta G Kt i_i - G Kt I0 tanh(w_i / w_f),   i_i = (u_i V - Ke G w_i) / R
// where w_i = v_i / r - theta' is the wheel's turn rate against the body (what the gear, the
// rotor and the encoder see), u_i the signed duty and the gearbox and brush friction is the
// motor's no-load current I0 as a smoothed Coulomb friction. The winding's inductance is left
// out: L / R is a fraction of a millisecond against a 0.5 ms PWM period and a 5 ms control
// cycle, so the current follows the mean voltage u V of the H-bridge (slow decay: the other
// input held low, as the firmware drives it).
//
// A standard treatment of the model: F. Grasser et al., "JOE: a mobile, inverted pendulum",
// IEEE Trans. Industrial Electronics 49(1), 2002; the DC motor as in any machines text
// (e.g. Hughes, "Electric Motors and Drives", ch. 3).
#pragma once

#include <array>
#include <cmath>

namespace world {

// ---- The car's figures ----------------------------------------------------------------------
// Sources: the constants of physics are exact by definition; the car's are those of a typical
// contest balancing car (a C-type chassis with a 7.2 V pack and RS-380 class motors), estimated
// from its size where no datasheet gives them. A team puts its own car's measured figures here.
struct CarParams {
  // Standard gravity (exact, CGPM 1901; ISO 80000-3).
  double gravity = 9.80665;  // m/s^2
  // Body without the wheels: chassis, battery pack, boards, sensor bar (weighed class figure:
  // the whole car is about 0.95 kg).
  double body_mass = 0.85;  // kg
  // Height of the body's centre of mass above the axle: the pack sits low, just above the axle.
  double com_height = 0.09;  // m
  // Body's pitch inertia about its centre of mass: a 0.20 m tall, 0.08 m deep block,
  // M (h^2 + w^2) / 12.
  double body_pitch_inertia = 0.85 * (0.20 * 0.20 + 0.08 * 0.08) / 12.0;  // kg m^2
  // Body's yaw inertia about the vertical through the axle's midpoint: 0.18 m wide, 0.08 m deep.
  double body_yaw_inertia = 0.85 * (0.18 * 0.18 + 0.08 * 0.08) / 12.0;  // kg m^2
  // 64 mm rubber wheels of the chassis.
  double wheel_radius = 0.032;  // m
  double wheel_mass = 0.045;    // kg, each, with its gear and hub
  // A wheel's spin inertia: a uniform disc, m r^2 / 2.
  double wheel_inertia = 0.5 * 0.045 * 0.032 * 0.032;  // kg m^2
  // Distance between the wheels' contact lines.
  double track_width = 0.16;  // m
  // 7.2 V pack (six NiMH cells), its nominal voltage.
  double battery_volts = 7.2;  // V
  // RS-380 class brushed motor at 7.2 V: about 15,000 rpm without load and 60 mN m at stall
  // (the order of the maker's datasheet figures); Kt = Ke in SI units, R = V Kt / stall torque.
  double motor_kt = 0.0045;          // N m / A, and V s / rad
  double motor_resistance = 0.55;    // ohm, winding and brushes
  double motor_no_load_amps = 0.30;  // A: brush and gear friction as a current
  // Rotor inertia of the class, about 5 g cm^2.
  double rotor_inertia = 5e-7;  // kg m^2
  // 11-tooth pinion on a 68-tooth wheel gear.
  double gear_ratio = 68.0 / 11.0;
  // One spur stage, typical efficiency.
  double gear_efficiency = 0.9;
  // Below this turn rate (rad/s at the wheel) the Coulomb friction is smoothed, so that the
  // equations stay smooth through standstill.
  double friction_smoothing = 0.5;  // rad/s
  // A 512-line encoder with a 30-tooth gear on the 68-tooth wheel gear: 512 x 68 / 30 pulses
  // per wheel turn (one count per line: the encoder gives pulses and a direction line).
  double encoder_pulses_per_turn = 512.0 * 68.0 / 30.0;
  // The body lies on its bumper beyond this tilt: its front or back touches the ground.
  double bumper_tilt_deg = 60.0;
};

// The tilt beyond which the motors can no longer bring the body back: holding a lean theta
// needs the axle to accelerate at g tan(theta) under the body, and the most the motors give,
// both at stall, is 2 eta G T_stall / (r a11) (the body's own pitch inertia only makes it
// harder). A car leaning further is falling, whatever the firmware does.
double recoverable_tilt_rad(const CarParams& p);
// A motor's turn rate at the wheel with the full battery and no load: (V - R I0 / eta) / (Ke G).
double no_load_wheel_rate(const CarParams& p);

struct BodyState {
  double x = 0, y = 0;  // axle midpoint, m
  double psi = 0;       // heading, rad
  double v = 0;         // forward speed of the axle midpoint, m/s
  double psi_rate = 0;  // rad/s
  double theta = 0;     // forward tilt, rad
  double theta_rate = 0;
  // Each wheel's turn against the body since the start, rad (right, left): what the encoders
  // count.
  std::array<double, 2> wheel_turn{};
};

// What the accelerometer and gyro on the body feel, in the body's own axes (forward, left, up
// of the tilted body), at a point `height` above the axle on the body's axis.
struct BodyMotion {
  std::array<double, 3> specific_force{};  // m/s^2: acceleration minus gravity
  std::array<double, 3> rate{};            // rad/s
};

class CarBody {
 public:
  explicit CarBody(const CarParams& params = {}) : p_(params) {}

  const CarParams& params() const { return p_; }
  const BodyState& state() const { return s_; }
  // Puts the body in that state, standing again if it had fallen. A field that is not finite
  // raises sim::Error naming it: the equations would carry it into every later state and
  // sensor reading.
  void place(const BodyState& s);

  // Moves the body by `seconds` under the duties (right, left; -1..1), in steps of at most
  // kStepSeconds (fourth-order Runge-Kutta). A fallen body stays where it lies. A time or a duty
  // that is not finite raises sim::Error (an infinite time would never end).
  void step(double seconds, const std::array<double, 2>& duty);
  // A forward impulse on the body at its centre of mass (N s; negative: backward), as a hand's
  // push: changes the speed and the tilt rate at once. One that is not finite raises sim::Error.
  void push(double impulse);

  // On its bumper: the body lies still from then on.
  bool fallen() const { return fallen_; }
  // Leaning further than the motors can bring back (recoverable_tilt_rad), or fallen.
  bool beyond_recovery() const;
  // Each wheel's turn rate against the body, rad/s (right, left).
  std::array<double, 2> wheel_rates() const;
  BodyMotion motion_at(double height) const;

  static constexpr double kStepSeconds = 0.00025;

 private:
  struct Rates;
  Rates derivative(const BodyState& s, const std::array<double, 2>& duty) const;
  double motor_torque(double duty, double wheel_rate) const;
  void rk4(double h, const std::array<double, 2>& duty);
  void check_fall();

  CarParams p_;
  BodyState s_;
  bool fallen_ = false;
  // The last accelerations, for the accelerometer.
  double v_dot_ = 0, theta_ddot_ = 0, psi_ddot_ = 0;
};

}  // namespace world
