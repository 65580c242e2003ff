// The producer's job flags, document and page groups, copies and the send
// path. Drawing state and media are in devicedrawing.cpp and devicemedia.cpp.
#include "pipeline/device.h"

#include <cctype>
#include <memory>

#include "core/binarydata.h"
#include "core/capabilities.h"
#include "core/configuration.h"
#include "core/kindcast.h"
#include "core/osfactry.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/jobcommands.h"
#include "pipeline/jobfonttable.h"
#include "pipeline/nullcommand.h"
#include "pipeline/passthrough.h"
#include "pipeline/peripheralcomposite.h"
#include "settings/state.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/drvrsrvr.h"
#include "settings/media.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

namespace A = AttributeId;

// The first two ids share one copy count: ApplyCopiesAndCollation writes the count to one of them
// and 1 to the other, so their product stays the number of copies asked for.
constexpr int32_t kDocumentCopies = 247;
constexpr int32_t kPageCopies = 257;
constexpr int32_t kCapabilityNode = 112;
constexpr int32_t kGrayNode = 970;
constexpr int32_t kGrayTables = 971;
constexpr int32_t kGrayWeights = 972;
constexpr int32_t kAttribute600 = 600;
constexpr int32_t kLocalPort = 1012;
constexpr int32_t kPassThroughSwitch = 1115;
constexpr int32_t kOutputLanguage = 560;
constexpr int32_t kOutputLevel = 561;
constexpr int32_t kOutputMode = 562;
constexpr int32_t kPassThroughFlag = 601;

// Takes a null tree so that lookups can be nested: Find(Find(tree, a), b) ends in nullptr if
// either step finds nothing.
MPersistentComponent* Find(MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? tree->FindById(id) : nullptr;
}

// The fallback covers a null tree, a missing node and a node of another type alike. Callers that
// must tell "missing" from a stored 0 pass -1.
int16_t ValueIn(MPersistentComponent* tree, int32_t id, int16_t fallback) {
  MPersistentComponent* node = Find(tree, id);
  if (auto* value = dynamic_cast<GValueAttribute*>(node)) return value->GetValue();
  if (auto* range = dynamic_cast<GRangeAttribute*>(node)) return range->GetValue();
  return fallback;
}

// Sets the value of the attribute, adding it when the group has none.
void SetValueIn(MPersistentComponent* group, int32_t id, int16_t value) {
  if (group == nullptr) return;
  MPersistentComponent* node = group->FindById(id);
  if (auto* v = dynamic_cast<GValueAttribute*>(node)) {
    v->SetValue(value);
    return;
  }
  // A node that does not cast to GValueAttribute cannot take the value. It is removed first, since
  // otherwise two nodes would answer to the same id.
  if (node != nullptr) DeleteIfUnreferenced(group->RemoveById(id));
  group->Insert(new GValueAttribute(value, id));
}

// A missing source adds nothing, and a node of that id already in the target is not removed.
void AddCopy(GState* target, MPersistentComponent* group, int32_t id) {
  if (MPersistentComponent* node = Find(group, id)) target->Add(node->DeepCopy());
}

// A GState of that id holding deep copies of the group's children.
GState* CopyAsState(MPersistentComponent* group, int32_t id) {
  // Owned here until complete: memory running out part way leaks nothing.
  auto state = std::make_unique<GState>(id);
  // A missing group still gives an empty state with the right id, so callers use the result
  // without a null check.
  if (group == nullptr) return state.release();
  std::unique_ptr<MComponentIterator> it(group->CreateIterator());
  while (it != nullptr && it->Advance()) state->Add(it->Current()->DeepCopy());
  return state.release();
}

// A settings group being built for a command: freed unless handed on, so
// that memory running out part way leaks nothing.
class BuildingGroup {
 public:
  explicit BuildingGroup(GState* group) : group_(group) {}
  ~BuildingGroup() {
    if (group_ != nullptr) DeleteIfUnreferenced(group_);
  }
  BuildingGroup(const BuildingGroup&) = delete;
  BuildingGroup& operator=(const BuildingGroup&) = delete;
  // Call this only once the new owner has been constructed. While that constructor can still
  // throw, the destructor here is what frees the group; after the call it does nothing.
  GState* Hand() {
    GState* group = group_;
    group_ = nullptr;
    return group;
  }

 private:
  GState* group_;
};

// -1 without the capability set under node 112 of the configuration, else 0 or 1.
int32_t CapabilityBit(MPersistentComponent* capabilities, int32_t set, uint32_t bit) {
  // The three results matter to callers: a test for == 1 or == 0 leaves a missing set out of both
  // cases, while != 1 counts it as a clear bit.
  auto* caps = dynamic_cast<GCapabilities*>(Find(capabilities, set));
  return caps != nullptr ? caps->TestBit(bit) : -1;
}

// Only ASCII a to z are folded, independent of locale; every other character comes back unchanged.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Only the name is folded, so the prefix must be given in upper case. The length test comes first
// because the loop indexes the name up to the prefix length.
bool StartsWith(const std::u16string& name, std::u16string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(name[i]) != prefix[i]) return false;
  return true;
}

