/*
 * Builds the printer job language text that opens and closes a print job and sends it to an output
 * port. Process passes on the document start, document end and abort commands, whose group is
 * merged into the job's settings, and Transform then executes them against this object. The header
 * handler takes a port, collects its lines in one string from the merged job group and writes them
 * at once; the trailer handler needs that same port and the job name the header kept. An abort
 * drops the port without a trailer. Some members, such as startGroup_, mean something only while a
 * header is being built.
 */
#include "pdl/pclxl/pjl.h"

#include <vector>

#include "core/configuration.h"
#include "core/provider.h"
#include "core/stringconv.h"
#include "pdl/pclxl/pjlsettings.h"
#include "pipeline/command.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/outputport.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/attributecomposite.h"
#include "settings/drivercontext.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GPJL);

namespace {

// Shared by all GPJL objects. Until SetJobQuery sets it, JobFacts returns false and headers are
// built without job facts.
GPJL::JobQuery gJobQuery = nullptr;

// Makes the printer leave the language it is in and listen for PJL again, so it opens both header
// and trailer.
constexpr const char* kUniversalExit = "\x1b%-12345X";
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kDefaultLanguage = "PCLXL";
// A spooler that cannot say whose job it is fails the job; the failure is
// reported as exhausted memory, what stops the spooler's store answering.
constexpr uint16_t kIdentityUnreadable = 3;
constexpr int32_t kPjlGraphicStateGroup = 244;
constexpr int32_t kPageGroup = 256;
constexpr int16_t kDefaultResolution = 600;
constexpr int16_t kDefaultDepth = 1;

// Text of the model or settings that is written unquoted: kept on its line.
std::string OneLine(const std::string& text) {
  // Bytes below 0x20 are dropped, so a carriage return, line feed or escape in the text cannot end
  // the line or start a command: "A4\r\nX" becomes "A4X". The unsigned cast keeps bytes from 0x80
  // up, which a signed char would make negative.
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  }
  return out;
}

}  // namespace

// Used by position: [2] is the line prefix, [7] the SET after it, [5] and [6] the end and start of
// the job. Moving an entry changes the lines written elsewhere.
const char* const GPJL::kKeywords[GPJL::kKeywordCount] = {
    kUniversalExit,
    kLineEnd,
    "@PJL ",
    "@PJL COMMENT ",
    "@PJL ENTER LANGUAGE=",
    "EOJ NAME=\"",
    "JOB NAME=\"",
    "SET ",
    "\"",
    "@PJL SET JOBATTR=",
    "@PJL USAGE",
    "@PJL SET STRINGCODESET=",
    "UTF8",
    "@PJL SET PRINTQUALITY=",
    "DMINFO ASCIIHEX=",
    "0400040101020D10100115",
};

void GPJL::SetJobQuery(JobQuery query) { gJobQuery = query; }

bool GPJL::JobFacts(const GDocumentStart& command, GPjlJobFacts* facts) {
  // The tests run left to right, so the query is called only when it is set and the command has a
  // job; otherwise `facts` stays untouched.
  return command.GetJob() != nullptr && gJobQuery != nullptr && gJobQuery(command.GetJob(), facts);
}

// ---- construction ------------------------------------------------------------------

GPJL::GPJL() : mediaState_(new GState(0)) {
  // The groups are added first so that the settings update already finds them.
  AddEmptyGroups();
  UpdateSettings(this);
}

