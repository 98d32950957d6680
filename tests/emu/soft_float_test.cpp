// The image's single-precision helpers (__aeabi_fadd, __aeabi_fsub, __aeabi_frsub, __aeabi_fmul,
// __aeabi_fdiv and the compares __aeabi_fcmpeq/lt/le/ge/gt in Target/soft_float.S) against the
// host's IEEE 754 arithmetic, bit for bit: the image runs each helper over batches of operand
// pairs on the emulated core (emu_probe_float_batch), the host computes the same operations on
// the same bits. A NaN result need only be a NaN on both sides; a compare gives 1 or 0.
// Operands: a table of special values in every pairing (signed zeros, subnormals at both ends,
// the smallest and largest normals, infinities, NaNs, values around 1 and the binade edges),
// pairs built to round exactly halfway, to carry into the next binade, to overflow and to
// underflow, divisors at the edges of the divide's reciprocal table slices, operands equal or an
// ulp apart, and random pairs over every exponent. The double helpers (__aeabi_dmul,
// __aeabi_ddiv, __aeabi_dadd, __aeabi_dsub and __aeabi_drsub in Target/soft_double.S) the same
// way over pairs of doubles (emu_probe_double_batch).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "emu_support.h"

namespace {

constexpr unsigned kBatch = 256;  // emu_probe_float_batch's buffer, in pairs

enum Op : uint32_t {
  kAdd,
  kSub,
  kRsub,
  kMul,
  kDiv,
  kEq,
  kLt,
  kLe,
  kGe,
  kGt,
  kI2f,
  kD2f,
  kF2dLow,
  kF2dHigh
};
constexpr const char* kOpNames[] = {
    "fadd",   "fsub",   "frsub",  "fmul", "fdiv", "fcmpeq",         "fcmplt",
    "fcmple", "fcmpge", "fcmpgt", "i2f",  "d2f",  "f2d (low word)", "f2d (high word)"};

struct Pair {
  uint32_t a, b;
};

// emu_probe_double_batch's helpers by number.
enum DoubleOp : uint32_t { kDmul, kDdiv, kDadd, kDsub, kDrsub };

// The host's result (a compare's: 1 or 0); volatile keeps the compiler from folding or
// reassociating anything.
uint32_t host_result(Op op, uint32_t a_bits, uint32_t b_bits) {
  volatile float a = std::bit_cast<float>(a_bits);
  volatile float b = std::bit_cast<float>(b_bits);
  volatile float r = 0.0f;
  switch (op) {
    case kAdd:
      r = a + b;
      break;
    case kSub:
      r = a - b;
      break;
    case kRsub:
      r = b - a;
      break;
    case kMul:
      r = a * b;
      break;
    case kDiv:
      r = a / b;
      break;
    case kEq:
      return a == b;
    case kLt:
      return a < b;
    case kLe:
      return a <= b;
    case kGe:
      return a >= b;
    case kGt:
      return a > b;
    case kI2f: {
      volatile int32_t i = static_cast<int32_t>(a_bits);
      r = static_cast<float>(i);
      break;
    }
    case kF2dLow:
    case kF2dHigh: {
      const uint64_t d = std::bit_cast<uint64_t>(static_cast<double>(a));
      return static_cast<uint32_t>(op == kF2dLow ? d : d >> 32);
    }
    case kD2f: {
      volatile double d = std::bit_cast<double>(uint64_t{b_bits} << 32 | a_bits);
      r = static_cast<float>(d);
      break;
    }
  }
  return std::bit_cast<uint32_t>(static_cast<float>(r));
}

bool is_nan(uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }

class SoftFloat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    board_ = new test::Board;
    ASSERT_EQ(board_->boot(image()).kind, emu::StopKind::time_limit);
  }
  static void TearDownTestSuite() {
    delete board_;
    board_ = nullptr;
  }
  static const emu::ElfImage& image() { return test::target_image("emu_probe.elf"); }

  // The image's results for `pairs`, a batch at a time.
  static std::vector<uint32_t> image_results(Op op, const std::vector<Pair>& pairs) {
    const uint32_t in = image().at("emu_probe_float_in").address;
    const uint32_t out = image().at("emu_probe_float_out").address;
    std::vector<uint32_t> results;
    results.reserve(pairs.size());
    for (size_t at = 0; at < pairs.size(); at += kBatch) {
      const size_t n = std::min<size_t>(kBatch, pairs.size() - at);
      std::vector<uint8_t> bytes(n * sizeof(Pair));
      std::memcpy(bytes.data(), pairs.data() + at, bytes.size());
      EXPECT_TRUE(board_->emulator.write_memory(in, bytes));
      const emu::Stop stop =
          board_->call(image(), "emu_probe_float_batch", {op, static_cast<uint32_t>(n)});
      EXPECT_EQ(stop.kind, emu::StopKind::returned) << stop.detail;
      std::vector<uint8_t> back(n * 4);
      EXPECT_TRUE(board_->emulator.read_memory(out, back));
      for (size_t i = 0; i < n; ++i) {
        uint32_t r;
        std::memcpy(&r, back.data() + 4 * i, 4);
        results.push_back(r);
      }
    }
    return results;
  }

  // Every pair through each helper from `first` to `last`; reports the first few differences
  // of each.
  static void check(const std::vector<Pair>& pairs, Op first = kAdd, Op last = kGt) {
    for (uint32_t op = first; op <= last; ++op) {
      const std::vector<uint32_t> got = image_results(static_cast<Op>(op), pairs);
      ASSERT_EQ(got.size(), pairs.size());
      unsigned wrong = 0;
      for (size_t i = 0; i < pairs.size() && wrong < 5; ++i) {
        const uint32_t want = host_result(static_cast<Op>(op), pairs[i].a, pairs[i].b);
        const bool same = is_nan(want) ? is_nan(got[i]) : got[i] == want;
        if (!same) {
          ++wrong;
          char buf[160];
          std::snprintf(buf, sizeof buf, "%s(0x%08X, 0x%08X): image 0x%08X, host 0x%08X",
                        kOpNames[op], pairs[i].a, pairs[i].b, got[i], want);
          ADD_FAILURE() << buf;
        }
      }
    }
  }

  // The image's double helper `op` over `pairs` of double bits, a batch at a time, against the
  // host's result; reports the first few differences.
  static void check_double(DoubleOp op, const std::vector<std::pair<uint64_t, uint64_t>>& pairs) {
    constexpr unsigned kDoubleBatch = 128;  // emu_probe_double_batch's buffer, in pairs
    constexpr const char* kNames[] = {"dmul", "ddiv", "dadd", "dsub", "drsub"};
    const uint32_t in = image().at("emu_probe_double_in").address;
    const uint32_t out = image().at("emu_probe_double_out").address;
    unsigned wrong = 0;
    for (size_t at = 0; at < pairs.size() && wrong < 5; at += kDoubleBatch) {
      const size_t n = std::min<size_t>(kDoubleBatch, pairs.size() - at);
      std::vector<uint8_t> bytes(n * 16);
      for (size_t i = 0; i < n; ++i) {
        std::memcpy(bytes.data() + 16 * i, &pairs[at + i].first, 8);
        std::memcpy(bytes.data() + 16 * i + 8, &pairs[at + i].second, 8);
      }
      ASSERT_TRUE(board_->emulator.write_memory(in, bytes));
      const emu::Stop stop = board_->call(image(), "emu_probe_double_batch",
                                          {static_cast<uint32_t>(op), static_cast<uint32_t>(n)});
      ASSERT_EQ(stop.kind, emu::StopKind::returned) << stop.detail;
      std::vector<uint8_t> back(n * 8);
      ASSERT_TRUE(board_->emulator.read_memory(out, back));
      for (size_t i = 0; i < n && wrong < 5; ++i) {
        uint64_t got;
        std::memcpy(&got, back.data() + 8 * i, 8);
        const auto [a, b] = pairs[at + i];
        volatile double x = std::bit_cast<double>(a);
        volatile double y = std::bit_cast<double>(b);
        double result = 0.0;
        switch (op) {
          case kDmul:
            result = x * y;
            break;
          case kDdiv:
            result = x / y;
            break;
          case kDadd:
            result = x + y;
            break;
          case kDsub:
            result = x - y;
            break;
          case kDrsub:
            result = y - x;
            break;
        }
        const uint64_t want = std::bit_cast<uint64_t>(result);
        const bool same = std::isnan(result) ? std::isnan(std::bit_cast<double>(got)) : got == want;
        if (!same) {
          ++wrong;
          char buf[160];
          std::snprintf(
              buf, sizeof buf, "%s(0x%016llX, 0x%016llX): image 0x%016llX, host 0x%016llX",
              kNames[op], static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
              static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
          ADD_FAILURE() << buf;
        }
      }
    }
  }

  static test::Board* board_;
};