// The producer's side of the document start's job handle.
uint32_t HandleOfJob(const GDevice* job) { return job != nullptr ? job->JobHandle() : 0; }
// Handle 0 stands for "no job", the value HandleOfJob gives for a null job. A context that is not
// a GDevice also comes back as nullptr.
GDevice* JobOfHandle(uint32_t handle) {
  GDriverServer* server = GetDriverServer();
  if (server == nullptr || handle == 0) return nullptr;
  return dynamic_cast<GDevice*>(server->FindDeviceContext(static_cast<int32_t>(handle)));
}
// The initializer exists for its side effect: the comma expression installs both mapping functions
// during static initialization and then yields true for the constant.
[[maybe_unused]] const bool gJobMapInstalled = (GDocumentStart::SetJobHandleMap(&HandleOfJob, &JobOfHandle), true);

}  // namespace

// Spooler port names are case-insensitive: "usb001" is as local as "USB001".
bool IsLocalPortName(const std::u16string& port) {
  // Only the beginning is compared, so "LPT1:" is local as well. An empty port name is not local
  // and BuildJobAttributes gives it the value 3.
  return StartsWith(port, u"LPT") || StartsWith(port, u"USB") || StartsWith(port, u"DOT4");
}

GDevice::GDevice() : fontTable_(NewJobFontTable(this)) {}

GDevice::~GDevice() { ResetJobObjects(); }

// ---- job start ----------------------------------------------------------------------

GPeripheralComposite* GDevice::ChainRoot() const { return KindCast<GPeripheralComposite>(GetModelRoot()); }

GAttributeComposite* GDevice::JobGroup(int32_t id) const {
  return dynamic_cast<GAttributeComposite*>(Find(GetJobSettings(), id));
}

// Without the printing group the whole settings tree stands in for it. Lookups then search from
// the top, and SetValueIn inserts new attributes there.
GAttributeComposite* GDevice::PrintGroup() const {
  GAttributeComposite* group = JobGroup(A::PrintingGroup2);
  return group != nullptr ? group : GetJobSettings();
}

// Leaves the job closed: while jobOpen_ is 0, StartDocument refuses with kProducerFailedState and
// EnsureDocumentStarted has nothing to send.
int32_t GDevice::StartJob() {
  jobHandle_ = GetServerHandle();
  jobOpen_ = 0;
  documentStarted_ = 0;
  state_ = 0;
  jobWord_ = 0;
  current_ = initial_;
  ReadJobFlags();
  ResetJobObjects();
  return 0;
}

// The order of the steps counts. ReadPostScriptModes may overrule trueTypeAsBitmap_, the scaling
// bit depends on renderMode_, and ReadDeviceOptions needs both renderMode_ and generatorClassId_.
void GDevice::ReadJobFlags() {
  GAttributeComposite* job364 = PrintGroup();
  GConfiguration* configuration = GetDeviceConfiguration();
  MPersistentComponent* capabilities = Find(configuration, kCapabilityNode);
  MPersistentComponent* generator = GetPdlGenerator();

  trueTypeAsBitmap_ = ValueIn(job364, A::TrueTypeAsBitmap, 0) == 1;
  textAsBlack_ = ValueIn(job364, A::TextAsBlack, 0) == 1;
  generatorClassId_ = generator != nullptr ? generator->isA() : 765;
  generatorIsPostScript_ = generator != nullptr && generator->IsKindOf(kPostScriptClassId);
  pageOrientation_ = kNoOrientation;
  rawDataForbidden_ = 0;
  if (generator != nullptr && generator->IsKindOf(kPclXlClassId)) {
    ReadPassThrough(configuration);
  } else {
    // The bit works in reverse: set, it turns pass-through off; clear or without the capability
    // set (-1), pass-through stays on.
    passThrough_ = CapabilityBit(capabilities, 565, 0) == 1 ? 0 : 1;
  }
  if (generatorIsPostScript_ != 0) ReadPostScriptModes(job364);
  ReadRenderMode(job364, capabilities);

  // Render mode 1 looks at bit 1, the other modes at bit 4. A set bit turns chain scaling off, a
  // clear one leaves the decision to the chain root, and a missing set (-1) keeps the value
  // chainScaling_ already has.
  const int32_t scaling = CapabilityBit(capabilities, 135, renderMode_ == 1 ? 1 : 4);
  if (scaling == 1) {
    chainScaling_ = 0;
  } else if (scaling == 0) {
    GPeripheralComposite* root = ChainRoot();
    chainScaling_ = root != nullptr ? root->QueryEnabled() : 0;
  }
  const int16_t gray = ValueIn(job364, A::PrintColorAsGray, -1);
  // A stored 0 becomes mode 1 and a stored 3 becomes mode 2. Any other value, a missing attribute
  // (-1) included, becomes 0.
  grayMode_ = gray == 0 ? 1 : gray == 3 ? 2 : 0;
  ReadDeviceOptions(capabilities);

  booklet_ = 0;
  // Booklet or n-up alone is enough to set the flag, but only for PostScript with this application
  // flag. BuildJobAttributes then looks up no booklet medium and sets the booklet attribute to 0.
  if ((GetAppFlags() & 0x20000) != 0 && generatorIsPostScript_ != 0) {
    booklet_ = ValueIn(job364, A::BookletPrinting, 0) != 0 || ValueIn(JobGroup(A::NupGroup), A::NupPages, 0) != 0;
  }
}

