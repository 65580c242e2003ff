// RGB-to-gray conversion.
//
// The weights and tables belong to one job: the producer chooses the method at
// job start and carries a GGrayState, so jobs that run at the same time in one
// process never see each other's settings.
//
// WeightedGray rounds up the way FixedGray does (adding 2^shift - 1 before the
// shift) and is limited to 255: with the standard weights, which sum to 255,
// pure white is 255, black is 0 and every neutral gray keeps its value.
// TableGray limits the sum of its three contributions to 255 instead of
// letting it wrap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class GGrayState {
 public:
  static constexpr size_t kTableBytes = 1280;

  // shift, red weight, green weight, blue weight.
  void SetGrayWeights(const uint8_t weights[4]);
  // Red, green, blue, correction and blend tables of 256 bytes each. Answers
  // false, keeping the present tables, when fewer than 1280 bytes are given.
  bool LoadGrayTables(const uint8_t* data, size_t length);

  uint8_t Shift() const { return shift_; }
  uint8_t RedWeight() const { return red_; }
  uint8_t GreenWeight() const { return green_; }
  uint8_t BlueWeight() const { return blue_; }
  const std::array<uint8_t, 256>& RedTable() const { return tables_[0]; }
  const std::array<uint8_t, 256>& GreenTable() const { return tables_[1]; }
  const std::array<uint8_t, 256>& BlueTable() const { return tables_[2]; }
  const std::array<uint8_t, 256>& CorrectionTable() const { return tables_[3]; }
  const std::array<uint8_t, 256>& BlendTable() const { return tables_[4]; }

 private:
  uint8_t shift_ = 8;
  uint8_t red_ = 76;
  uint8_t green_ = 151;
  uint8_t blue_ = 28;
  std::array<std::array<uint8_t, 256>, 5> tables_{};
};

// The conversion a job chose; every method takes the job's state.
using GGrayFunction = uint16_t (*)(const GGrayState& state, uint8_t red, uint8_t green, uint8_t blue);

// 0..255.
uint16_t WeightedGray(const GGrayState& state, uint8_t red, uint8_t green, uint8_t blue);
// A 16-bit gray whose low byte is the 8-bit gray; the state is not used.
uint16_t FixedGray(const GGrayState& state, uint8_t red, uint8_t green, uint8_t blue);
// 0..255.
uint16_t TableGray(const GGrayState& state, uint8_t red, uint8_t green, uint8_t blue);
