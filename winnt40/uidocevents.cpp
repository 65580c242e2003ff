// Document events: what the UI driver does at each step of a device
// context's life in the printing application's process. It stamps the
// DEVMODE copies GDI creates contexts with, sends the job information to the
// graphics library at document start, draws the watermark overlay at page
// ends, tells the job-hook library of the job, and looks after manual duplex
// and the held-job notice.
//
// All per-document state lives in the driver's GUIDocumentState: one device
// context, one driver, one state.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/jobescapes.h"
#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "core/binarydata.h"
#include "core/stringconv.h"
#include "platform/os/appdc.h"
#include "platform/os/hostinfo.h"
#include "platform/os/module.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "platform/os/sysinfo.h"
#include "settings/attributecomposite.h"
#include "settings/devicefonts.h"
#include "settings/devmodebuffer.h"
#include "settings/medialist.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/cpsosui.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/jobinfo.h"
#include "winnt40/jobnotice.h"
#include "winnt40/uidocstate.h"
#include "winnt40/uidriver.h"
#include "winnt40/uieventids.h"

namespace E = EventIds;
using namespace DevmodeLayout;

namespace {

constexpr char kComputerNameKey[] = "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr char kWinlogonKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// The copy given to GDI is never shorter than this many bytes, however small the caller's DEVMODE
// is.
constexpr size_t kMinimumCopy = 264;
constexpr size_t kJobNameChars = 255;

// A null tree gives a null node, so lookups can be chained without a test after each step.
MPersistentComponent* Child(MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? tree->FindById(id) : nullptr;
}
// Tells a missing attribute from one that holds 0. Value() alone cannot, because its fallback is 0
// unless the caller passes another.
bool Has(MPersistentComponent* tree, int32_t id) { return FindValueAttribute(tree, id) != nullptr; }
int16_t Value(MPersistentComponent* tree, int32_t id, int16_t fallback = 0) { return FindValueOr(tree, id, fallback); }
// A booklet is printed on both sides whatever the duplex choice says.
bool TwoSided(MPersistentComponent* tree) { return Value(tree, E::Duplex) != 0 || Value(tree, E::BookletPrinting) != 0; }
// Null when the node is missing and also when it exists but is not a string attribute, so callers
// need a single test.
GStringAttribute* Text(MPersistentComponent* tree, int32_t id) {
  return dynamic_cast<GStringAttribute*>(Child(tree, id));
}

// The pointer at `index` of a GDI argument array of `size` bytes.
void* ArgumentAt(const void* array, uint32_t size, size_t index) {
  // The whole entry must fit in the array. With 8-byte pointers, index 2 needs 24 bytes, so a
  // 16-byte array answers null instead of being read past its end.
  if (array == nullptr || size < (index + 1) * sizeof(void*)) return nullptr;
  void* value = nullptr;
  // Copied bytewise because the array comes as plain bytes, with no promise about alignment.
  std::memcpy(&value, static_cast<const uint8_t*>(array) + index * sizeof(void*), sizeof value);
  return value;
}

// This driver's own DEVMODE layout: the stamp's offsets lie in its private
// header, nowhere else.
bool HasStampLayout(std::span<const uint8_t> d) {
  // The length is tested first, so the reads at fixed offsets that follow stay inside the span.
  if (d.size() != kTotalSize || GetU16(d, DevmodeLayout::kSizeOffset) != kPublicSize) return false;
  return GetU16(d, kTotalSizeOffset) == kTotalSize && GetU16(d, kHeaderSizeOffset) == kHeaderSize;
}

// Without a module, or when the string comes back empty, the fallback is used, so the result is
// empty only if the fallback is.
std::u16string ResourceText(void* module, int32_t id, const char16_t* fallback) {
  std::u16string text = module != nullptr ? LoadResourceString(module, id, 80) : std::u16string();
  return text.empty() ? std::u16string(fallback) : text;
}

// A failed read and an empty value both give an empty string, which callers take as "nothing to
// send". Longer text is cut to `chars` UTF-16 units.
std::u16string RegistryText(const char* key, const char* name, size_t chars) {
  std::u16string text;
  if (!RegistryGetString(kRegRootLocalMachine, key, name, &text) || text.empty()) return {};
  if (text.size() > chars) text.resize(chars);
  return text;
}

}  // namespace