// PCL XL: application data goes to the printer as it is only when the
// printer data allows it ("PassThrough", missing: 255).
void GDevice::ReadPassThrough(MPersistentComponent* configuration) {
  passThrough_ = 0;
  GOSFactory* factory = GetOSFactory();
  const uint32_t stored = factory != nullptr ? factory->GetPrinterDword(this, "PassThrough", 255) : 255;
  // Only the low 16 bits count, so a stored 0x10000 reads as 0 and forbids raw data just as 0
  // does.
  const uint16_t value = static_cast<uint16_t>(stored & 0xFFFF);
  // An administrator's 0 refuses every kind of raw data, the driver's own
  // PCL XL escape included.
  rawDataForbidden_ = value == 0 ? 1 : 0;
  // Mode 0 insists on exactly 1, while mode 1 takes any non-zero value. With the default of 255,
  // mode 0 therefore leaves pass-through off and mode 1 turns it on. Without the switch, or with
  // another mode, it stays off.
  if (Find(configuration, kPassThroughSwitch) != nullptr) {
    const int16_t mode = ValueIn(configuration, kPassThroughSwitch, -1);
    if (mode == 0) passThrough_ = value == 1;
    else if (mode == 1) passThrough_ = value != 0;
  }
  if (configuration == nullptr) return;
  if (passThrough_ != 0 && ValueIn(configuration, kOutputLevel, 0) <= 3) {
    SetValueIn(configuration, kOutputLevel, 3);
    SetValueIn(configuration, kOutputMode, 0);
    if (auto* text = dynamic_cast<GStringAttribute*>(configuration->FindById(kOutputLanguage)))
      text->SetString("PCL XL");
    else
      configuration->Insert(new GStringAttribute("PCL XL", kOutputLanguage));
  } else {
    // Level and mode are kept in the device configuration rather than in the job settings. They
    // are written in this case too, or the 3 and 0 of an earlier pass-through job would still
    // stand there.
    SetValueIn(configuration, kOutputLevel, 2);
    SetValueIn(configuration, kOutputMode, 1);
  }
}

void GDevice::ReadPostScriptModes(GAttributeComposite* job364) {
  // -1 means the job has no such attribute, and trueTypeAsBitmap_ then keeps what ReadJobFlags
  // read. With the attribute, its value decides both: 0 gives mode 1 or 0 by GetConfigValue, 1
  // gives mode 1 with bitmaps, and anything else gives mode 2 without them.
  psTrueTypeMode_ = -1;
  if (Find(job364, A::PsTrueTypeMode) != nullptr) {
    trueTypeAsBitmap_ = 0;
    psTrueTypeMode_ = 2;
    switch (ValueIn(job364, A::PsTrueTypeMode, -1)) {
      case 0:
        psTrueTypeMode_ = GetConfigValue() != 0 ? 1 : 0;
        break;
      case 1:
        trueTypeAsBitmap_ = 1;
        psTrueTypeMode_ = 1;
        break;
      default:
        break;
    }
  }
  const int16_t option = ValueIn(job364, 571, -1);
  // A missing value (-1) or one outside 0 to 2 leaves psOption_ as it was.
  if (option >= 0 && option <= 2) psOption_ = option;
}

void GDevice::ReadRenderMode(GAttributeComposite* job364, MPersistentComponent* capabilities) {
  const int16_t asked = ValueIn(job364, A::RasterizationChoice, 0);
  const uint32_t flags = GetAppFlags();
  // An explicit choice of 1 to 3 wins over the application flags. Among the flags 0x200000 is
  // tested first, so with both set the mode is 3.
  if (asked >= 1 && asked <= 3) renderMode_ = asked;
  else renderMode_ = (flags & 0x200000) != 0 ? 3 : (flags & 0x400000) != 0 ? 2 : 1;
  if (renderMode_ == 3) return;
  // Each flag makes a capability bit a condition for staying out of mode 3. A missing set fails
  // the condition too, and even an explicitly chosen mode 1 or 2 is replaced. If the first flag's
  // bit is present, the second flag is still tested.
  if ((flags & 0x04000000) != 0 && CapabilityBit(capabilities, 136, 1) != 1) renderMode_ = 3;
  else if ((flags & 0x08000000) != 0 && CapabilityBit(capabilities, 136, 2) != 1) renderMode_ = 3;
}