test::Board* SoftFloat::board_ = nullptr;

// A deterministic generator.
class Bits {
 public:
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 32);
  }
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

uint32_t make(uint32_t sign, uint32_t exponent, uint32_t fraction) {
  return sign << 31 | exponent << 23 | (fraction & 0x7FFFFFu);
}

const uint32_t kSpecials[] = {
    0x00000000u, 0x80000000u,  // zeros
    0x00000001u, 0x80000001u,  // the smallest subnormals
    0x00000002u, 0x00000003u, 0x00400000u, 0x00400001u, 0x007FFFFFu, 0x807FFFFFu,  // the largest
                                                                                   // subnormals
    0x00800000u, 0x80800000u,  // the smallest normals
    0x00800001u, 0x00FFFFFFu, 0x01000000u, 0x0C000000u, 0x33800000u, 0x34000000u, 0x3F000000u,
    0x3F7FFFFFu, 0x3F800000u, 0xBF800000u,  // around 1
    0x3F800001u, 0x3FFFFFFFu, 0x40000000u, 0x3FC00000u, 0x40400000u, 0x3EAAAAABu, 0x4B000000u,
    0x4B7FFFFFu, 0x5F000000u, 0x7E800000u, 0x7EFFFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu,  // the largest
                                                                                   // normals
    0x7F000000u, 0x7F7FFFFEu, 0x7F800000u, 0xFF800000u,                            // infinities
    0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FA00000u, 0xFFFFFFFFu,  // NaNs, quiet and signalling
};

