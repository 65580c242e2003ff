// Escapes of PostScript-aware applications, answered only when the job's
// generator is PostScript: raw PostScript, ignoring of drawing, path
// brackets that become clips, procset download and the form store of
// variable-data printing.
//
// Every payload is read within the sizes given: a word is read only when two
// bytes are there, a form record only when all 76 are. The form escapes send
// their text as pass-through data to the generator, after the document start
// that any earlier escape may still owe.
#include <cstring>
#include <new>

#include "core/capabilities.h"
#include "core/configuration.h"
#include "pdl/postscript/psprocset.h"
#include "pipeline/clip.h"
#include "pipeline/passthrough.h"
#include "pipeline/peripheralcomposite.h"
#include "settings/attributecomposite.h"
#include "settings/valueattribute.h"
#include "winnt/escapeinput.h"
#include "winnt/graphicsdevicent.h"

namespace {

namespace in = escapeinput;

enum : uint32_t {
  kEpsPrinting = 33,
  kPostScriptData = 37,
  kPostScriptIgnore = 38,
  kBeginPath = 4096,
  kClipToPath = 4097,
  kEndPath = 4098,
  kOpenChannel = 4110,
  kDownloadHeader = 4111,
  kCloseChannel = 4112,
  kEpsOff = 4113,
  kPostScriptPassThrough = 4115,
  kBeginForm = 20552,
  kEndForm = 20553,
  kPlaceForm = 20554,
  kDeleteForm = 20556,
  kFormCapabilities = 20557,
};

// Escapes a PostScript job takes without doing anything.
constexpr uint32_t kAccepted[] = {36, 42, 4100, 4101, 4105, 4107, 4108, 4109, 4114, 4116};
// Escapes the support query reports besides the handled ones.
constexpr uint32_t kQueried[] = {33, 36, 38, 42, 513, 514, 4096, 4097, 4098, 4100, 4101, 4105,
                                 4107, 4108, 4109, 4110, 4111, 4112, 4113, 4114, 4115, 4116,
                                 20552, 20553, 20554, 20556, 20557};

// Applications whose raw PostScript the job refuses.
constexpr uint32_t kNoRawPostScript = 0x10000000;
constexpr int32_t kEpsAttribute = 601;
constexpr int32_t kFormStoreSetting = 702;
constexpr int32_t kPrintingGroup = 362;
constexpr int32_t kCapabilityNode = 112;
constexpr int32_t kFormCapabilityNode = 750;
constexpr uint16_t kFormHeader = 19;
constexpr uint16_t kStoreBlockingFlags = 0x4 | 0x10 | 0x20;
constexpr uint16_t kOutOfMemory = 3;
constexpr int32_t kClosedPathMode = 2;
constexpr uint16_t kInclusiveClip = 2, kExclusiveClip = 3;

// Capability bit -> form capability bit; bit 0 means the printer has no store.
constexpr uint32_t kFormBits[][2] = {{1, 0x1},  {2, 0x2},  {3, 0x4},   {4, 0x8},   {5, 0x10}, {11, 0x20},
                                     {6, 0x40}, {7, 0x80}, {8, 0x100}, {9, 0x200}, {10, 0x400}};

bool In(const uint32_t* begin, const uint32_t* end, uint32_t code) {
  for (const uint32_t* it = begin; it != end; ++it)
    if (*it == code) return true;
  return false;
}

// The first word of the input, or `fallback` without one.
uint16_t WordOr(const void* input, uint32_t size, uint16_t fallback) {
  uint16_t value = fallback;
  in::Word(input, size, &value);
  return value;
}

int16_t ValueOf(MPersistentComponent* tree, int32_t id) {
  auto* value = dynamic_cast<GValueAttribute*>(tree != nullptr ? tree->FindById(id) : nullptr);
  return value != nullptr ? value->GetValue() : 0;
}

}  // namespace

