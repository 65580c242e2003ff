// Device capabilities of the UI driver: the answers to DeviceCapabilities
// queries, from the printer model, the job settings, the held DEVMODE and the
// spooler's forms. The paper list is built once and kept until the holder
// marks it stale, since applications ask for names, indexes and sizes in a row.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/configuration.h"
#include "core/osfwin32.h"
#include "core/stringconv.h"
#include "core/resourcemap.h"
#include "platform/os/module.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/formtray.h"
#include "settings/mediapool.h"
#include "settings/rangeattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/uidriver.h"

namespace A = AttributeId;

namespace {

// The public DEVMODE starts with a device name of 32 UTF-16 characters (64 bytes) and four 16-bit
// words, which puts the fields mask at 64 + 8 = 72.
constexpr uint32_t kDmFieldsOffset = 72;
constexpr int32_t kCustomSizeString = 10120;
constexpr char16_t kFormSelect[] = u"Form Select";
constexpr uint16_t kFormSourceBin = 15;

// The private identification block.
constexpr uint16_t kPrivateTag = 20553;
// Each text has a slot of 512 bytes after the two tag bytes, so the three texts start at offsets
// 2, 514 and 1026.
constexpr size_t kPrivateText = 512;
constexpr const char* kPrivateTexts[] = {"ZADUR6", "daltrow.hlp", "hints_system"};

int16_t ConfigValue(GDriverContext* context, int32_t id, int16_t fallback) {
  return FindValueOr(context->GetDeviceConfiguration(), id, fallback);
}

// Copies `text` into a fixed entry of `chars` characters, ended by 0.
void PutEntry(char16_t* entry, size_t chars, const std::u16string& text) {
  // `chars` must be at least 1, or the subtraction wraps. An entry of 24 characters takes at most
  // 23 of text; what lies behind the terminator is not cleared.
  const size_t n = std::min(text.size(), chars - 1);
  std::copy_n(text.data(), n, entry);
  entry[n] = 0;
}

// Null for a null tree, a missing node and a node that is not a composite, so callers can pass on
// an unchecked tree.
GAttributeComposite* Group(GAttributeComposite* tree, int32_t id) {
  return tree != nullptr ? dynamic_cast<GAttributeComposite*>(tree->FindById(id)) : nullptr;
}

// A loaded module for the length of a scope.
class ScopedModule {
 public:
  // The module may fail to open, so users of Get must allow for null.
  explicit ScopedModule(const std::u16string& name) : module_(OpenModule(GModuleArea::kDriver, ToNarrow(name))) {}
  ~ScopedModule() { CloseModule(module_); }
  // Not copyable, because two copies would close the same module twice.
  ScopedModule(const ScopedModule&) = delete;
  ScopedModule& operator=(const ScopedModule&) = delete;
  void* Get() const { return module_; }

 private:
  void* module_;
};

}  // namespace

// The length is what the DEVMODE says of itself, its public size plus its driver extra: 220 and
// 1000 give 1220 bytes. The span points into the caller's memory and is valid only as long as that
// is.
DevmodeBytes CallerDevmode(const uint8_t* devmode) {
  if (devmode == nullptr) return {};
  // Put together byte by byte, low byte first, so the caller's pointer needs no alignment.
  const uint16_t size = static_cast<uint16_t>(devmode[DevmodeLayout::kSizeOffset] |
                                              devmode[DevmodeLayout::kSizeOffset + 1] << 8);
  const uint16_t extra = static_cast<uint16_t>(devmode[DevmodeLayout::kDriverExtraOffset] |
                                               devmode[DevmodeLayout::kDriverExtraOffset + 1] << 8);
  // A DEVMODE shorter than its own size fields is not one.
  if (size < DevmodeLayout::kDriverExtraOffset + 2) return {};
  // Added as size_t, so two full 16-bit sizes give 131070 and do not wrap.
  return {devmode, static_cast<size_t>(size) + extra};
}

// A null or too short DEVMODE reaches LoadDevMode as an empty span, the same argument
// DevQueryPrintEx passes.
int32_t GUIDriver::LoadHeldDevmode(const uint8_t* devmode) {
  const DevmodeBytes bytes = CallerDevmode(devmode);
  return LoadDevMode(std::span<const uint8_t>(bytes.data, bytes.size));
}

