// Escapes of the device: what applications and the interface library send on
// the device context besides drawing.
//
// Application data for the printer (PASSTHROUGH) is combined in a
// pass-through buffer held by the producer's command state. The buffer is
// flushed before the next command reaches the chain, so raw data and drawing
// keep the order the application gave them; raw data never starts a page of
// its own (the generator keeps data that comes outside a page for the next
// page, or for the last one).
//
// The job-information escapes carry texts the interface library read in the
// application's process: they are kept as string attributes of job group 362
// for the PJL writer, quote-safe and bounded by the bytes given. Any
// application can send them, so the writer prefers the spooler's record of
// the job's owner and machine where there is one.
#include <cstring>
#include <new>

#include "core/capabilities.h"
#include "core/configuration.h"
#include "core/jobescapes.h"
#include "core/stringconv.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/passthrough.h"
#include "pipeline/peripheralcomposite.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt/escapeinput.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/spoolnt.h"

namespace {

namespace in = escapeinput;

// Escape codes of the device context.
constexpr uint32_t kQueryEscSupport = 8;
constexpr uint32_t kSetCopyCount = 17;
constexpr uint32_t kPassThrough = 19;
constexpr uint32_t kGetTechnology = 20;
constexpr uint32_t kExtDeviceCaps = 4099;
constexpr uint32_t kXLPassThrough = 19025;

// Job-information texts and the attributes of group 362 that keep them.
constexpr int32_t kHostDescription = 1032;
struct JobTextEscape {
  uint32_t code;
  int32_t attribute;
};
constexpr JobTextEscape kJobTexts[] = {
    {JobEscape::kApplicationInfo, 1008}, {JobEscape::kDomain, 999},   {JobEscape::kComputerName, 1000},
    {JobEscape::kUserName, 975},         {JobEscape::kOsInfo, 1007}, {JobEscape::kJobId, 1131},
    {JobEscape::kHostFileName, 1022},
};

// The framework's error codes behind the engine's.
constexpr uint16_t kInvalidParameter = 7;
constexpr uint16_t kOutOfMemory = 3;

// Configuration nodes.
constexpr int32_t kEscapeCapabilityNode = 112;
constexpr int32_t kExtendedCapabilities = 133;
constexpr int32_t kTechnology = 560;
constexpr RWClassID kManualDuplexFilterClass = 1110;

// Change flags of filters that reorder or rewrite pages: raw data would land
// on the wrong page.
constexpr uint16_t kReorderingFlags = 0x2 | 0x4;

// Capability bit -> extended-capabilities bit, as applications read them.
constexpr uint32_t kExtendedCapsBits[16] = {0x2,   0x4,   0x2,    0x10,   0x20,   0x40,   0x80,   0x100,
                                            0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};

// The pass-through sink the command state holds: the write-combining buffer,
// flushed whenever another command is about to reach the chain.
class GPassThroughStateNT : public GDeviceStateObject {
 public:
  explicit GPassThroughStateNT(GDevice* device) { buffer_.Bind(device, device); }
  void Enter(GDeviceState&, int32_t) override {}
  int32_t Accepts(int32_t argument) override { return buffer_.IsPassThroughClass(static_cast<RWClassID>(argument)); }
  uint16_t Status() override {
    // The flush sends commands of its own, which this state must let pass.
    if (flushing_) return 0;
    flushing_ = true;
    const uint16_t code = buffer_.Flush();
    flushing_ = false;
    return code;
  }
  int32_t SinkState(RWClassID target) override { return buffer_.IsPassThroughClass(target) != 0 ? 0 : 2; }
  uint16_t Write(const void* data, uint32_t length, int32_t eps, RWClassID target) override {
    return buffer_.Write(static_cast<const uint8_t*>(data), length, target, eps);
  }

 private:
  GPassThroughBufferNT buffer_;
  bool flushing_ = false;
};

MPersistentComponent* Find(MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? tree->FindById(id) : nullptr;
}

// An active node of the class anywhere in the tree.
bool HasActive(MPersistentComponent* tree, RWClassID classId) {
  if (tree == nullptr) return false;
  if (tree->isA() == classId) {
    auto* peripheral = dynamic_cast<GPeripheral*>(tree);
    return peripheral == nullptr || peripheral->IsActive();
  }
  if (tree->IsComposite() == 0) return false;
  std::unique_ptr<MComponentIterator> it(tree->CreateIterator());
  while (it != nullptr && it->Advance())
    if (HasActive(it->Current(), classId)) return true;
  return false;
}

int16_t ValueIn(MPersistentComponent* tree, int32_t id) {
  MPersistentComponent* node = Find(tree, id);
  if (auto* value = dynamic_cast<GValueAttribute*>(node)) return value->GetValue();
  if (auto* range = dynamic_cast<GRangeAttribute*>(node)) return range->GetValue();
  return 0;
}

uint32_t Refuse() {
  GGraphicsDeviceNT::SetLastErrorFromCode(kInvalidParameter);
  return 0;
}

}  // namespace

