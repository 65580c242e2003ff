// A small handle through which the user interface reads and writes settings
// by id. It is bound to one record of a session (settings, capability record,
// device-settings group, defaults) and can be narrowed to a child group.
// Every write records the node's old state in the session first, which drives
// undo, the wrappers' "changed" test and the re-running of the option rules.
// A value type: copied freely, it owns nothing.
#pragma once

#include <cstdint>
#include <string>

class MPersistentComponent;
class GUISession;
class GMedia;

namespace UIClass {
inline constexpr int32_t kValue = 763, kString = 776, kRange = 762, kComposite = 757, kEnum = 764,
                         kMediaPool = 1006;
}  // namespace UIClass

class GAttributeAccessor {
 public:
  GAttributeAccessor(MPersistentComponent* record, GUISession* session, int32_t readOnly = 0)
      : record_(record), session_(session), readOnly_(readOnly) {}

  MPersistentComponent* Record() const { return record_; }
  int32_t IsReadOnly() const { return readOnly_; }

  int32_t SelectComposite(int32_t id);
  int32_t Exists(int32_t id) const;
  int32_t IsChanged(int32_t id) const;
  int32_t GetInt(int32_t id, int16_t* value) const;
  int32_t SetInt(int32_t id, int16_t value);
  int32_t EnsureInt(int16_t defaultValue, int32_t id);
  int32_t GetString(int32_t id, std::string* text) const;
  int32_t GetWideString(int32_t id, std::u16string* text) const;
  int32_t SetString(int32_t id, const std::string& text);
  int32_t SetWideString(int32_t id, const std::u16string& text);
  int32_t GetRangeMin(int32_t id, int16_t* value) const;
  int32_t GetRangeMax(int32_t id, int16_t* value) const;
  int32_t GetRangeStep(int32_t id, int16_t* value) const;
  int32_t GetRangeValue(int32_t id, int16_t* value) const;

  MPersistentComponent* FindTyped(int32_t id, int32_t classId) const;
  MPersistentComponent* FindValue(int32_t id) const { return FindTyped(id, UIClass::kValue); }
  MPersistentComponent* FindRange(int32_t id) const { return FindTyped(id, UIClass::kRange); }
  MPersistentComponent* FindString(int32_t id) const { return FindTyped(id, UIClass::kString); }
  MPersistentComponent* FindEnum(int32_t id) const { return FindTyped(id, UIClass::kEnum); }
  MPersistentComponent* FindComposite(int32_t id) const;
  int32_t HasClass(int32_t id, int32_t classId) const;
  MPersistentComponent* FindCustomPaperList() const;
  GMedia* FindMediaAtResolution(int32_t paperId, int32_t orientation, uint16_t dpi) const;
  GMedia* FindMedia(int32_t paperId, int32_t orientation, uint16_t xDpi, uint16_t yDpi) const;
  MPersistentComponent* FindQuickSetNode() const;
  // A deep copy of the child (the caller owns it), or null.
  MPersistentComponent* CopyNode(int32_t id) const;
  // Replaces the child by a copy of the node.
  int32_t Replace(int32_t id, const MPersistentComponent* node);

 private:
  MPersistentComponent* Find(int32_t id) const;

  MPersistentComponent* record_;
  GUISession* session_;
  int32_t readOnly_;
};