TEST_F(SoftFloat, SpecialValuesInEveryPairing) {
  std::vector<Pair> pairs;
  for (uint32_t a : kSpecials) {
    for (uint32_t b : kSpecials) {
      pairs.push_back({a, b});
      pairs.push_back({a ^ 0x80000000u, b});
    }
  }
  check(pairs);
}

// Pairs whose exact results lie on or next to a rounding boundary: products and quotients of
// significands with few bits set (exact halfway points and their neighbours), sums whose
// smaller operand lands half an ulp or less below the larger one's last bit, carries into the
// next binade (1.111..1 + up to an ulp, 1.111..1 * 1.000..01), and the edges of overflow and
// underflow (products and quotients that land at the largest normal, between it and infinity,
// at the smallest normal and subnormal, and half of that).
TEST_F(SoftFloat, RoundingBoundariesOverflowAndUnderflow) {
  Bits rng;
  std::vector<Pair> pairs;
  for (unsigned i = 0; i < 20000; ++i) {
    const uint32_t sa = rng.below(2), sb = rng.below(2);
    // Few-bit significands: the low bits of products land exactly halfway now and then.
    const uint32_t fa = (rng.next() & 0x7FFFFFu) & ~((1u << rng.below(23)) - 1u);
    const uint32_t fb = (rng.next() & 0x7FFFFFu) & ~((1u << rng.below(23)) - 1u);
    const uint32_t ea = 1 + rng.below(254);
    switch (i % 9) {
      case 0:  // products and quotients around the same exponent
        pairs.push_back({make(sa, ea, fa), make(sb, 127 + rng.below(5) - 2, fb)});
        break;
      case 1: {  // sums with an exponent gap of 0..26: half an ulp and less
        const uint32_t gap = rng.below(27);
        pairs.push_back({make(sa, ea, fa), make(sb, ea > gap ? ea - gap : 0, fb)});
        break;
      }
      case 2: {  // halfway sums: b exactly half an ulp of a, or one and a half
        const uint32_t eb = ea > 24 ? ea - 24 : 0;
        pairs.push_back({make(sa, ea, rng.next()), make(sb, eb, rng.below(2) ? 0 : 0x400000u)});
        break;
      }
      case 3:  // carries into the next binade
        pairs.push_back({make(sa, ea, 0x7FFFFFu - rng.below(4)),
                         make(sa, ea > 23 ? ea - 23 - rng.below(3) : 0, rng.below(8))});
        pairs.push_back({make(sa, ea, 0x7FFFFFu - rng.below(4)), make(sb, 127, rng.below(4))});
        break;
      case 4: {  // products near the overflow threshold
        const uint32_t e = 127 + rng.below(128);
        pairs.push_back({make(sa, e, fa), make(sb, 254 + 127 - e - rng.below(2), fb)});
        break;
      }
      case 5: {  // products and quotients near and below the smallest normal
        const uint32_t e = 1 + rng.below(126);
        pairs.push_back({make(sa, e, fa), make(sb, 127 - e - rng.below(26), fb)});
        pairs.push_back({make(sa, e, fa), make(sb, 127 + e + rng.below(26), fb)});
        break;
      }
      case 6:  // subnormal operands with anything
        pairs.push_back({make(sa, 0, rng.next() >> rng.below(32)), make(sb, rng.below(256), fb)});
        break;
      case 7: {  // divisors at the edges of the reciprocal table's 128 slices; neighbours
        const uint32_t slice = rng.below(128) << 16;
        const uint32_t edge = rng.below(2) ? slice : slice | 0xFFFFu;
        pairs.push_back({make(sa, ea, fa), make(sb, 1 + rng.below(254), edge)});
        const uint32_t a = make(sa, ea, rng.next());
        pairs.push_back({a, a + rng.below(3) - 1});
        break;
      }
      default: {  // quotients near the overflow threshold
        const uint32_t e = 127 + rng.below(128);
        pairs.push_back({make(sa, e, fa), make(sb, e - 127 - rng.below(2), fb)});
        break;
      }
    }
  }
  check(pairs);
}