// A field beyond the end of the held bytes reads as 0. The result is signed, so callers that want
// an unsigned word cast it back: 40000 would otherwise widen to a negative number.
int16_t GUIDriver::HeldField16(size_t offset) const {
  const std::span<const uint8_t> held = HeldDevmode();
  if (held.size() < offset + 2) return 0;
  return static_cast<int16_t>(held[offset] | held[offset + 1] << 8);
}

// The printer and name arguments are ignored; the answers come from this driver object. `index`
// decides what type `output` is taken as, and no buffer length is passed, so the caller has to
// size it beforehand. For the list queries a null `output` asks for the count alone.
int32_t GUIDriver::DeviceCapabilities(::PrinterHandle, const char16_t*, uint16_t index, void* output,
                                      const uint8_t* devmode) {
  // Must come before the switch, since many answers read the held DEVMODE. The result is not
  // tested: a failed load still leads to an answer from whatever is held.
  LoadHeldDevmode(devmode);
  namespace D = DeviceCap;
  switch (index) {
    case D::kFields: return Fields();
    case D::kPapers: return Papers(static_cast<uint16_t*>(output));
    case D::kPaperSize: return PaperSize(static_cast<int32_t*>(output));
    case D::kMinExtent: return MinExtent();
    case D::kMaxExtent: return MaxExtent();
    case D::kBins: return Bins(static_cast<uint16_t*>(output));
    case D::kDuplex: return Duplex();
    case D::kSize: return Size();
    case D::kExtra: return Extra();
    case D::kVersion: return Version();
    case D::kDriver: return DriverVersion();
    case D::kBinNames: return BinNames(static_cast<char16_t*>(output));
    case D::kEnumResolutions: return EnumResolutions(static_cast<int32_t*>(output));
    case D::kFileDependencies: return FileDependencies(static_cast<char16_t*>(output));
    case D::kTrueType: return TrueType();
    case D::kPaperNames: return PaperNames(static_cast<char16_t*>(output));
    case D::kOrientation: return Orientation();
    case D::kCopies: return Copies();
    case D::kCollate: return Collate();
    case D::kColorDevice: return ColorDevice();
    case D::kPrivate: return PrivateCapability(output);
    default: return OtherCapability(index, output);
  }
}

// ---- fields of the held DEVMODE -----------------------------------------------------

int32_t GUIDriver::Fields() {
  // The mask takes four bytes, so fewer than 76 held bytes answer 0.
  const std::span<const uint8_t> held = HeldDevmode();
  return held.size() < kDmFieldsOffset + 4 ? 0 : static_cast<int32_t>(DevmodeLayout::GetU32(held, kDmFieldsOffset));
}
int32_t GUIDriver::Size() { return static_cast<uint16_t>(HeldField16(DevmodeLayout::kSizeOffset)); }
int32_t GUIDriver::Extra() {
  // Any of the public-only bits: the DEVMODE handed out then has no extra.
  if ((GetAppFlags() & kAppFlagPublicOnly) != 0) return 0;
  return static_cast<uint16_t>(HeldField16(DevmodeLayout::kDriverExtraOffset));
}
int32_t GUIDriver::Version() { return static_cast<uint16_t>(HeldField16(DevmodeLayout::kSpecVersionOffset)); }
int32_t GUIDriver::DriverVersion() { return static_cast<uint16_t>(HeldField16(DevmodeLayout::kDriverVersionOffset)); }

// The count is 0, and a given buffer still gets a terminator so that it reads as an empty string.
int32_t GUIDriver::FileDependencies(char16_t* output) {
  if (output != nullptr) output[0] = 0;
  return 0;
}
int32_t GUIDriver::TrueType() { return 0; }
// DeviceCapabilities uses -1 for a query that is not supported.
int32_t GUIDriver::OtherCapability(uint16_t, void*) { return -1; }

// The answer is the landscape rotation in degrees, not the current orientation: settings of 180
// and 270 answer 270, and other values, 0 among them, answer 90. Without an orientation node the
// answer is 0.
int32_t GUIDriver::Orientation() {
  GAttributeComposite* settings = GetDevmodeSettings();
  GValueAttribute* node = FindValueAttribute(settings, A::Orientation);
  if (node == nullptr) return 0;
  return node->GetValue() == 270 || node->GetValue() == 180 ? 270 : 90;
}