// ---- dispatch ----------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::Escape(uint32_t code, uint32_t inSize, const void* in, uint32_t outSize, void* out) {
  if (CheckCallOrder(kCallEscape) != 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(in);
  switch (code) {
    case kQueryEscSupport: {
      uint16_t asked = 0;
      if (!in::Word(in, inSize, &asked)) return static_cast<int32_t>(Refuse());
      return QueryEscapeSupport(asked);
    }
    case kSetCopyCount: return SetCopyCount(in, inSize, out, outSize);
    case kPassThrough: {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      if (!in::PassThroughData(in, inSize, &data, &length)) return static_cast<int32_t>(Refuse());
      return WritePassThrough(data, length);
    }
    case kGetTechnology: return GetTechnology(out, outSize);
    case kExtDeviceCaps: {
      if (RasterizeGraphics(0) != 0) return 0;
      uint16_t index = 0;
      if (!in::Word(in, inSize, &index) || out == nullptr || outSize < 4) return static_cast<int32_t>(Refuse());
      uint32_t value = 0;
      const int32_t answer = ExtDeviceCaps(index, &value);
      if (answer != 0) in::PutDword(out, value);
      return answer;
    }
    case kXLPassThrough: return SendXLPassThrough(bytes, bytes != nullptr ? inSize : 0);
    case JobEscape::kJobName:
      if (inSize == 0) return ReadBackJobText(out, outSize);
      if (in == nullptr || (out != nullptr && outSize != 0)) return 0;
      return StoreJobText(kHostDescription, in, inSize) == 0 ? 1 : 0;
    case JobEscape::kPortName:
      if (in != nullptr) SetFourthName(ToWide(in::JobText(in, inSize)));
      return 0;
    case JobEscape::kWatermark: return SetColorOverride(in, inSize);
    case JobEscape::kManualDuplex:
      return HasActive(ChainRoot(), kManualDuplexFilterClass) ? SendManualDuplexFirstHalf(in, inSize) : 0;
    default: break;
  }
  for (const JobTextEscape& text : kJobTexts) {
    if (text.code != code) continue;
    if (in != nullptr) StoreJobText(text.attribute, in, inSize);
    return 0;
  }
  const int32_t answer = PostScriptEscape(code, inSize, in, outSize, out);
  if (answer == 0) SetLastErrorFromCode(kInvalidParameter);
  return answer;
}

int32_t GGraphicsDeviceNT::DrawEscape(uint32_t code, CLIPOBJ*, RECTL*, uint32_t inSize, const void* in) {
  if (CheckCallOrder(kCallEscape) != 0) return 0;
  if (code == kXLPassThrough) return SendXLPassThrough(static_cast<const uint8_t*>(in), in != nullptr ? inSize : 0);
  if (code == JobEscape::kWatermark) return SetColorOverride(in, inSize);
  return static_cast<int32_t>(Refuse());
}

// ---- queries -------------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::QueryEscapeSupport(uint32_t code) {
  switch (code & 0xFFFF) {
    case kQueryEscSupport:
    case kGetTechnology:
    case kExtDeviceCaps: return 1;
    case kXLPassThrough: return RawDataForbidden() ? 0 : 1;
    case kSetCopyCount: {
      GPeripheralComposite* root = ChainRoot();
      auto* range = dynamic_cast<GRangeAttribute*>(
          Find(root != nullptr ? root->GetConfiguration() : nullptr, AttributeId::CopiesRange));
      return range != nullptr ? range->GetMax() : 0;
    }
    case kPassThrough:
      if (PassThroughMode() == 0) return 0;
      if (changeFlags_ == kChangeFlagsUnknown && StartOwedDocument() != 0) return 0;
      return IsPostScript() || (ChangeFlags() & kReorderingFlags) == 0 ? 1 : 0;
    default: return QueryPostScriptEscape(code);
  }
}

