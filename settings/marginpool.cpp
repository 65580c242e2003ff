/*
 * Streams a bounded list of margin records after the base component's data, as a version, a count
 * and 16 integers per record, a layout the size calculation has to match.
 */
#include "settings/marginpool.h"

#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GMarginPool);
PRN_REGISTER_SETTINGS_CLASS(GMarginPool);

uint32_t GMarginPool::binaryStoreSize() const {
  // The 8 bytes are the version and the count; three records add 3 * 64 + 8 = 200 bytes to the
  // base size.
  return MPersistentComponent::binaryStoreSize() + GetCount() * kRecordBytes + 8;
}

void GMarginPool::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion << GetCount();
  for (const MarginRecord& record : records_)
    for (const MarginRect& rect : record.rects) stream << rect.left << rect.top << rect.right << rect.bottom;
}

void GMarginPool::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  records_.clear();
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint32_t count = 0;
  stream >> count;
  if (stream.fail()) return;
  // Checked before the vector is sized, so a damaged count cannot cause a huge allocation.
  if (count > kMaxRecords || !stream.CheckCount(count, kRecordBytes)) {
    stream.setFail();
    return;
  }
  std::vector<MarginRecord> records(count);
  for (MarginRecord& record : records)
    for (MarginRect& rect : record.rects) stream >> rect.left >> rect.top >> rect.right >> rect.bottom;
  // The records were read into a local vector, so a read that breaks off leaves the pool empty,
  // not half filled.
  if (stream.good()) records_ = std::move(records);
}

bool GMarginPool::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  return static_cast<const GMarginPool*>(other)->records_ == records_;
}

int32_t GMarginPool::Add(const MarginRecord* record) {
  if (record == nullptr || records_.size() >= kMaxRecords) return -1;
  records_.push_back(*record);
  return static_cast<int32_t>(records_.size() - 1);
}

// The pointer goes into the vector, so a later Add may invalidate it.
const MarginRecord* GMarginPool::GetRecord(uint32_t index) const {
  return index < records_.size() ? &records_[index] : nullptr;
}