// Frees what the state holds through raw pointers. The order matters: RemovePages still needs the
// sheet record, so the glue works and goes first, then the record's parts, then the record itself.
GUIDocumentState::~GUIDocumentState() {
  // A document that never ended leaves its notice behind, told to close.
  if (notice) notice->Abandon();
  std::free(devmodeCopy);
  // A sheet never destroyed by its host goes with its driver.
  if (glue != nullptr && sheet != nullptr) glue->RemovePages(sheet);
  delete glue;
  if (sheet != nullptr) {
    delete sheet->osVersion;
    // The settings tree goes through DeleteIfUnreferenced and not a plain delete, unlike the
    // osVersion member above.
    if (sheet->settings != nullptr) DeleteIfUnreferenced(sheet->settings);
    DeleteUIData(sheet->data);
    delete sheet;
  }
}

// Created on first use. After DocumentEvent resets document_, the next call here starts again with
// zero counters, no overlay and no notice.
GUIDocumentState& GUIDriver::DocumentState() {
  if (!document_) document_ = std::make_shared<GUIDocumentState>();
  return *document_;
}

namespace {

// Carries out one event and is then gone. Whatever a later event needs must be kept in the
// GUIDocumentState, not in a member here.
class EventRunner {
 public:
  EventRunner(GUIDriver& driver, uint64_t dc) : driver_(driver), state_(driver.DocumentState()), dc_(dc) {}

  int32_t StampCopy(const void* in, uint32_t inSize, void* out, uint32_t outSize, size_t entry, bool stamp);
  int32_t LoadCopy(const void* in, uint32_t inSize);
  int32_t StartDoc(const void* in, uint32_t inSize);
  int32_t EndPage();
  int32_t EndDoc();
  int32_t EndDocPost();
  int32_t StartDocPost();

 private:
  // Answers 0 when the handle has no device context behind it. Callers test for 1 or for a
  // positive answer, so that case reads as a refused escape.
  int32_t Send(uint32_t code, std::span<const uint8_t> payload, std::span<uint8_t> answer = {}) {
    GAppDc* dc = AppDcFromHandle(dc_);
    return dc != nullptr ? dc->ExtEscape(code, payload, answer) : 0;
  }
  // All text passes through PjlSafe before it is packed. The answer is dropped on purpose: one
  // refused item does not stop the others or the document.
  void SendText(uint32_t code, const std::u16string& text) {
    Send(code, JobInfo::TextPayload(JobInfo::PjlSafe(text)));
  }
  std::u16string UserNameForPjl(std::u16string name, GAttributeComposite* settings);
  bool ManualDuplexWanted(GAttributeComposite* settings);
  // Counterpart of CanWritePrinterData, which can leave the administrator's handle open and in
  // use.
  void CloseAdmin() {
    driver_.UseAdminHandle(0);
    driver_.CloseAdminHandle();
  }

