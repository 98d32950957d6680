#!/usr/bin/env python3
"""Writes the tables under tests/control_reference/: inputs of the car's control arithmetic and
the exact bits the firmware must compute from them.

    python3 tools/control_reference/control_reference.py --float-math LIB           rewrite them
    python3 tools/control_reference/control_reference.py --float-math LIB --check   fail if the
                                                                                  tree differs
    python3 tools/control_reference/control_reference.py --float-math LIB --report  also print
                                                                                  which edge
                                                                                  cases the rows
                                                                                  reach

LIB is the host build's libcontrol_reference_float_math.so (tools/control_reference/
float_math_hook.cpp): the firmware's own sqrtf, sinf, cosf, atan2f, asinf and acosf by their
bits. Nothing else of the firmware is used: every other step is written here, apart from the
C++, as the control is meant to compute it, with numpy's float32 and float64:

- a float step is one IEEE single operation, rounded to nearest, in the order and grouping the C
  expression has (left to right, C's precedence); an int meets a float by conversion to float;
- a step carried out in double precision converts its float operands to double, computes in
  double and rounds once to float;
- (int) truncates toward zero; comparisons are IEEE (false with a NaN).

Every float result passes through f(), which refuses anything but a numpy float32: numpy
promotes float32 with a Python float to float64, and a step that slipped into double would
otherwise go unseen.

The inputs come from a fixed pseudo-random sequence (random.Random and basic IEEE operations
only, no libm), so every machine regenerates the same tables. The tables hold floats as the hex
of their bits (0x...), integers in decimal. Columns: '>name' is written into the firmware
global (an element 'name[i]' or a field 'name.F') before the row's call, '<name' is compared
with the global after it; a cell '-' leaves the global as it is. Other columns are inputs from
outside the chip (tests/host/control_reference.h tells how the tests apply them).
"""

import argparse
import ctypes
import difflib
import pathlib
import random
import sys

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
OUTPUT = ROOT / "tests" / "control_reference"
COMMAND = ("/usr/bin/python3 tools/control_reference/control_reference.py "
           "--float-math build/host/tests/host/libcontrol_reference_float_math.so")

np.seterr(all="ignore")

F = np.float32
D = np.float64


def f(x):
    """A float result: single precision only."""
    if type(x) is not np.float32:
        raise TypeError(f"a float step produced {type(x).__name__}")
    return x


def bits(x):
    return int(f(x).view(np.uint32))


def from_bits(b):
    return np.uint32(b).view(np.float32)


# Edge cases the rows reach, counted while the tables are computed (--report prints them, and
# generation fails if one that a table is meant to cover is never reached).
HITS = {}


def hit(what):
    HITS[what] = HITS.get(what, 0) + 1


# --- The firmware's float math, through the host build's hook ----------------------------------


class FloatMath:
    def __init__(self, path):
        lib = ctypes.CDLL(str(path))
        self._fn = {}
        for name, arity in (("sqrtf", 1), ("sinf", 1), ("cosf", 1), ("atan2f", 2), ("asinf", 1),
                            ("acosf", 1)):
            fn = getattr(lib, "control_reference_" + name)
            fn.restype = ctypes.c_uint32
            fn.argtypes = [ctypes.c_uint32] * arity
            self._fn[name] = fn

    def call(self, name, *args):
        return from_bits(self._fn[name](*(bits(a) for a in args)))


FM = None


def sqrtf(x):
    return FM.call("sqrtf", x)


def sinf(x):
    return FM.call("sinf", x)


def cosf(x):
    return FM.call("cosf", x)


def atan2f(y, x):
    return FM.call("atan2f", y, x)


def asinf(x):
    return FM.call("asinf", x)


def acosf(x):
    return FM.call("acosf", x)


# --- Constants -----------------------------------------------------------------------------

ZERO = F(0.0)
HALF = F(0.5)
ONE = F(1.0)
TWO = F(2.0)
FOUR = F(4.0)
DEG180 = F(180.0)
PI = F(3.14159274)  # pi as the control's float
HALF_PI = F(1.57079637)
SMALLEST_NORMAL = F(1.17549435e-38)
MAX_CORRECTION = F(8.7266468e-05)  # 0.005 degree in radians
STEP = F(0.005)  # the attitude step, a float argument dt
STEP_DOUBLE = 0.005  # the pitch rate's divisor, a double
GYRO_SCALE = 0.030517578  # double: degrees per second per count
ACC_SCALE = 0.001953125  # double: g per count
BLEND = 0.005  # double
IDENTITY = (ONE, ZERO, ZERO, ZERO)

# Three cases the plain formulas leave open or get wrong, taken as the firmware takes them (its
# comments in App/attitude.cpp say why):
# - Quaternion_ToAxisAngle takes a scalar part beyond +-1 as +-1 before acosf (acosf of it as it
#   is would give a NaN that spreads into the estimate);
# - QuaternionFromAcc, for 1 + trace below 1/1024 (within about 2 degrees of a half turn), takes
#   the quaternion from the largest diagonal element of the matrix (the trace form is not a
#   number, infinite, or rounding noise there, and a NaN would make an upside-down car upright);
# - a pitch change of exactly +-pi/2 is kept as it is.
NEAR_HALF_TURN = F(1.0 / 1024.0)


# --- Quaternion attitude library ------------------------------------------------------------
# Quaternions are tuples (W, X, Y, Z), Euler angles (Pitch, Yaw, Roll), vectors (X, Y, Z).


def normalize(q):
    w, x, y, z = q
    n = sqrtf(f(((w * w + x * x) + y * y) + z * z))
    if np.isnan(n) or n < SMALLEST_NORMAL:
        hit("normalize: identity")
        return IDENTITY
    return (f(w / n), f(x / n), f(y / n), f(z / n))


def conjugate(q):
    return (q[0], f(-q[1]), f(-q[2]), f(-q[3]))


def hamilton(a, b):
    """a (x) b: Quaternion_Multi(result, p = b, q = a)."""
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return (f(aw * bw - ax * bx - ay * by - az * bz),
            f(aw * bx + ax * bw + ay * bz - az * by),
            f(aw * by - ax * bz + ay * bw + az * bx),
            f(aw * bz + ax * by - ay * bx + az * bw))