void GDevice::ReadDeviceOptions(MPersistentComponent* capabilities) {
  deviceOption1_ = CapabilityBit(capabilities, 113, 1) == 1;
  deviceOption2_ = 0;
  // Keeps the rule that deviceOption1_ is set only together with deviceOption2_. With flag
  // 0x800000 the dependence also runs the other way: option 2 then needs option 1.
  if (CapabilityBit(capabilities, 120, 9) == 1 && RasterizeGraphics(0) == 0 &&
      ((GetAppFlags() & 0x800000) == 0 || deviceOption1_ != 0)) {
    deviceOption2_ = 1;
  } else {
    deviceOption1_ = 0;
  }
  if (generatorClassId_ == kPclXlClassId && (GetAppFlags() & 0x8) != 0) deviceOption1_ = deviceOption2_ = 0;
}

void GDevice::ResetJobObjects() {
  // The cached group was built from the previous job's settings. Once it is released, NewPageStart
  // builds it again when it next needs a scale.
  documentGroup_.Release();
  ResetPathState();
  bundleChanged_ = 0;
  current_.fourth = initial_.fourth;
  lastCap_ = nullptr;
}

// Mode 3 rasterizes whatever the flag says, mode 2 only when the flag is 0, and any other mode not
// at all.
int32_t GDevice::RasterizeGraphics(int32_t flag) const {
  if (renderMode_ == 3) return 1;
  if (renderMode_ == 2) return flag == 0 ? 1 : 0;
  return 0;
}

void GDevice::SelectGrayConversion(int32_t method) {
  auto* node = Find(ChainRoot() != nullptr ? ChainRoot()->GetConfiguration() : nullptr, kGrayNode);
  // Set first as the fallback: if the tables or weights asked for are missing or unusable, the
  // branches below leave the fixed conversion in place.
  grayConverter_ = FixedGray;
  if (method == 2) {
    auto* tables = dynamic_cast<GBinaryData*>(Find(node, kGrayTables));
    if (tables != nullptr && grayState_.LoadGrayTables(tables->GetData(), tables->GetLength()))
      grayConverter_ = TableGray;
  } else if (method == 1) {
    auto* weights = dynamic_cast<GBinaryData*>(Find(node, kGrayWeights));
    // SetGrayWeights gets the pointer without a length, so the size has to be checked here.
    if (weights != nullptr && weights->GetLength() >= 4) {
      grayState_.SetGrayWeights(weights->GetData());
      grayConverter_ = WeightedGray;
    }
  }
}

// ---- watermark text (the host's) ----------------------------------------------------

void* GDevice::CreateWatermarkFont(const void*, int32_t, int32_t) { return nullptr; }
void GDevice::ReleaseWatermarkFont(void**) {}
int32_t GDevice::CreateWatermarkGraphic(std::u16string, void*, int32_t, uint32_t, GMedia*, int32_t) { return 0; }

// ---- documents and pages ------------------------------------------------------------

void GDevice::SetDocumentNames(const std::u16string& document, const std::u16string& port) {
  // Both names are read when the document start is built. They must be set before the first Submit
  // of an open job, as names set later do not reach that document start.
  documentName_ = document;
  documentPort_ = port;
}

// Nothing of the last job's page, graphic state or document settings may
// reach the next job: the whole chain drops them before any node resets.
void GDevice::ResetChain(GPeripheralComposite* root) {
  root->DropJobStateTree();
  root->Reset();
}

uint16_t GDevice::StartDocument() {
  if (jobOpen_ == 0) {
    state_ = 3;
    return kProducerFailedState;
  }
  GPeripheralComposite* root = ChainRoot();
  // The document flag is still set when an earlier document went through the chain, so its state
  // is dropped before the new start is sent.
  if (GetDocumentFlag() != 0 && root != nullptr) ResetChain(root);
  // Goes through Send, not Submit: jobOpen_ is still set here, and Submit would call back into
  // StartDocument.
  const uint16_t code = Send(NewDocumentStart(documentName_, documentPort_));
  // Set even when sending failed, since the chain may have taken in part of the start. The next
  // StartDocument or InvalidateCaches then resets it.
  SetDocumentFlag(1);
  if (code != 0) state_ = 3;
  documentStarted_ = 1;
  // Closing the gate makes EnsureDocumentStarted send one start per open job. A failed start is
  // not repeated by later commands either.
  jobOpen_ = 0;
  return code;
}

// An open job owes its document start.
uint16_t GDevice::EnsureDocumentStarted() {
  if (jobOpen_ == 0) return 0;
  return StartDocument();
}

uint16_t GDevice::EnsurePageStarted() {
  if (pagePending_ == 0) return 0;
  // Uses Send because pagePending_ is still set and Submit would come straight back here. The flag
  // is cleared afterwards whatever the code, so the page start is not sent twice.
  const uint16_t code = Send(NewPageStart());
  pagePending_ = 0;
  pageOpen_ = 1;
  return code;
}

GDocumentStart* GDevice::NewDocumentStart(const std::u16string& documentName, const std::u16string& portName) {
  // NewPageStart counts up before using the number, so the first page of each document is page 1.
  // With scaledPage_ equal to it, SubmitIfScaleStale stays quiet until then.
  pageCounter_ = 0;
  scaledPage_ = 0;
  GState* attributes = BuildJobAttributes();
  BuildingGroup building(attributes);
  auto* start = new GDocumentStart(documentName, jobText_, portName, this, attributes, 0);
  // The group is given up only after the constructor has returned; if that throws, the guard frees
  // it.
  building.Hand();
  return start;
}

