/*
 * Turns a red, green and blue byte into gray by adjustable weights, by fixed weights, or through
 * lookup tables. The setters fill a GGrayState beforehand and the conversions only read it. Sums
 * are rounded up before they are scaled down.
 */
#include "core/gray.h"

#include <algorithm>
#include <cstring>

void GGrayState::SetGrayWeights(const uint8_t weights[4]) {
  shift_ = weights[0];
  red_ = weights[1];
  green_ = weights[2];
  blue_ = weights[3];
}

bool GGrayState::LoadGrayTables(const uint8_t* data, size_t length) {
  if (data == nullptr || length < kTableBytes) return false;
  for (size_t t = 0; t < tables_.size(); ++t) std::memcpy(tables_[t].data(), data + 256 * t, 256);
  return true;
}

uint16_t WeightedGray(const GGrayState& state, uint8_t red, uint8_t green, uint8_t blue) {
  uint32_t sum = red * uint32_t{state.RedWeight()} + green * uint32_t{state.GreenWeight()} +
                 blue * uint32_t{state.BlueWeight()};
  // The largest sum is below 2^18, so larger shifts all give 0.
  uint32_t shift = std::min<uint32_t>(state.Shift(), 20);
  // Capping the shift at 20 keeps 1u << shift defined for every shift byte. With the default
  // weights white sums to 65025, and (65025 + 255) >> 8 is 255.
  uint32_t gray = (sum + (1u << shift) - 1) >> shift;
  return static_cast<uint16_t>(std::min<uint32_t>(gray, 255));
}

uint16_t FixedGray(const GGrayState&, uint8_t red, uint8_t green, uint8_t blue) {
  uint32_t gray = (blue * 28u + red * 76u + green * 151u + 255u) / 256u;
  return static_cast<uint16_t>(gray * 257u);
}

uint16_t TableGray(const GGrayState& state, uint8_t red, uint8_t green, uint8_t blue) {
  uint32_t s = std::min<uint32_t>(
      uint32_t{state.RedTable()[red]} + state.GreenTable()[green] + state.BlueTable()[blue], 255);
  auto spread = [](int a, int b) { return a > b ? a - b : b - a; };
  // Half the three pairwise differences is the largest channel minus the smallest, so d stays
  // within the table: 200, 50, 100 give (50 + 100 + 150) / 2 = 150.
  uint32_t d = static_cast<uint32_t>(spread(green, blue) + spread(blue, red) + spread(red, green)) / 2;
  uint32_t w = state.BlendTable()[d];
  uint32_t c = state.CorrectionTable()[s];
  // A blend of 0 gives back s, 255 gives c.
  return static_cast<uint16_t>((c * w + s * (255 - w) + 255) / 256);
}