// ---- dispatch ------------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::PostScriptEscape(uint32_t code, uint32_t inSize, const void* input, uint32_t outSize,
                                            void* out) {
  if (!IsPostScript()) return 0;
  if (In(std::begin(kAccepted), std::end(kAccepted), code)) return 1;
  const auto* bytes = static_cast<const uint8_t*>(input);
  switch (code) {
    case kEpsPrinting: {
      uint16_t value = 0;
      if (!in::Word(input, inSize, &value)) return 0;
      SetEps(value);
      return 1;
    }
    case kPostScriptData:
      if ((GetAppFlags() & kNoRawPostScript) != 0) return 0;
      [[fallthrough]];
    case kPostScriptPassThrough: {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      if (!in::PassThroughData(bytes, inSize, &data, &length)) return 0;
      return WritePassThrough(data, length);
    }
    case kPostScriptIgnore: {
      uint16_t value = 0;
      if (!in::Word(input, inSize, &value)) return 0;
      SetIgnoreOutput(value != 0);
      return 1;
    }
    case kBeginPath: {
      // Refused beyond the nesting the producer allows.
      const int32_t depth = BeginPath();
      SetPathBracket(PathDepth() > 0 ? 1 : 0);
      return static_cast<int16_t>(depth);
    }
    case kClipToPath: {
      const uint16_t mode = WordOr(input, inSize, 2);
      const int32_t answer = PathOperation(1, mode);
      if (answer != 0) HoldPathClip(mode);
      // A clip ends the brackets still open: later drawing is drawn, clipped.
      SetPathBracket(PathDepth() > 0 ? 1 : 0);
      return static_cast<int16_t>(answer);
    }
    case kEndPath: {
      const int32_t depth = EndPath(WordOr(input, inSize, 0));
      if (PathDepth() == 0) SetPathBracket(0);
      return static_cast<int16_t>(depth);
    }
    case kOpenChannel: channelMode_ = 2; return 1;
    case kCloseChannel: channelMode_ = 0; return 1;
    case kEpsOff: SetEps(0); return 1;
    case kDownloadHeader: return DownloadHeader(input, inSize, out, outSize);
    case kBeginForm: return BeginForm(input, inSize);
    case kEndForm: return EndForm(input, inSize, out, outSize);
    case kPlaceForm: return PlaceForm(input, inSize);
    case kDeleteForm: return DeleteForm(input, inSize);
    case kFormCapabilities: return GetFormCapabilities(out, outSize);
    default: return 0;
  }
}

int32_t GGraphicsDeviceNT::QueryPostScriptEscape(uint32_t code) {
  if (!IsPostScript()) return 0;
  if (code == kPostScriptData) return (GetAppFlags() & kNoRawPostScript) == 0 ? 1 : 0;
  return In(std::begin(kQueried), std::end(kQueried), code) ? 1 : 0;
}

int32_t GGraphicsDeviceNT::PostScriptPassThrough(const uint8_t* data, uint32_t length) {
  return IsPostScript() ? WritePassThrough(data, length) : 0;
}

// What escapes and the last job left on the device. Each new document starts
// without it; a new PDEV (the device may have served another printer or
// user) also without the forms of the last one. A form still open is cut off
// by its document's end, so it is dropped.
void GGraphicsDeviceNT::ClearEscapeState(bool withForms) {
  ignoreOutput_ = 0;
  channelMode_ = 0;
  pathBracket_ = 0;
  collectedPath_.Release();
  clipOverride_.Release();
  pathAttributes_.Clear();
  ResetPathState();
  SetColorOverride(false, 0);
  epsAttribute_.Release();
  ReleaseImageCache();
  if (formStore_.IsOpen()) {
    formStore_.Remove(formStore_.OpenName());
    formStore_.Close();
  }
  if (withForms) {
    formStore_ = GFormStore();
    formMask_ = kFormMaskUnknown;
  }
}

void GGraphicsDeviceNT::SetEps(uint16_t value) {
  epsAttribute_ = new GValueAttribute(static_cast<int16_t>(value), kEpsAttribute);
}

int32_t GGraphicsDeviceNT::EpsValue() const {
  auto* eps = epsAttribute_.As<GValueAttribute>();
  return eps != nullptr ? eps->GetValue() : -1;
}

// ---- path bracket --------------------------------------------------------------------------

void GGraphicsDeviceNT::FinishPath(int32_t argument) {
  if (PathBracket() == 0) GDevice::FinishPath(argument);
}

int32_t GGraphicsDeviceNT::ClosesNestedPath(int32_t argument) {
  return static_cast<int16_t>(argument) == kClosedPathMode ? 1 : 0;
}

// An inclusive clip keeps what lies inside the path, an exclusive one what
// lies outside; a restore brings back the saved clip.
void GGraphicsDeviceNT::HoldPathClip(uint16_t mode) {
  auto* clip = dynamic_cast<GClipToPath*>(CurrentClip());
  if (clip == nullptr) {
    SetClipOverride(nullptr);
    return;
  }
  auto* held = static_cast<GClip*>(clip->DeepCopy());
  if (mode == kInclusiveClip || mode == kExclusiveClip)
    held->SetRegion(mode == kInclusiveClip ? GClip::kInterior : GClip::kExterior);
  SetClipOverride(held);
}

// ---- procsets ------------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::DownloadHeader(const void* input, uint32_t inSize, void* out, uint32_t outSize) {
  const uint16_t id = WordOr(input, inSize, 0);
  std::string name;
  if (!PSFindProcSet(id, &name)) return 0;
  if (GetState() != kDeviceInDocument || StartOwedDocument() != 0) return 0;
  auto* command = new (std::nothrow) GDownloadHeaderCommand(id, 0);
  if (const uint16_t code = command != nullptr ? Send(command) : kOutOfMemory; code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  if (out != nullptr && outSize > name.size()) {
    std::memcpy(out, name.c_str(), name.size() + 1);
  } else if (out != nullptr && outSize >= 1) {
    *static_cast<char*>(out) = 0;
  }
  return 1;
}

