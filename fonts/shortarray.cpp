/*
 * Keeps data_ aimed at whichever buffer holds the values: the array's own vector or the maker's.
 * Reads go through data_ alone, while Set and MutableData first call MakeWritable, which copies a
 * shared array into the vector. A pointer taken from Data() before that first write still leads to
 * the maker's values.
 */
#include "fonts/shortarray.h"

#include <utility>

GShortArray::GShortArray(const int16_t* values, uint32_t count)
    : owned_(values, values + (values != nullptr ? count : 0)),
      data_(owned_.data()),
      count_(static_cast<uint32_t>(owned_.size())),
      owns_(true) {}

GShortArray GShortArray::Sharing(const int16_t* values, uint32_t count) {
  GShortArray array;
  array.data_ = values;
  array.count_ = values != nullptr ? count : 0;
  array.owns_ = false;
  return array;
}

GShortArray::GShortArray(const GShortArray& other) { *this = other; }

GShortArray& GShortArray::operator=(const GShortArray& other) {
  if (this == &other) return *this;
  owns_ = other.owns_;
  count_ = other.count_;
  if (other.owns_) {
    owned_ = other.owned_;
    // The vector copy has its own buffer, so taking other's pointer here would dangle once other
    // is gone.
    data_ = owned_.data();
  } else {
    owned_.clear();
    data_ = other.data_;
  }
  return *this;
}

GShortArray::GShortArray(GShortArray&& other) noexcept { *this = std::move(other); }

GShortArray& GShortArray::operator=(GShortArray&& other) noexcept {
  if (this == &other) return *this;
  owns_ = other.owns_;
  count_ = other.count_;
  owned_ = std::move(other.owned_);
  data_ = owns_ ? owned_.data() : other.data_;
  // A moved-from array becomes an empty owned one, ready for reuse.
  other.owned_.clear();
  other.data_ = nullptr;
  other.count_ = 0;
  other.owns_ = true;
  return *this;
}

void GShortArray::MakeWritable() {
  if (owns_) return;
  owned_.assign(data_, data_ + count_);
  data_ = owned_.data();
  owns_ = true;
}

void GShortArray::Set(uint32_t index, int16_t value) {
  if (index >= count_) return;
  MakeWritable();
  owned_[index] = value;
}

int16_t* GShortArray::MutableData() {
  MakeWritable();
  return owned_.data();
}
