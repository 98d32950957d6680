// Full sweep of the firmware's float math (`make math-sweep`): every one of the 2^32 floats
// through sqrtf, sinf, cosf, asinf and acosf, and a dense set of pairs through atan2f, against
// the host's long double functions (64-bit mantissa). sqrtf is compared bit for bit with the
// host's sqrt(float), which is correctly rounded.
//
// Per function it prints the largest error in ulp against the long double value, the largest
// distance in floats from the correctly rounded result (the long double value rounded to float),
// how many results are not the correctly rounded one, and the worst input. A long double value
// within a few long double ulps of a float rounding midpoint does not tell the correctly rounded
// result for sure; such references are counted ("unsure") and either neighbour is accepted.
//
//   float_math_sweep                 everything, on all cores
//   float_math_sweep --threads 1     one thread
//   float_math_sweep --only sinf     one function
//   float_math_sweep --step 4096     every 4096th input only (a quick look)
//
// Exit status 1 when a result breaks its bound (sqrtf 0, sinf/cosf 1, the others 2 floats), a
// NaN is missing or spurious, or a zero has the wrong sign.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "float_math.h"

namespace {

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t to_bits(float x) { return std::bit_cast<uint32_t>(x); }

// Floats in order as integers: the distance of two finite floats in floats.
int64_t ordered(float x) {
  const uint32_t bits = to_bits(x);
  return (bits & 0x80000000u) != 0 ? -int64_t(bits & 0x7FFFFFFFu) : int64_t(bits);
}

// The ulp of the binade of `reference`, given the float it rounds to: 2^(e - 150) for the
// biased exponent e, 2^-149 for subnormals.
long double ulp_of(long double reference, float rounded) {
  uint32_t biased = std::max((to_bits(rounded) >> 23) & 0xFFu, 1u);
  // rounding up to a power of two leaves the reference in the binade below
  if ((to_bits(rounded) & 0x7FFFFFu) == 0 && biased > 1 &&
      std::fabs(reference) < std::fabs(static_cast<long double>(rounded))) {
    --biased;
  }
  const uint32_t bits = biased >= 24 ? (biased - 23) << 23 : 1u << (biased - 1);
  return static_cast<long double>(from_bits(bits));
}

struct Stats {
  uint64_t inputs = 0;
  uint64_t not_correctly_rounded = 0;
  uint64_t unsure = 0;
  uint64_t failures = 0;  // NaN or zero sign wrong
  long double max_ulp = 0;
  int64_t max_distance = 0;
  float worst_y = 0, worst_x = 0;
  float worst_got = 0, worst_want = 0;
  bool has_worst = false;

  void merge(const Stats& other) {
    inputs += other.inputs;
    not_correctly_rounded += other.not_correctly_rounded;
    unsure += other.unsure;
    failures += other.failures;
    if (other.has_worst && (!has_worst || other.max_distance > max_distance ||
                            (other.max_distance == max_distance && other.max_ulp > max_ulp))) {
      worst_y = other.worst_y;
      worst_x = other.worst_x;
      worst_got = other.worst_got;
      worst_want = other.worst_want;
      has_worst = true;
    }
    max_distance = std::max(max_distance, other.max_distance);
    max_ulp = std::max(max_ulp, other.max_ulp);
  }

  // One result against its long double reference.
  void check(float got, long double reference, float y, float x) {
    ++inputs;
    if (std::isnan(reference) || std::isnan(got)) {
      if (std::isnan(reference) != std::isnan(got)) record_failure(got, reference, y, x);
      return;
    }
    const float want = float(reference);
    if (want == 0 && got == 0) {
      if (std::signbit(want) != std::signbit(got)) record_failure(got, reference, y, x);
      return;
    }
    const long double ulp = ulp_of(reference, want);
    const long double ulp_error = std::fabs(static_cast<long double>(got) - reference) / ulp;
    int64_t distance = std::abs(ordered(got) - ordered(want));
    const long double rounding_error = std::fabs(static_cast<long double>(want) - reference) / ulp;
    if (rounding_error > 0.49L && near_midpoint(reference, want)) {
      ++unsure;
      const float other = reference > static_cast<long double>(want)
                              ? std::nextafter(want, INFINITY)
                              : std::nextafter(want, -INFINITY);
      distance = std::min(distance, std::abs(ordered(got) - ordered(other)));
    }
    if (distance != 0) ++not_correctly_rounded;
    const bool worse =
        !has_worst || distance > max_distance || (distance == max_distance && ulp_error > max_ulp);
    if (worse) {
      worst_y = y;
      worst_x = x;
      worst_got = got;
      worst_want = want;
      has_worst = true;
    }
    max_distance = std::max(max_distance, distance);
    max_ulp = std::max(max_ulp, ulp_error);
  }