GPJL::GPJL(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
           int32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPeripheralComposite(name, settings, configuration, id, addOnListId, addOnKind, addOnMode),
      mediaState_(new GState(0)) {
  AddEmptyGroups();
  UpdateSettings(this);
}

// The copy gets a GState of its own, so media added to one writer do not show up in the other. The
// other's media state must not be null; the constructors and restoreGuts each put one in place.
GPJL::GPJL(const GPJL& other)
    : GPeripheralComposite(other), mediaState_(new GState(*other.GetMediaState())), jobName_(other.jobName_) {}

GPJL::~GPJL() = default;

void GPJL::AddEmptyGroups() {
  // Missing groups only: a full constructor may bring settings that have them.
  for (GState* target : {GetOwnSettings(), GetOwnWorkingSettings()}) {
    // Settings that are absent are passed over, not created.
    if (target == nullptr) continue;
    for (int32_t id : {kPjlGraphicStateGroup, kPageGroup, kDocumentGroup}) {
      if (target->IndexOfKind(kStateClassId, id) < 0) target->Add(new GState(id));
    }
  }
}

// ---- settings ----------------------------------------------------------------------

void GPJL::UpdateSettings(GPeripheral* changed) {
  CollectConfigurations();
  ShareMergedSettings();
  GPeripheral::UpdateSettings(changed);
}

// ---- dispatch ----------------------------------------------------------------------

GCommand* GPJL::Process(GCommand* command) {
  // Null and other commands come back as they are: nothing is merged and no handler runs. The
  // class ids are compared exactly, so a derived command with an id of its own would pass by too.
  if (command == nullptr) return command;
  RWClassID id = command->isA();
  if (id != GDocumentStart::kClassId && id != GDocumentEnd::kClassId && id != GJobAbort::kClassId) return command;
  // The plain peripheral path: the command's group is merged into the job's
  // settings before the handler reads them.
  return GPeripheral::Process(command);
}

GCommand* GPJL::Transform(GCommand* command) {
  // With the setting at 0 the command goes back unexecuted, so no port is taken and neither header
  // nor trailer is written.
  if (pjl::ValueIs(JobGroup(), pjl::kPjlEnabled, 0)) return command;
  uint16_t code = command->Execute(*this);
  // A nonzero code from the handler replaces the command with an error that wraps it.
  return code != 0 ? WrapError(code, command) : command;
}

uint16_t GPJL::SetMedia(GMedia& attribute) {
  // A copy is stored, so the caller keeps its own attribute. Entries pile up here until the next
  // header clears the state.
  if (GState* state = GetMediaState()) state->Add(static_cast<MPersistentComponent*>(attribute.copy()));
  return 0;
}

// ---- port --------------------------------------------------------------------------

uint16_t GPJL::TakePort(GDocumentStart& command) {
  // Whatever this writer owned belonged to an earlier job.
  SetPort(nullptr, false);
  // A port that comes with the command is used but not owned, so the trailer writes to it and
  // leaves it open.
  if (GOutputPort* carried = command.GetPort()) {
    SetPort(carried, false);
    return 0;
  }
  GOutputPort* port = GetProviderRegistry().CreatePort(command.GetJob(), command.GetPortName(), 0);
  if (port == nullptr) return kNoUsablePort;
  // Nobody owns the new port yet, so an invalid one has to be deleted here.
  if (!port->IsValid()) {
    delete port;
    return kNoUsablePort;
  }
  // Ownership is handed over before Open, so a failed Open gives the port up through SetPort and
  // not by a delete.
  SetPort(port, true);
  if (uint16_t code = port->Open(command.GetDocumentName()); code != 0) {
    SetPort(nullptr, false);
    return code;
  }
  // Put on the command only once it is open: another writer that gets the same command then takes
  // the carried branch above.
  command.SetPort(port);
  return 0;
}

// ---- header ------------------------------------------------------------------------

void GPJL::SettingLine(std::string& out, const std::string& assignment) {
  // An empty assignment writes nothing, which WritePaperLine relies on. "QTY=3" becomes "@PJL SET
  // QTY=3" and a line end.
  if (assignment.empty()) return;
  out += kKeywords[2];
  out += kKeywords[7];
  out += assignment;
  out += kLineEnd;
}

// The value goes between the quotes unchanged, so the caller must pass text without quotes or line
// ends; a quote in it would end the string early.
void GPJL::QuotedSettingLine(std::string& out, const std::string& name, const std::string& value) {
  SettingLine(out, name + "=\"" + value + "\"");
}

// During a header the value also goes to the document's own group, so that peripherals merging
// that group later see it. Outside a header startGroup_ is null and only the job's group changes;
// the second test avoids setting one group twice.
void GPJL::SetJobSetting(int32_t id, int16_t value) {
  pjl::SetJobValue(JobGroup(), id, value);
  if (startGroup_ != nullptr && startGroup_ != JobGroup()) pjl::SetJobValue(startGroup_, id, value);
}

namespace {

void WriteUserComment(std::string& out, GState* group) {
  std::string text;
  if (pjl::Text(group, pjl::kUserName, &text)) {
    out += GPJL::kKeywords[3] + std::string("\"Username: ") + GPJL::FilterJobName(text) + "\"" + kLineEnd;
  }
}

void WriteDisplayMessage(std::string& out, GState* group) {
  std::string text;
  if (!pjl::Text(group, pjl::kDisplayText, &text)) return;
  int16_t value = 0;
  // Without the setting, or with 0, the text becomes a ready message.
  bool operatorMessage = pjl::Value(group, pjl::kOperatorMessage, &value) && value != 0;
  out += GPJL::kKeywords[2];
  out += operatorMessage ? "OPMSG DISPLAY = \"" : "RDYMSG DISPLAY = \"";
  out += GPJL::FilterName(text) + "\"" + kLineEnd;
}

// Left to the printer when it makes the copies itself.
void WriteCopies(std::string& out, GState* group) {
  int16_t value = 0;
  // One copy, or no value, leaves no line; 3 gives QTY=3.
  if (!pjl::ValueIs(group, pjl::kPrinterCopies, 1) && pjl::Value(group, pjl::kCopies, &value) && value > 1) {
    GPJL::SettingLine(out, "QTY=" + pjl::Decimal(value));
  }
}

void WriteRawPjl(std::string& out, GState* group) {
  std::string text;
  // Written byte for byte, without filter, prefix or line end, so the text must bring all of these
  // itself.
  if (pjl::Text(group, pjl::kRawPjl, &text)) out += text;
}

// The job-language lines that driver extensions add at the document's start
// and end: strings of composite 985 on the command's own group, where the
// extension manager puts them after dropping any the job's settings brought
// (the job's merged settings are not asked).
void WriteExtensionData(std::string& out, GState* commandGroup) {
  MPersistentComponent* data = commandGroup != nullptr ? commandGroup->FindById(985) : nullptr;
  if (data == nullptr) return;
  MComponentIterator* items = data->CreateIterator();
  if (items == nullptr) return;
  // Advance comes before the first Current. Items that are not strings are skipped, the others are
  // joined without an added line end, and the iterator is deleted here by its user.
  while (items->Advance())
    if (auto* text = dynamic_cast<GStringAttribute*>(items->Current())) out += text->String();
  delete items;
}

void WriteResolutionEnhancement(std::string& out, GState* group) {
  int16_t value = 0;
  // The range test guards the table index: 3 gives XAV=DARK, while 5 or a negative value writes no
  // line.
  if (pjl::Value(group, pjl::kResolutionEnhancement, &value) && value >= 0 && value <= 4) {
    static const char* const kLevels[] = {"OFF", "LIGHT", "MEDIUM", "DARK", "ON"};
    GPJL::SettingLine(out, std::string("XAV=") + kLevels[value]);
  }
}

void WriteBackSide(std::string& out, GState* group) {
  int16_t value = 0;
  if (pjl::Value(group, pjl::kBackSide, &value)) {
    GPJL::SettingLine(out, std::string("PRINTONBACKSIDE=") + (value != 0 ? "ON" : "OFF"));
  }
}

void WritePrintQuality(std::string& out, GState* group) {
  int16_t value = 0;
  // Adding 2 maps -2 to 1 onto the indexes 0 to 3, so -1 gives FASTNORMAL. The keyword already
  // holds its SET, so SettingLine is not used.
  if (pjl::Value(group, pjl::kPrintQuality, &value) && value >= -2 && value <= 1) {
    static const char* const kQualities[] = {"DRAFT", "FASTNORMAL", "NORMAL", "BEST"};
    out += GPJL::kKeywords[13] + std::string(kQualities[value + 2]) + kLineEnd;
  }
}

// Cleaning, toner saving, turbo mode and planes in use.
void WriteEngineModes(std::string& out, GState* group) {
  int16_t value = 0;
  if (pjl::Value(group, pjl::kCleaning, &value)) {
    GPJL::SettingLine(out, std::string("CLEANING=") + (value != 0 ? "ON" : "OFF"));
  }
  if (pjl::ValueIs(group, pjl::kTonerSaving, 1)) GPJL::SettingLine(out, "MORLEX=ON");
  // Turbo mode has a line for each of its two states and none for other values, whereas toner
  // saving above is mentioned only when it is on.
  if (pjl::Value(group, pjl::kTurboMode, &value) && (value == 0 || value == 1)) {
    GPJL::SettingLine(out, value == 0 ? "TURBOMODE=OFF" : "TURBOMODE=ON");
  }
  if (pjl::ValueIs(group, pjl::kPlanes, 1) && pjl::ValueIs(group, pjl::kPrintAsGray, 1)) {
    GPJL::SettingLine(out, "PLANESINUSE=1");
  }
}

void WritePageProtection(std::string& out, GState* group) {
  int16_t value = 0;
  // A negative value writes no line, and one past the table falls back to AUTO: 4 gives LEGAL, 9
  // gives AUTO.
  if (pjl::Value(group, pjl::kPageProtection, &value) && value >= 0) {
    static const char* const kModes[] = {"ON", "AUTO", "OFF", "LETTER", "LEGAL", "A4"};
    GPJL::SettingLine(out, std::string("PAGEPROTECT=") + (value <= 5 ? kModes[value] : "AUTO"));
  }
}

void WriteEdgeToEdge(std::string& out, GState* group) {
  int16_t value = 0;
  if (pjl::Value(group, pjl::kEdgeToEdge, &value) && value >= 0) {
    GPJL::SettingLine(out, std::string("EDGETOEDGE=") + (value != 0 ? "YES" : "NO"));
  }
}

// Must write the header's last line: after ENTER LANGUAGE the printer gives what follows to the
// named language and no longer reads it as PJL.
void WriteLanguage(std::string& out, GState* workingSettings) {
  std::string language;
  if (!pjl::Text(workingSettings, pjl::kLanguageName, &language)) language.clear();
  // Filtered before the test for empty, so a name made only of control characters also falls back
  // to the default.
  language = OneLine(language);
  out += GPJL::kKeywords[4] + (language.empty() ? std::string(kDefaultLanguage) : language) + kLineEnd;
}

// The job-information texts (user, domain, computer, system, application,
// host file, job identifier) are the document's own: one that an earlier
// document left in the merged settings belongs to another job, perhaps
// another user's.
void ForgetEarlierJobTexts(GState* group, GState* document) {
  // When both are the same group its texts are the document's own and must stay.
  if (group == nullptr || group == document) return;
  static constexpr int32_t kTexts[] = {pjl::kUserName,          pjl::kDomainName,      pjl::kComputerName,
                                       pjl::kOsInformation,     pjl::kApplicationInformation,
                                       pjl::kHostFileName,      pjl::kJobIdentifier};
  for (int32_t id : kTexts) {
    // A text the document brings is kept. For the others the removal repeats until nothing with
    // that id is left, so duplicates go as well.
    if (document != nullptr && document->FindById(id) != nullptr) continue;
    while (MPersistentComponent* old = group->RemoveById(id)) DeleteIfUnreferenced(old);
  }
}

}  // namespace

// The text is built in memory and sent with a single Write, so a step that fails earlier leaves no
// half header from this method on the port. The port is taken first: without one no setting is
// touched.
uint16_t GPJL::WriteJobHeader(GDocumentStart& command) {
  if (uint16_t code = TakePort(command); code != 0) return code;
  GState* group = JobGroup();
  // Has to run before the lines below read the group, or they could print an earlier job's user or
  // host names.
  ForgetEarlierJobTexts(group, command.GetAttributes());
  // Held while the header is built: resets made here must also hold for the
  // peripherals that merge this group after the writer.
  GCountedPtr documentGroup(command.GetAttributes());
  // A plain pointer, kept valid by documentGroup above. Forget clears it on every return, and
  // because it is declared later it is destroyed first, before the hold on the group ends.
  startGroup_ = command.GetAttributes();
  struct Forget {
    GState*& group;
    ~Forget() { group = nullptr; }
  } forget{startGroup_};
  GPjlJobFacts facts;
  // Null when the facts are not to be had; the steps that take it must allow for that.
  const GPjlJobFacts* job = JobFacts(command, &facts) ? &facts : nullptr;
  std::string out;
  // Reset for each document and tested only after all lines are built, just before the Write, so
  // an unreadable identity drops the header whole.
  identityFailed_ = false;

  WriteJobLine(out, command);
  WriteComments(out, group);
  WriteUserComment(out, group);
  WriteJobAccounting(out, group, &command);
  WriteDisplayMessage(out, group);
  WriteCopies(out, group);
  WriteRawPjl(out, group);
  // The lines reach the job's group when it already has user lines; else
  // they are only on the command's.
  if (pjl::Find(group, pjl::kUserLines) == nullptr) WriteExtensionData(out, command.GetAttributes());
  WriteResolutionEnhancement(out, group);
  WriteDuplexLines(out, group, job);
  WriteBackSide(out, group);
  WriteUsageRecord(command, out, group);
  WritePrintQuality(out, group);
  WriteDatedLines(out, group, &command);
  WriteEngineModes(out, group);
  WriteGrayscale(out);
  WriteBinLines(out, group);
  WritePageProtection(out, group);
  WritePaperLine(out, group);
  WriteTrayTemperature(out, group);
  WriteJobRetention(out, group, command);
  // SetMedia only adds, so without this the media of earlier documents would stay in the state.
  if (GState* media = GetMediaState()) media->Clear();
  WriteResolution(out, group);
  WriteEdgeToEdge(out, group);
  WriteDmInfo(out, group, &command);
  WriteExtraDryTime(out);
  ShowChildren(command);
  WriteUserLines(out, group);
  WriteLanguage(out, GetWorkingSettings());

  if (identityFailed_) return kIdentityUnreadable;
  if (uint16_t code = GetPort()->Write(out, 0); code != 0) return code;
  // Reached only when the header went out, so a failed header does not count as an entered
  // document. The trailer and the abort call LeaveDocument.
  EnterDocument();
  return 0;
}

// The job line; the name is kept for the trailer.
void GPJL::WriteJobLine(std::string& out, const GDocumentStart& command) {
  std::string name;
  // A name that cannot be converted becomes empty, and the job line is still written, with
  // NAME="".
  if (WideToMultiByte(command.GetDocumentName(), name) == 0) name.clear();
  // Filtered once and stored, so that the JOB and EOJ lines carry the same name.
  jobName_ = FilterJobName(name);
  out += kUniversalExit;
  out += kKeywords[2];
  out += kKeywords[6] + jobName_ + "\"" + kLineEnd;
}

// Children see the document start; what they answer does not stop the job.
void GPJL::ShowChildren(GDocumentStart& command) {
  GChildVector children = Children();
  for (const GCountedPtr& handle : children.Items()) {
    // Made anew for each child, so each starts from the original command whatever the one before
    // did with its reference.
    GCountedRef held(&command);
    static_cast<GPeripheral*>(handle.Get())->ProcessHeld(held);
  }
}

void GPJL::WriteDuplexLines(std::string& out, GState* group, const GPjlJobFacts* job) {
  // Stays 0 when there are no job facts, no context or no device configuration, and the job is
  // then treated as having no duplex unit.
  int16_t duplexUnit = 0;
  GConfiguration* device = job != nullptr && job->context != nullptr ? job->context->GetDeviceConfiguration() : nullptr;
  if (device != nullptr) {
    if (!pjl::Value(device, pjl::kDuplexUnit, &duplexUnit)) duplexUnit = 0;
    int16_t mark = 0;
    if (pjl::Value(device, pjl::kManualDuplexMark, &mark)) {
      if (mark == 1) WriteManualDuplex(out, group, device, duplexUnit);
      // Noted on the job's settings; the model's configuration stays as loaded.
      SetJobSetting(pjl::kManualDuplexMark, 1);
    }
  }
  int16_t duplex = 0;
  if (!pjl::Value(group, pjl::kDuplex, &duplex)) return;
  // Without a unit any duplex value gives DUPLEX=OFF. With one, 2 gives DUPLEX=ON and
  // BINDING=LONGEDGE, and a value other than 0, 1 or 2 writes no line.
  if (duplexUnit == 0 || duplex == 0) {
    SettingLine(out, "DUPLEX=OFF");
  } else if (duplex == 1 || duplex == 2) {
    SettingLine(out, "DUPLEX=ON");
    SettingLine(out, duplex == 1 ? "BINDING=SHORTEDGE" : "BINDING=LONGEDGE");
  }
}

void GPJL::WriteBinLines(std::string& out, GState* group) {
  int16_t bin = 0;
  bool present = pjl::Value(group, pjl::kOutputBin, &bin);
  bool wrote = false;
  if (present && bin >= 9 && bin <= 12) {
    WriteOutputBin(bin, out);
    wrote = true;
  } else if (present && (bin == 13 || bin == 14)) {
    WriteFinisherBin(true, bin, out);
    wrote = true;
  } else if (present && bin == 15) {
    WriteFinisherBin(false, bin, out);
    wrote = true;
  }
  // Bin 3 counts only in this finisher mode. It lies outside the ranges above, so at most one bin
  // call is made.
  if (pjl::ValueIs(group, pjl::kFinisherMode, 1) && present && bin == 3) {
    WriteOutputBin(3, out);
    wrote = true;
  }
  // Finishing is the fallback, for jobs where none of the bin cases applied.
  if (!wrote) WriteFinishing(out);
}

void GPJL::WritePaperLine(std::string& out, GState* group) {
  auto* media = dynamic_cast<GMedia*>(pjl::Find(group, pjl::kCurrentMedia));
  if (media == nullptr) return;
  const MediaKey key = media->GetMediaKey();
  std::string name;
  // A name from the model wins over the custom size below. One that is empty after filtering
  // writes nothing, and the return still keeps PAPER=CUSTOM from being written.
  if (pjl::MappedText(pjl::Find(GetConfiguration(), pjl::kPaperNames), key, &name)) {
    SettingLine(out, OneLine(name).empty() ? std::string() : "PAPER=" + OneLine(name));
    return;
  }
  if (key < MediaKeys::kFirstCustom || key > MediaKeys::kLastUserForm) return;
  // A user form or custom size has no name in PJL: the printer is told it
  // prints custom paper, and its size (the paper's own, upright, in
  // decipoints: a landscape page's media holds it turned) when the media
  // says it in dots.
  SettingLine(out, "PAPER=CUSTOM");
  const GMediaSize paper = media->UprightPaperSize();
  const uint16_t xResolution = media->GetResolutionX(), yResolution = media->GetResolutionY();
  // Guards the division below; the printer is then told only PAPER=CUSTOM.
  if (xResolution == 0 || yResolution == 0 || paper.width <= 0 || paper.height <= 0) return;
  // There are 720 decipoints to the inch, and adding half the resolution rounds to the nearest:
  // 1003 dots at 600 give (722160 + 300) / 600 = 1204. The product is taken in 64 bits because 32
  // would overflow near three million dots.
  const auto decipoints = [](int32_t dots, uint16_t resolution) {
    return std::to_string((static_cast<int64_t>(dots) * 720 + resolution / 2) / resolution);
  };
  SettingLine(out, "PAPERWIDTH=" + decipoints(paper.width, xResolution));
  SettingLine(out, "PAPERLENGTH=" + decipoints(paper.height, yResolution));
}

void GPJL::WriteTrayTemperature(std::string& out, GState* group) {
  GConfiguration* configuration = GetConfiguration();
  int16_t temperature = 0;
  std::string value;
  // Both the job's setting and the model's text for it are needed; if either is missing no
  // temperature line is written.
  if (!pjl::Value(group, pjl::kTrayTemperature, &temperature) ||
      !pjl::MappedText(pjl::Find(configuration, pjl::kTemperatureValues), temperature, &value)) {
    return;
  }
  value = OneLine(value);
  if (value.empty()) return;
  int16_t namesKey = 0;
  std::string names;
  if (pjl::Value(group, pjl::kTemperatureNamesKey, &namesKey) &&
      pjl::MappedText(pjl::Find(configuration, pjl::kTemperatureNames), namesKey, &names)) {
    // The variables are written from the last name to the first.
    std::vector<std::string> variables;
    size_t begin = 0;
    names = OneLine(names);
    // The `<=` lets the piece after a last comma be taken too; it is empty and skipped below.
    // Names "A,B" with value 200 give B=200 and then A=200.
    while (begin <= names.size()) {
      size_t comma = names.find(',', begin);
      if (comma == std::string::npos) comma = names.size();
      variables.push_back(names.substr(begin, comma - begin));
      begin = comma + 1;
    }
    for (auto it = variables.rbegin(); it != variables.rend(); ++it) {
      if (!it->empty()) SettingLine(out, *it + "=" + value);
    }
    return;
  }
  // Used when the model has no list of variable names for this job.
  SettingLine(out, "TRAY1TEMP=" + value);
}

void GPJL::WriteResolution(std::string& out, GState* group) {
  MPersistentComponent* pair = pjl::Find(group, pjl::kResolution);
  int16_t resolution = kDefaultResolution;
  int16_t depth = kDefaultDepth;
  if (pair != nullptr) {
    // Each half falls back on its own, so a missing depth does not lose the resolution.
    if (!pjl::Value(pair, pjl::kResolutionX, &resolution)) resolution = kDefaultResolution;
    if (!pjl::Value(pair, pjl::kResolutionDepth, &depth)) depth = kDefaultDepth;
  }
  SettingLine(out, "RESOLUTION=" + pjl::Decimal(static_cast<uint16_t>(resolution)));
  bool wanted = false;
  if (auto* pairs = dynamic_cast<GAttributeComposite*>(pjl::Find(GetConfiguration(), pjl::kResolutionPairs))) {
    for (const GCountedPtr& child : pairs->Children().Items()) {
      // One pair of depth 2 in the model's configuration is enough to ask for the depth line,
      // whatever depth this job uses.
      if (pjl::ValueIs(child.Get(), pjl::kResolutionDepth, 2)) wanted = true;
    }
  }
  int16_t flags = 0;
  if (!wanted && pjl::Value(group, pjl::kDepthFlags, &flags) && depth == 1) {
    // Bit 0 stands for 300 and bit 1 for 600, at depth 1 only: flags 2 at 600 write
    // BITSPERPIXEL=1, at 300 nothing.
    wanted = ((flags & 0x1) != 0 && resolution == 300) || ((flags & 0x2) != 0 && resolution == 600);
  }
  if (wanted) SettingLine(out, "BITSPERPIXEL=" + pjl::Decimal(depth));
}

void GPJL::WriteUserLines(std::string& out, GState* group) {
  auto* lines = dynamic_cast<GAttributeComposite*>(pjl::Find(group, pjl::kUserLines));
  if (lines == nullptr) return;
  for (const GCountedPtr& child : lines->Children().Items()) {
    auto* line = dynamic_cast<GStringAttribute*>(child.Get());
    if (line == nullptr) continue;
    // Lines that come ended (driver extensions end their own) get no second end.
    out += line->String();
    // An empty string is tested first because back() needs a character; it comes out as a blank
    // line.
    if (line->String().empty() || line->String().back() != '\n') out += kLineEnd;
  }
}

// ---- trailer and abort -------------------------------------------------------------

uint16_t GPJL::WriteJobTrailer(GDocumentEnd& command) {
  // Comes first so that the document is left even when there is no port or a write fails.
  LeaveDocument();
  // Children get the document end before the trailer is written and the port closed, while they
  // can still use it.
  GChildVector children = Children();
  for (const GCountedPtr& handle : children.Items()) {
    GCountedRef held(&command);
    static_cast<GPeripheral*>(handle.Get())->ProcessHeld(held);
  }
  GOutputPort* port = GetPort();
  if (port == nullptr) return kNoUsablePort;
  // Ends the page language, so that the lines after it are read as PJL.
  std::string out = kUniversalExit;
  WriteUserLines(out, JobGroup());
  if (pjl::Find(JobGroup(), pjl::kUserLines) == nullptr) WriteExtensionData(out, command.GetAttributes());
  out += kKeywords[2];
  out += kKeywords[5] + jobName_ + "\"" + kLineEnd;
  int16_t noExit = 0;
  // The closing exit is written unless the model's configuration holds a nonzero value; a missing
  // one means it is written.
  if (!pjl::Value(GetConfiguration(), pjl::kNoClosingExit, &noExit) || noExit == 0) out += kUniversalExit;
  uint16_t code = port->Write(out, 0);
  // An owned port is closed even after a failed write, and the first error is the one returned. A
  // carried port stays open for its owner.
  if (OwnsPort()) {
    uint16_t closed = port->Close();
    if (code == 0) code = closed;
    // Closed and gone with its job.
    SetPort(nullptr, false);
  }
  return code;
}

uint16_t GPJL::JobAbort(GJobAbort&) {
  LeaveDocument();
  // The port is aborted, not closed, and no trailer is sent.
  if (OwnsPort() && GetPort() != nullptr) GetPort()->Abort();
  // A port this writer did not make is left to its owner.
  SetPort(nullptr, false);
  return 0;
}

// ---- persistence -------------------------------------------------------------------

uint32_t GPJL::binaryStoreSize() const {
  // Must match saveGuts: 4 bytes for the version, the media state, then the name's bytes and 4 for
  // its length.
  return GPeripheralComposite::binaryStoreSize() + 4 + RWRecursiveStoreSize(mediaState_.Get()) +
         static_cast<uint32_t>(jobName_.size()) + 4;
}

void GPJL::saveGuts(RWvostream& stream) const {
  // restoreGuts reads in this same order; change both together, with the size above.
  GPeripheralComposite::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, mediaState_.Get());
  stream << jobName_;
}

void GPJL::restoreGuts(RWvistream& stream) {
  GPeripheralComposite::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  auto* media = RWReadObjectAs<GState>(stream);
  std::string name;
  stream >> name;
  // Name and media state are set only after both were read, so a broken stream leaves their old
  // values, though the base part may already have changed.
  if (stream.fail()) return;
  // A stored null becomes an empty state, which the copy constructor needs.
  mediaState_.Assign(media != nullptr ? media : new GState(0));
  jobName_ = std::move(name);
  UpdateSettings(this);
}

bool GPJL::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class test makes the cast below valid.
  if (other == nullptr || other->isA() != isA() || !GPeripheralComposite::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GPJL*>(other);
  GState* mine = GetMediaState();
  GState* theirs = that->GetMediaState();
  // The first comparison also covers two nulls; states that are separate objects are compared by
  // content.
  bool sameMedia = mine == theirs || (mine != nullptr && theirs != nullptr && mine->IsDeepEqual(theirs));
  return jobName_ == that->jobName_ && sameMedia;
}
