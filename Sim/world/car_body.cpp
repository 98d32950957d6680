// The pendulum's equations (see car_body.h), integrated with fourth-order Runge-Kutta in fixed
// steps so that the result does not depend on how the caller cuts time.
#include "car_body.h"

#include <algorithm>
#include <string>

#include "sim_probe.h"

namespace world {

namespace {

constexpr double kPi = 3.14159265358979323846;

double stall_torque_at_wheel(const CarParams& p) {
  const double motor = p.motor_kt * (p.battery_volts / p.motor_resistance - p.motor_no_load_amps);
  return p.gear_efficiency * p.gear_ratio * motor;
}

// The rotors' inertia as the wheels see it, both motors.
double reflected_rotors(const CarParams& p) {
  return 2.0 * p.rotor_inertia * p.gear_ratio * p.gear_ratio;
}

double forward_mass(const CarParams& p) {
  const double r2 = p.wheel_radius * p.wheel_radius;
  return p.body_mass + 2.0 * p.wheel_mass + (2.0 * p.wheel_inertia + reflected_rotors(p)) / r2;
}

double yaw_inertia(const CarParams& p) {
  const double half = 0.5 * p.track_width;
  const double spin = (p.wheel_inertia + p.rotor_inertia * p.gear_ratio * p.gear_ratio) /
                      (p.wheel_radius * p.wheel_radius);
  const double wheel_about_diameter = 0.25 * p.wheel_mass * p.wheel_radius * p.wheel_radius;
  return p.body_yaw_inertia +
         2.0 * (p.wheel_mass * half * half + spin * half * half + wheel_about_diameter);
}

// Refuses a value that is not finite: `what` names it for the message.
void require_finite(double value, const char* what) {
  if (!std::isfinite(value)) {
    throw sim::Error(std::string("car body: ") + what + " is not finite (" + std::to_string(value) +
                     ")");
  }
}

}  // namespace

double recoverable_tilt_rad(const CarParams& p) {
  const double most_acceleration =
      2.0 * stall_torque_at_wheel(p) / (p.wheel_radius * forward_mass(p));
  return std::atan(most_acceleration / p.gravity);
}

double no_load_wheel_rate(const CarParams& p) {
  // Without load the motor's torque through the gear only meets the friction: i = I0 / eta.
  const double amps = p.motor_no_load_amps / p.gear_efficiency;
  return (p.battery_volts - p.motor_resistance * amps) / (p.motor_kt * p.gear_ratio);
}

struct CarBody::Rates {
  BodyState d;  // the time derivative of every field
  double v_dot = 0, theta_ddot = 0, psi_ddot = 0;
};

double CarBody::motor_torque(double duty, double wheel_rate) const {
  const double u = std::clamp(duty, -1.0, 1.0);
  const double back_emf = p_.motor_kt * p_.gear_ratio * wheel_rate;
  const double amps = (u * p_.battery_volts - back_emf) / p_.motor_resistance;
  const double friction = p_.gear_ratio * p_.motor_kt * p_.motor_no_load_amps *
                          std::tanh(wheel_rate / p_.friction_smoothing);
  return p_.gear_efficiency * p_.gear_ratio * p_.motor_kt * amps - friction;
}

CarBody::Rates CarBody::derivative(const BodyState& s, const std::array<double, 2>& duty) const {
  const double r = p_.wheel_radius;
  const double half = 0.5 * p_.track_width;
  const double M = p_.body_mass;
  const double l = p_.com_height;
  const double sin_t = std::sin(s.theta);
  const double cos_t = std::cos(s.theta);

  const std::array<double, 2> ground = {s.v + s.psi_rate * half, s.v - s.psi_rate * half};
  std::array<double, 2> turn_rate{};
  std::array<double, 2> torque{};
  for (size_t i = 0; i < 2; ++i) {
    turn_rate[i] = ground[i] / r - s.theta_rate;
    torque[i] = motor_torque(duty[i], turn_rate[i]);
  }
  const double drive = torque[0] + torque[1];

  const double rotors = reflected_rotors(p_);
  const double a11 = forward_mass(p_);
  const double a12 = M * l * cos_t - rotors / r;
  const double a22 = p_.body_pitch_inertia + M * l * l + rotors;
  const double b1 = M * l * sin_t * s.theta_rate * s.theta_rate + drive / r;
  const double b2 =
      M * p_.gravity * l * sin_t + M * l * l * sin_t * cos_t * s.psi_rate * s.psi_rate - drive;
  const double det = a11 * a22 - a12 * a12;

  Rates out;
  out.v_dot = (b1 * a22 - b2 * a12) / det;
  out.theta_ddot = (a11 * b2 - a12 * b1) / det;
  out.psi_ddot = (torque[0] - torque[1]) * half / r / yaw_inertia(p_);
  out.d.x = s.v * std::cos(s.psi);
  out.d.y = s.v * std::sin(s.psi);
  out.d.psi = s.psi_rate;
  out.d.v = out.v_dot;
  out.d.psi_rate = out.psi_ddot;
  out.d.theta = s.theta_rate;
  out.d.theta_rate = out.theta_ddot;
  out.d.wheel_turn = turn_rate;
  return out;
}

namespace {

BodyState add(const BodyState& s, const BodyState& d, double h) {
  BodyState o;
  o.x = s.x + h * d.x;
  o.y = s.y + h * d.y;
  o.psi = s.psi + h * d.psi;
  o.v = s.v + h * d.v;
  o.psi_rate = s.psi_rate + h * d.psi_rate;
  o.theta = s.theta + h * d.theta;
  o.theta_rate = s.theta_rate + h * d.theta_rate;
  for (size_t i = 0; i < 2; ++i) o.wheel_turn[i] = s.wheel_turn[i] + h * d.wheel_turn[i];
  return o;
}

}  // namespace

void CarBody::rk4(double h, const std::array<double, 2>& duty) {
  const Rates k1 = derivative(s_, duty);
  const Rates k2 = derivative(add(s_, k1.d, h / 2), duty);
  const Rates k3 = derivative(add(s_, k2.d, h / 2), duty);
  const Rates k4 = derivative(add(s_, k3.d, h), duty);
  BodyState sum = add(k1.d, k2.d, 2.0);
  sum = add(sum, k3.d, 2.0);
  sum = add(sum, k4.d, 1.0);
  s_ = add(s_, sum, h / 6.0);
  v_dot_ = k4.v_dot;
  theta_ddot_ = k4.theta_ddot;
  psi_ddot_ = k4.psi_ddot;
}

void CarBody::check_fall() {
  if (std::fabs(s_.theta) < p_.bumper_tilt_deg * kPi / 180.0) return;
  // Down on its bumper: the body lies still, the wheels lifted off or stalled.
  fallen_ = true;
  s_.theta = std::copysign(p_.bumper_tilt_deg * kPi / 180.0, s_.theta);
  s_.v = s_.psi_rate = s_.theta_rate = 0;
  v_dot_ = theta_ddot_ = psi_ddot_ = 0;
}

bool CarBody::beyond_recovery() const {
  return fallen_ || std::fabs(s_.theta) > recoverable_tilt_rad(p_);
}

void CarBody::place(const BodyState& s) {
  require_finite(s.x, "the position's x");
  require_finite(s.y, "the position's y");
  require_finite(s.psi, "the heading");
  require_finite(s.v, "the speed");
  require_finite(s.psi_rate, "the turn rate");
  require_finite(s.theta, "the tilt");
  require_finite(s.theta_rate, "the tilt rate");
  require_finite(s.wheel_turn[0], "the right wheel's turn");
  require_finite(s.wheel_turn[1], "the left wheel's turn");
  s_ = s;
  fallen_ = false;
}

void CarBody::step(double seconds, const std::array<double, 2>& duty) {
  require_finite(seconds, "a step's time");
  require_finite(duty[0], "the right motor's duty");
  require_finite(duty[1], "the left motor's duty");
  while (seconds > 0 && !fallen_) {
    const double h = std::min(seconds, kStepSeconds);
    rk4(h, duty);
    check_fall();
    seconds -= h;
  }
}

void CarBody::push(double impulse) {
  require_finite(impulse, "a push's impulse");
  if (fallen_) return;
  // An impulse J at the centre of mass, forward: the generalised impulses are J on s and
  // J l cos(theta) on theta; the mass matrix turns them into changes of speed and tilt rate.
  const double M = p_.body_mass;
  const double l = p_.com_height;
  const double rotors = reflected_rotors(p_);
  const double a11 = forward_mass(p_);
  const double a12 = M * l * std::cos(s_.theta) - rotors / p_.wheel_radius;
  const double a22 = p_.body_pitch_inertia + M * l * l + rotors;
  const double j1 = impulse;
  const double j2 = impulse * l * std::cos(s_.theta);
  const double det = a11 * a22 - a12 * a12;
  s_.v += (j1 * a22 - j2 * a12) / det;
  s_.theta_rate += (a11 * j2 - a12 * j1) / det;
}

std::array<double, 2> CarBody::wheel_rates() const {
  const double half = 0.5 * p_.track_width;
  return {(s_.v + s_.psi_rate * half) / p_.wheel_radius - s_.theta_rate,
          (s_.v - s_.psi_rate * half) / p_.wheel_radius - s_.theta_rate};
}

// The point's acceleration in the heading frame (ahead, left, up), which turns with the car:
// the axle's, plus the point's own motion about the axle with its Coriolis, Euler and
// centripetal terms; gravity is taken off to give what an accelerometer feels.
BodyMotion CarBody::motion_at(double h) const {
  const double st = std::sin(s_.theta);
  const double ct = std::cos(s_.theta);
  const double td = s_.theta_rate;
  const double pd = s_.psi_rate;
  const double ahead = v_dot_ + h * (theta_ddot_ * ct - td * td * st) - pd * pd * h * st;
  const double left = s_.v * pd + 2.0 * pd * h * td * ct + psi_ddot_ * h * st;
  const double up = h * (-theta_ddot_ * st - td * td * ct) + p_.gravity;
  BodyMotion m;
  // The body's axes: forward = (cos, 0, -sin), left, up = (sin, 0, cos) in the heading frame.
  m.specific_force = {ahead * ct - up * st, left, ahead * st + up * ct};
  m.rate = {-pd * st, td, pd * ct};
  return m;
}

}  // namespace world