  GUIDriver& driver_;
  GUIDocumentState& state_;
  uint64_t dc_;
};

// Serves the PRE events. It copies the DEVMODE at `entry`, stamps it if asked and if the layout is
// ours, and writes the copy's address to `out`. The state keeps ownership; LoadCopy frees the copy
// at the POST event. The answer is 1 on every path, so a failure shows only as a null pointer in
// `out`.
int32_t EventRunner::StampCopy(const void* in, uint32_t inSize, void* out, uint32_t outSize, size_t entry,
                               bool stamp) {
  if (out == nullptr || outSize < sizeof(void*)) return 1;
  auto* source = static_cast<const uint8_t*>(ArgumentAt(in, inSize, entry));
  void* copy = nullptr;
  if (source != nullptr) {
    const DevmodeBytes bytes = CallerDevmode(source);
    // A 220-byte DEVMODE gets a 264-byte buffer whose last 44 bytes are zero; one of 1000 bytes
    // gets exactly 1000.
    const size_t size = std::max(bytes.size, kMinimumCopy);
    // Zero-filled: a short DEVMODE's tail is no one's stale memory.
    auto* buffer = static_cast<uint8_t*>(std::calloc(size, 1));
    if (buffer != nullptr) {
      std::memcpy(buffer, bytes.data, bytes.size);
      // The span covers only the bytes that were copied, not the zero padding, so padding cannot
      // help a short DEVMODE pass the layout test.
      std::span<uint8_t> d(buffer, bytes.size);
      // A DEVMODE with another layout is still copied and handed on, only without the stamp: these
      // offsets would hit unrelated fields in it.
      if (stamp && HasStampLayout(d)) {
        int32_t bias = 0;
        SystemTimeZoneBias(&bias);
        PutU32(d, kFlagsOffset, driver_.GetAppFlags());
        // The bias is stored as 16 bits and negative values wrap: -60 is written as 65476 and
        // reads back as -60 through a signed 16-bit type.
        PutU16(d, kBiasOffset, static_cast<uint16_t>(bias));
      }
      // Freed only after the new buffer is filled, so a source that is itself the previous copy is
      // still readable above. Any pointer handed out earlier is dead from here on.
      std::free(state_.devmodeCopy);
      state_.devmodeCopy = buffer;
      copy = buffer;
    }
  }
  // Runs on failure too, so that `out` holds null and not whatever the caller had there.
  std::memcpy(out, &copy, sizeof copy);
  return 1;
}

// Serves the POST events. It answers 1 only if the DEVMODE was loaded and job settings exist
// afterwards; a missing pointer, a refused load or absent settings all give -1.
int32_t EventRunner::LoadCopy(const void* in, uint32_t inSize) {
  auto* buffer = static_cast<uint8_t*>(ArgumentAt(in, inSize, 0));
  int32_t result = -1;
  if (buffer != nullptr) {
    const DevmodeBytes bytes = CallerDevmode(buffer);
    if (driver_.LoadDevMode(std::span<const uint8_t>(bytes.data, bytes.size)) != 0)
      result = driver_.CurrentJobSettings() != nullptr ? 1 : -1;
  }
  // Only the copy this driver made is its to free.
  if (buffer != nullptr && buffer == state_.devmodeCopy) {
    std::free(state_.devmodeCopy);
    // Cleared so that neither the next StampCopy nor the destructor frees the same block again.
    state_.devmodeCopy = nullptr;
  }
  return result;
}

// The name is cut to length first. Without a printing group it then goes out as it is; otherwise
// the character table or the plain rule decides, with the "untitled" texts at hand as
// replacements.
std::u16string EventRunner::UserNameForPjl(std::u16string name, GAttributeComposite* settings) {
  if (name.size() > JobInfo::kUserNameChars) name.resize(JobInfo::kUserNameChars);
  if (Child(settings, E::PrintingGroup) == nullptr) return name;
  void* module = OpenModule(GModuleArea::kDriver, Utf16ToUtf8(driver_.GetModelString()));
  const std::u16string untitled = ResourceText(module, 11029, JobInfo::kUntitled);
  const std::u16string upper = ResourceText(module, 12111, JobInfo::kUntitledUpper);
  // The module can be closed here because both texts are already copied into strings.
  CloseModule(module);
  // The presence of the rule node decides, not its value. If the table itself is missing, the test
  // is run with a null pointer and length 0.
  if (Child(settings, E::UserNameCmapRule) != nullptr) {
    auto* cmap = dynamic_cast<GBinaryData*>(driver_.FindConfigurationNode(E::UserNameCmap));
    const uint8_t* bytes = cmap != nullptr ? cmap->GetData() : nullptr;
    const size_t length = cmap != nullptr ? cmap->GetLength() : 0;
    return JobInfo::CmapUserName(
        name, [&](char16_t c) { return JobInfo::IsCharInCmap(bytes, length, c); }, untitled, upper);
  }
  return JobInfo::PlainUserName(name, untitled, upper);
}

// Sends the job information item by item, then opens the job with the hook library. Items that
// cannot be found are left out, and the answer is 1 whatever was sent.
int32_t EventRunner::StartDoc(const void* in, uint32_t inSize) {
  // One device context can print several documents, so the counts restart here as well as in
  // EndDocPost.
  state_.pagesEnded = 0;
  state_.pagesPerSheet = 1;
  // Called for its side effect: if the ordinary handle may not write, it leaves the
  // administrator's handle selected until CloseAdmin below.
  if (driver_.IsRemotePrinter() == 0) driver_.CanWritePrinterData();
  // Only the loading is wanted. The returned object belongs to this caller and is deleted at once.
  delete driver_.LoadAddedFonts();
  GAttributeComposite* settings = driver_.CurrentJobSettings();

  std::u16string user;
  if (SystemUserName(&user)) SendText(JobEscape::kUserName, UserNameForPjl(std::move(user), settings));
  if (std::u16string computer = RegistryText(kComputerNameKey, "ComputerName", JobInfo::kMachineNameChars);
      !computer.empty())
    SendText(JobEscape::kComputerName, computer);
  // The second registry value is a fallback, read only when the first is missing or empty.
  std::u16string domain = RegistryText(kWinlogonKey, "CachePrimaryDomain", JobInfo::kMachineNameChars);
  if (domain.empty()) domain = RegistryText(kWinlogonKey, "DefaultDomainName", JobInfo::kMachineNameChars);
  if (!domain.empty()) SendText(JobEscape::kDomain, domain);
  // 36 is the length of a UUID in its usual text form: 32 hex digits and 4 hyphens. Text of
  // another length is not sent as a job id.
  if (std::string uuid; SystemNewUuid(&uuid) && uuid.size() == 36) SendText(JobEscape::kJobId, Utf8ToUtf16(uuid));
  if (SystemVersionAnswer version; SystemGetVersion(&version))
    SendText(JobEscape::kOsInfo, Utf8ToUtf16(JobInfo::OsInfoText(version)));
  const VersionResource host = HostVersionResource();
  if (const std::u16string description = JobInfo::FileDescription(host); !description.empty())
    SendText(JobEscape::kJobName, description);
  SendText(JobEscape::kApplicationInfo, JobInfo::ApplicationInfoText(host));
  std::u16string path = HostExecutablePath();
  if (path.size() > JobInfo::kHostPathChars) path.resize(JobInfo::kHostPathChars);
  SendText(JobEscape::kHostFileName, JobInfo::FileNameOfPath(path));
  SendText(JobEscape::kPortName, driver_.PortName());

  // From here PrinterHandle() answers the ordinary handle again, so the hook library starts the
  // job with that one.
  CloseAdmin();
  const auto* document = static_cast<const DocInfoW*>(ArgumentAt(in, inSize, 0));
  state_.jobHooks.BeginJob(&driver_, settings, document);
  return 1;
}

// The page is counted and the hook library told even if the overlay fails; the failure only turns
// the answer into -1.
int32_t EventRunner::EndPage() {
  ++state_.pagesEnded;
  const int32_t result = driver_.DrawWatermarkOverlay(dc_) != 0 ? 1 : -1;
  state_.jobHooks.EndPage(&driver_, nullptr);
  return result;
}

// Tells the graphics library of a manual duplex job. If the settings hold no notice attribute, the
// instructions are shown here; if they do, EndDocPost decides through ManualDuplexWanted, so one
// document does not get them twice. The answer is 0 on every path.
int32_t EventRunner::EndDoc() {
  GAttributeComposite* settings = driver_.CurrentJobSettings();
  if (!TwoSided(settings) || Value(settings, E::ManualDuplex) == 0) return 0;
  const auto payload = JobInfo::BracketPayload(JobEscape::kDuplexTag, 1, 0);
  if (Send(JobEscape::kManualDuplex, payload) == 1 && !Has(settings, E::ManualDuplexNotice))
    driver_.ShowManualDuplexInstructions();
  return 0;
}

// Decides whether the user must be told how to turn the paper. Too few pages rule it out unless it
// is a booklet. After that it answers true unless each test below shows that the printer handles
// this paper, so missing configuration leads to showing the instructions.
bool EventRunner::ManualDuplexWanted(GAttributeComposite* settings) {
  if (!Has(settings, E::ManualDuplexNotice)) return false;
  // Keeps the divisor below at 1 or more.
  const int32_t perSheet = state_.pagesPerSheet > 0 ? state_.pagesPerSheet : 1;
  const int32_t sheets = state_.pagesEnded / perSheet, rest = state_.pagesEnded % perSheet;
  // True once the pages need more than one group of perSheet. With perSheet 2, 2 pages give 1 rest
  // 0 and false, 3 pages give 1 rest 1 and true, 4 pages give 2 and true.
  const bool severalSheets = state_.pagesEnded != 1 && (sheets > 1 || (sheets == 1 && rest != 0));
  if (!severalSheets && Value(settings, E::BookletPrinting) == 0) return false;

  // The printer can duplex this paper itself: no instructions.
  GStringAttribute* form = Text(settings, E::FormName);
  if (form == nullptr || !driver_.IsNameFree(form->String())) return true;
  // Has() is needed because a missing attribute would otherwise read as 0, the one value that lets
  // the check go on.
  if (!Has(settings, E::StraightPaperPath) || Value(settings, E::StraightPaperPath) != 0) return true;
  const int16_t size = Value(settings, E::PaperSizeKey);
  // The target size replaces the document's own size when fitting is on or the size is one of
  // these four codes. With fitting on, size 9 and target 1 give key 1.
  MediaKey key = Value(settings, E::FitToOtherSize) != 0 || size == 21 || size == 22 || size == 44 || size == 39
                     ? Value(settings, E::TargetPaperSize, 0)
                     : size;
  if (key > 0x4000) key = driver_.MapPaperKey(settings, key);
  if (Value(settings, E::DuplexUnit) != 1) return true;
  MPersistentComponent* papers = driver_.FindConfigurationNode(E::DuplexPapers);
  if (papers == nullptr) return true;
  bool listed = false;
  // The list of papers may be configured as a code list, as a group of values or as one single
  // value; a node of another type leaves `listed` false.
  if (auto* codes = dynamic_cast<GCodeListAttribute*>(papers)) {
    listed = codes->Contains(static_cast<int16_t>(key));
  } else if (auto* group = dynamic_cast<GAttributeComposite*>(papers)) {
    // Stops at the first match and passes over children that are not value attributes.
    for (uint32_t i = 0; i < group->Count() && !listed; ++i)
      if (auto* value = dynamic_cast<GValueAttribute*>(group->At(i))) listed = value->GetValue() == key;
  } else if (auto* value = dynamic_cast<GValueAttribute*>(papers)) {
    listed = value->GetValue() == key;
  }
  // A key of 0x4000 or more that is not listed still counts as handled if its size is in the
  // printer's range.
  if (listed || (key >= 0x4000 && driver_.IsCustomSizeInRange(key, settings) != 0)) return false;
  return true;
}

// Closes the notice, ends the job with the hook library, shows the duplex instructions if wanted
// and clears the counts for the next document.
int32_t EventRunner::EndDocPost() {
  if (state_.notice) {
    const int32_t checked = state_.notice->Finish();
    state_.notice.reset();
    // An answer of 0 is stored as DontShowJobName = 1, which StartDocPost reads before it shows a
    // notice for a later job.
    if (checked == 0) {
      GOSFactory* factory = GetOSFactory();
      if (factory == nullptr || factory->SetPrinterDword(&driver_, "DontShowJobName", 1) == 0) {
        uint32_t error = 0;
        // Second try when the factory is missing or could not write. This handle is local and
        // closed below; the driver's own administrator handle is not touched.
        const PrinterHandle printer =
            SpoolerOpenPrinterWith(Utf16ToUtf8(driver_.PrinterName()), kPrinterAllAccess, &error);
        if (printer != kNoPrinter) {
          const uint32_t one = 1;
          PrinterDataSet(printer, "DontShowJobName", kRegDword, &one, sizeof one);
          SpoolerClosePrinter(printer);
        }
      }
    }
  }
  state_.jobHooks.EndJob(&driver_, nullptr);
  // Must come before the counts are cleared, since ManualDuplexWanted works from pagesEnded and
  // pagesPerSheet.
  if (ManualDuplexWanted(driver_.CurrentJobSettings())) driver_.ShowManualDuplexInstructions();
  state_.pagesEnded = 0;
  state_.pagesPerSheet = 1;
  return 0;
}

// Prepares what the pages need: the overlay, the held-job notice if one is due, and the pages per
// sheet. The notice is left out when there is no factory or DontShowJobName is not 0; a missing
// value counts as 0.
int32_t EventRunner::StartDocPost() {
  driver_.LoadWatermarkOverlay();
  GOSFactory* factory = GetOSFactory();
  if (factory != nullptr && factory->GetPrinterDword(&driver_, "DontShowJobName", 0) == 0) {
    // Dropping the settings first makes CreateJobSettings build them afresh, so the notice does
    // not rest on an older tree.
    driver_.SetJobSettings(nullptr);
    driver_.CreateJobSettings();
    MPersistentComponent* printing = Child(driver_.GetJobSettings(), E::PrintingGroup);
    // JobNameKnown must exist, whatever its value. The value then selects the source: nonzero
    // takes the name from the settings, 0 asks the graphics library.
    if (Value(printing, E::JobRetentionMode) != 0 && Has(printing, E::JobNameKnown)) {
      state_.jobName.clear();
      if (Value(printing, E::JobNameKnown) != 0) {
        if (GStringAttribute* text = Text(printing, E::JobNameText)) state_.jobName = ToWide(text->String());
      } else {
        uint8_t answer[JobEscape::kJobNameAnswerSize] = {};
        if (Send(JobEscape::kJobName, {}, answer) > 0) {
          // The last byte is forced to zero, so an answer that fills the whole buffer still ends
          // inside it.
          answer[sizeof answer - 1] = 0;
          state_.jobName = ToWide(reinterpret_cast<const char*>(answer));
        }
      }
      if (state_.jobName.size() > kJobNameChars) state_.jobName.resize(kJobNameChars);
      GJobNoticeInfo info;
      info.printerName = driver_.PrinterName();
      info.portName = driver_.PortName();
      // 0 takes the system's user name, cut to length; otherwise the name stored in the settings
      // is used, and stays empty if there is none.
      if (Value(printing, E::NoticeUserChoice) == 0) {
        SystemUserName(&info.userName);
        if (info.userName.size() > JobInfo::kPjlNameChars) info.userName.resize(JobInfo::kPjlNameChars);
      } else if (GStringAttribute* text = Text(printing, E::NoticeUserName)) {
        info.userName = ToWide(text->String());
      }
      info.jobName = state_.jobName;
      info.helpPath = driver_.GetHelpFilePath();
      info.resourceModule = driver_.GetResourceModulePath();
      if (state_.notice) state_.notice->Abandon();  // a document started again without an end
      state_.notice = GJobNotice::Start(std::move(info));
    }
  }
  state_.pageCounter = 0;
  MPersistentComponent* nup = Child(driver_.CurrentJobSettings(), E::NupGroup);
  // At least 1, because ManualDuplexWanted divides by it: a stored 0 becomes 1, a 4 stays 4.
  // Without the attribute the 1 set by StartDoc remains.
  if (Has(nup, E::NupPages)) state_.pagesPerSheet = std::max<int16_t>(Value(nup, E::NupPages), 1);
  return 0;
}

}  // namespace