GDocumentEnd* GDevice::NewDocumentEnd() { return new GDocumentEnd(std::u16string{}, std::u16string{}, new GState(kDocumentGroupId), 0); }

GState* GDevice::BuildJobAttributes() {
  GAttributeComposite* job364 = PrintGroup();
  GAttributeComposite* job362 = JobGroup(A::PrintingGroup);
  GAttributeComposite* job365 = JobGroup(A::PhysicalGroup);
  // Must run before the printing group is copied below, because it writes the copy counts into
  // that group and the deep copy would otherwise carry old ones. It changes the job settings
  // themselves.
  ApplyCopiesAndCollation(job364, job362, JobGroup(A::PageDefaultsGroup), job365);

  GState* group = CopyAsState(job362, kDocumentGroupId);
  BuildingGroup building(group);
  if (MPersistentComponent* edge = Find(GetJobSettings(), A::EdgeToEdge)) group->Add(edge->DeepCopy());
  group->Add(new GValueAttribute(IsLocalPortName(PortName()) ? 1 : 3, kLocalPort));
  // The fallback of -1 means that the fit attribute must be present and 0; a group without it is
  // not adjusted.
  if (ValueIn(job365, A::ScaleFromLargePaper, 0) == 1 && ValueIn(group, A::FitToOtherSize, -1) == 0)
    AdjustForLargePaper(group);
  ApplyPageMedia(group, job364);

  // The paper id is exchanged for a full medium under id 273. If no medium is found, fitting is
  // switched off, so no command asks for a fit without a target.
  if (ValueIn(group, A::FitToOtherSize, 0) == 1) {
    const int16_t target = ValueIn(group, A::TargetPaperSize, 0);
    DeleteIfUnreferenced(group->RemoveById(A::TargetPaperSize));
    if (GMedia* media = MediaForPaperId(target)) {
      media->SetId(273);
      group->Add(media);
    } else {
      SetValueIn(group, A::FitToOtherSize, 0);
    }
  }
  const int16_t booklet = ValueIn(group, A::BookletPrinting, 0);
  // Same exchange for booklets, under id 281. A set booklet_ skips the lookup on purpose and so
  // ends with the booklet attribute at 0.
  if (booklet == 1 || booklet == 2) {
    const int16_t target = ValueIn(group, A::BookletTargetSize, 0);
    DeleteIfUnreferenced(group->RemoveById(A::BookletTargetSize));
    GMedia* media = booklet_ != 0 ? nullptr : MediaForPaperId(target);
    if (media != nullptr) {
      media->SetId(281);
      group->Add(media);
    } else {
      SetValueIn(group, A::BookletPrinting, 0);
    }
  }
  for (int32_t id : {A::TrueTypeAsBitmap, A::PrintColorAsGray, 297, 405}) AddCopy(group, job364, id);
  if (Find(job364, A::VermaroTable) != nullptr)
    for (int32_t id : {A::VermaroSettings, A::VermaroTable, 208, 227}) AddCopy(group, job364, id);
  if (Find(job364, 910) != nullptr) {
    AddCopy(group, job364, 910);
    // A value of 22 asks for the weighted conversion, which still falls back to the fixed one
    // without usable weights. Any other value selects the fixed one.
    SelectGrayConversion(ValueIn(job364, 910, 0) == 22 ? 1 : 0);
    AddCopy(group, job364, 911);
  }
  if (generatorIsPostScript_ != 0)
    for (int32_t id : {582, 584, 583, 570, 571, 605, 608}) AddCopy(group, job364, id);
  // There is always a group to add: without a usable selection it holds just mode 2, which means
  // no watermark.
  group->Add(SelectedWatermarkGroup());
  group->Add(new GValueAttribute(attribute600_, kAttribute600));
  return building.Hand();
}