def to_euler(q):
    w, x, y, z = q
    roll = atan2f(f(TWO * (w * x + y * z)), f(ONE - TWO * (x * x + y * y)))
    s = f(TWO * (w * y - x * z))
    if s > ONE:
        hit("euler: pitch term above 1")
        s = ONE
    if s < -ONE:
        hit("euler: pitch term below -1")
        s = -ONE
    pitch = asinf(s)
    yaw = atan2f(f(TWO * (w * z + x * y)), f(ONE - TWO * (y * y + z * z)))
    return (pitch, yaw, roll)


def from_euler(e):
    pitch, yaw, roll = e
    cr, sr = cosf(f(roll / TWO)), sinf(f(roll / TWO))
    cp, sp = cosf(f(pitch / TWO)), sinf(f(pitch / TWO))
    cy, sy = cosf(f(yaw / TWO)), sinf(f(yaw / TWO))
    return (f(cr * cp * cy + sr * sp * sy),
            f(sr * cp * cy - cr * sp * sy),
            f(cr * sp * cy + sr * cp * sy),
            f(cr * cp * sy - sr * sp * cy))


def to_axis_angle(q):
    a = normalize((ZERO, q[1], q[2], q[3]))
    w = q[0]
    if w > ONE or w < -ONE:
        hit("axis-angle: scalar part beyond 1 taken as 1 (firmware's guard)")
        w = ONE if w > ONE else -ONE
    return (f(TWO * acosf(w)), a[1], a[2], a[3])


def from_axis_angle(a):
    c = cosf(f(a[0] / TWO))
    s = sinf(f(a[0] / TWO))
    q = normalize((ZERO, a[1], a[2], a[3]))
    return (c, f(q[1] * s), f(q[2] * s), f(q[3] * s))


def update_from_gyro(q, x, y, z, dt):
    w, qx, qy, qz = q

    def increment(bracket):
        return F(D(dt) * (0.5 * D(f(bracket))))

    dw = increment(-x * qx - y * qy - z * qz)
    dx = increment(x * w + z * qy - y * qz)
    dy = increment(y * w - z * qx + x * qz)
    dz = increment(z * w + y * qx - x * qy)
    return normalize((f(w + dw), f(qx + dx), f(qy + dy), f(qz + dz)))


def from_acc(ax, ay, az, mx, my, mz):
    xd, yd, zd = ax, ay, az
    down = sqrtf(f(xd * xd + yd * yd + zd * zd))
    xd, yd, zd = f(xd / down), f(yd / down), f(zd / down)
    xn, yn, zn = f(-mx), f(-my), f(-mz)
    d = f(xn * xd + yn * yd + zn * zd)
    xn, yn, zn = f(xn - d * xd), f(yn - d * yd), f(zn - d * zd)
    north = sqrtf(f(xn * xn + yn * yn + zn * zn))
    xn, yn, zn = f(xn / north), f(yn / north), f(zn / north)
    xe = f(yd * zn - zd * yn)
    ye = f(zd * xn - xd * zn)
    ze = f(xd * yn - yd * xn)
    east = sqrtf(f(xe * xe + ye * ye + ze * ze))
    xe, ye, ze = f(xe / east), f(ye / east), f(ze / east)
    one_plus_trace = f(ONE + (zd + (ye + xn)))
    if one_plus_trace >= NEAR_HALF_TURN or np.isnan(one_plus_trace):
        if np.isnan(one_plus_trace):
            hit("from_acc: frame not a number")
        w = f(HALF * sqrtf(one_plus_trace))
        q = (w, f((yd - ze) / (FOUR * w)), f((zn - xd) / (FOUR * w)), f((xe - yn) / (FOUR * w)))
    else:
        hit("from_acc: near a half turn (firmware's choice)")
        # Rows north (xn, yn, zn), east (xe, ye, ze), down (xd, yd, zd): the quaternion from the
        # largest diagonal element, its sign chosen so that W >= 0.
        if xn >= ye and xn >= zd:
            x = f(HALF * sqrtf(f(((ONE + xn) - ye) - zd)))
            q = (f((yd - ze) / (FOUR * x)), x, f((yn + xe) / (FOUR * x)), f((zn + xd) / (FOUR * x)))
        elif ye >= zd:
            y = f(HALF * sqrtf(f(((ONE - xn) + ye) - zd)))
            q = (f((zn - xd) / (FOUR * y)), f((yn + xe) / (FOUR * y)), y, f((ze + yd) / (FOUR * y)))
        else:
            z = f(HALF * sqrtf(f(((ONE - xn) - ye) + zd)))
            q = (f((xe - yn) / (FOUR * z)), f((zn + xd) / (FOUR * z)), f((ze + yd) / (FOUR * z)), z)
        if q[0] < ZERO:
            q = tuple(f(-c) for c in q)
    return normalize(q)


