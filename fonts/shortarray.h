// GShortArray: an array of signed 16-bit values that either owns its buffer or
// shares one that its maker keeps alive. A shared array is copied into an
// owned buffer before its first write, so writers never change the maker's data.
#pragma once

#include <cstdint>
#include <vector>

class GShortArray {
 public:
  GShortArray() = default;
  // An owned array of count zeros.
  explicit GShortArray(uint32_t count) : owned_(count, 0), data_(owned_.data()), count_(count), owns_(true) {}
  // An owned copy of the values.
  GShortArray(const int16_t* values, uint32_t count);
  // Shares the caller's values until the first write.
  static GShortArray Sharing(const int16_t* values, uint32_t count);

  GShortArray(const GShortArray& other);
  GShortArray& operator=(const GShortArray& other);
  GShortArray(GShortArray&& other) noexcept;
  GShortArray& operator=(GShortArray&& other) noexcept;

  uint32_t Count() const { return count_; }
  bool Owns() const { return owns_; }
  const int16_t* Data() const { return count_ == 0 ? nullptr : data_; }
  // The value at index; 0 past the end.
  int16_t At(uint32_t index) const { return index < count_ ? data_[index] : int16_t{0}; }
  // Copies shared values into an owned buffer.
  void MakeWritable();
  // Writes past the end are ignored.
  void Set(uint32_t index, int16_t value);
  // Writable access to all values (made owned first).
  int16_t* MutableData();

 private:
  std::vector<int16_t> owned_;
  const int16_t* data_ = nullptr;
  uint32_t count_ = 0;
  bool owns_ = true;
};