GPageStart* GDevice::NewPageStart() {
  ++pageCounter_;
  GAttributeComposite* job364 = PrintGroup();
  GAttributeComposite* job362 = JobGroup(A::PrintingGroup);
  GState* group = CopyAsState(JobGroup(A::PageDefaultsGroup), kPageGroupId);
  BuildingGroup building(group);
  for (int32_t id : {A::Orientation, A::PaperSizeKey, A::Resolution, A::Duplex}) AddCopy(group, job362, id);

  // Counts the pages that belong to the first sheet. With duplex, no booklet and 2 pages per side
  // it is 2 * 2 = 4, so pages 1 to 4 use the first source and page 5 is the first that may use the
  // other one.
  int32_t firstSheet = 1;
  if (ValueIn(job362, A::Duplex, 0) != 0 && ValueIn(job362, A::BookletPrinting, 0) == 0)
    firstSheet = 2 * ValueIn(JobGroup(A::NupGroup), A::NupPages, 1);
  if (pageCounter_ <= firstSheet || ValueIn(job364, A::UseDiffFirstPage, 0) != 1 || firstSheetOverride_ != 0) {
    AddCopy(group, job364, A::PaperSource);
  } else if (MPersistentComponent* other = Find(job364, A::InputBin)) {
    MPersistentComponent* copy = other->DeepCopy();
    // The copy is renamed so that the page group carries its source under the usual id; the job
    // settings keep theirs under InputBin.
    copy->SetId(A::PaperSource);
    group->Add(copy);
  }
  ApplyPageMedia(group, job364);

  pageScaled_ = 0;
  GPeripheralComposite* root = ChainRoot();
  if (chainScaling_ != 0 && root != nullptr) {
    // The chain needs the document attributes to work out a scale. They are built once and kept
    // for the following pages, until ResetJobObjects or another release drops them.
    if (!documentGroup_) documentGroup_ = BuildJobAttributes();
    pageScale_ = root->GetScale(documentGroup_.As<GState>(), group, pageCounter_, 0);
    scaledPage_ = pageCounter_;
    // A scale of 1 in both directions, or 0 in both, means there is nothing to scale. A pair such
    // as 1.0 and 0.5 does count as scaled.
    const bool identity = pageScale_.first == 1.0f && pageScale_.second == 1.0f;
    const bool zero = pageScale_.first == 0.0f && pageScale_.second == 0.0f;
    pageScaled_ = !identity && !zero;
  }
  auto* start = new GPageStart(group, 0);
  building.Hand();
  return start;
}

GPageEnd* GDevice::NewPageEnd() {
  // Owned here until the page end holds it.
  GOwned<GState> group(new GState(kPageGroupId));
  AddCopy(group.get(), JobGroup(A::PageDefaultsGroup), kPageCopies);
  auto* end = new GPageEnd(group.get(), 0);
  // Released only after the page end exists, so that the group is neither leaked nor freed twice.
  group.release();
  // Page numbers start at 1, so 0 marks the scale as stale until the next page start.
  if (chainScaling_ != 0) scaledPage_ = 0;
  pageOrientation_ = kNoOrientation;
  return end;
}

// The command serves only to run Submit, which sends a pending page start and so refreshes the
// scale. After the end of page 1, for example, scaledPage_ is 0 and pageCounter_ 1; the next page
// start makes both 2.
uint16_t GDevice::SubmitIfScaleStale() {
  if (chainScaling_ == 0 || scaledPage_ == pageCounter_) return 0;
  return Submit(new GNoCommand(0));
}

// ---- copies ---------------------------------------------------------------------------

void GDevice::ApplyCopiesAndCollation(GAttributeComposite* job364, GAttributeComposite* job362,
                                      GAttributeComposite* job363, GAttributeComposite* job365) {
  MPersistentComponent* copies = Find(job364, A::Copies);
  // When PrintGroup fell back to the whole settings, this lookup can return the very node inside
  // job362. Comparing the nodes prevents removing it, and possibly freeing it, before it is
  // copied.
  if (copies != nullptr && job362 != nullptr && copies->GetId() == A::Copies && Find(job362, A::Copies) != copies) {
    DeleteIfUnreferenced(job362->RemoveById(A::Copies));
    job362->Insert(copies->DeepCopy());
  }
  const int16_t count = ValueIn(job364, A::Copies, 1);
  // Three collated copies give a document count of 3 and a page count of 1; uncollated, it is 1
  // and 3. Collation needs the unit as well as either the job's wish or the ignore setting.
  const bool collated = ValueIn(job365, A::CollationUnit, 0) == 1 &&
                        (ValueIn(job364, A::Collate, 0) == 1 || ValueIn(job365, A::IgnoreCollation, 0) == 1);
  SetValueIn(job362, kDocumentCopies, collated ? count : 1);
  SetValueIn(job363, kPageCopies, collated ? 1 : count);
}

// A count below 1 asks for one copy: 0 copies would print nothing at all.
int16_t GDevice::SetCopies(int16_t requested, int16_t* granted) {
  int16_t count = requested < 1 ? 1 : requested;
  GPeripheralComposite* root = ChainRoot();
  auto* range = dynamic_cast<GRangeAttribute*>(Find(root != nullptr ? root->GetConfiguration() : nullptr, A::CopiesRange));
  if (range != nullptr) {
    // With a range of 1 to 99, a request for 200 is granted as 99 and one for -5 as 1. The minimum
    // is applied only if it is at least 1.
    if (count > range->GetMax()) count = range->GetMax();
    if (count < range->GetMin() && range->GetMin() >= 1) count = range->GetMin();
  }
  if (granted != nullptr) *granted = count;
  GAttributeComposite* job364 = PrintGroup();
  // Read before the new count overwrites it, because the caller gets the previous count back; the
  // new one goes out through granted.
  const int16_t previous = ValueIn(job364, A::Copies, 1);
  SetValueIn(job364, A::Copies, count);
  ApplyCopiesAndCollation(job364, JobGroup(A::PrintingGroup), JobGroup(A::PageDefaultsGroup),
                          JobGroup(A::PhysicalGroup));
  return previous;
}

void RecomputeCopies(GDevice& device) {
  device.ApplyCopiesAndCollation(device.PrintGroup(), device.JobGroup(A::PrintingGroup),
                                 device.JobGroup(A::PageDefaultsGroup), device.JobGroup(A::PhysicalGroup));
}