// Without a copies range the printer is taken to make a single copy.
int32_t GUIDriver::Copies() {
  auto* range = dynamic_cast<GRangeAttribute*>(FindConfigurationNode(A::CopiesRange));
  return range != nullptr ? range->GetMax() : 1;
}
// Only a value of exactly 1 counts as yes; a 2 answers 0 here and in ColorDevice.
int32_t GUIDriver::Collate() { return ConfigValue(this, A::CollationUnit, 0) == 1 ? 1 : 0; }
int32_t GUIDriver::ColorDevice() { return ConfigValue(this, A::ModelColorMode, 0) == 1 ? 1 : 0; }

int32_t GUIDriver::PrivateCapability(void* output) {
  if (output != nullptr) {
    auto* bytes = static_cast<uint8_t*>(output);
    // The tag is written low byte first whatever the machine's byte order: 20553 becomes 73, then
    // 80.
    bytes[0] = static_cast<uint8_t>(kPrivateTag);
    bytes[1] = static_cast<uint8_t>(kPrivateTag >> 8);
    // Only the texts and their terminators are written; the rest of each slot keeps the caller's
    // bytes. A new text must fit its slot with the terminator.
    for (size_t i = 0; i < std::size(kPrivateTexts); ++i)
      std::memcpy(bytes + 2 + i * kPrivateText, kPrivateTexts[i], std::strlen(kPrivateTexts[i]) + 1);
  }
  // Given for a null output too, so a caller can ask for the size before it allocates.
  return static_cast<int32_t>(kPrivateBlockSize);
}

// ---- extents, duplex, resolutions ---------------------------------------------------

int32_t GUIDriver::PackedExtent(MediaKey key) {
  GMediaPool* pool = GetEffectiveMediaPool();
  const GDevmodeBuffer* held = Devmode();
  if (pool == nullptr || held == nullptr) return 0;
  const auto rx = static_cast<uint16_t>(held->ResolutionX());
  const auto ry = static_cast<uint16_t>(held->ResolutionY());
  GMedia* media = pool->FindMedia(key, 0, rx, ry);
  if (media == nullptr) return 0;
  // Dots become tenths of a millimetre, 254 to the inch: 5100 dots at 600 dpi give 5100 * 254 /
  // 600 = 2159. MulDiv answers -1 on overflow or a zero resolution, which the next test turns into
  // 0.
  const int32_t width = MulDiv(media->PaperSize().width, 254, rx);
  const int32_t height = MulDiv(media->PaperSize().height, 254, ry);
  if (width == -1 || height == -1) return 0;
  // Height goes in the high word and width in the low one: 2159 by 2794 packs to 0x0AEA086F. The
  // mask keeps a wide value from spilling into the height.
  return static_cast<int32_t>((static_cast<uint32_t>(height) << 16) | (static_cast<uint32_t>(width) & 0xFFFF));
}

int32_t GUIDriver::MinExtent() { return PackedExtent(MediaKeys::kCustomMinimum); }
int32_t GUIDriver::MaxExtent() { return PackedExtent(MediaKeys::kCustomMaximum); }

int32_t GUIDriver::Duplex() {
  // The held job settings are dropped and made anew, so the answer does not come from an earlier
  // tree.
  SetJobSettings(nullptr);
  GAttributeComposite* physical = Group(CreateJobSettings(), A::PhysicalGroup);
  if (physical == nullptr) return 0;
  // A duplex unit or manual duplex is enough for a yes.
  if (FindValueOr(physical, A::DuplexUnit, 0) != 0) return 1;
  return FindValueOr(physical, A::ManualDuplex, 0) != 0 ? 1 : 0;
}

int32_t GUIDriver::EnumResolutions(int32_t* output) {
  MPersistentComponent* pairs = FindConfigurationNode(A::ResolutionPairs);
  if (pairs == nullptr || pairs->IsComposite() == 0) return -1;
  std::unique_ptr<MComponentIterator> it(pairs->CreateIterator());
  if (!it) return -1;
  int32_t count = 0;
  // Starting from 0 by 0 also drops leading children that have neither a quality nor a resolution,
  // since both values then read as 0.
  int32_t lastX = 0, lastY = 0;
  while (it->Advance()) {
    MPersistentComponent* child = it->Current();
    int32_t x = 0, y = 0;
    if (GValueAttribute* quality = FindValueAttribute(child, A::PrintQualityIndex)) {
      // With this flag set, one quality entry makes the whole query fail, even after pairs were
      // written to the output.
      if ((GetAppFlags() & 0x20000000u) != 0) return -1;
      x = y = quality->GetValue();
    } else {
      x = FindValueOr(child, A::ResolutionX, 0);
      y = FindValueOr(child, A::ResolutionY, 0);
    }
    // Only neighbours are compared, so 600, 600, 1200, 600 (each in both directions) counts as
    // three pairs.
    if (x == lastX && y == lastY) continue;
    lastX = x, lastY = y;
    if (output != nullptr) {
      // Pairs lie flat in the output: the third one goes to elements 4 and 5.
      output[2 * count] = x;
      output[2 * count + 1] = y;
    }
    ++count;
  }
  return count;
}