class Attitude:
    """The library's globals."""

    def __init__(self):
        self.acc = (ZERO, ZERO, ZERO)
        self.gyro = (ZERO, ZERO, ZERO)
        self.q = (ZERO, ZERO, ZERO, ZERO)
        self.euler = (ZERO, ZERO, ZERO)
        self.axis_angle = (ZERO, ZERO, ZERO, ZERO)
        self.rate = (ZERO, ZERO, ZERO)
        self.mea_q = (ZERO, ZERO, ZERO, ZERO)
        self.err_q = (ZERO, ZERO, ZERO, ZERO)
        self.err_axis_angle = (ZERO, ZERO, ZERO, ZERO)

    def init(self):
        ax, ay, az = self.acc
        if f(-ax) != ZERO or az != ZERO or f(-ay) != ZERO:
            self.q = from_acc(f(-ax), az, f(-ay), F(-1.0), ZERO, ZERO)
        else:
            hit("init: zero accelerometer")
            self.q = IDENTITY
        self.euler = to_euler(self.q)
        self.axis_angle = to_axis_angle(self.q)
        self.rate = (ZERO, ZERO, ZERO)

    def update_gyro(self):
        last_euler, last_q = self.euler, self.q
        gx = f(self.gyro[0] * PI / DEG180)
        gy = f(-self.gyro[2] * PI / DEG180)
        gz = f(self.gyro[1] * PI / DEG180)
        self.q = update_from_gyro(self.q, gx, gy, gz, STEP)
        self.euler = to_euler(self.q)
        self.axis_angle = to_axis_angle(self.q)
        turned = hamilton(hamilton(last_q, (ZERO, gx, gy, gz)), conjugate(last_q))
        yaw_rate = turned[3]
        d = f(self.euler[0] - last_euler[0])
        if abs(d) < HALF_PI:
            pass
        elif d > HALF_PI:
            hit("pitch change above pi/2")
            d = f(d - PI)
        elif d < -HALF_PI:
            hit("pitch change below -pi/2")
            d = f(d + PI)
        pitch_rate = F(D(d) / STEP_DOUBLE)
        self.rate = (pitch_rate, yaw_rate, gx)

    def update_acc(self):
        self.mea_q = from_acc(ZERO, self.acc[2], f(-self.acc[1]), F(-1.0), ZERO, ZERO)
        est_q = from_euler((self.euler[0], ZERO, self.euler[2]))
        self.err_q = normalize(hamilton(self.mea_q, conjugate(est_q)))
        self.err_axis_angle = to_axis_angle(self.err_q)
        com = self.err_axis_angle
        if com[0] > MAX_CORRECTION:
            hit("correction limited")
            com = (MAX_CORRECTION,) + com[1:]
        else:
            hit("correction not limited")
        est_q = hamilton(from_axis_angle(com), est_q)
        pitch, _, roll = to_euler(est_q)
        self.q = from_euler((pitch, self.euler[1], roll))
        self.euler = to_euler(self.q)
        self.axis_angle = to_axis_angle(self.q)


# --- Tilt estimation and upright control ----------------------------------------------------


class Balance:
    def __init__(self):
        self.att = Attitude()
        self.calls = 0
        self.initialised = 0
        self.data = [ZERO] * 6  # BMX055_data
        self.attitude = [ZERO] * 3  # SystemAttitude
        self.attitude_rate = [ZERO] * 2
        self.acc_z_angle = ZERO
        self.qz_angle = ZERO
        self.angle_of_car = ZERO
        self.angle_speed = ZERO
        self.angle_offset = ZERO
        self.kp = F(75.0)
        self.kd = F(3.0)
        self.out = ZERO
        self.history = [ZERO] * 5

    def sensor_flag(self):
        return 0 if self.calls < 15 else 1

    def get_angle(self, raw):
        self.calls += 1
        self.data = [F(c) for c in raw]  # the driver's float counts
        self.data = ([F(D(self.data[i]) * GYRO_SCALE) for i in range(3)] +
                     [F(D(self.data[i]) * ACC_SCALE) for i in range(3, 6)])
        self.att.acc = tuple(self.data[3:6])
        self.att.gyro = tuple(self.data[0:3])
        if self.initialised == 0:
            self.att.init()
            self.initialised = 1
            return
        self.att.update_gyro()
        self.att.update_acc()

        def degrees(radians):
            return f(radians / PI * DEG180)

        pitch, yaw, roll = self.att.euler
        self.attitude[0] = degrees(f(-roll))
        self.attitude[2] = degrees(pitch)
        self.attitude[1] = degrees(yaw)
        self.attitude_rate[0] = degrees(f(-self.att.rate[2]))
        self.attitude_rate[1] = degrees(self.att.rate[1])
        acc_z = f(-self.att.acc[2])
        if acc_z > ONE:
            hit("accelerometer tilt above 1 g")
            acc_z = ONE
        if acc_z < -ONE:
            hit("accelerometer tilt below -1 g")
            acc_z = -ONE
        self.acc_z_angle = f(asinf(acc_z) * DEG180 / PI)
        self.qz_angle = self.attitude[0]
        gap = f((self.acc_z_angle - self.attitude[0]) - self.att.gyro[0])
        self.attitude[0] = F(D(self.attitude[0]) + D(gap) * BLEND)
        self.angle_of_car = f(self.attitude[0] + self.angle_offset)
        self.angle_speed = self.attitude_rate[0]

    def control(self):
        pwm = f(self.kd * self.angle_speed + self.kp * self.angle_of_car)
        self.history = [pwm] + self.history[:4]
        self.out = pwm


# --- Guide-wire steering --------------------------------------------------------------------


class Steering:
    def __init__(self):
        self.kp = F(400.0)
        self.kd = F(200.0)
        self.err = ZERO
        self.err_list = [ZERO] * 5
        self.out = ZERO
        self.in_circle = 0
        self.en_circle = 1
        self.circle_value = 100
        self.adc_value = [0, 0, 0, 0]

    def roundabout(self, v):
        strong, weak = F(380.0), F(300.0)
        pattern = v[0] > strong and v[1] < weak and v[2] < weak and v[3] < weak
        if pattern:
            hit("approach pattern A")
        elif v[3] > strong and v[1] < weak and v[2] < weak and v[0] < weak:
            hit("approach pattern B")
            pattern = True
        lost, present = F(40.0), F(50.0)
        if pattern and self.in_circle == 0:
            if v[1] < lost and v[0] > present and v[2] > present and v[3] > present:
                hit("roundabout entered: state 2")
                self.in_circle = 2
            elif v[2] < lost and v[0] > present and v[1] > present and v[3] > present:
                hit("roundabout entered: state 1")
                self.in_circle = 1
        if self.in_circle != 0:
            outer, inner = F(180.0), F(30.0)
            if v[0] < outer and v[3] < outer:
                hit("roundabout left")
                self.in_circle = 0
            if self.in_circle == 1 and v[1] < inner:
                hit("bias on sensor 0")
                v[0] = f(v[0] + F(self.circle_value))
            elif self.in_circle == 2 and v[2] < inner:
                hit("bias on sensor 3")
                v[3] = f(v[3] + F(self.circle_value))

    def error(self, readings):
        self.adc_value = list(readings)
        v = [F(r) for r in readings]
        if self.en_circle != 0:
            self.roundabout(v)
        for i in range(4):
            if v[i] < F(5.0):
                v[i] = F(5.0)
        err = f((v[0] - v[3]) / (v[0] + v[3]))
        if err >= ONE:
            hit("error limited to 1")
            err = ONE
        if err <= -ONE:
            hit("error limited to -1")
            err = -ONE
        return err

    def control(self, readings):
        self.err = self.error(readings)
        self.err_list = self.err_list[1:] + [self.err]
        dot = f(self.err - self.err_list[0])
        self.out = f(self.kd * dot + self.kp * self.err)