// ---- form store ----------------------------------------------------------------------------

uint32_t GGraphicsDeviceNT::IsFormStoreAvailable() {
  if (ValueOf(JobGroup(kPrintingGroup), kFormStoreSetting) == 0) return 0;
  if (GetState() != kDeviceInDocument) return 0;
  // The filters decide at the document start whether pages are reordered or
  // rewritten; forms stored into such pages would land on the wrong sheet.
  if (StartOwedDocument() != 0) return 0;
  if ((ChangeFlags() & kStoreBlockingFlags) != 0) return 0;
  return FormCapabilityMask();
}

uint32_t GGraphicsDeviceNT::FormCapabilityMask() {
  if (formMask_ != kFormMaskUnknown) return formMask_;
  formMask_ = 0;
  if (PassThroughMode() == 0) return formMask_;
  MPersistentComponent* configuration = GetDeviceConfiguration();
  MPersistentComponent* node = configuration != nullptr ? configuration->FindById(kCapabilityNode) : nullptr;
  auto* caps = dynamic_cast<GCapabilities*>(node != nullptr ? node->FindById(kFormCapabilityNode) : nullptr);
  if (caps == nullptr || caps->TestBit(0) == 1) return formMask_;
  for (const auto& bit : kFormBits)
    if (caps->TestBit(bit[0]) == 1) formMask_ |= bit[1];
  return formMask_;
}

// The form texts go with the document: into the open page, or between pages
// (the generator holds them for the next page). The page start stays the
// application's; the document was started by the availability check.
uint16_t GGraphicsDeviceNT::SendFormCommand(GCommand* command) {
  const uint16_t code = command != nullptr ? Send(command) : kOutOfMemory;
  if (code != 0) SetLastErrorFromCode(code);
  return code;
}

uint16_t GGraphicsDeviceNT::SubmitPostScriptText(const std::string& text) {
  if (text.size() > 0xFFFF) return kOutOfMemory;
  return SendFormCommand(new (std::nothrow) GPassThroughCommand(reinterpret_cast<const uint8_t*>(text.data()),
                                                                static_cast<uint16_t>(text.size()),
                                                                GeneratorClassId(), 0));
}

int32_t GGraphicsDeviceNT::BeginForm(const void* input, uint32_t inSize) {
  GFormStore::Record record;
  if (!GFormStore::ReadRecord(input, inSize, &record) || IsFormStoreAvailable() == 0 || formStore_.IsOpen())
    return 0;
  formStore_.MakeFormName(&record.name);
  formStore_.Add(record.name);
  if (SubmitPostScriptText(GFormStore::BeginFormText(record)) != 0) return 0;
  if (SendFormCommand(new (std::nothrow) GDownloadHeaderCommand(kFormHeader, 0)) != 0) return 0;
  formStore_.Open(record.name);
  return 1;
}

int32_t GGraphicsDeviceNT::EndForm(const void* input, uint32_t inSize, void* out, uint32_t outSize) {
  if (!formStore_.IsOpen()) return 0;
  const std::string name = formStore_.OpenName();
  GFormStore::Record record;
  const bool ours = GFormStore::ReadRecord(input, inSize, &record) && record.name == formStore_.LastGivenName() &&
                    out != nullptr && outSize >= GFormStore::kRecordSize;
  int32_t answer = 0;
  if (ours && IsFormStoreAvailable() != 0 && SubmitPostScriptText(GFormStore::EndFormText()) == 0) {
    GFormStore::WriteEndRecord(name, static_cast<uint8_t*>(out));
    answer = 1;
  } else {
    formStore_.Remove(name);
  }
  formStore_.Close();
  return answer;
}

int32_t GGraphicsDeviceNT::PlaceForm(const void* input, uint32_t inSize) {
  GFormStore::Record record;
  if (formStore_.IsOpen() || !GFormStore::ReadRecord(input, inSize, &record)) return 0;
  if (IsFormStoreAvailable() == 0 || !formStore_.Contains(record.name)) return 0;
  return SubmitPostScriptText(GFormStore::PlaceFormText(record)) == 0 ? 1 : 0;
}

int32_t GGraphicsDeviceNT::DeleteForm(const void* input, uint32_t inSize) {
  GFormStore::Record record;
  if (formStore_.IsOpen() || !GFormStore::ReadRecord(input, inSize, &record)) return 0;
  if (!formStore_.Contains(record.name) || IsFormStoreAvailable() == 0) return 0;
  if (SubmitPostScriptText(GFormStore::DeleteFormText(record.name)) != 0) return 0;
  formStore_.Remove(record.name);
  return 1;
}

int32_t GGraphicsDeviceNT::GetFormCapabilities(void* out, uint32_t outSize) {
  if (out == nullptr || outSize < 2) return 0;
  const uint32_t mask = IsFormStoreAvailable();
  if (mask == 0) return 0;
  const uint8_t bytes[2] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8)};
  std::memcpy(out, bytes, sizeof bytes);
  return 1;
}