// ---- bins ---------------------------------------------------------------------------

int32_t GUIDriver::EnumBins(bool forNames, char16_t* names, uint16_t* codes) {
  ScopedModule resources(GetModelString());
  // Names need the resource module, also when only their count is asked.
  if (forNames && resources.Get() == nullptr) return -1;
  if ((StaleFlags() & kStaleJobSettings) != 0 || GetJobSettings() == nullptr) {
    // Only the job settings bit is cleared; a stale paper list stays marked until EnumPapers
    // rebuilds it.
    SetStaleFlags(StaleFlags() & ~kStaleJobSettings);
    SetJobSettings(nullptr);
    CreateJobSettings();
  }
  GAttributeComposite* physical = Group(GetJobSettings(), A::PhysicalGroup);
  auto* database = dynamic_cast<GFormToTrayDatabase*>(
      physical != nullptr ? physical->FindById(A::FormToTrayDatabase) : nullptr);
  // Once forms are assigned to trays, a single entry stands for all trays. Names and codes both
  // pass through here, so the two queries agree on a count of 1.
  if (database != nullptr && database->HasNonDefaultAssignment()) {
    if (names != nullptr) PutEntry(names, kBinNameChars, kFormSelect);
    if (codes != nullptr) codes[0] = kFormSourceBin;
    return 1;
  }
  // The callbacks capture nothing, so their buffers and count travel through the `user` pointer.
  struct Walk {
    GUIDriver* self;
    void* module;
    char16_t* names;
    uint16_t* codes;
    int32_t count;
  } walk{this, resources.Get(), names, codes, 0};
  ApplyInstalledOptions(nullptr);
  int32_t answer = EnumInputTrays(
      [](GTray* tray, GResourceMapping* entry, int32_t, void* user, int32_t* match) -> int32_t {
        auto* w = static_cast<Walk*>(user);
        *match = 1;
        if (w->names != nullptr) {
          char16_t* slot = w->names + static_cast<size_t>(w->count) * kBinNameChars;
          std::u16string text = GDisplayStringLoader(w->module, &tray->DisplayString()).Load();
          // 22 characters, the leading space added below and the terminator make 24.
          if (text.size() > 22) text.resize(22);
          if (text.empty()) text = LoadResourceString(w->module, tray->DisplayString().GetStringId(), 22);
          // A tray with neither a display text nor a string shows its own name.
          if (text.empty()) text = ToWide(tray->Name()).substr(0, 22);
          // The space goes only before a real text, so a nameless tray gives an empty entry and
          // not a lone blank.
          PutEntry(slot, kBinNameChars, text.empty() ? std::u16string() : u" " + text);
        }
        // The code of the resource mapping wins; the tray's own source code is used only without
        // one.
        if (w->codes != nullptr)
          w->codes[w->count] = entry != nullptr ? entry->GetExternalCode() : static_cast<uint16_t>(tray->GetSourceCode());
        // Counted whether or not anything is written, so a query with null buffers gets the same
        // number.
        ++w->count;
        return 1;
      },
      &walk, 0, nullptr);
  // With this option on, the paper sources replace the trays: the count restarts at 0, entries are
  // written again from the first slot, and this walk alone decides the answer.
  if (IsOption197On() == 1) {
    walk.count = 0;
    answer = EnumPaperSources(
        [](GResourceMapping* entry, const std::u16string* name, int32_t, void* user, int32_t* match) -> int32_t {
          auto* w = static_cast<Walk*>(user);
          *match = 1;
          if (w->names != nullptr) {
            char16_t* slot = w->names + static_cast<size_t>(w->count) * kBinNameChars;
            std::u16string text;
            // The mapping's string comes first, the given name only without one. No space is put
            // in front here, so 23 characters fit where the trays allow 22.
            if (entry != nullptr && entry->GetStringId() != 0)
              text = LoadResourceString(w->module, entry->GetStringId(), 23);
            else if (name != nullptr)
              text = name->substr(0, 23);
            PutEntry(slot, kBinNameChars, text);
          }
          if (w->codes != nullptr && entry != nullptr) w->codes[w->count] = entry->GetExternalCode();
          ++w->count;
          return 1;
        },
        &walk, 1, nullptr);
  }
  return answer == 1 ? walk.count : -1;
}