# --- Speed loop and the control cycle -------------------------------------------------------
# The speed module's law (App/Inc/speed.h describes it): the measured speed is the mean of both
# wheels' pulses over the period (C's integer division), saturated to int16; error = target +
# adjustment - measured; the integral and the output are limited to |speedMax|; SpeedControlOut
# moves SpeedOut in SPEED_PERIOD_CYCLES equal steps from the old output to the new one. The
# motors take a command clamped to +-1000 (App/Inc/motor.h).

SPEED_PERIOD = 11
MOTOR_MAX = 1000


def c_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def c_int(x):
    """(int) of a float: truncation toward zero."""
    if not np.isfinite(x) or abs(float(x)) >= 2.0 ** 31:
        raise ValueError("a wheel command beyond int: choose other inputs")
    return int(f(x))


class Car:
    def __init__(self):
        self.balance = Balance()
        self.steering = Steering()
        self.index = 0
        self.flag_speed_control = 0
        self.flag_run = 2
        self.speed_kp = F(2.5)
        self.speed_ki = F(0.5)
        self.speed_max = 600
        self.expect_speed = ZERO
        self.speed_adjust = 0
        self.real_speed = 0
        self.speed_out = ZERO
        self.period_sum = 0
        self.output_from = ZERO
        self.output_to = ZERO
        self.spread_step = 0
        self.integral = ZERO
        self.motor_right = 0
        self.motor_left = 0

    def speed_control(self):
        mean = c_div(self.period_sum, 2)
        self.real_speed = max(-32768, min(32767, mean))
        self.period_sum = 0
        bound = F(-self.speed_max) if self.speed_max < 0 else F(self.speed_max)

        def limit(value):
            if value > bound:
                hit("speed loop limited")
                return bound
            if value < -bound:
                hit("speed loop limited")
                return f(-bound)
            return value

        error = f(self.expect_speed + F(self.speed_adjust) - F(self.real_speed))
        self.integral = limit(f(self.integral + self.speed_ki * error))
        self.output_from = self.speed_out
        self.output_to = limit(f(self.speed_kp * error + self.integral))
        self.spread_step = 0

    def speed_control_out(self):
        if self.spread_step < SPEED_PERIOD:
            self.spread_step += 1
        self.speed_out = f(self.output_from + (self.output_to - self.output_from) *
                           F(self.spread_step) / F(SPEED_PERIOD))

    def mix(self):
        def motor(command):
            if command > MOTOR_MAX or command < -MOTOR_MAX:
                hit("wheel command clamped")
            return max(-MOTOR_MAX, min(MOTOR_MAX, command))

        if self.flag_run != 0:
            base = f(self.balance.out - self.speed_out)
            self.motor_right = motor(c_int(f(base + self.steering.out)))
            self.motor_left = motor(c_int(f(base - self.steering.out)))
        else:
            self.motor_right = self.motor_left = 0

    def cycle(self, readings, raw, pulses):
        self.steering.control(readings)
        self.period_sum += pulses[0] + pulses[1]
        self.balance.get_angle(raw)
        self.balance.control()
        self.index += 1
        if self.index < 6:
            return
        self.flag_speed_control += 1
        if self.flag_speed_control >= SPEED_PERIOD:
            hit("speed control")
            self.flag_speed_control = 0
            self.speed_control()
        self.mix()
        if self.speed_kp > ONE:
            hit("speed output stepped")
            self.speed_control_out()
        else:
            hit("speed output held")
        self.index = min(self.index, 6)


# --- Inputs -----------------------------------------------------------------------------------
# Deterministic on every machine: random.Random and basic IEEE operations only (no libm).


def dsin(x):
    """sin in double by its series after reduction to |x| <= pi/4: basic operations only."""
    pi = 3.141592653589793
    k = round(x / (pi / 2))
    r = x - k * (pi / 2)
    s, c = 0.0, 0.0
    term = r
    for n in range(1, 30, 2):
        s += term
        term *= -r * r / ((n + 1) * (n + 2))
    term = 1.0
    for n in range(0, 30, 2):
        c += term
        term *= -r * r / ((n + 1) * (n + 2))
    return (s, c, -s, -c)[k % 4]


def dcos(x):
    return dsin(x + 3.141592653589793 / 2)


class Inputs(random.Random):
    def uniform_(self, lo, hi):
        return lo + (hi - lo) * self.random()

    def f32(self, lo, hi):
        return F(self.uniform_(lo, hi))

    def count(self, lo, hi):
        return lo + self.getrandbits(32) % (hi - lo + 1)

    def any_float(self):
        """A float with random bits: signs, exponents and mantissas of every kind but NaN and
        infinity."""
        while True:
            x = from_bits(self.getrandbits(32))
            if np.isfinite(x):
                return x


DEGREE = 3.141592653589793 / 180.0


def unit_quaternion(rng):
    while True:
        q = tuple(F(rng.uniform_(-1, 1)) for _ in range(4))
        if sum(float(c) * float(c) for c in q) > 0.01:
            return normalize(q)


def tilted(degrees, g=1.0, roll_degrees=0.0):
    """Accelerometer of a car at rest tilted forward by `degrees` (sensor X the tilt axis, Y up
    the car's height: upright Y reads -1 g, Z 0), leaning sideways by roll_degrees, in g."""
    t, r = degrees * DEGREE, roll_degrees * DEGREE
    return (g * dsin(r), -g * dcos(r) * dcos(t), -g * dcos(r) * dsin(t))


# --- Tables -----------------------------------------------------------------------------------