  // The long double result is good to about 1 ulp of its own; closer than 4 of them to the
  // midpoint between two floats, rounding it does not settle the correctly rounded float.
  static bool near_midpoint(long double reference, float want) {
    const long double neighbour = reference > static_cast<long double>(want)
                                      ? static_cast<long double>(std::nextafter(want, INFINITY))
                                      : static_cast<long double>(std::nextafter(want, -INFINITY));
    const long double midpoint = (static_cast<long double>(want) + neighbour) / 2;
    return std::fabs(reference - midpoint) <= 4 * std::fabs(reference) * 0x1p-64L;
  }

  void record_failure(float got, long double reference, float y, float x) {
    ++failures;
    if (failures == 1) {
      std::printf("  failure: f(%a, %a) = %a, reference %La\n", static_cast<double>(y),
                  static_cast<double>(x), static_cast<double>(got), reference);
    }
  }
};

struct Function1 {
  const char* name;
  int bound;  // floats from the correctly rounded result
  float (*ours)(float);
  long double (*reference)(float);
};

long double ref_sqrt(float x) {
  // The host's sqrt(float) is correctly rounded; widen it so that Stats sees it exact. The ulp
  // error is measured against sqrtl, which is.
  return std::sqrt(static_cast<long double>(x));
}
long double ref_sin(float x) { return std::sin(static_cast<long double>(x)); }
long double ref_cos(float x) { return std::cos(static_cast<long double>(x)); }
long double ref_asin(float x) { return std::asin(static_cast<long double>(x)); }
long double ref_acos(float x) { return std::acos(static_cast<long double>(x)); }

const Function1 kFunctions[] = {
    {"sqrtf", 0, fmath::sqrtf, ref_sqrt}, {"sinf", 1, fmath::sinf, ref_sin},
    {"cosf", 1, fmath::cosf, ref_cos},    {"asinf", 2, fmath::asinf, ref_asin},
    {"acosf", 2, fmath::acosf, ref_acos},
};

// Runs `work(chunk, stats)` over chunks 0..count-1 on `threads` threads, merging the stats.
Stats run_chunks(uint64_t count, unsigned threads,
                 const std::function<void(uint64_t, Stats&)>& work) {
  std::atomic<uint64_t> next{0};
  std::mutex mutex;
  Stats total;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      Stats local;
      for (uint64_t chunk = next++; chunk < count; chunk = next++) work(chunk, local);
      const std::lock_guard<std::mutex> lock(mutex);
      total.merge(local);
    });
  }
  for (auto& thread : pool) thread.join();
  return total;
}

bool report(const char* name, int bound, const Stats& s, bool two_args) {
  std::printf(
      "%-6s %11llu inputs  max error %.4Lf ulp  max distance %lld float(s)  "
      "not correctly rounded %llu  unsure references %llu  NaN/zero failures %llu\n",
      name, static_cast<unsigned long long>(s.inputs), s.max_ulp,
      static_cast<long long>(s.max_distance),
      static_cast<unsigned long long>(s.not_correctly_rounded),
      static_cast<unsigned long long>(s.unsure), static_cast<unsigned long long>(s.failures));
  if (s.has_worst) {
    if (two_args) {
      std::printf("       worst: y = %a, x = %a (0x%08X, 0x%08X): got %a, correctly rounded %a\n",
                  static_cast<double>(s.worst_y), static_cast<double>(s.worst_x),
                  to_bits(s.worst_y), to_bits(s.worst_x), static_cast<double>(s.worst_got),
                  static_cast<double>(s.worst_want));
    } else {
      std::printf("       worst: x = %a (0x%08X): got %a, correctly rounded %a\n",
                  static_cast<double>(s.worst_x), to_bits(s.worst_x),
                  static_cast<double>(s.worst_got), static_cast<double>(s.worst_want));
    }
  }
  std::fflush(stdout);
  return s.max_distance <= bound && s.failures == 0;
}

