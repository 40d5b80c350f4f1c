/*
 * Checks scalar helpers: a multiplicative random generator, rounding to integers, and float
 * versions of common math functions. Generator results are compared with fixed values and with a
 * plain 64-bit reference step, while the math functions are held to exact values, or to a few
 * float steps where rounding may differ. The generator's state outlives a test on its thread, so
 * the random tests seed it before drawing from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "base/scalar.h"

namespace valcor {
namespace {

// Being 64-bit, it widens the arithmetic: the product of two residues below 2^31 stays below 2^62
// and cannot wrap.
constexpr uint64_t Modulus = 0x7FFFFFFFu;  // 2^31 - 1

// The generator's step done the obvious way, in 64 bits.
uint32_t referenceStep(uint64_t state) { return uint32_t(16807u * state % Modulus); }

// Square-and-multiply: base runs through successive squares and r collects those whose bit is set
// in e. For e = 5, binary 101, r becomes base^1 * base^4. An exponent of zero returns 1.
uint64_t powMod(uint64_t base, uint64_t e) {
  uint64_t r = 1;
  base %= Modulus;
  while (e != 0) {
    if (e & 1) r = r * base % Modulus;
    base = base * base % Modulus;
    e >>= 1;
  }
  return r;
}

// Seeds the generator so that the next random() returns `output`.
void seedForOutput(uint32_t output) {
  // The modulus is prime, so by Fermat's little theorem a^(Modulus - 2) is the inverse of a.
  uint64_t inverse16807 = powMod(16807, Modulus - 2);
  uint64_t state = output * inverse16807 % Modulus;
  // Seed n gives state n + 1, hence the minus one. Output 16807, for example, needs state 1 and so
  // seed 0. The output must lie in 1..Modulus - 1, because a multiple of the modulus would ask for
  // state 0, which no step can leave.
  seedRandom(int32_t(state - 1));
}

TEST(Random, SeedZeroGivesTheMinimalStandardSequence) {
  seedRandom(0);
  EXPECT_EQ(random(), 16807u);
  EXPECT_EQ(random(), 282475249u);
  EXPECT_EQ(random(), 1622650073u);
}

TEST(Random, TenThousandthValueFromStateOneIsTheKnownCheckValue) {
  seedRandom(0);
  uint32_t value = 0;
  for (int i = 0; i < 10000; ++i) value = random();
  EXPECT_EQ(value, 1043618065u);
}

// Here n + 1 is 0, a state that multiplication would keep at 0 forever, so the seed has to land on
// state 1.
TEST(Random, SeedMinusOneBehavesLikeSeedZero) {
  seedRandom(-1);
  EXPECT_EQ(randomState(), 1u);
  EXPECT_EQ(random(), 16807u);
  EXPECT_EQ(random(), 282475249u);
}

TEST(Random, SeedSetsStateToSeedPlusOne) {
  // The last seed, 0x7FFFFFFD, gives 2147483646, the largest state below the modulus.
  for (int32_t n : {0, 1, 41, 12345, 0x7FFF, 0xFFFF, 0x10000, 1000000000, 0x7FFFFFFD}) {
    seedRandom(n);
    EXPECT_EQ(randomState(), uint32_t(n) + 1u) << n;
  }
}

TEST(Random, StepMatchesSixtyFourBitReference) {
  // 127773 is Modulus / 16807 and 2836 the remainder. 16807 * 127773 = 2147480811 still fits below
  // the modulus, while state 127774 is the first to wrap, giving 13971. Other entries sit around
  // 16-bit boundaries and the top of the range.
  const uint32_t states[] = {1,          2,          3,          16807,      0x7FFF,     0x8000,     0xFFFF,
                             0x10000,    0x10001,    127773,     127774,     2836,       123456789,  0x3FFFFFFF,
                             0x40000000, 0x7FFF0000, 0x7FFEFFFF, 2147483645, 2147483646, 2147483646 - 16807,
                             1407677000, 1043618065};
  for (uint32_t state : states) {
    seedRandom(int32_t(state - 1));
    uint32_t expected = referenceStep(state);
    EXPECT_EQ(random(), expected) << state;
    EXPECT_EQ(randomState(), expected) << state;
  }
}

TEST(Random, LongRunMatchesReferenceAndStaysInRange) {
  seedRandom(2024);
  uint64_t state = 2025;
  for (int i = 0; i < 100000; ++i) {
    state = referenceStep(state);
    uint32_t value = random();
    // ASSERT ends the test at the first mismatch; otherwise one wrong step could report a failure
    // for each later iteration.
    ASSERT_EQ(value, state) << i;
    ASSERT_GE(value, 1u);
    ASSERT_LE(value, 2147483646u);
  }
}

// Any seed gives the sequence of 16807^k x (n + 1) mod (2^31 - 1); seeds
// whose n + 1 is a multiple of the modulus would stick at one value and
// restart from state 1 instead.
TEST(Random, OutOfRangeSeedsKeepTheGeneratorRunning) {
  struct Case {
    int32_t seed;
    // The 32-bit pattern of n + 1, not reduced, or 1 where that is a multiple of the modulus. Seed
    // -3 gives 0xFFFFFFFE, twice the modulus, so it restarts from 1.
    uint64_t effectiveState;
  };
  const Case cases[] = {
      {-2, 0xFFFFFFFFull},        {-100, 0x100000000ull - 99}, {INT32_MIN, 0x80000001ull},
      {0x7FFFFFFE, 1},            {-3, 1},                    {INT32_MAX, 0x80000000ull},
  };
  for (const Case& c : cases) {
    seedRandom(c.seed);
    uint32_t state = randomState();
    EXPECT_GE(state, 1u) << c.seed;
    EXPECT_LE(state, 2147483646u) << c.seed;
    // This may exceed the modulus, so it is not compared with the state directly; the first
    // reference step reduces it.
    uint64_t reference = c.effectiveState;
    for (int i = 0; i < 3; ++i) {
      reference = referenceStep(reference);
      EXPECT_EQ(random(), reference) << c.seed << " step " << i;
    }
  }
}

TEST(Random, RandomFloatIsStateTimesTwoToMinus31) {
  seedRandom(0);
  EXPECT_EQ(randomFloat(), 16807.0f / 2147483648.0f);
  EXPECT_EQ(randomFloat(), float(std::ldexp(282475249.0, -31)));
  seedRandom(0);
  for (int i = 0; i < 1000; ++i) {
    // Read before the draw, since randomFloat() advances the state and returns the scaled new one.
    uint32_t state = randomState();
    float f = randomFloat();
    ASSERT_EQ(f, float(std::ldexp(double(referenceStep(state)), -31)));
  }
}

TEST(Random, RandomFloatStaysBelowOneForTheLargestStates) {
  // Floats just below 1 are 2^-24 apart, which is 128 in units of 2^-31. Outputs from 2^31 - 64
  // upward would therefore round to 1.0 and must be held at this value, while 2^31 - 65 rounds
  // down to it unaided.
  const float belowOne = std::nextafter(1.0f, 0.0f);
  struct Case {
    uint32_t output;
    float expected;
  };
  const Case cases[] = {
      {2147483646u, belowOne},
      {2147483648u - 64u, belowOne},  // exactly halfway, would round up to 1
      {2147483648u - 65u, belowOne},
      {2147483648u - 256u, float(std::ldexp(2147483648.0 - 256.0, -31))},
      {1u, float(std::ldexp(1.0, -31))},
  };
  for (const Case& c : cases) {
    seedForOutput(c.output);
    float f = randomFloat();
    EXPECT_EQ(f, c.expected) << c.output;
    EXPECT_GT(f, 0.0f);
    EXPECT_LT(f, 1.0f);
  }
}

TEST(Random, StateIsPerThread) {
  seedRandom(0);
  // Moves this thread one step on, so the last check can tell its own state from a freshly started
  // one.
  ASSERT_EQ(random(), 16807u);

  std::vector<uint32_t> seeded, unseeded;
  std::thread worker([&] {
    seedRandom(0);
    for (int i = 0; i < 3; ++i) seeded.push_back(random());
  });
  // Joining makes the worker's writes to the vector visible before it is read below.
  worker.join();
  std::thread fresh([&] { unseeded.push_back(random()); });
  fresh.join();

  EXPECT_EQ(seeded, (std::vector<uint32_t>{16807u, 282475249u, 1622650073u}));
  // A thread that never seeds starts from the initial state 1.
  EXPECT_EQ(unseeded, (std::vector<uint32_t>{16807u}));
  // The main thread continues where it was.
  EXPECT_EQ(random(), 282475249u);
}

TEST(RoundToInt, RoundsHalfwayCasesToEven) {
  struct Case {
    float x;
    int32_t expected;
  };
  // 2.4999998f and 2.5000002f are the floats on either side of 2.5, so they show that only the
  // exact tie goes to even.
  const Case cases[] = {{2.5f, 2},        {3.5f, 4},           {-2.5f, -2},       {-3.5f, -4},   {0.5f, 0},
                        {1.5f, 2},        {-0.5f, 0},          {2.4999998f, 2},   {2.5000002f, 3}, {-1.7f, -2},
                        {1e9f, 1000000000}, {-2147483648.0f, INT32_MIN}, {0.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(roundToInt(c.x), c.expected) << c.x;
  EXPECT_EQ(roundToInt(2.5), 2);
  EXPECT_EQ(roundToInt(1234567.5), 1234568);
}

// INT32_MIN is also the correct result for -2147483648.0f, so a caller cannot tell failure from
// that value by the result alone.
TEST(RoundToInt, OutOfRangeAndNaNGiveIntegerIndefinite) {
  EXPECT_EQ(roundToInt(3e9f), INT32_MIN);
  EXPECT_EQ(roundToInt(-3e9f), INT32_MIN);
  EXPECT_EQ(roundToInt(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
  EXPECT_EQ(roundToInt(std::numeric_limits<float>::infinity()), INT32_MIN);
}

TEST(Scalar, IsNearZeroThreshold) {
  EXPECT_EQ(NearZero, 0.000001f);
  // The comparison is strict: the threshold itself does not count as near zero, but the next float
  // below it does.
  EXPECT_FALSE(isNearZero(0.000001f));
  EXPECT_FALSE(isNearZero(-0.000001f));
  EXPECT_TRUE(isNearZero(-0.0000009f));
  EXPECT_TRUE(isNearZero(std::nextafter(0.000001f, 0.0f)));
  EXPECT_TRUE(isNearZero(0.0f));
  EXPECT_TRUE(isNearZero(-0.0f));
  EXPECT_FALSE(isNearZero(1.0f));
}

TEST(Scalar, PowOfZeroIsZeroForEveryExponent) {
  // This differs from std::pow, which gives 1 for a zero exponent and infinity for zero raised to
  // a negative one.
  for (float y : {0.0f, 1.0f, -1.0f, 2.5f, -0.5f, 100.0f}) {
    EXPECT_EQ(pow(0.0f, y), 0.0f) << y;
    EXPECT_EQ(pow(-0.0f, y), 0.0f) << y;
  }
}

TEST(Scalar, PowValuesUnderflowAndOverflow) {
  EXPECT_EQ(pow(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(pow(4.0f, -0.5f), 0.5f);
  EXPECT_EQ(pow(9.0f, 0.5f), 3.0f);
  EXPECT_FLOAT_EQ(pow(10.0f, 2.5f), 316.22776601683796f);
  // 2^-200 lies below the smallest subnormal float, 2^-149, and becomes zero; 2^200 lies above the
  // float range and becomes infinity.
  EXPECT_EQ(pow(2.0f, -200.0f), 0.0f);
  EXPECT_EQ(pow(10.0f, -60.0f), 0.0f);
  EXPECT_EQ(pow(2.0f, 200.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(pow(10.0f, 40.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(pow(0.5f, -1000.0f), std::numeric_limits<float>::infinity());
}

TEST(Scalar, DegToRadUsesTheFloatConstants) {
  // 0.0027777778f x 6.2831855f is not exactly pi/180, but rounded once these
  // land on the float nearest the exact angle.
  struct Case {
    float degrees;
    double radians;
  };
  const Case cases[] = {{0, 0}, {45, std::numbers::pi / 4}, {90, std::numbers::pi / 2},
                        {180, std::numbers::pi}, {-90, -std::numbers::pi / 2}, {360, 2 * std::numbers::pi}};
  for (const Case& c : cases) EXPECT_EQ(degToRad(c.degrees), float(c.radians)) << c.degrees;
}

TEST(Scalar, AcosIsAtan2OfSineAndCosine) {
  EXPECT_EQ(acos(1.0f), 0.0f);
  EXPECT_EQ(acos(-1.0f), float(std::numbers::pi));
  EXPECT_EQ(acos(0.0f), float(std::numbers::pi / 2));
  EXPECT_FLOAT_EQ(acos(0.5f), float(std::numbers::pi / 3));
  EXPECT_FLOAT_EQ(acos(-0.5f), float(2 * std::numbers::pi / 3));
  EXPECT_TRUE(std::isnan(acos(1.5f)));
}

TEST(Scalar, FmodTakesTheSignOfTheDividend) {
  struct Case {
    float x, y, expected;
  };
  const Case cases[] = {{5.5f, 2.0f, 1.5f},  {-5.5f, 2.0f, -1.5f}, {5.5f, -2.0f, 1.5f},
                        {-5.5f, -2.0f, -1.5f}, {4.0f, 2.0f, 0.0f},   {0.75f, 1.0f, 0.75f}};
  for (const Case& c : cases) EXPECT_EQ(fmod(c.x, c.y), c.expected) << c.x << " " << c.y;
  // The table cannot show this, because -0.0f == 0.0f; only the sign bit reveals that a zero
  // remainder keeps the dividend's sign.
  EXPECT_TRUE(std::signbit(fmod(-4.0f, 2.0f)));
}

TEST(Scalar, TrigonometryAndFriends) {
  EXPECT_EQ(abs(-2.5f), 2.5f);
  EXPECT_FALSE(std::signbit(abs(-0.0f)));
  EXPECT_EQ(sqrt(2.25f), 1.5f);
  EXPECT_FLOAT_EQ(sin(float(std::numbers::pi / 6)), 0.5f);
  EXPECT_FLOAT_EQ(cos(float(std::numbers::pi / 3)), 0.5f);
  EXPECT_FLOAT_EQ(tan(float(std::numbers::pi / 4)), 1.0f);
  EXPECT_FLOAT_EQ(cot(float(std::numbers::pi / 4)), 1.0f);
  EXPECT_FLOAT_EQ(cot(0.3f), 1.0f / std::tan(0.3f));
  EXPECT_EQ(atan2(1.0f, -1.0f), float(3 * std::numbers::pi / 4));
  // The sign of a zero y picks the side of the cut: -0.0f gives -pi, where +0.0f would give +pi.
  EXPECT_EQ(atan2(-0.0f, -1.0f), -float(std::numbers::pi));
  EXPECT_EQ(sinh(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(sinh(1.0f), 1.1752011936438014f);
  EXPECT_EQ(sinh(-2.0f), -sinh(2.0f));
}

}  // namespace
TEST(Scalar, RoundToIntAgreesWithThePortableConversion) {
  // 2147483647.5 and -2147483648.6 lie near the limits but round to integers outside the 32-bit
  // range.
  const double values[] = {0.5, 1.5, 2.5, -0.5, -1.5, 2.4999999, 1e9, -2147483648.0, 2147483647.0,
                           2147483647.5, -2147483648.6, 3e9, -3e9, 1e300, NAN, INFINITY, -INFINITY};
  for (double v : values) {
    EXPECT_EQ(roundToInt(v), roundToIntPortable(v)) << v;
    // Narrowing changes some inputs: 2147483647.0 becomes 2147483648.0f, which is out of range, so
    // this pass covers cases the double pass does not.
    EXPECT_EQ(roundToInt(float(v)), roundToIntPortable(double(float(v)))) << v;
  }
}

}  // namespace valcor