class Table:
    def __init__(self, name, description, columns):
        self.name = name
        self.description = description
        self.columns = columns
        self.rows = []

    def add(self, *cells):
        assert len(cells) == len(self.columns), (self.name, len(cells), len(self.columns))
        self.rows.append(cells)

    def text(self):
        lines = [f"# {line}".rstrip() for line in self.description.strip().splitlines()]
        lines.append(f"# Written by tools/control_reference/control_reference.py; do not edit.")
        lines.append(f"# {len(self.rows)} rows.")
        lines.append(" ".join(self.columns))
        for row in self.rows:
            lines.append(" ".join(cell_text(c) for c in row))
        return "\n".join(lines) + "\n"


def cell_text(c):
    if isinstance(c, str):
        return c
    if type(c) is np.float32:
        return f"0x{bits(c):08x}"
    return str(int(c))


def q_cols(prefix, name):
    return [f"{prefix}{name}.{c}" for c in "WXYZ"]


def e_cols(prefix, name):
    return [f"{prefix}{name}.{c}" for c in ("Pitch", "Yaw", "Roll")]


def v_cols(prefix, name):
    return [f"{prefix}{name}.{c}" for c in ("Xdata", "Ydata", "Zdata")]


def attitude_table():
    t = Table("attitude", """
Attitude library steps, each row on its own state. op 'init': Acc written, Quaternion_init().
op 'step': Quaternion, EulerAngle, Gyro and Acc written, Attitude_UpdateGyro() then
Attitude_UpdateAcc().""",
              ["op"] + q_cols(">", "Quaternion") + e_cols(">", "EulerAngle") +
              v_cols(">", "Gyro") + v_cols(">", "Acc") + q_cols("<", "Quaternion") +
              e_cols("<", "EulerAngle") + q_cols("<", "AxisAngle") +
              e_cols("<", "EulerAngleRate") + q_cols("<", "MeaQuaternion") +
              q_cols("<", "ErrAxisAngle"))
    rng = Inputs(0x41771)
    dash4, dash3 = ["-"] * 4, ["-"] * 3

    # Starts: the zero vector (identity), down along the library's +z (identity), tilts about
    # every axis, upside down and near it (the firmware's half-turn form), random directions and
    # magnitudes, sensor-scale readings.
    starts = [(0.0, 0.0, 0.0), (0.0, -1.0, 0.0), (0.0, 1.0, 0.0), (0.0, -3.0, 0.0), (1.0, 0.0, 0.0),
              (-1.0, 0.0, 0.0), (0.0, 0.0, 1.0), (0.0, 0.0, -1.0), (1e-30, 0.0, 0.0),
              (0.0, 0.999, 0.0447), (0.0, 1.0, 1e-4), (0.02, 1.0, -0.01), (2047 / 512, -2048 / 512, 0)]
    for d in (5.0, -5.0, 30.0, -60.0, 89.0, 91.0, 135.0, -170.0, 178.5, 179.9):
        starts.append(tilted(d))
    for _ in range(37):
        g = rng.uniform_(0.05, 8.0)
        starts.append(tuple(g * rng.uniform_(-1, 1) for _ in range(3)))
    for acc in starts:
        att = Attitude()
        att.acc = tuple(F(a) for a in acc)
        att.init()
        t.add("init", *dash4, *dash3, *dash3, *att.acc, *att.q, *att.euler, *att.axis_angle,
              *att.rate, *dash4, *dash4)

    def step(q, gyro, acc):
        att = Attitude()
        att.q = q
        att.euler = to_euler(q)
        att.gyro = tuple(F(g) for g in gyro)
        att.acc = tuple(F(a) for a in acc)
        inputs = (*att.q, *att.euler, *att.gyro, *att.acc)
        att.update_gyro()
        att.update_acc()
        t.add("step", *inputs, *att.q, *att.euler, *att.axis_angle, *att.rate, *att.mea_q,
              *att.err_axis_angle)

    def from_angles(pitch, yaw, roll):
        return from_euler((F(pitch * DEGREE), F(yaw * DEGREE), F(roll * DEGREE)))

    # Near upright, the accelerometer agreeing to within a few thousandths of a degree or not,
    # still and turning. (The error's angle, 2 acosf(W), is 0 in float below about 0.04 degree:
    # W rounds to 1. Every error that is not 0 is above the limit of 0.005 degree.)
    for i in range(40):
        tilt = rng.uniform_(-20, 20)
        close = i % 2 == 0
        q = from_angles(0.0 if close else rng.uniform_(-3, 3), rng.uniform_(-180, 180), -tilt)
        measured = tilt + (rng.uniform_(-0.003, 0.003) if close else rng.uniform_(-5, 5))
        rates = (0.0, 0.0, 0.0) if close else tuple(rng.uniform_(-200, 200) for _ in range(3))
        step(q, rates, tilted(measured, rng.uniform_(0.8, 1.2), 0.0))
    # Full-scale rates and beyond; rates fast enough that one step turns the pitch by more than a
    # quarter turn either way (the unwrapping of the pitch rate).
    for _ in range(40):
        q = unit_quaternion(rng)
        rates = [rng.choice((1000.0, -1000.0, 32767 * 1000 / 32768, -1000.0)) * rng.random()
                 for _ in range(3)]
        step(q, rates, tuple(rng.uniform_(-2, 2) for _ in range(3)))
    for sign in (1, -1, 1, -1, 1, -1, 1, -1):
        for pitch in (-80.0, -60.0, -45.0, 45.0, 60.0, 80.0):
            q = from_angles(pitch, rng.uniform_(-90, 90), rng.uniform_(-30, 30))
            rate = sign * rng.uniform_(30000, 60000)  # about the library's y axis: minus sensor Z
            step(q, (rng.uniform_(-50, 50), rng.uniform_(-50, 50), -rate), tilted(0.0))
    # Gimbal lock: pitch at and near +-90 degrees (the pitch term beyond +-1 by rounding).
    for pitch in (90.0, -90.0, 89.99, -89.99, 89.9999, -89.9999):
        for yaw in (0.0, 45.0, -120.0):
            q = from_angles(pitch, yaw, rng.uniform_(-10, 10))
            step(q, tuple(rng.uniform_(-20, 20) for _ in range(3)), tilted(rng.uniform_(-10, 10)))
    # Upside down: the measured frame near and at a half turn (the firmware's other form), the
    # accelerometer's Y and Z both 0 (the measured frame not a number: the identity), tiny and
    # huge readings.
    for acc in ((0.0, 1.0, 0.0), (0.0, 1.0, 1e-3), (0.0, 1.0, -0.02), (0.3, 0.9995, 0.0316),
                (0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1e-30, 0.0), (0.0, 3e-38, 1e-38),
                (0.0, -8.0, 8.0), (0.0, 1e30, 1e30)):
        for _ in range(3):
            step(unit_quaternion(rng), tuple(rng.uniform_(-100, 100) for _ in range(3)), acc)
    # Anything: random unit quaternions, rates and accelerations.
    for _ in range(100):
        step(unit_quaternion(rng), tuple(rng.uniform_(-1500, 1500) for _ in range(3)),
             tuple(rng.uniform_(-4, 4) for _ in range(3)))
    # Quaternions a step of rounding away from unit length, and the identity.
    for _ in range(20):
        q = unit_quaternion(rng)
        q = tuple(F(float(c) * (1 + rng.uniform_(-3e-7, 3e-7))) for c in q)
        step(q, tuple(rng.uniform_(-10, 10) for _ in range(3)),
             tilted(rng.uniform_(-30, 30), 1.0, rng.uniform_(-10, 10)))
    step(IDENTITY, (0.0, 0.0, 0.0), tilted(0.0))
    step(IDENTITY, (0.0, 0.0, 0.0), (0.0, -1.0, 0.0))
    return t


