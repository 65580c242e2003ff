/*
 * Fills the DeviceOptions part of a configuration with what a local agent reports about one
 * printer. Query runs the same handler table twice over the same nodes, with Signal between the
 * passes: the first pass lays out placeholders in the printer data, the second compares what is
 * there now against them. Both passes build the indexed value names from the same configuration
 * ranges, so they address the same values. Handlers take their printer-data name from current_ and
 * hand their changes to pending_, which the DeviceOptions handler applies at the end. The
 * configuration pointer is held just for the length of a Query.
 */
#include "config/qrlquerysession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "config/qrlprovider.h"
#include "core/configuration.h"
#include "core/stringconv.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/bin.h"
#include "settings/drivercontext.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

namespace {

constexpr int32_t kComposite = GAttributeComposite::kClassId;
constexpr int32_t kRange = GRangeAttribute::kClassId;
constexpr int32_t kValue = GValueAttribute::kClassId;

constexpr int32_t kModelName = 229, kSupportedModels = 230, kAgentStatus = 313;
// These attributes hold the first and last number used in indexed value names. A range of 1..2 in
// 234 makes BinPool exchange prtOutputName1 and prtOutputName2.
constexpr int32_t kDeviceIndexRange = 232, kInputIndexRange = 233, kOutputIndexRange = 234, kDiskIndexRange = 236,
                  kMediaIndexRange = 700;
constexpr int32_t kInput1Reported = 980;

// snprintf cuts the result at 63 characters. The patterns used here stay well below that even with
// an eleven-character number.
std::string Indexed(const char* pattern, int32_t index) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, index);
  return name;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower has undefined behaviour for a negative char, which
  // bytes above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <class Visit>
void ForEachChild(MPersistentComponent* node, Visit visit) {
  // A null node counts as having no children, so callers can pass the result of a FindById
  // straight in.
  if (node == nullptr) return;
  MComponentIterator* it = node->CreateIterator();
  // Advance comes before the first Current. The visitor returns false to stop early, and the
  // iterator is still deleted because the loop is left by break and not by return.
  while (it != nullptr && it->Advance())
    if (!visit(it->Current())) break;
  delete it;
}

// The agent's input number of a tray's paper-source code; 0 when it has none.
int32_t AgentInput(int16_t sourceCode) {
  // Several source codes can share one input: 4 and 13 both give 5. The result is the n of
  // prtInputMaxCapacity<n>, which BinPool compares with the tray's own capacity.
  switch (sourceCode) {
    case 1:
    case 2: return 2;
    case 3: return 3;
    case 4:
    case 13: return 5;
    case 5: return 4;
    case 6: return 1;
    case 20: return 6;
    // Codes 21 to 26 run in step with inputs 7 to 12, so 21 gives 7 and 26 gives 12. A code
    // without an input gives 0, which BinPool treats as a mismatch.
    default: return sourceCode >= 21 && sourceCode <= 26 ? sourceCode - 14 : 0;
  }
}

// The value-attribute child `id` of the node, made when missing.
GValueAttribute* EnsureValue(MPersistentComponent* node, int32_t id) {
  // The cast also turns away a child that has the id but another class; a new value attribute is
  // inserted in that case too.
  if (auto* value = dynamic_cast<GValueAttribute*>(node->FindById(id))) return value;
  auto* value = new GValueAttribute(0, id);
  node->Insert(value);
  return value;
}

}  // namespace

// A node must match both id and class id, and that is what makes the static_casts inside the
// handlers valid. A null value name marks handlers that build their own names from index ranges.
// prtInputMaxCapacity1 is also written by BinPool when its input range contains 1; both write the
// same placeholder, so their order in pass 0 does not matter.
const GQRLQuerySession::Row GQRLQuerySession::kHandlers[] = {
    {A::DeviceOptions, kComposite, "MODEL_NAME", &GQRLQuerySession::DeviceOptions},
    {A::WorkSpace, kRange, "HOST-APPLICATION-AVAILABLE-MEMORY", &GQRLQuerySession::WorkSpace},
    {A::DuplexUnitInstalled, kValue, "prtMediaPathType2", &GQRLQuerySession::PresenceFlag},
    {A::DeviceMemory, kValue, "hrMemorySize", &GQRLQuerySession::DeviceMemory},
    {A::CollateCapable, kValue, "RPLX_MODE", &GQRLQuerySession::CollateCapable},
    {kInput1Reported, kValue, "prtInputMaxCapacity1", &GQRLQuerySession::PresenceFlag},
    {A::BinPool, kComposite, nullptr, &GQRLQuerySession::BinPool},
    {A::UserSourceList, kComposite, nullptr, &GQRLQuerySession::UserSourceList},
    {A::HardDiskInstalled, kValue, nullptr, &GQRLQuerySession::HardDisk},
    {A::JobRetentionAvailable, kValue, "HELD-JOB-ENABLE", &GQRLQuerySession::JobRetention},
    {A::ScannerInstalled, kValue, "NOT-READY-SOURCE-SCANNER", &GQRLQuerySession::Scanner},
};