int32_t GUIDriver::BinNames(char16_t* output) { return EnumBins(true, output, nullptr); }
int32_t GUIDriver::Bins(uint16_t* output) { return EnumBins(false, nullptr, output); }

// ---- papers -------------------------------------------------------------------------

int32_t GUIDriver::RebuildPaperList() {
  papers_.clear();
  int32_t orientation = 0;
  uint16_t x = 0, y = 0;
  HeldDevmodeGeometry(&orientation, &x, &y);
  GAttributeComposite* settings = CurrentJobSettings();
  // The flag is the setting turned round: scaling from large paper switched on gives 0, off or
  // missing gives 1.
  const int32_t window = FindValueOr(settings, A::ScaleFromLargePaper, 0) != 0 ? 0 : 1;
  // The kept list, taken after the job settings are made (which read the
  // printer's data); with job settings made, the availability reads none.
  const std::vector<FormInfo1>& forms = SpoolerFormList();
  const std::vector<int32_t> available = AvailableForms(forms, x, y, orientation, window);
  for (size_t i = 0; i < forms.size(); ++i) {
    if (available[i] == 0) continue;
    // The index is the form's place in the whole list, not among the available ones: with the
    // second of three forms unavailable, the rows get 1 and 3. Form sizes are in thousandths of a
    // millimetre, so 210000 / 100 gives 2100 tenths.
    papers_.push_back({forms[i].name.substr(0, kPaperNameChars), static_cast<uint16_t>(i + 1), forms[i].width / 100,
                       forms[i].height / 100});
  }
  ScopedModule resources(GetModelString());
  std::u16string custom = LoadResourceString(resources.Get(), kCustomSizeString, kPaperNameChars);
  if (custom.empty()) custom = u"Custom Size";
  GValueAttribute* width = FindValueAttribute(settings, A::CustomWidth);
  GValueAttribute* height = FindValueAttribute(settings, A::CustomLength);
  // Added whatever forms are available, so the list has at least one row after a rebuild. Both
  // sizes are 0 unless width and height are both present.
  papers_.push_back({custom, kCustomSizeIndex, width != nullptr && height != nullptr ? width->GetValue() : 0,
                     width != nullptr && height != nullptr ? height->GetValue() : 0});
  return static_cast<int32_t>(papers_.size());
}

int32_t GUIDriver::EnumPapers(char16_t* names, uint16_t* indexes, int32_t* sizes) {
  // Names, indexes and sizes are asked for in separate calls; while the list is not stale they
  // read the same rows, so entry i of each belongs to the same paper.
  if ((StaleFlags() & kStalePaperList) != 0 || papers_.empty()) {
    SetStaleFlags(StaleFlags() & ~kStalePaperList);
    RebuildPaperList();
  }
  for (size_t i = 0; i < papers_.size(); ++i) {
    const PaperRow& row = papers_[i];
    if (names != nullptr) {
      char16_t* slot = names + i * kPaperNameChars;
      // The slot is cleared first because the copy adds no terminator; a name that fills the whole
      // slot ends without one.
      std::fill_n(slot, kPaperNameChars, u'\0');
      std::copy_n(row.name.data(), std::min(row.name.size(), kPaperNameChars), slot);
    }
    if (indexes != nullptr) indexes[i] = row.index;
    if (sizes != nullptr) {
      sizes[2 * i] = row.width;
      sizes[2 * i + 1] = row.height;
    }
  }
  return papers_.empty() ? -1 : static_cast<int32_t>(papers_.size());
}

int32_t GUIDriver::Papers(uint16_t* output) { return EnumPapers(nullptr, output, nullptr); }
int32_t GUIDriver::PaperSize(int32_t* output) { return EnumPapers(nullptr, nullptr, output); }
int32_t GUIDriver::PaperNames(char16_t* output) { return EnumPapers(output, nullptr, nullptr); }