def sensor_cols():
    return ["imu.gyro.x", "imu.gyro.y", "imu.gyro.z", "imu.acc.x", "imu.acc.y", "imu.acc.z"]


def get_angle_outputs():
    return ([f"<BMX055_data[{i}]" for i in range(6)] + [f"<SystemAttitude[{i}]" for i in range(3)] +
            [f"<SystemAttitudeRate[{i}]" for i in range(2)] +
            ["<AccZAngle", "<QZAngle", "<g_AngleOfCar", "<AngleSpeed"] +
            q_cols("<", "Quaternion") + e_cols("<", "EulerAngleRate"))


def raw_counts(gyro_dps, acc_g):
    """The sensor's counts of readings (rounded, saturated): 32768 counts are 1000 deg/s, 512
    counts 1 g; gyroscope 16 bits, accelerometer 12."""
    g = [max(-32768, min(32767, round(v * 32.768))) for v in gyro_dps]
    a = [max(-2048, min(2047, round(v * 512))) for v in acc_g]
    return g + a


def get_angle_table():
    t = Table("get_angle", """
GetAngle() in sequences from power-on (a new seq powers on first): the sensor reads the raw
counts imu.* (gyroscope counts of 1000/32768 deg/s, accelerometer counts of 1/512 g),
angle_offset is written, GetAngle() runs once. The first call of a sequence only starts the
attitude library; the driver's flag turns from 0 to 1 at the fifteenth.""",
              ["seq"] + sensor_cols() + [">angle_offset"] + get_angle_outputs())
    rng = Inputs(0x6E7A)

    def run(seq, readings):
        car = Balance()
        for raw, offset in readings:
            car.angle_offset = offset
            car.get_angle(raw)
            a = car.att
            t.add(seq, *raw, offset, *car.data, *car.attitude, *car.attitude_rate, car.acc_z_angle,
                  car.qz_angle, car.angle_of_car, car.angle_speed, *a.q, *a.rate)

    # A car standing still upright, the sensor's noise of a few counts.
    run(0, [(raw_counts([rng.uniform_(-0.1, 0.1) for _ in range(3)],
                        [rng.uniform_(-0.01, 0.01), -1 + rng.uniform_(-0.01, 0.01),
                         rng.uniform_(-0.01, 0.01)]), ZERO) for _ in range(40)])
    # Rocking forward and back by up to 20 degrees, the gyro's rate agreeing, the balance point
    # moved now and then.
    rows = []
    for i in range(60):
        tilt = 20 * dsin(i * 0.2)
        rate = 20 * 0.2 / 0.005 * dcos(i * 0.2)
        offset = ZERO if i < 30 else F(rng.uniform_(-3, 3))
        rows.append((raw_counts([-rate, rng.uniform_(-2, 2), rng.uniform_(-2, 2)],
                                tilted(tilt, 1 + rng.uniform_(-0.05, 0.05))), offset))
    run(1, rows)
    # Full scale and beyond: the counts at their ends, shocks beyond 1 g along Z (the
    # accelerometer's tilt limited to a quarter turn), a gyro swinging between the extremes.
    rows = []
    for i in range(40):
        gyro = [rng.choice((-40000, 40000, 0, 1000, -1000)) for _ in range(3)]
        acc = [rng.uniform_(-0.3, 0.3), -1 + rng.uniform_(-0.3, 0.3),
               rng.choice((-5.0, -1.3, -1.0, 1.0, 1.3, 5.0, 0.5))]
        rows.append((raw_counts(gyro, acc), F(rng.uniform_(-10, 10))))
    run(2, rows)
    # Tipping over and all the way round, upside down on the way.
    rows = []
    for i in range(80):
        tilt = i * 4.5
        rows.append((raw_counts([-4.5 / 0.005, rng.uniform_(-30, 30), rng.uniform_(-30, 30)],
                                tilted(tilt, 1.0, rng.uniform_(-5, 5))), ZERO))
    run(3, rows)
    # Any counts at all.
    run(4, [([rng.count(-32768, 32767) for _ in range(3)] + [rng.count(-2048, 2047) for _ in range(3)],
             F(rng.uniform_(-5, 5))) for _ in range(40)])
    return t