TEST_F(SoftFloat, RandomPairsOverEveryExponent) {
  Bits rng;
  std::vector<Pair> pairs;
  for (unsigned i = 0; i < 200000; ++i) {
    const uint32_t a = rng.next();
    // Half of the pairs have exponents close together, where sums cancel and products stay in
    // range; the rest are unrelated.
    uint32_t b = rng.next();
    if (i % 2 == 0) {
      const uint32_t ea = a >> 23 & 0xFFu;
      const uint32_t d = rng.below(5);
      const uint32_t eb = ea + d >= 2 ? std::min<uint32_t>(255, ea + d - 2) : 0;
      b = (b & 0x807FFFFFu) | eb << 23;
    }
    pairs.push_back({a, b});
  }
  check(pairs);
}

}  // namespace

namespace {

// The conversions: ints of every magnitude (ties between floats beyond 2^24 included),
// doubles from below float's subnormals to beyond its largest, with low words that put them on,
// next to and between float rounding boundaries, and the specials; floats of every exponent to
// doubles.
TEST_F(SoftFloat, ConversionsFromIntAndDouble) {
  Bits rng;
  std::vector<Pair> pairs;
  for (uint32_t v : {0u, 1u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0x01000001u,
                     0x01000003u, 0xFEFFFFFFu, 0x00FFFFFFu}) {
    pairs.push_back({v, 0});
  }
  for (unsigned i = 0; i < 20000; ++i) {
    const uint32_t v = rng.next() >> rng.below(32);
    // Low bits dropped now and then: exact ints and ties.
    pairs.push_back({(i % 2 ? v : v & ~((1u << rng.below(8)) - 1u)) ^ (rng.below(2) << 31), 0});
  }
  check(pairs, kI2f, kI2f);

  pairs.clear();
  // {low word, high word}: zeros, the smallest and a large subnormal double, infinities, NaNs,
  // the largest double, float's largest and the doubles just above it (to it, halfway, beyond),
  // float's smallest subnormal and half of it (a tie to zero) and just above, and 1.
  const uint32_t specials[][2] = {{0, 0},
                                  {0, 0x80000000u},
                                  {1, 0},
                                  {0, 0x000FFFFFu},
                                  {0, 0x7FF00000u},
                                  {0, 0xFFF00000u},
                                  {1, 0x7FF00000u},
                                  {0, 0x7FF80000u},
                                  {0, 0xFFF80000u},
                                  {~0u, 0x7FEFFFFFu},
                                  {0xE0000000u, 0x47EFFFFFu},
                                  {0xF0000000u, 0x47EFFFFFu},
                                  {0xF0000001u, 0x47EFFFFFu},
                                  {0, 0x36A00000u},
                                  {0, 0x36900000u},
                                  {1, 0x36900000u},
                                  {0, 0x3FF00000u}};
  for (const auto& s : specials) pairs.push_back({s[0], s[1]});
  for (unsigned i = 0; i < 40000; ++i) {
    // Exponents from 2^-170 to 2^140, and now and then anywhere.
    const uint32_t e = i % 8 == 0 ? rng.below(2048) : 1023 - 170 + rng.below(311);
    uint32_t lo = rng.next();
    if (i % 3 == 1) lo = (lo & 0xE0000000u) | 0x10000000u;  // exactly halfway between floats
    // next to it: just below, or above by a single bit anywhere below the round bit
    if (i % 3 == 2) {
      lo = (lo & 0xE0000000u) |
           (rng.below(4) == 0 ? 0x0FFFFFFFu : 0x10000000u | 1u << rng.below(28));
    }
    pairs.push_back({lo, rng.below(2) << 31 | e << 20 | (rng.next() & 0xFFFFFu)});
  }
  check(pairs, kD2f, kD2f);

  // Floats to doubles: every exponent, the specials among them.
  pairs.clear();
  for (uint32_t v : kSpecials) pairs.push_back({v, 0});
  for (unsigned i = 0; i < 20000; ++i) pairs.push_back({rng.next() >> (i % 4 == 0 ? 8 : 0), 0});
  check(pairs, kF2dLow, kF2dHigh);
}

}  // namespace