void RefreshJobGroups(GDevice& device) {
  GAttributeComposite* settings = device.GetJobSettings();
  if (settings == nullptr) return;
  GAttributeComposite* fresh = device.GetDevmodeSettings();
  // The inner loop removes every node of the id, duplicates included. A group that the fresh
  // settings lack is therefore gone afterwards.
  for (int32_t id : {A::PrintingGroup, A::PageDefaultsGroup, A::PrintingGroup2}) {
    while (MPersistentComponent* old = settings->RemoveById(id)) DeleteIfUnreferenced(old);
    if (MPersistentComponent* node = Find(fresh, id)) settings->Insert(node->DeepCopy());
  }
  // The groups were just replaced, so the document and page counts have to be derived again from
  // the new copy count.
  RecomputeCopies(device);
}

void CopyJobExtras(GDevice& target, GDevice& source) {
  GAttributeComposite* from = source.JobGroup(A::PrintingGroup);
  GAttributeComposite* to = target.JobGroup(A::PrintingGroup);
  if (from == nullptr || to == nullptr) return;
  for (int32_t id : {975, 1000, 999, 1007, 1008, 1022, 1131}) {
    // The nodes are moved, not copied: the source job loses them. The missing-group test above
    // comes first, so nothing is taken out unless the target can receive it.
    MPersistentComponent* node = from->RemoveById(id);
    if (node == nullptr) continue;
    DeleteIfUnreferenced(to->RemoveById(id));
    to->Insert(node);
  }
}

// ---- sending --------------------------------------------------------------------------

uint16_t GDevice::Submit(GCommand* command) {
  // Owned until sent: starting the document or page may run out of memory.
  GOwned<GCommand> owned(command);
  // The document start must precede the page start, and both the command. If either fails, the
  // command is not sent and is freed on return.
  uint16_t code = EnsureDocumentStarted();
  if (code == 0) code = EnsurePageStarted();
  if (code != 0) return code;
  return Send(owned.release());
}

// The first non-zero code of the error commands in the result, depth first.
uint16_t GDevice::CollectErrors(MPersistentComponent* result, bool* found) {
  if (result == nullptr) return 0;
  if (auto* error = KindCast<GErrorCommand>(result)) {
    *found = true;
    // The code may be 0 here; found is what tells the caller that an error exists at all.
    return static_cast<uint16_t>(error->GetCode());
  }
  if (result->IsComposite() == 0) return 0;
  if (auto* pageFile = KindCast<GCommandCompositeOnDisk>(result)) {
    // A page file is searched by its records: reading it whole would read
    // every photo on the page again. Only a first error without a code needs
    // the walk below to find a later code.
    GCountedPtr error;
    pageFile->FindInWalk(error, GErrorCommand::kClassId);
    if (error.Get() == nullptr) return 0;
    *found = true;
    if (const int32_t code = static_cast<GErrorCommand*>(error.Get())->GetCode(); code != 0)
      return static_cast<uint16_t>(code);
  }
  uint16_t first = 0;
  std::unique_ptr<MComponentIterator> it(result->CreateIterator());
  while (it != nullptr && it->Advance()) {
    // The whole tree is walked, but only the first non-zero code is kept: codes 0, 7 and 9 give 7.
    const uint16_t code = CollectErrors(it->Current(), found);
    if (first == 0) first = code;
  }
  return first;
}

uint16_t GDevice::Send(GCommand* command) {
  if (command == nullptr) return 0;
  // Send takes over the command on every path, so a vetoed command or one without a chain is freed
  // here and callers must not touch it again.
  GOwned<GCommand> owned(command);
  // A veto is only reported: state_ stays as it is and the chain sees nothing of the command.
  if (const uint16_t vetoed = stateHolder_.Check(command); vetoed != 0) return vetoed;
  GPeripheralComposite* root = ChainRoot();
  if (root == nullptr) {
    state_ = 3;
    return kProducerFailedState;
  }
  GCountedRef held(owned.release());
  root->ProcessHeld(held);
  bool found = false;
  // After ProcessHeld the reference is read as the chain's result, which can hold error commands.
  uint16_t code = CollectErrors(held.Get(), &found);
  held.Release();
  if (found) {
    // An error command without a code still failed the job.
    if (code == 0) code = kProducerUncodedError;
    // The abort goes directly to the root. Through Send it could be vetoed, and an error in its
    // own result would start another abort.
    GCountedRef abort(new GJobAbort(0));
    root->ProcessHeld(abort);
    abort.Release();
    state_ = 3;
  }
  return code;
}