bool sweep_one(const Function1& fn, unsigned threads, uint64_t step) {
  constexpr uint64_t kChunk = uint64_t{1} << 22;
  const uint64_t chunks = (uint64_t{1} << 32) / kChunk;
  const bool is_sqrt = std::strcmp(fn.name, "sqrtf") == 0;
  const Stats s = run_chunks(chunks, threads, [&](uint64_t chunk, Stats& stats) {
    for (uint64_t i = chunk * kChunk; i < (chunk + 1) * kChunk; i += step) {
      const float x = from_bits(uint32_t(i));
      const float got = fn.ours(x);
      if (is_sqrt) {
        // bit for bit against the hardware's correctly rounded square root
        const float want = std::sqrt(x);
        if (to_bits(got) != to_bits(want) && !(std::isnan(got) && std::isnan(want))) {
          stats.check(got, static_cast<long double>(want), 0, x);  // counts as a miss
          continue;
        }
      }
      stats.check(got, fn.reference(x), 0, x);
    }
  });
  return report(fn.name, fn.bound, s, false);
}

// atan2f: for every pair of binary exponents (subnormals as exponent 0) and all four sign
// combinations, random mantissas; then ratios near 1 and near j/16 (where the reduction changes
// its table entry), and pairs near the axes.
bool sweep_atan2(unsigned threads, uint64_t step) {
  const uint64_t per_pair = std::max<uint64_t>(1, 1200 / step);
  const uint64_t rows = 255;  // exponent of y; one chunk per row
  Stats s = run_chunks(rows, threads, [&](uint64_t ey, Stats& stats) {
    std::mt19937 random(uint32_t(ey) * 7919u + 1u);
    for (uint32_t ex = 0; ex < 255; ++ex) {
      for (uint64_t k = 0; k < per_pair; ++k) {
        const uint32_t my = random() & 0x7FFFFFu;
        const uint32_t mx = random() & 0x7FFFFFu;
        const uint32_t signs = uint32_t(k & 3u);
        const float y = from_bits((uint32_t(ey) << 23) | my | ((signs & 1u) << 31));
        const float x = from_bits((ex << 23) | mx | ((signs & 2u) << 30));
        stats.check(fmath::atan2f(y, x),
                    std::atan2(static_cast<long double>(y), static_cast<long double>(x)), y, x);
      }
    }
  });
  const uint64_t structured_chunks = 64;
  const Stats structured =
      run_chunks(structured_chunks, threads, [&](uint64_t chunk, Stats& stats) {
        std::mt19937 random(uint32_t(chunk) + 12345u);
        const auto check = [&](float y, float x) {
          for (uint32_t signs = 0; signs < 4; ++signs) {
            const float sy = (signs & 1u) != 0 ? -y : y;
            const float sx = (signs & 2u) != 0 ? -x : x;
            stats.check(fmath::atan2f(sy, sx),
                        std::atan2(static_cast<long double>(sy), static_cast<long double>(sx)), sy,
                        sx);
          }
        };
        const uint64_t count = std::max<uint64_t>(1, (uint64_t{1} << 17) / step);
        for (uint64_t i = 0; i < count; ++i) {
          const float x =
              from_bits(0x00800000u + (random() % 0x7E000000u));  // normal, 2^-126..2^125
          // y = x (j/16) moved by a few floats, both ways round (y < x and y > x)
          const uint32_t j = random() % 17u;
          const int offset = int(random() % 9u) - 4;
          const float y = from_bits(uint32_t(int64_t(to_bits(x * (float(j) / 16.0f))) + offset));
          if (j != 0) {
            check(y, x);
            check(x, y);
          }
          // ratio near 1
          const float z = from_bits(uint32_t(int64_t(to_bits(x)) + int(random() % 65u) - 32));
          check(z, x);
          // far from the axes' angles and close to them: tiny and huge ratios
          const float tiny = from_bits(random() % 0x00800000u);  // subnormal
          check(tiny, x);
          check(x, tiny);
        }
      });
  s.merge(structured);
  return report("atan2f", 2, s, true);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::string only;
  uint64_t step = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = unsigned(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--step" && i + 1 < argc) {
      step = std::max<uint64_t>(1, std::strtoull(argv[++i], nullptr, 0));
    } else {
      std::fprintf(stderr, "usage: %s [--threads N] [--only FUNCTION] [--step N]\n", argv[0]);
      return 2;
    }
  }
  std::printf(
      "float math sweep: %u thread(s), %s\n", threads,
      step == 1 ? "all 2^32 inputs" : ("every " + std::to_string(step) + "th input").c_str());
  bool ok = true;
  for (const auto& fn : kFunctions) {
    if (only.empty() || only == fn.name) ok = sweep_one(fn, threads, step) && ok;
  }
  if (only.empty() || only == "atan2f") ok = sweep_atan2(threads, step) && ok;
  std::printf("%s\n", ok ? "all within their bounds" : "BOUND BROKEN");
  return ok ? 0 : 1;
}