def balance_table():
    t = Table("balance", """
BalanceControl() row after row from power-on: the gains, the tilt and the tilt rate written, one
call; Balance_Out and the history of the last five outputs (newest at 0) compared.""",
              [">Balance_Kp", ">Balance_Kd", ">AngleSpeed", ">g_AngleOfCar", "<Balance_Out"] +
              [f"<g_upstandControl_PWMTemp[{i}]" for i in range(5)])
    rng = Inputs(0xBA1)
    b = Balance()

    def row(kp, kd, speed, angle):
        b.kp, b.kd, b.angle_speed, b.angle_of_car = F(kp), F(kd), F(speed), F(angle)
        b.control()
        t.add(b.kp, b.kd, b.angle_speed, b.angle_of_car, b.out, *b.history)

    row(75, 3, -10, 2)  # 120
    row(75, 3, 0, 0)
    row(75, 3, -0.0, -0.0)  # -0
    row(75, 3, 10, -0.4)  # 0
    for _ in range(60):  # the initial gains, tilts and rates of a car near upright
        row(75, 3, rng.uniform_(-300, 300), rng.uniform_(-30, 30))
    for _ in range(60):  # any gains the menu takes, signs either way
        row(rng.uniform_(-1000, 1000), rng.uniform_(-1000, 1000), rng.uniform_(-2000, 2000),
            rng.uniform_(-180, 180))
    # The sum cancelling: the single-precision product of the rate term and its exact value
    # differ, which a fused or double-precision step would show.
    for _ in range(40):
        kd, speed = F(rng.uniform_(-10, 10)), F(rng.uniform_(-500, 500))
        row(1.0, kd, speed, -f(kd * speed))
        row(-1.0, kd, speed, f(kd * speed))
    for _ in range(40):  # floats of every kind
        row(*(rng.any_float() for _ in range(4)))
    return t


def steering_table():
    t = Table("steering", """
Dir_Control() row after row from power-on (the four guide-wire channels opened first): the
sensors read wire0..3 (10-bit counts), the settings and gains are written (and the roundabout
state where the cell is not '-'), one call.""",
              ["wire0", "wire1", "wire2", "wire3", ">enCircle", ">cicle_value", ">DirKp", ">DirKd",
               ">bInCircle", "<adc_value[0]", "<adc_value[1]", "<adc_value[2]", "<adc_value[3]",
               "<DirErr", "<DirOut", "<bInCircle"])
    rng = Inputs(0x57EE)
    s = Steering()

    def row(readings, state="-", en=1, value=100, kp=400.0, kd=200.0):
        s.en_circle, s.circle_value, s.kp, s.kd = en, value, F(kp), F(kd)
        if state != "-":
            s.in_circle = state
        s.control(readings)
        t.add(*readings, en, value, s.kp, s.kd, state, *s.adc_value, s.err, s.out, s.in_circle)

    # The four-cycle difference from a zero history: 0, 0, 0, 0 then 0.1 gives 60.
    for _ in range(4):
        row((500, 0, 0, 500))
    row((550, 0, 0, 450))
    # The error's cases.
    row((600, 200, 200, 200), en=0)  # 0.5
    row((0, 0, 0, 0))  # all raised to 5
    row((1000, 0, 0, 0), en=0)  # 995 / 1005
    row((0, 0, 0, 1023), en=0)
    row((4, 5, 6, 3), en=0)
    # Entering, biasing and leaving, with every threshold at, just above and just below its
    # value: 380 (one outer strong), 300 (the other three weak), 40 (an inner lost), 50 (the
    # others present), 180 (both outer weak: left), 30 (the bias's inner).
    for a in (379, 380, 381):
        row((a, 30, 100, 100), state=0)
        row((100, 100, 30, a), state=0)
    for w in (299, 300, 301):
        row((400, 30, w, 100), state=0)
        row((400, w, 30, 100), state=0)
        row((400, 100, 30, w), state=0)
        row((w, 100, 30, 400), state=0)
    for lost in (39, 40, 41):
        row((400, lost, 100, 100), state=0)
        row((400, 100, lost, 100), state=0)
    for present in (49, 50, 51):
        row((400, 30, 100, present), state=0)
        row((400, 30, present, 100), state=0)
        row((400, present, 30, 100), state=0)
        row((present, 30, 100, 400), state=0)
    for outer in (179, 180, 181):
        row((outer, 20, 100, 170), state=1)
        row((170, 100, 20, outer), state=2)
    for inner in (29, 30, 31):
        row((300, inner, 100, 300), state=1)
        row((300, 100, inner, 300), state=2)
    row((400, 30, 100, 100), state=1)  # no direct change from 1 to 2
    row((400, 100, 30, 100), state=2)
    row((300, 20, 100, 300), state=1, en=0)  # logic off: the state stays, no bias
    row((170, 20, 100, 170), state=2, en=0)
    # Biases of every size the global holds: beyond the readings, negative (the reading then
    # raised to 5), so large that the error rounds to +-1 and is limited.
    for value in (0, 1, 1000, -100, -2000, 123456789, 2000000000, 2147483647, -2147483648):
        row((300, 20, 100, 0), state=1, value=value)
        row((0, 100, 20, 300), state=2, value=value)
    # Roundabouts driven through: approach, enter, biased, leave; then the wire at random.
    for side in (1, 2):
        for k in range(30):
            inner_a, inner_b = (20, 100) if side == 1 else (100, 20)
            if k < 5:
                readings = (400, 100, 100, 100) if side == 1 else (100, 100, 100, 400)
            elif k < 8:
                readings = (400, 30, 100, 100) if side == 2 else (400, 100, 30, 100)
            elif k < 25:
                readings = (rng.count(180, 700), inner_a, inner_b, rng.count(180, 700))
            else:
                readings = (rng.count(0, 179), rng.count(0, 200), rng.count(0, 200),
                            rng.count(0, 179))
            row(readings, state=0 if k == 0 else "-", value=rng.count(0, 1000),
                kp=rng.uniform_(-2000, 2000), kd=rng.uniform_(-2000, 2000))
    for _ in range(250):
        readings = tuple(rng.count(0, 1023) if rng.random() < 0.7 else rng.count(0, 450)
                         for _ in range(4))
        state = rng.choice(("-", "-", "-", 0, 1, 2))
        row(readings, state=state, en=rng.choice((1, 1, 1, 0)), value=rng.count(-100, 1000),
            kp=rng.uniform_(-10000, 10000), kd=rng.uniform_(-10000, 10000))
    return t