namespace {

using DoublePairs = std::vector<std::pair<uint64_t, uint64_t>>;

uint64_t make_double(uint64_t sign, uint64_t exponent, uint64_t fraction) {
  return sign << 63 | exponent << 52 | (fraction & 0xFFFFFFFFFFFFFull);
}

uint64_t next64(Bits& rng) { return uint64_t{rng.next()} << 32 | rng.next(); }

// A fraction with its low `zeros` bits clear (29 or more: a float's significand).
uint64_t fraction_with_zeros(Bits& rng, unsigned zeros) {
  return zeros >= 64 ? 0 : next64(rng) >> zeros << zeros & 0xFFFFFFFFFFFFFull;
}

const uint64_t kDoubleSpecials[] = {
    0x0000000000000000ull, 0x8000000000000000ull,  // zeros
    0x0000000000000001ull, 0x0000000000000003ull,  // the smallest subnormals
    0x00000000FFFFFFFFull, 0x0000000100000000ull, 0x0008000000000000ull,
    0x000FFFFFFFFFFFFFull,                                                // the largest subnormal
    0x0010000000000000ull, 0x0010000000000001ull, 0x001FFFFFFFFFFFFFull,  // the smallest normals
    0x3CA0000000000000ull, 0x3FE0000000000000ull, 0x3FEFFFFFFFFFFFFFull,  // around 1
    0x3FF0000000000000ull, 0xBFF0000000000000ull, 0x3FF0000000000001ull, 0x3FFFFFFFFFFFFFFFull,
    0x3FF8000000000000ull, 0x3FD5555555555555ull, 0x3FF0000020000000ull,  // a float's last bit
    0x3FFFFFFFE0000000ull, 0x4000000000000000ull, 0x4340000000000000ull, 0x5FE0000000000000ull,
    0x7FE0000000000000ull, 0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull,  // the largest normals
    0x7FF0000000000000ull, 0xFFF0000000000000ull,                         // infinities
    0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,  // NaNs, quiet
    0x7FF4000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x7FF0000100000000ull,  // and signalling
};

// The specials in every pairing, the first operand with either sign.
DoublePairs double_special_pairs() {
  DoublePairs pairs;
  for (uint64_t a : kDoubleSpecials) {
    for (uint64_t b : kDoubleSpecials) {
      pairs.push_back({a, b});
      pairs.push_back({a ^ 1ull << 63, b});
    }
  }
  return pairs;
}

TEST_F(SoftFloat, DoubleMultiplySpecialValuesInEveryPairing) {
  DoublePairs pairs = double_special_pairs();
  check_double(kDmul, pairs);
}

// Products on and next to rounding boundaries: odd significands of ka and kb bits with ka + kb
// 54 or 55 make products of 53 to 55 bits (the 54-bit ones exactly halfway); significands with
// few bits set; 1.111..1 times a little more than 1 (carries into the next binade); products at
// the edges of overflow and of the subnormal range, with float-sized (the fast path) and full
// operands.
TEST_F(SoftFloat, DoubleMultiplyRoundingBoundariesOverflowAndUnderflow) {
  Bits rng;
  DoublePairs pairs;
  const auto odd_significand = [&](unsigned bits) {
    // An odd number of exactly `bits` bits, shifted to a 53-bit significand's fraction.
    const uint64_t v = (next64(rng) & ((1ull << (bits - 1)) - 1)) | 1ull << (bits - 1) | 1;
    return (v << (53 - bits)) & 0xFFFFFFFFFFFFFull;
  };
  for (unsigned i = 0; i < 60000; ++i) {
    const uint64_t sa = rng.below(2), sb = rng.below(2);
    const uint64_t ea = 1 + rng.below(2046);
    const unsigned za = rng.below(53), zb = i % 2 ? 29 + rng.below(24) : rng.below(53);
    const uint64_t fa = fraction_with_zeros(rng, za), fb = fraction_with_zeros(rng, zb);
    switch (i % 6) {
      case 0: {  // products of 53..55 bits, exactly halfway among them
        const unsigned ka = 2 + rng.below(52);
        const unsigned kb = std::min(53u, 54 + rng.below(2) - ka);
        const uint64_t e = 1023 - 200 + rng.below(400);
        pairs.push_back({make_double(sa, e, odd_significand(ka)),
                         make_double(sb, 2046 - e, odd_significand(kb))});
        break;
      }
      case 1:  // few-bit and float-sized significands around the same exponent
        pairs.push_back({make_double(sa, ea, fa), make_double(sb, 1023 + rng.below(5) - 2, fb)});
        break;
      case 2:  // carries into the next binade
        pairs.push_back({make_double(sa, ea, 0xFFFFFFFFFFFFFull - rng.below(4)),
                         make_double(sb, 1023, rng.below(4))});
        pairs.push_back({make_double(sa, ea, 0xFFFFFE0000000ull), make_double(sb, 1023, fb)});
        break;
      case 3: {  // products near the overflow threshold
        const uint64_t e = 1023 + rng.below(1024);
        pairs.push_back(
            {make_double(sa, e, fa), make_double(sb, 2046 + 1023 - e - rng.below(2), fb)});
        break;
      }
      case 4: {  // products near and below the smallest normal, down to zero
        const uint64_t e = 1 + rng.below(1022);
        pairs.push_back({make_double(sa, e, fa), make_double(sb, 1023 - e - rng.below(56), fb)});
        pairs.push_back({make_double(sa, e, next64(rng)),
                         make_double(sb, 1023 - e - rng.below(56), next64(rng))});
        break;
      }
      default:  // subnormal operands with anything
        pairs.push_back({make_double(sa, 0, next64(rng) >> rng.below(64)),
                         make_double(sb, rng.below(2048), i % 4 ? fb : next64(rng))});
        break;
    }
  }
  check_double(kDmul, pairs);
}

// Random pairs: a quarter anywhere, the rest with product exponents across the whole range and
// beyond it on both sides: full 53-bit significands, float-sized ones (the short path) and one
// of each.
TEST_F(SoftFloat, DoubleMultiplyRandomPairsOverEveryExponent) {
  Bits rng;
  DoublePairs pairs;
  for (unsigned i = 0; i < 400000; ++i) {
    uint64_t a = next64(rng), b = next64(rng);
    if (i % 4 != 0) {
      const uint64_t ea = a >> 52 & 0x7FF;
      const int64_t e = -80 + static_cast<int64_t>(rng.below(2048 + 160));  // the product's
      const int64_t eb = std::clamp<int64_t>(e + 1023 - static_cast<int64_t>(ea), 0, 2047);
      b = (b & 0x800FFFFFFFFFFFFFull) | static_cast<uint64_t>(eb) << 52;
      if (i % 4 == 2) a &= ~0x1FFFFFFFull;
      if (i % 4 >= 2) b &= ~0x1FFFFFFFull;
      if (i % 8 == 3) std::swap(a, b);
    }
    pairs.push_back({a, b});
  }
  check_double(kDmul, pairs);
}

}  // namespace