// The extra arguments choose whether the flag attribute goes along, whether the command is
// announced to stateHolder_, and whether a PostScript job first gets its pending document and page
// starts.
uint16_t GDevice::SendPassThrough(const uint8_t* data, uint16_t length, RWClassID target, int32_t withBundle,
                                  int32_t markPending, int32_t submit) {
  auto* command = new GPassThroughCommand(data, length, target, 0);
  if (withBundle != 0) {
    auto* bundle = new GGraphicBundle;
    bundle->Add(new GValueAttribute(1, kPassThroughFlag));
    command->SetAttributes(bundle);
  }
  // Has to happen before sending, because Send asks stateHolder_ to check this same command.
  if (markPending != 0) stateHolder_.SetPending(command);
  // PostScript data with submit at 0 bypasses Submit, so it can go out ahead of the document or
  // page start that is still owed.
  if (generatorIsPostScript_ == 0 || submit != 0) return Submit(command);
  return Send(command);
}

// The table can be absent: ReleaseJobObjects drops it, and InvalidateCaches creates the next one.
void GDevice::ClearFontDatabase() {
  if (fontTable_ != nullptr) fontTable_->Clear();
}

// ---- watermark selection --------------------------------------------------------------

GAttributeComposite* GDevice::FindSelectedWatermark() {
  MPersistentComponent* selection = Find(PrintGroup(), A::CurrentWatermark);
  // Mode 2 means no watermark and is also the fallback, so a selection without a mode counts as
  // none.
  if (selection == nullptr || ValueIn(selection, A::WatermarkSelectionMode, 2) == 2) return nullptr;
  MPersistentComponent* origin = Find(selection, 381);
  auto* name = dynamic_cast<GStringAttribute*>(Find(selection, A::WatermarkSelectedName));
  if (origin == nullptr || name == nullptr || name->String().empty()) return nullptr;
  if (ValueIn(selection, 381, -1) != 0) return nullptr;
  MPersistentComponent* list = Find(JobGroup(A::StorageGroup), A::WatermarkList);
  if (list == nullptr) return nullptr;
  std::unique_ptr<MComponentIterator> it(list->CreateIterator());
  while (it != nullptr && it->Advance()) {
    auto* entryName = dynamic_cast<GStringAttribute*>(Find(it->Current(), A::WatermarkEntryName));
    // Names are compared exactly, case included, and the first matching entry is used.
    if (entryName == nullptr || entryName->String() != name->String()) continue;
    // Owned here until complete: memory running out part way leaks nothing.
    std::unique_ptr<GAttributeComposite> copy(dynamic_cast<GAttributeComposite*>(it->Current()->DeepCopy()));
    if (copy == nullptr) return nullptr;
    // The lookup cannot come back null here: a missing mode would have read as 2 and ended the
    // method above.
    copy->Insert(Find(selection, A::WatermarkSelectionMode)->DeepCopy());
    copy->Insert(origin->DeepCopy());
    return copy.release();
  }
  return nullptr;
}

GAttributeComposite* GDevice::SelectedWatermarkGroup() {
  if (GAttributeComposite* found = FindSelectedWatermark()) {
    // The entry is a deep copy that now belongs to the caller, so giving it another id leaves the
    // stored watermark list untouched.
    found->SetId(A::CurrentWatermark);
    return found;
  }
  std::unique_ptr<GAttributeComposite> none(new GAttributeComposite(A::CurrentWatermark));
  none->Insert(new GValueAttribute(2, A::WatermarkSelectionMode));
  return none.release();
}

int32_t GDevice::HasWatermark() {
  MPersistentComponent* selection = Find(PrintGroup(), A::CurrentWatermark);
  // Looks at the mode only; whether the selected name exists in the watermark list is left to
  // FindSelectedWatermark.
  MPersistentComponent* mode = Find(selection, A::WatermarkSelectionMode);
  return mode != nullptr && ValueIn(selection, A::WatermarkSelectionMode, 2) != 2 ? 1 : 0;
}

// ---- job reset and release --------------------------------------------------------------

void GDevice::InvalidateCaches(GPrinterIdentity* identity) {
  GDriverContext::InvalidateCaches(identity);
  aborted_ = 0;
  firstSheetOverride_ = 0;
  // Resetting the chain and clearing the flag belong together: with the flag at 0 the next
  // StartDocument does not reset the chain again.
  if (GetDocumentFlag() != 0) {
    if (GPeripheralComposite* root = ChainRoot()) ResetChain(root);
    SetDocumentFlag(0);
  }
  // Must come before the assignments below, as it reads the job flags again and may set
  // chainScaling_ and grayMode_, which have to end up 0 here.
  StartJob();
  jobOpen_ = 0;
  documentStarted_ = 0;
  documentName_.clear();
  documentPort_.clear();
  // The new table is created before the old one is destroyed.
  fontTable_.reset(NewJobFontTable(this));
  chainScaling_ = 0;
  grayMode_ = 0;
  pageScaled_ = 0;
  documentGroup_.Release();
}

void GDevice::ReleaseJobObjects() {
  state_ = 0;
  jobWord_ = 0;
  bundle_.Release();
  cap_.Release();
  joint_.Release();
  miterJoint_.Release();
  // Cleared together with cap_, so that no later comparison meets a cap that has been released.
  lastCap_ = nullptr;
  stateHolder_.Reset();
  // Leaves the device without a font table until InvalidateCaches creates one, which is why
  // ClearFontDatabase tests for null.
  fontTable_.reset();
  documentGroup_.Release();
}