def control_cycle_table():
    t = Table("control_cycle", """
pit0_irq() in sequences from power-on (a new seq powers on first, then the board as main leaves
it before interrupts: PWM at duty 0, LED0, encoders, both timers, the four guide-wire channels):
the inputs of the row (sensors, wheel pulses since the last cycle, signed by the direction pins,
and the globals) set, one control cycle. Covers the five cycles before the output stage, the
speed loop every eleventh output cycle and its spreading, the Speed_Kp gate at 1.0, and the
mixing's truncation and order.""",
              ["seq", "wire0", "wire1", "wire2", "wire3"] + sensor_cols() +
              ["pulses.right", "pulses.left", ">flag_run", ">ExpectSpeed", ">speed_adjust",
               ">Speed_Kp", ">Speed_Ki", ">speedMax", ">Balance_Kp", ">Balance_Kd", ">DirKp",
               ">DirKd", "<wheel_pulses_right", "<wheel_pulses_left", "<DirOut", "<Balance_Out",
               "<g_real_speed", "<SpeedOut",
               "<Flag_SpeedControl", "<motor_command_right", "<motor_command_left"])
    rng = Inputs(0xC7C1E)
    just_above_one = from_bits(0x3F800001)
    nan = from_bits(0x7FC00000)

    def run(seq, cycles, kp_of, gains_of):
        car = Car()
        for i in range(cycles):
            readings = tuple(rng.count(150, 700) for _ in range(4))
            tilt = 3 * dsin(i * 0.15) + rng.uniform_(-0.5, 0.5)
            raw = raw_counts([rng.uniform_(-60, 60) for _ in range(3)], tilted(tilt))
            pulses = (rng.count(-150, 250), rng.count(-150, 250))
            car.flag_run = rng.choice((1, 1, 1, 1, 2, 0))
            car.expect_speed = F(rng.uniform_(-100, 1000) if i % 20 == 0 else 150.0)
            car.speed_adjust = rng.count(-100, 100)
            car.speed_kp = kp_of(i)
            car.speed_ki = F(rng.uniform_(-2, 2))
            car.speed_max = rng.choice((600, 600, 100, -300, 0, 2000))
            bkp, bkd, dkp, dkd = gains_of(i)
            car.balance.kp, car.balance.kd = F(bkp), F(bkd)
            car.steering.kp, car.steering.kd = F(dkp), F(dkd)
            car.cycle(readings, raw, pulses)
            t.add(seq, *readings, *raw, *pulses, car.flag_run, car.expect_speed, car.speed_adjust,
                  car.speed_kp, car.speed_ki, car.speed_max, car.balance.kp, car.balance.kd,
                  car.steering.kp, car.steering.kd, *pulses, car.steering.out, car.balance.out,
                  car.real_speed, car.speed_out, car.flag_speed_control, car.motor_right,
                  car.motor_left)

    # Gains that keep the commands mostly within the motors' range; Speed_Kp around the gate.
    def moderate(_):
        return (rng.uniform_(-8, 8), rng.uniform_(-0.5, 0.5), rng.uniform_(-300, 300),
                rng.uniform_(-300, 300))

    def kp_gate(i):
        return (F(2.5), ONE, just_above_one, F(0.5), nan, F(-3.0), F(1.5))[(i // 9) % 7]

    run(0, 90, kp_gate, moderate)
    run(1, 60, lambda i: F(rng.uniform_(1.01, 8)), moderate)
    # The car's own gains: commands often beyond the motors' range.
    run(2, 50, lambda i: F(2.5), lambda i: (75.0, 3.0, 400.0, 200.0))
    return t


TABLES = (attitude_table, get_angle_table, balance_table, steering_table, control_cycle_table)

# Edge cases the tables must keep reaching.
REQUIRED = (
    "normalize: identity", "euler: pitch term above 1", "euler: pitch term below -1",
    "init: zero accelerometer", "pitch change above pi/2", "pitch change below -pi/2",
    "correction limited", "correction not limited", "from_acc: frame not a number",
    "from_acc: near a half turn (firmware's choice)", "accelerometer tilt above 1 g",
    "accelerometer tilt below -1 g", "approach pattern A", "approach pattern B",
    "roundabout entered: state 1", "roundabout entered: state 2", "roundabout left",
    "bias on sensor 0", "bias on sensor 3", "error limited to 1", "error limited to -1",
    "speed control", "speed output stepped", "speed output held", "speed loop limited",
    "wheel command clamped")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--float-math", required=True, type=pathlib.Path,
                        help="the host build's libcontrol_reference_float_math.so")
    parser.add_argument("--check", action="store_true", help="fail if the tables in the tree differ")
    parser.add_argument("--report", action="store_true", help="print the edge cases reached")
    args = parser.parse_args()
    if not args.float_math.is_file():
        sys.exit(f"control_reference: --float-math {args.float_math}: no such file (build the "
                 "host build first)")
    global FM
    try:
        FM = FloatMath(args.float_math.resolve())
    except (OSError, AttributeError) as e:
        sys.exit(f"control_reference: --float-math {args.float_math}: {e}")

    tables = [make() for make in TABLES]
    missing = [what for what in REQUIRED if what not in HITS]
    if missing:
        sys.exit("control_reference: no row reaches: " + ", ".join(missing))
    if args.report:
        for what, n in sorted(HITS.items()):
            print(f"{n:6d}  {what}")
    failed = False
    for table in tables:
        path = OUTPUT / f"{table.name}.txt"
        text = table.text()
        if args.check:
            old = path.read_text() if path.exists() else ""
            if old != text:
                failed = True
                diff = difflib.unified_diff(old.splitlines(), text.splitlines(), str(path),
                                            "regenerated", lineterm="", n=0)
                print("\n".join(list(diff)[:40]))
                print(f"control_reference: {path.relative_to(ROOT)} differs from the reference "
                      f"(regenerate: {COMMAND})")
        else:
            OUTPUT.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        print(f"{table.name}: {len(table.rows)} rows")
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