namespace {

// Quotients: the specials in every pairing; exact quotients (a float-sized product over one of
// its factors: remainder zero); few-bit significands; divisors whose high word is at either end
// of its range (the reciprocal's edges); quotients near overflow and in the subnormal range
// (where halfway cases exist); random pairs over every exponent, full and float-sized.
TEST_F(SoftFloat, DoubleDivideAgainstTheHost) {
  Bits rng;
  DoublePairs pairs = double_special_pairs();
  for (unsigned i = 0; i < 300000; ++i) {
    const uint64_t sa = rng.below(2), sb = rng.below(2);
    const uint64_t ea = 1 + rng.below(2046);
    const uint64_t fa = fraction_with_zeros(rng, rng.below(53));
    const uint64_t fb = fraction_with_zeros(rng, i % 2 ? rng.below(53) : 29 + rng.below(24));
    switch (i % 8) {
      case 0: {  // exact quotients
        const double b = std::bit_cast<double>(
            make_double(sb, 1023 - 20 + rng.below(40), fraction_with_zeros(rng, 29)));
        const double c = std::bit_cast<double>(
            make_double(sa, 1023 - 20 + rng.below(40), fraction_with_zeros(rng, 29)));
        pairs.push_back({std::bit_cast<uint64_t>(b * c), std::bit_cast<uint64_t>(b)});
        break;
      }
      case 1:  // few-bit significands around the same exponent
        pairs.push_back({make_double(sa, ea, fa), make_double(sb, ea + rng.below(5) - 2, fb)});
        break;
      case 2: {  // the divisor's high word at the ends of its range
        const uint64_t high = rng.below(2) ? rng.below(4) : 0xFFFFF - rng.below(4);
        pairs.push_back({make_double(sa, ea, next64(rng)),
                         make_double(sb, 1 + rng.below(2046), high << 32 | rng.next())});
        break;
      }
      case 3: {  // quotients near the overflow threshold
        const uint64_t e = 1023 + rng.below(1024);
        pairs.push_back({make_double(sa, e, fa), make_double(sb, e - 1023 - rng.below(2), fb)});
        break;
      }
      case 4: {  // quotients near and below the smallest normal, down to zero
        const uint64_t e = 1 + rng.below(1022);
        pairs.push_back({make_double(sa, e, fa), make_double(sb, 1023 + e + rng.below(56), fb)});
        pairs.push_back(
            {make_double(sa, e, next64(rng)),
             make_double(sb, std::min<uint64_t>(2046, 1023 + e + rng.below(56)), next64(rng))});
        break;
      }
      case 5:  // subnormal operands with anything
        pairs.push_back({make_double(sa, 0, next64(rng) >> rng.below(64)),
                         make_double(sb, rng.below(2048), i % 16 == 5 ? fb : next64(rng))});
        pairs.push_back({make_double(sb, rng.below(2048), next64(rng)),
                         make_double(sa, 0, next64(rng) >> rng.below(64))});
        break;
      default: {  // random, quotient exponents across the range and beyond it
        uint64_t a = next64(rng), b = next64(rng);
        const int64_t e = -80 + static_cast<int64_t>(rng.below(2048 + 160));  // the quotient's
        const int64_t eb =
            std::clamp<int64_t>(static_cast<int64_t>(a >> 52 & 0x7FF) - e + 1023, 0, 2047);
        b = (b & 0x800FFFFFFFFFFFFFull) | static_cast<uint64_t>(eb) << 52;
        if (i % 8 == 7) a &= ~0x1FFFFFFFull;
        pairs.push_back({a, b});
        break;
      }
    }
  }
  check_double(kDdiv, pairs);
}

}  // namespace