// Opens the printer and calls Open, whose result is not kept. A null context leaves the printer
// name empty.
GQRLQuerySession::GQRLQuerySession(GQRLProvider* provider, const std::string& registeredName,
                                   GDriverContext* context, const std::u16string& portName)
    : GQuerySession(provider, context, portName), agent_(provider), registeredName_(registeredName) {
  if (context != nullptr) printerName_ = context->PrinterName();
  // Writing printer data takes the administer right, and no more than that.
  uint32_t error = 0;
  const std::string name = ToNarrow(printerName_);
  printer_ = SpoolerOpenPrinterWith(name, kPrinterAccessAdminister, &error);
  // A refused administer open is tried again with access 0. If that fails too, printer_ stays
  // kNoPrinter; from then on the Write methods return false and the Read methods return nothing,
  // so no caller has to test the handle.
  if (printer_ == kNoPrinter) printer_ = SpoolerOpenPrinterWith(name, 0, &error);
  Open();
}

GQRLQuerySession::~GQRLQuerySession() {
  if (printer_ != kNoPrinter) SpoolerClosePrinter(printer_);
}

// Announces the session in the printer data and clears the update request. The result covers these
// two writes; a missing model name does not make it 0.
int32_t GQRLQuerySession::Open() {
  const bool named = WriteString("RegistryAgentName", u"QVQRL");
  const bool reset = SetUpdateRequest(0) != 0;
  // A model name left by an earlier exchange is taken over here, so IsValid can be true before any
  // Query has run.
  if (std::optional<std::u16string> model = ReadString("MODEL_NAME"); Reported(model)) SetModelName(ToNarrow(*model));
  return named && reset ? 1 : 0;
}

int32_t GQRLQuerySession::SetUpdateRequest(uint32_t value) { return WriteDword("QvrdbUpdateRequest", value) ? 1 : 0; }

int32_t GQRLQuerySession::Signal() {
  // The && chain fixes the order: the request value must be in the printer data before the agent
  // is signalled, and the read signal is sent only after the update signal succeeded.
  const bool ok = SetUpdateRequest(1) != 0 && agent_ != nullptr && agent_->SignalUpdate() != 0 &&
                  agent_->SignalRead() != 0;
  // Takes the request back, so a failed exchange does not leave a pending update in the printer
  // data.
  if (!ok) SetUpdateRequest(0);
  if (agent_ != nullptr) agent_->ResetAgent();
  return ok ? 1 : 0;
}

// Returns kFailed when there is no configuration or no DeviceOptions node. checkModel decides
// whether the reported model must be in the configuration's list of supported models.
int32_t GQRLQuerySession::Query(GConfiguration* configuration, bool checkModel) {
  configuration_ = configuration;
  checkModel_ = checkModel;
  pending_.clear();
  MPersistentComponent* options = configuration != nullptr ? configuration->FindById(A::DeviceOptions) : nullptr;
  int32_t result = kFailed;
  if (options != nullptr) {
    // If a placeholder could not be written, the agent is not signalled at all: pass 1 could not
    // tell an old value from a new answer. A failed Signal gives kNoAgent and skips pass 1, so the
    // configuration stays untouched.
    result = RunPass(options, 0);
    if (result == kDone || result == kNoHandler)
      result = Signal() != 0 ? RunPass(options, 1) : kNoAgent;
  }
  // The queued changes hold raw node pointers, so they must not outlive the call that was given
  // the configuration.
  pending_.clear();
  configuration_ = nullptr;
  return result;
}

