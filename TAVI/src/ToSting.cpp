#include "ToSting.h"

#include <cstdint>

namespace {

constexpr int kMaxChars = 9;     // the text, without its terminating zero
constexpr int kSignificant = 7;  // digits a float carries
constexpr double kLargest = 1.79769313486231570815e308;

constexpr uint64_t kPow10[] = {1u,           10u,           100u,          1000u,      10000u,
                               100000u,      1000000u,      10000000u,     100000000u, 1000000000u,
                               10000000000u, 100000000000u, 1000000000000u};

int digit_count(uint64_t n) {
  int count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

// Appends the `width` lowest decimal digits of n, zero-padded on the left.
char* put_digits(char* at, uint64_t n, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return at + width;
}

char* put_text(char* at, const char* s) {
  while (*s != 0) *at++ = *s++;
  return at;
}

// A number scaled to an integer: `scaled` / 10^`frac`, with its trailing fraction zeros dropped.
struct Scaled {
  uint64_t whole;
  uint64_t fraction;
  int frac_digits;
};

Scaled round_to(double magnitude, int frac) {
  const uint64_t scaled =
      static_cast<uint64_t>(magnitude * static_cast<double>(kPow10[frac]) + 0.5);
  Scaled s{scaled / kPow10[frac], scaled % kPow10[frac], frac};
  while (s.frac_digits > 0 && s.fraction % 10 == 0) {
    s.fraction /= 10;
    --s.frac_digits;
  }
  return s;
}

char* put_scaled(char* at, const Scaled& s) {
  at = put_digits(at, s.whole, digit_count(s.whole));
  if (s.frac_digits > 0) {
    *at++ = '.';
    at = put_digits(at, s.fraction, s.frac_digits);
  }
  return at;
}

// Plain decimal in `room` characters (the sign not counted); false when it does not fit.
bool put_plain(char* text, bool negative, double magnitude, int room) {
  if (magnitude >= 1e9) return false;
  const int whole_digits = digit_count(static_cast<uint64_t>(magnitude));
  if (whole_digits > room) return false;
  int frac = kSignificant - whole_digits;
  if (magnitude < 1) {
    // Leading zeros of the fraction do not count as significant digits.
    double shifted = magnitude * 10;
    int zeros = 0;
    while (shifted < 1 && zeros < kMaxChars) {
      shifted *= 10;
      ++zeros;
    }
    frac = zeros + kSignificant;
  }
  if (frac > room - whole_digits - 1) frac = room - whole_digits - 1;
  if (frac < 0) frac = 0;
  for (;; --frac) {
    const Scaled s = round_to(magnitude, frac);
    const int length = digit_count(s.whole) + (s.frac_digits > 0 ? s.frac_digits + 1 : 0);
    if (length <= room) {
      char* at = text;
      if (negative && (s.whole != 0 || s.fraction != 0)) *at++ = '-';
      *put_scaled(at, s) = 0;
      return true;
    }
    if (frac == 0) return false;  // rounding carried into one more whole digit than fits
  }
}

// d.ddde<exponent> in `room` characters (the sign not counted), for magnitudes of at least 1e8.
void put_exponent(char* text, bool negative, double magnitude, int room) {
  double mantissa = magnitude;
  int exponent = 0;
  while (mantissa >= 10) {
    mantissa /= 10;
    ++exponent;
  }
  for (int frac = kSignificant - 1;; --frac) {
    const int exp_digits = digit_count(static_cast<uint64_t>(exponent));
    if (frac > room - exp_digits - 3) continue;  // digit, point, 'e'
    Scaled s = round_to(mantissa, frac);
    int shown_exponent = exponent;
    if (s.whole >= 10) {  // 9.99.. rounded up to 10: "1e<exponent + 1>" always fits
      s = Scaled{1, 0, 0};
      ++shown_exponent;
    }
    char* at = text;
    if (negative) *at++ = '-';
    at = put_scaled(at, s);
    *at++ = 'e';
    at = put_digits(at, static_cast<uint64_t>(shown_exponent),
                    digit_count(static_cast<uint64_t>(shown_exponent)));
    *at = 0;
    return;
  }
}

}  // namespace

void ToSting(double value, char* text) {
  if (value != value) {
    *put_text(text, "nan") = 0;
    return;
  }
  const bool negative = value < 0;
  const double magnitude = negative ? -value : value;
  if (magnitude > kLargest) {
    *put_text(text, negative ? "-inf" : "inf") = 0;
    return;
  }
  const int room = kMaxChars - (negative ? 1 : 0);
  if (!put_plain(text, negative, magnitude, room)) put_exponent(text, negative, magnitude, room);
}
