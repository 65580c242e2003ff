// A node of the output chain, and the visitor of commands and attributes.
//
// A peripheral processes commands (Process takes a command and answers the one
// that continues down the chain: the same, a replacement, a bundle or an error
// command) and has one visitor operation per command and attribute kind, which
// Execute and Accept call. The defaults do nothing and answer 0; generators
// and filters override what they need. Kinds whose classes live elsewhere are
// named by forward declaration (pipeline/visitorkinds.h); the attribute visits
// implement the interface that attributes see (settings/attributevisitor.h),
// and the model's settings code finds a peripheral's groups through
// MPeripheralGroups.
//
// Ownership in Process: the command comes in with the caller's reference;
// Process holds its own while it works and drops it before returning, so the
// answer carries no reference from Process. The caller takes a reference to
// the answer at once and then releases the command it passed in (ProcessHeld
// does both).
//
// A peripheral keeps three groups: its settings, its working settings (the
// settings in force for the job, into which command groups are merged) and its
// configuration. Its dependents (the composites that hold it) are a runtime
// relation: copies start without them, and a composite re-establishes them for
// the children it holds, also after a restore.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/classlib/flavour.h"
#include "pipeline/transform.h"
#include "pipeline/visitorkinds.h"
#include "settings/attribute.h"
#include "settings/attributevisitor.h"
#include "settings/peripheralgroups.h"

class GConfiguration;
class GOutputPort;
class GReplayEdit;
class GState;

inline constexpr RWClassID kPeripheralClassId = 760;

class GPeripheral : public GAttribute, public MAttributeVisitor, public MPeripheralGroups {
  PRN_DECLARE_ABSTRACT_COMPONENT(GAttribute, kPeripheralClassId)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kDefaultAddOnListId = 64;
  static constexpr int32_t kDefaultAddOnKind = 6;
  // Add-on mode 2: the peripheral takes no add-ons.
  static constexpr int32_t kNoAddOns = 2;
  static constexpr int32_t kSettingsGroupId = 243;
  static constexpr int32_t kConfigurationGroupId = 198;
  static constexpr RWClassID kTransformClassId = GTransformAttribute::kClassId;

  enum DocumentState : int32_t { kIdle = 0, kInDocument = 1, kInPage = 2 };

  using Scale = std::pair<GReal, GReal>;

  GPeripheral();
  explicit GPeripheral(const int32_t& id);
  // Null settings or configuration are made empty; then Reset runs.
  GPeripheral(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
              int32_t addOnListId = kDefaultAddOnListId, int32_t addOnKind = kDefaultAddOnKind,
              int32_t addOnMode = kNoAddOns);
  // Shares the three groups; the port, cached groups, document state,
  // counters and dependents start empty.
  GPeripheral(const GPeripheral& other);
  GPeripheral& operator=(const GPeripheral& other);
  ~GPeripheral() override;

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  MPersistentComponent* DeepCopy() const override;

  // The peripheral as an attribute: every attribute of its working settings
  // accepts the visitor in order; answers the last non-zero code.
  uint16_t Accept(MAttributeVisitor& visitor) override;