// The node must not be null. Nodes without a row are normal and lead to kNoHandler, which is not
// an error.
const GQRLQuerySession::Row* GQRLQuerySession::FindQueryHandler(const MPersistentComponent* node) const {
  for (const Row& row : kHandlers)
    if (row.id == node->GetId() && row.classId == static_cast<int32_t>(node->isA())) return &row;
  return nullptr;
}

int32_t GQRLQuerySession::RunPass(MPersistentComponent* node, int32_t pass) {
  const Row* row = FindQueryHandler(node);
  if (row == nullptr) return kNoHandler;
  // Calls nest: the DeviceOptions handler runs its children through RunPass. The outer row is put
  // back afterwards, so current_ again belongs to the handler that continues.
  const Row* outer = current_;
  current_ = row;
  const int32_t result = (this->*row->handler)(node, pass);
  current_ = outer;
  return result;
}

// Visits the direct children and does not stop at a failure. A real error outranks kNoHandler,
// which outranks kDone; of several errors the last one is returned. Results 0, 1, 6 in that order
// therefore give 1.
int32_t GQRLQuerySession::RunChildren(MPersistentComponent* node, int32_t pass) {
  int32_t result = kDone;
  ForEachChild(node, [&](MPersistentComponent* child) {
    const int32_t r = RunPass(child, pass);
    if (r != kDone && r != kNoHandler)
      result = r;
    else if (r == kNoHandler && result == kDone)
      result = kNoHandler;
    return true;
  });
  return result;
}

// Needs configuration_, so it yields an empty list outside Query.
std::vector<int32_t> GQRLQuerySession::Indices(int32_t rangeId) const {
  auto* range = configuration_ != nullptr ? dynamic_cast<GRangeAttribute*>(configuration_->FindById(rangeId))
                                          : nullptr;
  std::vector<int32_t> indices;
  if (range == nullptr) return indices;
  // Both ends are included: 1..4 gives four indices, while a minimum above the maximum gives none.
  // A range of 1..100 stops at 64, which bounds the number of printer-data calls per handler.
  for (int32_t i = range->GetMin(); i <= range->GetMax() && static_cast<int32_t>(indices.size()) < kMaxIndices; ++i)
    indices.push_back(i);
  return indices;
}

// Two cases count as no answer: the value could not be read, or it still holds the single space
// written in pass 0.
bool GQRLQuerySession::Reported(const std::optional<std::u16string>& text) const {
  return text.has_value() && *text != kPlaceholderText;
}

// ---- printer data ------------------------------------------------------------------

bool GQRLQuerySession::WriteDword(const std::string& name, uint32_t value) {
  // The bytes are laid out low byte first whatever the host order, so 6400 (0x1900) is stored as
  // 00 19 00 00. ReadDword reverses exactly this.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return printer_ != kNoPrinter && PrinterDataSet(printer_, name, kRegDword, bytes, sizeof bytes) == kSpoolOk;
}

bool GQRLQuerySession::WriteString(const std::string& name, const std::u16string& text) {
  std::vector<uint8_t> bytes;
  // Each UTF-16 unit becomes two bytes, low byte first; the placeholder is stored as 20 00.
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return printer_ != kNoPrinter && PrinterDataSet(printer_, name, kRegString, bytes.data(), bytes.size()) == kSpoolOk;
}

bool GQRLQuerySession::WriteBinary(const std::string& name, const std::vector<uint8_t>& bytes) {
  return printer_ != kNoPrinter && PrinterDataSet(printer_, name, kRegBinary, bytes.data(), bytes.size()) == kSpoolOk;
}

std::optional<uint32_t> GQRLQuerySession::ReadDword(const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // A value of another type or length is treated as unreadable, which also keeps the four byte
  // accesses below within bounds.
  if (printer_ == kNoPrinter || PrinterDataGet(printer_, name, &type, &data) != kSpoolOk || type != kRegDword ||
      data.size() != 4)
    return std::nullopt;
  // The top byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
}