// Entry point for the events, called once per step. State is dropped both at creation and at
// deletion, so a context that was never deleted cannot pass its counts or notice to the next one.
int32_t GUIDriver::DocumentEvent(::PrinterHandle, uint64_t dc, uint16_t event, uint32_t inSize, void* in,
                                 uint32_t outSize, void* out) {
  // A device context keeps its driver between events: each is a call of its own.
  RecheckPrinterData();
  // A driver serves one device context at a time; what a context left
  // behind never reaches the next one the driver serves.
  if (event == DocumentEvent::kCreateDcPre || event == DocumentEvent::kDeleteDc) document_.reset();
  // Leaves before the runner is built, because its constructor would create a new state for a
  // context that is gone.
  if (event == DocumentEvent::kDeleteDc) return 0;
  EventRunner run(*this, dc);
  GUIDocumentState& state = DocumentState();
  switch (event) {
    case DocumentEvent::kCreateDcPre:
      // Entry 3 says the context is an information context: no stamp.
      return run.StampCopy(in, inSize, out, outSize, 2, ArgumentAt(in, inSize, 3) == nullptr);
    // Here the DEVMODE is the first entry, not the third, and it is stamped without a condition.
    case DocumentEvent::kResetDcPre: return run.StampCopy(in, inSize, out, outSize, 0, true);
    case DocumentEvent::kCreateDcPost:
    case DocumentEvent::kResetDcPost: return run.LoadCopy(in, inSize);
    case DocumentEvent::kStartDoc: return run.StartDoc(in, inSize);
    case DocumentEvent::kStartPage: ++state.pageCounter; return 1;
    case DocumentEvent::kEndPage: return run.EndPage();
    case DocumentEvent::kEndDoc: return run.EndDoc();
    case DocumentEvent::kAbortDoc: state.jobHooks.AbortJob(this, nullptr); return 0;
    case DocumentEvent::kEndDocPost: return run.EndDocPost();
    case DocumentEvent::kStartDocPost: return run.StartDocPost();
    default: return 0;
  }
}

// Shows the instruction page by itself, outside the normal property sheet. It checks the two-sided
// and manual duplex settings again, so callers need not, and answers 1 even if nothing was shown.
int32_t GUIDriver::ShowManualDuplexInstructions() {
  GAttributeComposite* settings = CurrentJobSettings();
  if (!TwoSided(settings) || Value(settings, E::ManualDuplex) == 0) return 1;
  if (GUISheetInfo* record = NewSheetRecord()) {
    GCPSOSUI glue;
    record->pageSet = 3;
    record->flags = 0;
    record->sheetFunction = &NonPropPageSheet;
    record->sheetHandle = reinterpret_cast<uintptr_t>(record->moduleHandle);
    glue.AddPages(record, GCPSOSUI::kSinglePageCode);
    // The pages go before their record, which they were built from.
    glue.RemovePages(record);
    DeleteSheetRecord(record);
  }
  // Closes an administrator's handle that is still open, so that it does not stay selected after
  // the call.
  if (admin_ != kNoPrinter) {
    UseAdminHandle(0);
    CloseAdminHandle();
  }
  return 1;
}
