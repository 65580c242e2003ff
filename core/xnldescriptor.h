// A record of one device-management object (name, number, data bytes) as the
// device-query provider keeps it. Only the interface library registers the
// class, so only its streams can create one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/component.h"

class GXNLDescriptor : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GXNLDescriptor, MPersistentComponent, 956)

 public:
  GXNLDescriptor() : MPersistentComponent() {}
  GXNLDescriptor(std::u16string name, int32_t number);
  // The data is a block of bytes kept in a narrow string; it need not be text.
  GXNLDescriptor(std::u16string name, int32_t number, std::string data);
  GXNLDescriptor(const GXNLDescriptor& other) = default;
  GXNLDescriptor& operator=(const GXNLDescriptor& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Compares the names only: number and data do not take part.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  const std::u16string& GetName() const { return name_; }
  int32_t GetNumber() const { return number_; }
  const std::string& GetData() const { return data_; }
  void SetNameAndNumber(std::u16string name, int32_t number);
  void SetData(std::string data) { data_ = std::move(data); }
  // 1 when this name sorts before the other's (by UTF-16 code units).
  int32_t NameLess(const GXNLDescriptor& other) const { return name_ < other.name_ ? 1 : 0; }

 private:
  static constexpr int32_t kVersion = 1;

  std::u16string name_;
  int32_t number_ = 0;
  std::string data_;
};