uint16_t GGraphicsDeviceNT::ChangeFlags() {
  if (changeFlags_ == kChangeFlagsUnknown) {
    GPeripheralComposite* root = ChainRoot();
    changeFlags_ = root != nullptr ? static_cast<uint16_t>(root->GetChangeFlags() & 0x7FFF) : 0;
  }
  return changeFlags_;
}

// A document whose start is owed (StartDoc came, no page yet) is started, so
// that the chain's filters have decided what they do with it. The page start
// stays the application's.
uint16_t GGraphicsDeviceNT::StartOwedDocument() {
  if (!IsJobOpen()) return 0;
  changeFlags_ = kChangeFlagsUnknown;
  const uint16_t code = StartDocument();
  if (code != 0) {
    SetLastErrorFromCode(code);
    SetState(kDeviceFailed);
  }
  return code;
}

int32_t GGraphicsDeviceNT::GetTechnology(void* out, uint32_t outSize) {
  // The generator's own word; where pass-through is allowed the job start
  // names the language in the device configuration.
  auto* generator = dynamic_cast<GPeripheral*>(GetPdlGenerator());
  auto* text = dynamic_cast<GStringAttribute*>(
      Find(generator != nullptr ? generator->GetConfiguration() : nullptr, kTechnology));
  if (text == nullptr) text = dynamic_cast<GStringAttribute*>(Find(GetDeviceConfiguration(), kTechnology));
  if (text == nullptr) return static_cast<int32_t>(Refuse());
  const std::string& technology = text->String();
  if (out == nullptr || outSize < technology.size() + 1) return static_cast<int32_t>(technology.size());
  std::memcpy(out, technology.c_str(), technology.size() + 1);
  return 1;
}

int32_t GGraphicsDeviceNT::ExtDeviceCaps(uint16_t index, uint32_t* value) {
  MPersistentComponent* capabilities = Find(GetDeviceConfiguration(), kEscapeCapabilityNode);
  switch (index) {
    case 1: {
      auto* caps = dynamic_cast<GCapabilities*>(Find(capabilities, kExtendedCapabilities));
      if (caps == nullptr) {
        *value = 0xFFFF;
        return 1;
      }
      uint32_t mask = 0;
      for (uint32_t bit = 0; bit < 16; ++bit)
        if (caps->TestBit(bit) == 1) mask |= kExtendedCapsBits[bit];
      *value = mask;
      return 1;
    }
    case 2: *value = 0x80008; return 1;
    case 3:
      *value = 0;
      if (capabilities != nullptr && IsPostScript() && DeviceOption2()) *value = SupportsComplexClip() ? 15 : 3;
      return 1;
    case 4: *value = 0xFFFF; return 1;
    case 5: *value = 1; return 1;
    case 7: *value = 7; return 1;
    default: return 0;
  }
}

// ---- copies ------------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::SetCopyCount(const void* in, uint32_t inSize, void* out, uint32_t outSize) {
  uint32_t requested = 0;
  if (!in::Dword(in, inSize, 0, &requested) || out == nullptr || outSize < 4) return static_cast<int32_t>(Refuse());
  int16_t granted = 0;
  const int16_t answer = SetCopies(static_cast<int16_t>(requested & 0xFFFF), &granted);
  if (answer == 0) return 0;
  in::PutDword(out, static_cast<uint32_t>(granted));
  return answer;
}

// ---- application data --------------------------------------------------------------------

int32_t GGraphicsDeviceNT::WritePassThrough(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0) return 0;
  // Outside a document there is no job for the data to reach.
  if (GetState() != kDeviceInDocument) return static_cast<int32_t>(Refuse());
  if (StartOwedDocument() != 0) return 0;
  if (PassThroughMode() == 0) return 0;
  if (!IsPostScript() && (ChangeFlags() & kReorderingFlags) != 0) return 0;
  GDeviceState& holder = StateHolder();
  if (holder.SinkState(GPassThroughCommand::kClassId) == 2) {
    auto* sink = new (std::nothrow) GPassThroughStateNT(this);
    if (sink == nullptr) {
      SetLastErrorFromCode(kOutOfMemory);
      return 0;
    }
    holder.SetState(sink, 0);
  }
  // Data the application declared as EPS carries setting 601 to the
  // generator, which places it in the default PostScript space.
  const int32_t eps = EpsValue() > 0 ? 1 : 0;
  if (const uint16_t code = holder.Write(data, length, eps, GeneratorClassId()); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  return static_cast<int32_t>(length);
}