std::optional<std::u16string> GQRLQuerySession::ReadString(const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // An odd byte count cannot be UTF-16 text and is refused.
  if (printer_ == kNoPrinter || PrinterDataGet(printer_, name, &type, &data) != kSpoolOk || type != kRegString ||
      data.size() % 2 != 0)
    return std::nullopt;
  std::u16string text;
  for (size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  while (!text.empty() && text.back() == 0) text.pop_back();  // a stored terminator is not text
  // The length is tested after the terminators are gone, so 255 characters plus a terminator still
  // pass. A zero inside the text rejects the whole value; it is not cut at that point.
  if (text.size() > kMaxAnswerUnits || text.find(char16_t(0)) != std::u16string::npos) return std::nullopt;
  return text;
}

std::optional<std::vector<uint8_t>> GQRLQuerySession::ReadBinary(const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // An empty value of the right type is a valid result, not a missing one. BinPool writes just
  // that as its binary placeholder.
  if (printer_ == kNoPrinter || PrinterDataGet(printer_, name, &type, &data) != kSpoolOk || type != kRegBinary ||
      data.size() > kMaxAnswerBytes)
    return std::nullopt;
  return data;
}

// ---- handlers ----------------------------------------------------------------------

int32_t GQRLQuerySession::DeviceOptions(MPersistentComponent* node, int32_t pass) {
  // Pass 0 resets MODEL_NAME before the children, since a name from an earlier exchange would
  // otherwise look like a fresh answer. Children without a handler are expected, so kNoHandler
  // becomes kDone and Query goes on to signal.
  if (pass == 0) {
    if (!WriteString("MODEL_NAME", kPlaceholderText)) return kFailed;
    const int32_t result = RunChildren(node, 0);
    return result == kNoHandler ? kDone : result;
  }
  int32_t result = kFailed;
  const std::optional<std::u16string> model = ReadString("MODEL_NAME");
  // Without a model name the query fails before any child is read.
  if (Reported(model)) {
    const std::string name = ToNarrow(*model);
    // The session's model name is set at once and not queued, so it stays even if the query fails
    // further down.
    SetModelName(name);
    // Without the check any reported model is accepted. With it, a missing or empty list leaves
    // known false, and the names are compared without regard to case; the search stops at the
    // first match, so a later entry cannot undo it.
    bool known = !checkModel_;
    if (checkModel_)
      ForEachChild(configuration_->FindById(kSupportedModels), [&](MPersistentComponent* child) {
        auto* entry = dynamic_cast<GStringAttribute*>(child);
        known = entry != nullptr && Lower(entry->String()) == Lower(name);
        return !known;
      });
    if (!known) {
      result = kUnknownModel;
    } else {
      // name is captured by value because the change runs after this block has ended.
      Later([node, name] {
        if (auto* text = dynamic_cast<GStringAttribute*>(node->FindById(kModelName)))
          text->SetString(name);
        else
          node->Insert(new GStringAttribute(name, kModelName));
      });
      result = RunChildren(node, 1);
      if (result == kNoHandler) result = kDone;
    }
  }
  // The one place where queued changes run, in the order in which they were queued, after all
  // children have returned. A single failing child therefore drops the changes of the others as
  // well.
  if (result == kDone)
    for (const auto& change : pending_) change();
  pending_.clear();
  // Written directly and for failures too: 2 after success, 1 otherwise. A query that never
  // reaches pass 1 leaves it as it was.
  EnsureValue(node, kAgentStatus)->SetValue(result == kDone ? 2 : 1);
  return result;
}

int32_t GQRLQuerySession::WorkSpace(MPersistentComponent* node, int32_t pass) {
  // A missing or wrongly typed answer is tolerated here: pass 1 returns kDone and leaves the range
  // alone, where DeviceMemory and CollateCapable fail the query.
  if (pass == 0) return WriteDword(current_->value, kPlaceholderDword) ? kDone : kFailed;
  const std::optional<uint32_t> answer = ReadDword(current_->value);
  if (answer && *answer != kPlaceholderDword) {
    // Bytes to hundredths of a megabyte, with the single-precision factor of
    // the exchange.
    const float hundredths = static_cast<float>(*answer) * 9.5374344e-05f;
    // The fraction is dropped: 4194304 bytes give about 400.03 and so 400, which is 4.00 MB.
    const int64_t value = static_cast<int64_t>(hundredths);
    auto* range = static_cast<GRangeAttribute*>(node);
    // The attribute takes 16 bits, so answers above roughly 343 million bytes are held at 32767
    // instead of wrapping to a negative number.
    Later([range, value] { range->SetValue(static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767))); });
  }
  return kDone;
}

