// Integer trigonometry for the arcs of the PCL 5e generator: tables of whole
// degrees interpolated by tenths, so that arcs come out the same in both
// libraries whatever their real-number type.
#include <cstdint>
#include <cstdlib>

#include "pdl/pcl5e/pcl5e.h"

namespace {

// sin(d degrees) x 65536 for d = 0 to 89; 90 degrees is 65536.
constexpr int32_t kSine[91] = {
    0,     1144,  2287,  3430,  4572,  5712,  6850,  7987,  9121,  10252, 11380, 12505, 13626, 14742,
    15855, 16962, 18064, 19161, 20252, 21336, 22415, 23486, 24550, 25607, 26656, 27697, 28729, 29753,
    30767, 31772, 32768, 33754, 34729, 35693, 36647, 37590, 38521, 39441, 40348, 41243, 42126, 42995,
    43852, 44695, 45525, 46341, 47143, 47930, 48703, 49461, 50203, 50931, 51643, 52339, 53020, 53684,
    54332, 54963, 55578, 56175, 56756, 57319, 57865, 58393, 58903, 59396, 59870, 60326, 60764, 61183,
    61584, 61966, 62328, 62672, 62997, 63303, 63589, 63856, 64104, 64332, 64540, 64729, 64898, 65048,
    65177, 65287, 65376, 65446, 65496, 65526, 65536};

// arctan(i / 100) in hundredths of a degree, rounded.
constexpr int32_t kArcTangent[101] = {
    0,    57,   115,  172,  229,  286,  343,  400,  457,  514,  571,  628,  684,  741,  797,  853,  909,
    965,  1020, 1076, 1131, 1186, 1241, 1295, 1350, 1404, 1457, 1511, 1564, 1617, 1670, 1722, 1774, 1826,
    1878, 1929, 1980, 2030, 2081, 2131, 2180, 2229, 2278, 2327, 2375, 2423, 2470, 2517, 2564, 2610, 2657,
    2702, 2747, 2792, 2837, 2881, 2925, 2968, 3011, 3054, 3096, 3138, 3180, 3221, 3262, 3302, 3342, 3382,
    3422, 3461, 3499, 3537, 3575, 3613, 3650, 3687, 3723, 3760, 3795, 3831, 3866, 3901, 3935, 3969, 4003,
    4036, 4070, 4102, 4135, 4167, 4199, 4230, 4261, 4292, 4323, 4353, 4383, 4413, 4442, 4471, 4500};

}  // namespace

// Returns sin x 32768 for an angle in tenths of a degree, negative angles and whole turns
// included. The angle is folded into 0 to 900 and the sign kept apart: 2100 becomes 300 with the
// sign set, kSine[30] is 32768, halved to 16384, so the result is -16384.
int32_t Pcl5eSin(int32_t tenths) {
  int32_t a = tenths % 3600;
  if (a < 0) a += 3600;
  bool negative = false;
  if (a > 2700) {
    a = 3600 - a;
    negative = true;
  } else if (a > 1800) {
    a -= 1800;
    negative = true;
  } else if (a > 900) {
    a = 1800 - a;
  }
  const int32_t d = a / 10;
  const int32_t t = a % 10;
  int32_t v = kSine[d];
  // At 90 degrees d is 90, the table's last index, but t is then 0, so this test also keeps d + 1
  // inside the table.
  if (t != 0) v += (kSine[d + 1] - kSine[d]) * t / 10;
  v /= 2;
  return negative ? -v : v;
}

int32_t Pcl5eCos(int32_t tenths) { return Pcl5eSin(tenths + 900); }

// The angle of (x, y) in tenths of a degree, 0 to 3599, with y growing downwards, so (0, -1) is
// 900. The zero vector gives 0. For (100, -50) r is 500 and l is 50, and kArcTangent[50] = 2657
// gives 265.
int32_t Pcl5eAngleOf(int32_t x, int32_t y) {
  if (x == 0 && y == 0) return 0;
  if (y == 0) return x > 0 ? 0 : 1800;
  if (x == 0) return y < 0 ? 900 : 2700;
  const int64_t X = std::llabs(x);
  const int64_t Y = std::llabs(y);
  // Shorter side over longer, in thousandths, so r stays within 0 to 1000 and one table to 45
  // degrees is enough. The 64-bit operands keep the product from overflowing.
  const auto r = static_cast<int32_t>(1000 * (X < Y ? X : Y) / (X < Y ? Y : X));
  const int32_t l = (r + 5) / 10;
  // The distance from the nearest table entry, -5 to 4. At r = 1000 it is 0, so l + 1 is not read
  // past the end.
  const int32_t o = r - 10 * l;
  int32_t e = 0;
  if (o > 0) {
    e = (kArcTangent[l + 1] - kArcTangent[l]) * o / 10;
  } else if (o < 0) {
    e = (kArcTangent[l] - kArcTangent[l - 1]) * o / 10;
  }
  int32_t t = (kArcTangent[l] + e) / 10;
  if (Y > X) t = 900 - t;
  int32_t angle = 0;
  if (x > 0 && y < 0) {
    angle = t;
  } else if (x < 0 && y < 0) {
    angle = 1800 - t;
  } else if (x < 0) {
    angle = t + 1800;
  } else {
    angle = 3600 - t;
  }
  // A slight slope below the x axis can leave t at 0, and 3600 must then come out as 0.
  return angle % 3600;
}
