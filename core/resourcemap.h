// Mappings between codes of the outside world (DEVMODE paper sources, PDL tray
// and PJL bin numbers) and the driver's own option values, each with the
// string resource that names it. The paper, source and resource maps of the
// model are lists of these; the lists keep internal codes unique, so a lookup
// by internal code is unambiguous.
#pragma once

#include <cstdint>

#include "core/composite.h"

class GResourceMapping : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GResourceMapping, MPersistentComponent, 1004)

 public:
  static constexpr int32_t kNoString = 0x0FFFFFFF;

  GResourceMapping() = default;
  GResourceMapping(int32_t stringId, uint16_t externalCode, int16_t internalCode, const int32_t& id = 0);
  GResourceMapping(const GResourceMapping& other) = default;
  GResourceMapping& operator=(const GResourceMapping& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  uint16_t GetExternalCode() const { return externalCode_; }
  int16_t GetInternalCode() const { return internalCode_; }
  int32_t GetStringId() const { return stringId_; }

 private:
  static constexpr int32_t kVersion = 1;

  int32_t stringId_ = kNoString;
  uint16_t externalCode_ = 0;
  int16_t internalCode_ = 0;
};

class GResourceMappingList : public MPersistentComposite {
  PRN_DECLARE_COMPONENT(GResourceMappingList, MPersistentComposite, 1005)

 public:
  GResourceMappingList() = default;
  explicit GResourceMappingList(const int32_t& id);
  GResourceMappingList(const GResourceMappingList& other) = default;
  GResourceMappingList& operator=(const GResourceMappingList& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComposite::restoreGuts;
  using MPersistentComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  MPersistentComponent* DeepCopy() const override;

  // Disabled: mappings enter only through AddMapping / AddUniqueMapping. The
  // argument stays the caller's.
  void Insert(MPersistentComponent* child) override;

  // 1 when appended; 0 (list unchanged, the caller keeps the mapping) when a
  // mapping with the same internal code is present.
  int32_t AddMapping(GResourceMapping* mapping);
  // As AddMapping, and also refuses a present string id.
  int32_t AddUniqueMapping(GResourceMapping* mapping);

  GResourceMapping* FindByExternalCode(uint16_t code);
  GResourceMapping* FindByInternalCode(int16_t code);
  GResourceMapping* FindByStringId(int32_t stringId);
  // Take the first match out of the list; the caller owns the answer.
  GResourceMapping* RemoveByExternalCode(uint16_t code);
  GResourceMapping* RemoveByInternalCode(int16_t code);
  GResourceMapping* RemoveByStringId(int32_t stringId);

 private:
  static constexpr int32_t kVersion = 1;

  GResourceMapping* Take(GResourceMapping* mapping);
};