// The agent writes 0 for an absent duplex path or input; the placeholder
// means it did not answer.
int32_t GQRLQuerySession::PresenceFlag(MPersistentComponent* node, int32_t pass) {
  if (pass == 0) return WriteDword(current_->value, kPlaceholderDword) ? kDone : kFailed;
  const std::optional<uint32_t> answer = ReadDword(current_->value);
  // Pass 0 stored a dword under this name, so an unreadable value is a failure of the exchange and
  // not a silent agent. It fails the whole query.
  if (!answer) return kFailed;
  // The agent reports the duplex path and the first input only when the
  // printer has them: any answer, 0 included, means present.
  auto* flag = static_cast<GValueAttribute*>(node);
  const bool present = *answer != kPlaceholderDword;
  Later([flag, present] { flag->SetFlag(present); });
  return kDone;
}

int32_t GQRLQuerySession::DeviceMemory(MPersistentComponent* node, int32_t pass) {
  if (pass == 0) return WriteDword(current_->value, kPlaceholderDword) ? kDone : kFailed;
  const std::optional<uint32_t> answer = ReadDword(current_->value);
  if (!answer) return kFailed;
  if (*answer != kPlaceholderDword) {
    auto* memory = static_cast<GValueAttribute*>(node);
    // The shift divides by 1024, turning kilobytes into megabytes: 65536 becomes 64. An unanswered
    // value leaves the node's old number in place.
    const auto megabytes = static_cast<int16_t>(*answer >> 10);
    Later([memory, megabytes] { memory->SetValue(megabytes); });
  }
  return kDone;
}

int32_t GQRLQuerySession::CollateCapable(MPersistentComponent* node, int32_t pass) {
  if (pass == 0) return WriteDword(current_->value, kPlaceholderDword) ? kDone : kFailed;
  const std::optional<uint32_t> answer = ReadDword(current_->value);
  if (!answer) return kFailed;
  if (*answer != kPlaceholderDword) {
    auto* flag = static_cast<GValueAttribute*>(node);
    // Answers 3, 4 and 5 set the flag and other answers clear it; the placeholder leaves it
    // unchanged.
    const bool capable = *answer >= 3 && *answer <= 5;
    Later([flag, capable] { flag->SetFlag(capable); });
  }
  return kDone;
}

// The agent's convention for held jobs: 1 off, 2 on.
int32_t GQRLQuerySession::JobRetention(MPersistentComponent* node, int32_t pass) {
  if (pass == 0) return WriteDword(current_->value, kPlaceholderDword) ? kDone : kFailed;
  const std::optional<uint32_t> answer = ReadDword(current_->value);
  // Only 1 and 2 are taken as answers. Other values, the placeholder among them, leave the setting
  // as it is without failing the query.
  if (answer && (*answer == 1 || *answer == 2)) {
    auto* flag = static_cast<GValueAttribute*>(node);
    const int16_t on = *answer == 2 ? 1 : 0;
    Later([flag, on] { flag->SetValue(on); });
  }
  return kDone;
}

int32_t GQRLQuerySession::Scanner(MPersistentComponent* node, int32_t pass) {
  if (pass == 0) return WriteString(current_->value, kPlaceholderText) ? kDone : kFailed;
  const std::optional<std::u16string> answer = ReadString(current_->value);
  if (!answer) return kFailed;
  auto* flag = static_cast<GValueAttribute*>(node);
  // Any text other than the placeholder sets the flag; what the text says does not matter.
  const bool present = *answer != kPlaceholderText;
  Later([flag, present] { flag->SetFlag(present); });
  return kDone;
}

int32_t GQRLQuerySession::HardDisk(MPersistentComponent* node, int32_t pass) {
  const std::vector<int32_t> disks = Indices(kDiskIndexRange);
  if (pass == 0) {
    int32_t result = kDone;
    // The loop goes on after a failed write, but one failure is enough to make the handler fail.
    for (int32_t i : disks)
      if (!WriteDword(Indexed("hrDiskStorageMedia%d", i), kPlaceholderDword)) result = kFailed;
    return result;
  }
  // The node receives the number of hard disks, not a yes or no. An unreadable or unanswered entry
  // does not equal 3 and is simply not counted.
  int16_t count = 0;
  for (int32_t i : disks)
    if (ReadDword(Indexed("hrDiskStorageMedia%d", i)) == 3u) ++count;  // 3: a hard disk
  auto* value = static_cast<GValueAttribute*>(node);
  Later([value, count] { value->SetValue(count); });
  return kDone;
}

