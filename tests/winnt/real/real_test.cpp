// The engine reals' maths library against the C library, and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "platform/classlib/rwfile.h"
#include "winnt/real.h"

namespace {

// Compares the engine's real-number type with the C library over ordinary values and edge cases,
// then checks its stored and text forms. F takes the 32-bit image of a real and reads those bits
// as a float, so results are seen without any arithmetic on them. R builds a real from a double,
// and ExpectNear sets the allowed error for the function tests.
float F(const GReal& r) { return std::bit_cast<float>(RealImage(r)); }
GReal R(double v) { return GReal(v); }

// Single-precision agreement: relative, with an absolute floor near zero.
void ExpectNear(double expected, const GReal& actual, double relative = 2e-6, double floor = 2e-6) {
  // The larger bound wins: with the defaults, an expected 100 allows 2e-4, while 0.1 allows the
  // floor of 2e-6 and not 2e-7.
  double tolerance = std::max(std::fabs(expected) * relative, floor);
  EXPECT_NEAR(expected, F(actual), tolerance);
}

TEST(EngineReal, ConstructionAndComparison) {
  EXPECT_EQ(F(GReal(static_cast<short>(-3))), F(GReal(-3L)));
  EXPECT_EQ(F(GReal()), 0.0f);
  EXPECT_TRUE(R(-2.0) < R(-1.0));
  EXPECT_FALSE(R(-1.0) < R(-2.0));
  EXPECT_TRUE(R(0.5) < R(1.0));
  EXPECT_TRUE(R(0.0) == R(-0.0));
  GReal a = 1.5, b = a;
  b += 2.0;
  EXPECT_EQ(F(a), 1.5f);  // the left operand's copy changes, not the operand
  EXPECT_EQ(F(b), 3.5f);
  EXPECT_EQ(F(-a), -1.5f);
}

TEST(EngineReal, AbsTruncateAndModulo) {
  EXPECT_EQ(F(fabs(R(0.5))), 0.5f);
  EXPECT_EQ(F(fabs(R(-0.5))), 0.5f);
  EXPECT_EQ(F(Truncate(R(-2.7))), -2.0f);
  EXPECT_EQ(F(fmod(R(7.5), R(2))), 1.5f);
  // The quotient -3.75 is cut towards zero to -3, so the remainder is -7.5 + 6 = -1.5 and keeps
  // the dividend's sign.
  EXPECT_EQ(F(fmod(R(-7.5), R(2))), -1.5f);
  GReal out;
  fmod(R(7.5), R(2), &out);
  EXPECT_EQ(F(out), 1.5f);
  EXPECT_EQ(F(fmod(R(7.5), R(0))), 0.0f);  // no division by zero
}

// The plain 20-step iteration from x / 2 is wrong far from 1 (sqrt(1e12) gave
// 1,030,624); scaled first, it holds over the whole float range.
TEST(EngineReal, SquareRootOverTheWholeRange) {
  EXPECT_EQ(F(sqrt(R(0))), 0.0f);
  EXPECT_EQ(F(sqrt(R(-4))), 0.0f);
  ExpectNear(1.4142135, sqrt(R(2)));
  for (double x : {1e-30, 1e-12, 1e-9, 0.25, 1.0, 3.99, 4.0, 1e10, 1e11, 1e12, 1e30, 3.0e38}) {
    SCOPED_TRACE(x);
    // Both sides start from the value rounded to float, so that rounding is not counted as an
    // error of the root. The floor is 0 because the root of 1e-30 is 1e-15, where any fixed floor
    // would accept a wrong answer.
    ExpectNear(std::sqrt(static_cast<double>(static_cast<float>(x))), sqrt(R(static_cast<float>(x))), 2e-7, 0);
  }
}

TEST(EngineReal, CosineAndSine) {
  EXPECT_EQ(F(cos(R(0))), 1.0f);
  EXPECT_NEAR(F(cos(R(M_PI))), -1.0, 1e-6);
  EXPECT_EQ(F(cos(R(-M_PI / 3))), F(cos(R(M_PI / 3))));
  EXPECT_NEAR(F(sin(R(M_PI / 2))), 1.0, 1e-6);
  for (double x = -20.0; x <= 20.0; x += 0.173) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(F(cos(R(x))), std::cos(x), 2e-6);
    EXPECT_NEAR(F(sin(R(x))), std::sin(x), 2e-6);
  }
}

TEST(EngineReal, TangentGuardsAZeroCosine) {
  for (double x : {-1.2, -0.5, 0.0, 0.3, 1.0, 1.5, 3.0}) {
    SCOPED_TRACE(x);
    // The relative bound is ten times the default, because dividing by a small cosine, about 0.07
    // at 1.5, magnifies its error.
    ExpectNear(std::tan(x), tan(R(x)), 2e-5, 2e-6);
  }
  // Wherever the cosine comes out as zero the answer is large and finite.
  for (double x = 1.5707; x < 1.5709; x += 1e-6) {
    // The loop crosses pi / 2, about 1.570796, in steps of 1e-6.
    float t = F(tan(R(x)));
    EXPECT_TRUE(std::isfinite(t)) << x;
  }
}

TEST(EngineReal, ArctangentOverTheWholeLine) {
  for (double x : {-1e30, -1e6, -37.0, -1.0, -0.5, -0.2679, 0.0, 1e-8, 0.1, 0.2679, 0.27, 0.9, 1.0,
                   1.1, 3.7, 1e4, 1e30}) {
    SCOPED_TRACE(x);
    ExpectNear(std::atan(x), atan(R(x)), 2e-7, 1e-7);
  }
  EXPECT_NEAR(F(atan(R(std::numeric_limits<float>::infinity()))), M_PI / 2, 1e-6);
}

TEST(EngineReal, StoredAsOneFloat) {
  std::string path = std::string(std::getenv("PRN_TEST_TMP") ? std::getenv("PRN_TEST_TMP") : "/tmp") +
                     "/real_test.bin";
  {
    RWFile file(path, RWFile::Mode::kTruncate);
    ASSERT_TRUE(file.isValid());
    file << R(1.5);
  }
  unsigned char bytes[8] = {};
  FILE* raw = std::fopen(path.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
  size_t n = std::fread(bytes, 1, sizeof(bytes), raw);
  std::fclose(raw);
  // The buffer has room for eight bytes, so a stored form longer than one float would show in the
  // count.
  ASSERT_EQ(n, 4u);
  // 1.5f is 0x3FC00000, which low byte first is 00 00 C0 3F.
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0xC0);
  EXPECT_EQ(bytes[3], 0x3F);
  RWFile in(path, RWFile::Mode::kReadOnly);
  GReal back;
  in >> back;
  EXPECT_EQ(F(back), 1.5f);

  std::stringstream text;
  text << R(2.25);
  GReal parsed;
  text >> parsed;
  EXPECT_EQ(F(parsed), 2.25f);
}

}  // namespace
