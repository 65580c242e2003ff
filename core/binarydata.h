// An opaque block of bytes kept in the model file or a settings tree (gray
// tables, vendor data).
//
// The object either owns its bytes (allocated with new[], freed with delete[])
// or borrows them from the caller. Whatever a stream claims, bytes restored
// from it are always owned: the restore allocated them. The stored length is
// checked against the bytes that remain before anything is allocated.
#pragma once

#include <cstdint>

#include "core/component.h"

class GBinaryData : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GBinaryData, MPersistentComponent, 4)

 public:
  GBinaryData() = default;
  explicit GBinaryData(const int32_t& id);
  // Takes the pointer as given; with owns != 0 it must come from new uint8_t[].
  GBinaryData(uint8_t* data, uint32_t length, int32_t owns, const int32_t& id = 0);
  // A fresh component part and an owned copy of the bytes.
  GBinaryData(const GBinaryData& other);
  GBinaryData& operator=(const GBinaryData&) = delete;
  ~GBinaryData() override;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  const uint8_t* GetData() const { return data_; }
  uint32_t GetLength() const { return length_; }
  int32_t GetOwnsData() const { return owns_; }

  // Frees the present bytes when owned, then takes the three values.
  void SetData(uint8_t* data, uint32_t length, int32_t owns);
  // Hands the bytes to the caller and forgets them.
  uint8_t* ReleaseData();
  // Frees the bytes when owned and forgets them.
  void FreeData();

 private:
  static constexpr int32_t kVersion = 1;

  uint32_t StoredLength() const;

  uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  int32_t owns_ = 0;
};