  // ---- peripheral operations, in their fixed order ----
  virtual GCommand* Process(GCommand* command);
  virtual void SetSettings(GState* settings);
  virtual void SetWorkingSettings(GState* settings);
  // A peripheral takes a GConfiguration (anything else is disposed of); a
  // composite takes any group as its own configuration group.
  virtual void SetConfiguration(MPersistentComponent* configuration);
  // Install a new empty group and hand the old one to the caller (the object
  // itself when this was its last holder, else a copy).
  virtual GState* NewSettings();
  virtual GState* NewWorkingSettings();
  virtual MPersistentComponent* NewConfiguration();
  virtual void Reset();
  virtual void SetName(const std::string& name);
  virtual GCommand* Transform(GCommand* command);
  virtual GCommand* ProcessComposite(GCommand* composite);
  // When Process would only change the settings of a plain command of class `id` (not a page or
  // document start or end), that change as an edit a page file makes whenever it reads the command
  // back; its large commands then stay unread and unwritten (pipeline/commandcompositeondisk.h).
  // Null by default: the command is processed. Asking changes nothing, and the answer changes only
  // when the peripheral processes a command: a walk asks once per class between two it hands over.
  virtual std::shared_ptr<const GReplayEdit> ReplayEdit(RWClassID id);
  // When Process just gave `made` for the command `read` from a page file, and `made` is what an
  // edit (GReplayEdit::Replaces) would make again from `read`: that edit. The page file then keeps
  // it in memory instead of having `made` written back in place of `read`. Null by default.
  virtual std::shared_ptr<const GReplayEdit> ReplacementEdit(const GCommand& read, const GCommand& made);
  virtual void MergeAttributes(GState* group);
  virtual uint16_t ApplyAttributeGroup(int32_t groupId);
  virtual void AddDependent(GPeripheral* dependent);
  virtual void RemoveDependent(GPeripheral* dependent);
  virtual void UpdateSettings(GPeripheral* changed);
  virtual GState* GetSettingsGroup(int32_t groupId);
  virtual void EnterDocument();
  virtual void EnterPage();
  virtual void LeaveDocument();
  virtual GState* GetWorkingSettings() const;
  GState* GetSettings() const override;
  GConfiguration* GetConfiguration() const override;
  virtual std::string GetName() const;
  virtual bool InDocument() const;
  virtual bool InPage() const;
  virtual int QueryEnabled();
  virtual Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output);
  // Flags of the changes this peripheral makes to pages; each class answers.
  virtual uint16_t GetChangeFlags() = 0;

  // ---- graphic visits ----
  virtual uint16_t DrawArcPath(GShapeGraphic& graphic);
  virtual uint16_t DrawChordPath(GShapeGraphic& graphic);
  virtual uint16_t DrawEllipse(GEllipseGraphic& graphic);
  virtual uint16_t EndScanLines(GGraphic& graphic);
  virtual uint16_t DrawPath(GPathGraphic& graphic);
  virtual uint16_t DrawPiePath(GShapeGraphic& graphic);
  virtual uint16_t DrawPolyBezier(GPolyBezierGraphic& graphic);
  virtual uint16_t DrawPolyBezierTo(GPolyBezierToGraphic& graphic);
  virtual uint16_t DrawPolyLine(GPolyLineGraphic& graphic);
  virtual uint16_t DrawPolyLineTo(GPolyLineToGraphic& graphic);
  virtual uint16_t DrawPolygon(GPolygonGraphic& graphic);
  virtual uint16_t DrawRectangle(GRectangleGraphic& graphic);
  virtual uint16_t DrawRaster(GRasterGraphic& graphic);
  virtual uint16_t DrawRoundRectangle(GShapeGraphic& graphic);
  virtual uint16_t DrawScanLines(GShapeGraphic& graphic);
  virtual uint16_t BeginScanLines(GGraphic& graphic);
  virtual uint16_t DrawTextString(GTextStringGraphic& graphic);
  virtual uint16_t DownloadFace(GDownloadFace& command);

  // ---- command visits ----
  virtual uint16_t DocumentStart(GDocumentStart& command);
  virtual uint16_t DocumentEnd(GDocumentEnd& command);
  virtual uint16_t ManualDuplexFirstHalf(GManualDuplexFirstHalf& command);
  virtual uint16_t PageStart(GPageStart& command);
  virtual uint16_t PageEnd(GPageEnd& command);
  virtual uint16_t JobAbort(GJobAbort& command);
  virtual uint16_t Error(GErrorCommand& command);
  virtual uint16_t PassThrough(GPassThroughCommand& command);
  virtual uint16_t DownloadHeader(GDownloadHeaderCommand& command);
  virtual uint16_t DrawText(GTextGraphic& graphic);
  // Reached by no command class; a forwarding peripheral passes it on.
  virtual uint16_t ForwardedCommand(GCommand& command);

  // ---- attribute visits ----
  uint16_t SetBrush(GBrush& attribute) override;
  uint16_t SetCap(GCap& attribute) override;
  uint16_t SetClipToPage(GClipToPage& attribute) override;
  uint16_t SetClipToPath(GClipToPath& attribute) override;
  uint16_t SetClipToRectangles(GClipToRectangle& attribute) override;
  uint16_t SetClipToSingleRectangle(GClipToSingleRectangle& attribute) override;
  uint16_t SetColorMap(GColorMap& attribute) override;
  uint16_t SetDashedPen(GDashedPen& attribute) override;
  uint16_t SetFillMode(GFillMode& attribute) override;
  uint16_t SetHalftone(GHalftone& attribute) override;
  uint16_t SetHalftoneEnhanced(GHalftoneEnhanced& attribute) override;
  uint16_t SetNeutralGrays(GNeutralGrays& attribute) override;
  uint16_t SetEdgeControl(GEdgeControl& attribute) override;
  uint16_t SetSRGBColor(GSRGBColor& attribute) override;
  uint16_t SetSRGBExtension(GSRGBExtension& attribute) override;
  // Reached by no attribute class.
  uint16_t ForwardedAttribute(GAttribute& attribute) override;
  uint16_t SetJoint(GJoint& attribute) override;
  uint16_t SetMiterJoint(GMiterJoint& attribute) override;
  uint16_t SetNoBrush(GNoBrush& attribute) override;
  uint16_t SetNoPen(GNoPen& attribute) override;
  uint16_t SetPen(GPen& attribute) override;
  uint16_t SetRasterOperation(GRasterOperation& attribute) override;
  uint16_t SetValueAttribute(GValueAttribute& attribute) override;
  uint16_t SetStringAttribute(GStringAttribute& attribute) override;
  uint16_t SetEnumAttribute(GEnumAttribute& attribute) override;
  uint16_t SetRangeAttribute(GRangeAttribute& attribute) override;
  uint16_t InstallKestrin(GPDL& generator) override;
  uint16_t InstallPcl5e(GPDL& generator) override;
  uint16_t InstallPostScript(GPDL& generator) override;
  uint16_t InstallPJL(GPeripheral& wrapper) override;
  uint16_t SetMedia(GMedia& attribute) override;
  uint16_t SetTray(GTray& attribute) override;
  uint16_t SetTransform(GTransformAttribute& attribute) override;

  // ---- other operations ----
  bool IsActive() const { return active_ != 0; }
  void Activate() { active_ = 1; }
  void Deactivate() { active_ = 0; }
  int32_t GetDocumentState() const { return documentState_; }
  int32_t GetAddOnListId() const { return addOnListId_; }
  int32_t GetAddOnKind() const { return addOnKind_; }
  int32_t GetAddOnMode() const { return addOnMode_; }
  const std::vector<GPeripheral*>& GetDependents() const { return dependents_; }
  GOutputPort* GetPort() const { return port_; }
  bool OwnsPort() const { return ownsPort_ != 0; }
  // Takes the port; with `owns` the peripheral deletes it when done with it.
  void SetPort(GOutputPort* port, bool owns);
  void IncrementUseCount() { ++useCount_; }
  void ClearUseCount() { useCount_ = 0; }
  int32_t GetUseCount() const { return useCount_; }
  void SetMark() { mark_ = 1; }
  void ClearMark() { mark_ = 0; }
  bool IsMarked() const { return mark_ != 0; }

  // Runs Process on the held command and makes the handle hold the answer.
  void ProcessHeld(GCountedRef& command);
  // True when, as things stand, Process would hand any graphic command back
  // as it came and do nothing else with it (its changed flag aside): a
  // composite then leaves this member out when it walks a graphic. Asked
  // again after every command that is not a graphic, so the answer may
  // change at document and page starts and ends. The base answers false.
  virtual bool PassesGraphics() const;
  // True when Process leaves every command it is given as it came, apart
  // from what it marks (SetChanged) or replaces, and from settings it
  // overwrites before each use: a page file handed to it several times in
  // a row (driver copies) may then give it the commands of the first walk
  // again instead of reading them anew. The base answers false.
  virtual bool LeavesCommandsAsRead() const;
  // The job's groups (graphic state, document, page) of the working settings
  // back to copies of the settings' own, telling no dependent.
  void DropJobState();

 protected:
  // Drops the port (deleting it when owned) and clears the ownership.
  void DropPort();
  void ClearCachedGroups();
  // Direct access for composites, which keep their own groups beside these.
  void HoldSettings(GState* settings);
  void HoldWorkingSettings(GState* settings);
  void HoldConfiguration(GConfiguration* configuration);
  // Wraps a non-zero code: a new error command carrying the code and `command`.
  static GCommand* WrapError(uint16_t code, GCommand* command);

 private:
  GState*& CacheSlot(int32_t groupId);

  std::string name_;
  GOutputPort* port_ = nullptr;
  int32_t ownsPort_ = 0;
  std::vector<GPeripheral*> dependents_;
  GState* graphicStateGroup_ = nullptr;
  GState* pageGroup_ = nullptr;
  GState* documentGroup_ = nullptr;
  int32_t documentState_ = kIdle;
  int32_t addOnListId_ = kDefaultAddOnListId;
  int32_t addOnKind_ = kDefaultAddOnKind;
  int32_t addOnMode_ = kNoAddOns;
  GCountedPtr workingSettings_;
  GCountedPtr settings_;
  GCountedPtr configuration_;
  int32_t active_ = 1;
  int32_t useCount_ = 0;
  int32_t mark_ = 0;
};