int32_t GQRLQuerySession::UserSourceList(MPersistentComponent* node, int32_t pass) {
  const std::vector<int32_t> media = Indices(kMediaIndexRange);
  if (pass == 0) {
    int32_t result = kDone;
    for (int32_t i : media)
      if (!WriteString(Indexed("MEDIA%d-NAME", i), kPlaceholderText)) result = kFailed;
    if (!WriteDword("Media-Names-Available", kPlaceholderDword)) result = kFailed;
    return result;
  }
  // Read first: the user's list is replaced only by an answer.
  const std::optional<uint32_t> mask = ReadDword("Media-Names-Available");
  if (!mask) return kDone;
  std::vector<std::string> names;
  for (int32_t i : media) {
    // Bit i-1 of the mask stands for MEDIA<i>: a mask of 5 admits names 1 and 3. Indices outside
    // 1..32 have no bit, and shifting by such an amount would be undefined. While the mask still
    // holds the placeholder, each index is tried and the name alone decides.
    if (*mask != kPlaceholderDword && (i < 1 || i > 32 || (*mask >> (i - 1) & 1u) == 0)) continue;
    const std::optional<std::u16string> name = ReadString(Indexed("MEDIA%d-NAME", i));
    if (Reported(name)) names.push_back(ToNarrow(*name));
  }
  auto* list = static_cast<GAttributeComposite*>(node);
  // Clearing and refilling happen in one queued change, so the list is never emptied by a query
  // that fails later.
  Later([list, names] {
    list->Clear();
    for (const std::string& name : names) list->Insert(new GStringAttribute(name, 0));
  });
  return kDone;
}