int32_t GGraphicsDeviceNT::SendXLPassThrough(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0) return 0;
  if (GetState() != kDeviceInDocument) return static_cast<int32_t>(Refuse());
  // The administrator's refusal holds for every kind of raw data.
  if (RawDataForbidden()) return 0;
  if (StartOwedDocument() != 0) return 0;
  // One command carries at most 65535 bytes: longer data goes in parts.
  for (uint32_t done = 0; done < length;) {
    const uint32_t part = length - done < 0xFFFF ? length - done : 0xFFFF;
    auto* command =
        new (std::nothrow) GPassThroughCommand(data + done, static_cast<uint16_t>(part), GDevice::kPclXlClassId, 0);
    const uint16_t code = command != nullptr ? Send(command) : kOutOfMemory;
    if (code != 0) {
      SetLastErrorFromCode(code);
      return 0;
    }
    done += part;
  }
  return static_cast<int32_t>(length);
}

uint16_t GGraphicsDeviceNT::SendPassThrough(const uint8_t* data, uint16_t length, RWClassID target,
                                            int32_t withBundle, int32_t markPending, int32_t) {
  auto* command = new (std::nothrow) GPassThroughCommand(data, length, target, 0);
  if (command == nullptr) return kOutOfMemory;
  if (withBundle != 0) {
    auto* bundle = new GGraphicBundle;
    bundle->Add(new GValueAttribute(1, 601));
    command->SetAttributes(bundle);
  }
  if (markPending != 0) StateHolder().SetPending(command);
  return Send(command);
}

// ---- job information ---------------------------------------------------------------------

// The texts an application sent for its jobs belong to its device context:
// a new PDEV on this device (another user, another printer) starts without
// them, and its own document start brings its own.
void GGraphicsDeviceNT::ForgetJobInformation() {
  SetFourthName({});
  GAttributeComposite* group = JobGroup(AttributeId::PrintingGroup);
  if (group == nullptr) return;
  auto drop = [group](int32_t id) {
    while (MPersistentComponent* old = group->RemoveById(id)) DeleteIfUnreferenced(old);
  };
  for (const JobTextEscape& text : kJobTexts) drop(text.attribute);
  drop(kHostDescription);
}

uint16_t GGraphicsDeviceNT::StoreJobText(int32_t id, const void* in, uint32_t inSize) {
  GAttributeComposite* group = JobGroup(AttributeId::PrintingGroup);
  if (group == nullptr) return kInvalidParameter;
  while (MPersistentComponent* old = group->RemoveById(id)) DeleteIfUnreferenced(old);
  auto* text = new (std::nothrow) GStringAttribute(in::JobText(in, inSize), id);
  if (text == nullptr) return kOutOfMemory;
  group->Insert(text);
  return 0;
}

// The job text as the device formed it, with its NUL, when it fits.
int32_t GGraphicsDeviceNT::ReadBackJobText(void* out, uint32_t outSize) {
  std::string text;
  if (WideToMultiByte(WideJobName(), text) == 0) text.clear();
  if (out == nullptr || outSize < text.size() + 1) return static_cast<int32_t>(Refuse());
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// ---- brackets ----------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::SetColorOverride(const void* in, uint32_t inSize) {
  uint32_t marker = 0, flag = 0, colour = 0;
  if (inSize != in::kBracketSize || !in::Dword(in, inSize, 0, &marker) || marker != JobEscape::kWatermarkMarker)
    return 0;
  in::Dword(in, inSize, 4, &flag);
  in::Dword(in, inSize, 8, &colour);
  SetColorOverride(flag != 0, colour);
  return 0;
}

int32_t GGraphicsDeviceNT::SendManualDuplexFirstHalf(const void* in, uint32_t inSize) {
  uint32_t second = 1;
  if (in != nullptr && inSize != 0) {
    if (inSize != in::kBracketSize) return 0;
    in::Dword(in, inSize, 4, &second);
  }
  if (second != 1 || GetState() != kDeviceInDocument) return 0;
  GAttributeComposite* job = GetJobSettings();
  // A booklet is printed on both sides whatever the duplex choice says.
  const bool twoSided = ValueIn(job, AttributeId::Duplex) != 0 || ValueIn(job, AttributeId::BookletPrinting) != 0;
  if (!twoSided || ValueIn(job, AttributeId::ManualDuplex) == 0) return 0;
  auto* marker = new (std::nothrow) GManualDuplexFirstHalf(0);
  if (const uint16_t code = marker != nullptr ? Send(marker) : kOutOfMemory; code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  return 1;
}
