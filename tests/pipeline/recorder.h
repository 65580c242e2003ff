// A peripheral that records the visitor operations it receives, for the tests
// of attributes, commands, peripherals and composites.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/passthrough.h"
#include "pipeline/peripheral.h"
#include "pipeline/peripheralcomposite.h"
#include "settings/enumattribute.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace recorder {

// One shared log, so that the order across several peripherals shows.
using Log = std::vector<std::string>;

// Each visit override ends in Note, which logs the visit and picks the answer. The document, page
// and abort visits run the GPeripheral version first, so the base sees them too. The others stop
// here and do nothing beyond the log entry and, if asked for, clearing the attribute's state.
class Recorder : public GPeripheral {
 public:
  static constexpr RWClassID kClassId = 0x7F01;

  // Without a log the recorder writes to its own. A log passed in is borrowed, so it must outlive
  // the recorder.
  explicit Recorder(std::string tag = "r", Log* log = nullptr, int32_t id = 0)
      : GPeripheral(id), tag_(std::move(tag)), log_(log != nullptr ? log : &own_) {}
  // A copy takes the tag and the answer codes but starts an empty log of its own. Copying the
  // pointer would tie it to the other recorder's memory. The flags, scale, enabled value and both
  // switches return to their defaults.
  Recorder(const Recorder& other) : GPeripheral(other), tag_(other.tag_), log_(&own_), codes_(other.codes_) {}

  RWCollectable* newSpecies() const override { return new Recorder; }
  RWCollectable* copy() const override { return new Recorder(*this); }
  RWClassID isA() const override { return kClassId; }

  // Visits named here answer `code`.
  void Fail(const std::string& visit, uint16_t code) { codes_[visit] = code; }
  // The document start switches the peripheral off.
  void DeactivateAtDocumentStart() { deactivateAtStart_ = true; }
  void SetChangeFlags(uint16_t flags) { flags_ = flags; }
  void SetScale(GReal x, GReal y) { scale_ = Scale(x, y); }
  void SetEnabled(int enabled) { enabled_ = enabled; }
  // Settings visits mark the attribute applied, as generators do.
  void ClearAppliedStates() { clearStates_ = true; }
  const Log& GetLog() const { return *log_; }

  uint16_t GetChangeFlags() override { return flags_; }
  Scale GetScale(GState*, GState*, int32_t, int32_t) override { return scale_; }
  int QueryEnabled() override { return enabled_; }

  // The base's answer is dropped, so only a code set with Fail makes this visit nonzero.
  uint16_t DocumentStart(GDocumentStart& c) override {
    GPeripheral::DocumentStart(c);
    // Comes after the base visit, and the start is still logged when it switches the peripheral
    // off.
    if (deactivateAtStart_) Deactivate();
    return Note("DocumentStart");
  }
  uint16_t DocumentEnd(GDocumentEnd& c) override {
    GPeripheral::DocumentEnd(c);
    return Note("DocumentEnd");
  }
  uint16_t PageStart(GPageStart& c) override {
    GPeripheral::PageStart(c);
    return Note("PageStart");
  }
  uint16_t PageEnd(GPageEnd& c) override {
    GPeripheral::PageEnd(c);
    return Note("PageEnd");
  }
  // Unlike the other visits, this one passes on the base's answer, unless Fail set a nonzero code,
  // which wins.
  uint16_t JobAbort(GJobAbort& c) override {
    uint16_t code = GPeripheral::JobAbort(c);
    uint16_t noted = Note("JobAbort");
    return noted != 0 ? noted : code;
  }
  uint16_t Error(GErrorCommand&) override { return Note("Error"); }
  uint16_t PassThrough(GPassThroughCommand&) override { return Note("PassThrough"); }
  uint16_t DownloadHeader(GDownloadHeaderCommand&) override { return Note("DownloadHeader"); }
  uint16_t SetValueAttribute(GValueAttribute& a) override {
    if (clearStates_) a.SetState(0);
    // The id is part of the visit's name, so a failure is set for one attribute at a time:
    // Fail("SetValueAttribute:596", 3) leaves id 597 answering 0.
    return Note("SetValueAttribute:" + std::to_string(a.GetId()));
  }
  uint16_t SetStringAttribute(GStringAttribute& a) override {
    if (clearStates_) a.SetState(0);
    return Note("SetStringAttribute:" + std::to_string(a.GetId()));
  }
  uint16_t SetEnumAttribute(GEnumAttribute& a) override {
    return Note("SetEnumAttribute:" + std::to_string(a.GetId()));
  }
  uint16_t SetRangeAttribute(GRangeAttribute& a) override {
    if (clearStates_) a.SetState(0);
    return Note("SetRangeAttribute:" + std::to_string(a.GetId()));
  }
  // The test transform (class 103) reports here; see FakeTransform.
  uint16_t TransformVisit(GAttribute& a) { return Note("SetTransform:" + std::to_string(a.GetId())); }

 private:
  // The log entry carries the tag but the code lookup does not: with tag "r", PageEnd is logged as
  // "r.PageEnd" and looked up as "PageEnd". A failing visit is logged too.
  uint16_t Note(const std::string& visit) {
    log_->push_back(tag_ + "." + visit);
    auto found = codes_.find(visit);
    return found != codes_.end() ? found->second : 0;
  }

  std::string tag_;
  Log own_;
  // Points to own_ or to a borrowed log; never deleted here.
  Log* log_;
  std::map<std::string, uint16_t> codes_;
  bool deactivateAtStart_ = false;
  uint16_t flags_ = 0;
  Scale scale_{GReal(1.0), GReal(1.0)};
  int enabled_ = 1;
  bool clearStates_ = false;
};

// Stands for the transform attribute (class 103) of the graphic state.
class FakeTransform : public GAttribute {
 public:
  static constexpr RWClassID kClassId = 103;
  explicit FakeTransform(int32_t id = 0) : GAttribute(id) {}
  RWCollectable* newSpecies() const override { return new FakeTransform; }
  RWCollectable* copy() const override { return new FakeTransform(*this); }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GAttribute::IsKindOf(id); }
  // Class and id are all that is compared, so two transforms with the same id are equal; null is
  // not.
  bool IsDeepEqual(const MPersistentComponent* other) const override {
    return other != nullptr && other->isA() == isA() && other->GetId() == GetId();
  }
  uint16_t Accept(MAttributeVisitor& peripheral) override {
    // TransformVisit belongs to Recorder, not to the visitor interface, hence the cast. Any other
    // visitor is left untouched and the answer is 0.
    auto* recorder = dynamic_cast<Recorder*>(&peripheral);
    return recorder != nullptr ? recorder->TransformVisit(*this) : 0;
  }
};

}  // namespace recorder