namespace {

// Sums and differences: the specials in every pairing; exponent gaps from 0 to 60 (the smaller
// operand from a whole ulp down to far below the round bit, sticky bits and halfway sums among
// them); equal and nearly equal magnitudes (cancellation down to zero); carries into the next
// binade; sums near overflow; subnormal operands; random pairs over every exponent.
TEST_F(SoftFloat, DoubleAddAndSubtractAgainstTheHost) {
  Bits rng;
  DoublePairs pairs = double_special_pairs();
  for (unsigned i = 0; i < 200000; ++i) {
    const uint64_t sa = rng.below(2), sb = rng.below(2);
    const uint64_t ea = 1 + rng.below(2046);
    const uint64_t fa = fraction_with_zeros(rng, rng.below(53));
    const uint64_t fb = fraction_with_zeros(rng, rng.below(53));
    switch (i % 6) {
      case 0: {  // exponent gaps of 0..60
        const uint64_t gap = rng.below(61);
        pairs.push_back({make_double(sa, ea, i % 12 ? next64(rng) : fa),
                         make_double(sb, ea > gap ? ea - gap : 0, i % 12 ? next64(rng) : fb)});
        break;
      }
      case 1: {  // halfway sums: b half an ulp of a, or one and a half
        const uint64_t eb = ea > 53 ? ea - 53 : 0;
        pairs.push_back(
            {make_double(sa, ea, next64(rng)), make_double(sb, eb, rng.below(2) ? 0 : 1ull << 51)});
        break;
      }
      case 2: {  // equal and nearly equal magnitudes
        const uint64_t a = make_double(sa, ea, next64(rng));
        pairs.push_back({a, (a + rng.below(5) - 2) ^ uint64_t{sb} << 63});
        break;
      }
      case 3:  // carries into the next binade, sums near overflow
        pairs.push_back({make_double(sa, ea, 0xFFFFFFFFFFFFFull - rng.below(4)),
                         make_double(sa, ea > 52 ? ea - 52 - rng.below(3) : 0, rng.below(8))});
        pairs.push_back({make_double(sa, 2046, next64(rng)),
                         make_double(sb, 2046 - rng.below(60), next64(rng))});
        break;
      case 4:  // subnormal operands
        pairs.push_back({make_double(sa, 0, next64(rng) >> rng.below(64)),
                         make_double(sb, rng.below(3), next64(rng) >> rng.below(64))});
        pairs.push_back({make_double(sa, rng.below(60), next64(rng)),
                         make_double(sb, 0, next64(rng) >> rng.below(64))});
        break;
      default:  // random pairs, exponents anywhere or close together
        if (i % 12 == 5) {
          pairs.push_back({next64(rng), next64(rng)});
        } else {
          const uint64_t eb = std::min<uint64_t>(2047, ea + rng.below(9) - 4);
          pairs.push_back({make_double(sa, ea, next64(rng)), make_double(sb, eb, next64(rng))});
        }
        break;
    }
  }
  check_double(kDadd, pairs);
  check_double(kDsub, pairs);
  check_double(kDrsub, pairs);
}

}  // namespace
