// Feature models and option rules.
//
// A feature model is what a control wrapper displays: its display state, its
// lock and (for attribute features) one 16-bit setting read and written by id
// through the session's accessors. Option rules (GConstraint) are re-run by
// the session after every change until the settings are stable; their writes
// go through accessors as well, so they become the next pass's changes.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <vector>

#include "platform/dialog/window.h"

class GUISession;

// Display states of a feature.
namespace FeatureState {
inline constexpr int16_t kShown = 0, kDisabled = 1, kHidden = 2;
}  // namespace FeatureState

class GFeature {
 public:
  explicit GFeature(GUISession* session) : session_(session) {}
  virtual ~GFeature() = default;
  GFeature(const GFeature&) = delete;
  GFeature& operator=(const GFeature&) = delete;

  virtual int16_t GetState() { return FeatureState::kShown; }
  // Bit 0: the user may not change settings.
  virtual int32_t IsLocked();

  int16_t GetDocumentInt(int32_t id) const;
  GUISession* Session() const { return session_; }

 protected:
  GUISession* session_;
};

class GAttributeFeature : public GFeature {
 public:
  GAttributeFeature(GUISession* session, int32_t id) : GFeature(session), id_(id) {}

  virtual int32_t SetValue(int16_t value);
  virtual int32_t IsChanged();
  virtual int16_t GetValue();

  int32_t Id() const { return id_; }

 protected:
  int32_t id_;
};

// An attribute with a range of the capability record.
class GRangeFeature : public GAttributeFeature {
 public:
  GRangeFeature(GUISession* session, int32_t id, int32_t rangeId) : GAttributeFeature(session, id), rangeId_(rangeId) {}

  // 0x7FFF when the capability record has no such range.
  int16_t GetMax() const;
  int16_t GetMin() const;
  int16_t GetStep() const;
  int16_t GetRangeValue() const;

 private:
  int32_t rangeId_;
};

// A list of 16-bit values filled by list queries of features.
using GIdList = std::forward_list<int16_t>;

class GConstraint {
 public:
  explicit GConstraint(GUISession* session) : session_(session) {}
  virtual ~GConstraint() = default;
  GConstraint(const GConstraint&) = delete;
  GConstraint& operator=(const GConstraint&) = delete;

  // Called once on every rule at the start of each propagation that runs rules.
  virtual void Reset() {}
  // The rule's logic: `changed` holds the ids changed since the last pass
  // (newest first); `full` asks for a check of everything.
  virtual void Apply(const std::vector<int32_t>& changed, int32_t full) = 0;
  virtual int32_t Query() { return 0; }
  // Raises a value of the device-settings group, creating it when missing; never lowers it.
  virtual void RaiseDeviceSetting(int32_t id, int16_t value);
  virtual void ClearDeviceSetting(int32_t id);
  // Whether some child of the administrator-locked list holds the id.
  virtual int32_t IsInList(int32_t id);

  int32_t MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style);

 protected:
  GUISession* session_;
};