int32_t GQRLQuerySession::BinPool(MPersistentComponent* node, int32_t pass) {
  // Computed ahead of the pass test, so that pass 1 reads the names pass 0 wrote.
  const std::vector<int32_t> outputs = Indices(kOutputIndexRange);
  const std::vector<int32_t> inputs = Indices(kInputIndexRange);
  const std::vector<int32_t> devices = Indices(kDeviceIndexRange);
  if (pass == 0) {
    int32_t result = kDone;
    for (int32_t i : outputs)
      if (!WriteString(Indexed("prtOutputName%d", i), kPlaceholderText)) result = kFailed;
    for (int32_t i : inputs)
      if (!WriteString(Indexed("prtInputModel%d", i), kPlaceholderText) ||
          !WriteDword(Indexed("prtInputMaxCapacity%d", i), kPlaceholderDword))
        result = kFailed;
    for (int32_t i : devices)
      if (!WriteString(Indexed("PHD%d-MODEL", i), kPlaceholderText) ||
          !WriteBinary(Indexed("PHD%d-DEVICE-MEMORY", i), {}))
        result = kFailed;
    return result;
  }
  // 1. The paper-handling devices the agent reported, with their memory bytes.
  struct Reported_ {
    std::string model;
    std::vector<uint8_t> memory;
  };
  std::vector<Reported_> reported;
  for (int32_t i : devices) {
    const std::optional<std::u16string> model = ReadString(Indexed("PHD%d-MODEL", i));
    if (!Reported(model)) continue;
    // The model is lowered once here and the device name below, which makes the comparisons
    // case-insensitive. A missing memory value becomes an empty vector and does not drop the
    // device.
    reported.push_back({Lower(ToNarrow(*model)), ReadBinary(Indexed("PHD%d-DEVICE-MEMORY", i)).value_or(
                                                     std::vector<uint8_t>())});
  }
  // 2. The inputs' capacities (6400: none reported).
  std::map<int32_t, int32_t> capacities;
  bool capacitiesRead = true;
  for (int32_t i : inputs) {
    const std::optional<uint32_t> capacity = ReadDword(Indexed("prtInputMaxCapacity%d", i));
    // One unreadable capacity makes the whole detection unreliable, so no device's installed state
    // or key is changed. The bin names in step 4 are still processed, with the installed states as
    // they are.
    if (!capacity) {
      capacitiesRead = false;
      break;
    }
    capacities[i] = *capacity == kPlaceholderDword ? 0 : static_cast<int32_t>(*capacity);
  }
  // 3. Which devices are there, in which configuration.
  std::map<GPaperHandlingDevice*, bool> installedAfter;
  auto traysMatch = [&](GAttributeComposite* group) {
    bool all = true;
    ForEachChild(group, [&](MPersistentComponent* child) {
      auto* tray = dynamic_cast<GTray*>(child);
      if (tray == nullptr) return true;
      const int32_t input = AgentInput(tray->GetSourceCode());
      const auto row = capacities.find(input);
      // The group matches when each of its trays has an input number and the capacity reported for
      // that input, if there is one in the table, equals the tray's own. The visitor returns the
      // outcome, so the first mismatch ends the search.
      all = input != 0 && (row == capacities.end() || row->second == tray->GetCapacity());
      return all;
    });
    return all;
  };
  ForEachChild(node, [&](MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    if (device == nullptr) return true;
    // Start from the present state; it stays valid for devices that are skipped below or are not
    // installable.
    installedAfter[device] = device->IsInstalled() != 0;
    // A device that cannot be installed or removed and has at most one child leaves nothing to
    // decide.
    if (!capacitiesRead || (device->IsInstallable() == 0 && device->GetChildCount() <= 1)) return true;
    bool matched = false;
    if (device->GetDetectionMode() == GPaperHandlingDevice::kTrayComparison) {
      if (device->GetKind() != GPaperHandlingDevice::kInputDevice) return true;
      std::vector<uint16_t> keys;
      device->CollectKeys(keys);
      // The first key whose trays all match wins, so the order given by CollectKeys matters.
      for (uint16_t key : keys)
        if (traysMatch(device->FindChild(key))) {
          matched = true;
          Later([device, key] { device->SetDefaultKey(key); });
          break;
        }
    } else {
      const std::string name = Lower(device->Name());
      for (const Reported_& r : reported) {
        const int32_t rule = device->GetDetectionMode();
        const bool hit = rule == GPaperHandlingDevice::kNameEqual       ? r.model == name
                         : rule == GPaperHandlingDevice::kNameContained ? r.model.find(name) != std::string::npos
                                                                        : false;
        if (!hit) continue;
        matched = true;
        if (device->GetKeyFromQuery() == 1) {
          uint16_t key = 0;
          // The second memory byte picks the key when the first is 1 and there are more than two
          // bytes: 1, 2, 3, 4 give 4, 3, 5, 2. Memory starting 1, 2 therefore selects key 3.
          if (r.memory.size() > 2 && r.memory[0] == 1) {
            static constexpr uint16_t kKeys[] = {0, 4, 3, 5, 2};
            if (r.memory[1] >= 1 && r.memory[1] <= 4) key = kKeys[r.memory[1]];
          }
          // A key the device has no child for falls back to 0, as does memory that could not be
          // interpreted.
          if (key == 0 || !device->HasChild(key)) key = 0;
          Later([device, key] { device->SetDefaultKey(key); });
        }
        // The first reported model that fits settles the device; later ones are not looked at.
        break;
      }
    }
    if (device->IsInstallable() != 0) {
      installedAfter[device] = matched;
      // Unmatched devices are marked as not installed, so a device that was removed from the
      // printer disappears here.
      Later([device, matched] { device->SetInstalled(matched ? 1 : 0); });
    }
    return true;
  });
  // 4. The names of the output bins.
  std::map<int32_t, std::string> names;
  for (int32_t i : outputs) {
    const std::optional<std::u16string> name = ReadString(Indexed("prtOutputName%d", i));
    // An unreadable name fails the query, while one that still holds the placeholder just leaves
    // that bin's name alone.
    if (!name) return kFailed;
    if (Reported(name)) names[i] = ToNarrow(*name);
  }
  int32_t count = 0;
  ForEachChild(node, [&](MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    if (device == nullptr || device->GetKind() != GPaperHandlingDevice::kOutputDevice || !installedAfter[device])
      return true;
    ForEachChild(device, [&](MPersistentComponent* member) {
      auto* bin = dynamic_cast<GBin*>(member);
      if (bin == nullptr) return true;
      // Bins are numbered from 1 across all installed output devices in tree order. The count also
      // moves on for a bin without a reported name; otherwise later names would slip to the wrong
      // bin. With two bins on the first device, prtOutputName3 names the first bin of the second.
      const auto name = names.find(++count);
      if (name != names.end()) Later([bin, text = name->second] { bin->SetName(text.c_str()); });
      return true;
    });
    return true;
  });
  return kDone;
}
