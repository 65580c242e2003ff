// GPJL: the peripheral that frames every print job in PJL. It is child 106 of
// the printer peripheral, beside the page-description generator. At document
// start it writes one job header (universal exit, JOB line, comments, one SET
// line per relevant job setting, ENTER LANGUAGE); at document end the trailer
// (universal exit, EOJ line, closing universal exit); at job abort nothing.
// Header and trailer each go to the port in one write, so the framing never
// interleaves with generator output.
//
// The identity lines (comments, accounting, usage record, time stamps,
// retention) live in pjlidentity.cpp, the paper-path and finishing lines in
// pjlfinishing.cpp; this file keeps the object, the dispatch, the port
// handling and the order of the header.
//
// Text from outside the driver (document, job, user, computer and domain
// names, retention names, the escape-sent job information) goes through
// FilterName after any conversion: a double quote or a byte below 0x20 could
// close the quoted value or start a PJL command of its own. Raw PJL of
// attributes 240 and 985 and the dated template 596 are written as they are:
// they are administrator data (printer model and printer-level settings), and
// the DEVMODE reader keeps applications from setting them.
//
// Port ownership is per job: the writer owns a port only when it made it for
// the current document itself (the printer peripheral normally brings one),
// and closes or aborts only such a port. Settings that the header changes
// (982, 612, 1123, and the 1010 mark) are changed for this job only: in its
// working settings and in the document start's group, on copies of the
// leaves, so settings that outlive the job (printer-level groups, the DEVMODE
// tree, the model's configuration) keep their values.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/peripheralcomposite.h"
#include "settings/state.h"

class GDevice;
class GDriverContext;
class GConfiguration;

// What the writer needs to know about the job that produced a document. The
// command producer answers it for its own job objects (SetJobQuery).
struct GPjlJobFacts {
  GDriverContext* context = nullptr;  // device configuration, default paper, printer name
  std::u16string portName;            // the printer's port as the spooler reports it
  uint32_t jobId = 0;                 // the spooler's job id; 0 when the host has none
  // The time bias (minutes) of the job's own DEVMODE: jobs of printers that
  // print at once each keep theirs. Without it the process's bias serves.
  bool hasTimeBias = false;
  int16_t timeBias = 0;
};

class GPJL : public GPeripheralComposite {
  PRN_DECLARE_COMPONENT(GPJL, GPeripheralComposite, 769)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr size_t kUtf8Units = 16;

  // Keyword table, used by index.
  static constexpr int32_t kKeywordCount = 16;
  static const char* const kKeywords[kKeywordCount];

  using JobQuery = bool (*)(GDevice* job, GPjlJobFacts* facts);
  // Installs the producer side's answer to "what is this job"; null removes it.
  static void SetJobQuery(JobQuery query);

  GPJL();
  GPJL(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
       int32_t addOnListId = kDefaultAddOnListId, int32_t addOnKind = kDefaultAddOnKind,
       int32_t addOnMode = kNoAddOns);
  GPJL(const GPJL& other);
  GPJL& operator=(const GPJL&) = delete;
  ~GPJL() override;

  uint32_t binaryStoreSize() const override;
  using GPeripheralComposite::restoreGuts;
  using GPeripheralComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Dispatch: document start, end and abort run the header, trailer and
  // abort handlers (unless attribute 579 is 0); every other command passes.
  GCommand* Process(GCommand* command) override;
  GCommand* Transform(GCommand* command) override;
  void UpdateSettings(GPeripheral* changed) override;

  uint16_t DocumentStart(GDocumentStart& command) override { return WriteJobHeader(command); }
  uint16_t DocumentEnd(GDocumentEnd& command) override { return WriteJobTrailer(command); }
  uint16_t JobAbort(GJobAbort& command) override;

  uint16_t SetValueAttribute(GValueAttribute&) override { return 0; }
  uint16_t SetStringAttribute(GStringAttribute&) override { return 0; }
  uint16_t SetEnumAttribute(GEnumAttribute&) override { return 0; }
  uint16_t SetRangeAttribute(GRangeAttribute&) override { return 0; }
  uint16_t InstallKestrin(GPDL&) override { return 0; }
  uint16_t InstallPcl5e(GPDL&) override { return 0; }
  uint16_t InstallPostScript(GPDL&) override { return 0; }
  uint16_t SetMedia(GMedia& attribute) override;

  virtual uint16_t WriteJobHeader(GDocumentStart& command);
  virtual uint16_t WriteJobTrailer(GDocumentEnd& command);

  // ---- identity lines (pjlidentity.cpp) ----
  // 1 when the text may stand between double quotes in PJL: no byte 0-8,
  // 10-31 or '"'.
  static int32_t SanitizeName(const std::string& text);
  // The most bytes of a name in a PJL line: printers take names of up to
  // 80 characters in JOB NAME and the accounting and retention lines, and
  // refuse or cut longer ones as each sees fit.
  static constexpr size_t kMaxNameBytes = 80;
  // The text without '"' and bytes below 0x20, safe inside a quoted value;
  // at most `most` bytes, cut at a UTF-8 character's start.
  static std::string FilterName(const std::string& text, size_t most = std::string::npos);
  // A name (document, owner, machine, domain, job id, retention names) as
  // FilterName gives it, cut to kMaxNameBytes.
  static std::string FilterJobName(const std::string& text);
  // The first 16 UTF-16 units of the narrow text as UTF-8 (at most 48 bytes);
  // unpaired surrogates, a high one left last by the cut included, are dropped.
  static std::string ToUtf8(const std::string& text);
  static uint16_t PjlCrc16(const std::string& text);
  static int32_t AsciiHex(const char* text, std::string& out);
  static int32_t OsInfoText(std::string& out);
  int32_t WriteComments(std::string& out, GState* group);
  void WriteJobAccounting(std::string& out, GState* group, const GDocumentStart* command);
  int32_t WriteUsageRecord(const GDocumentStart& command, std::string& out, GState* group);
  // The clock is shifted by the job's own time bias (from the job query)
  // when the command's job has one, else by the process's.
  void WriteDmInfo(std::string& out, GState* group, const GDocumentStart* command = nullptr);
  void WriteDatedLines(std::string& out, GState* group, const GDocumentStart* command = nullptr);
  int32_t WriteJobRetention(std::string& out, GState* group, const GDocumentStart& command);

  // ---- finishing and device lines (pjlfinishing.cpp) ----
  void WriteOutputBin(int32_t bin, std::string& out);
  void WriteFinisherBin(bool stapling, int32_t bin, std::string& out);
  void WriteFinishing(std::string& out);
  int32_t WriteManualDuplex(std::string& out, GState* group, MPersistentComponent* deviceConfiguration,
                            int32_t duplexUnit);
  void WriteExtraDryTime(std::string& out);
  void WriteGrayscale(std::string& out);

  const std::string& GetJobName() const { return jobName_; }
  GState* GetMediaState() const { return mediaState_.As<GState>(); }
  // The settings group the lines are read from: 246 of the working settings.
  GState* JobGroup() { return GetSettingsGroup(kDocumentGroup); }

  // Appends "@PJL SET <assignment>\r\n"; nothing for an empty assignment.
  static void SettingLine(std::string& out, const std::string& assignment);
  // A setting line "<name>=\"<value>\"".
  static void QuotedSettingLine(std::string& out, const std::string& name, const std::string& value);

 private:
  static constexpr int32_t kDocumentGroup = 246;

  // The facts of the command's job, when the producer answers them.
  static bool JobFacts(const GDocumentStart& command, GPjlJobFacts* facts);
  // The job's owner and machine as the spooler recorded them: found, no
  // record of the job kept by the host, or a spooler that could not answer.
  enum class OwnerLookup { kFound, kNoRecord, kFailed };
  static OwnerLookup JobOwner(const GDocumentStart* command, std::string* owner, std::string* machine);
  // Usage-record fields that depend on the job's spooler record.
  std::string UsageMachineHash(const GDocumentStart& command, GState* group);
  static std::string UsagePortCode(const GDocumentStart& command);
  void AddEmptyGroups();
  uint16_t TakePort(GDocumentStart& command);
  void WriteJobLine(std::string& out, const GDocumentStart& command);
  void ShowChildren(GDocumentStart& command);
  void WriteDuplexLines(std::string& out, GState* group, const GPjlJobFacts* facts);
  void WriteBinLines(std::string& out, GState* group);
  void WriteBinderLines(std::string& out, GState* group);
  void WritePaperLine(std::string& out, GState* group);
  void WriteTrayTemperature(std::string& out, GState* group);
  void WriteResolution(std::string& out, GState* group);
  void WriteUserLines(std::string& out, GState* group);

  // Changes a setting for the rest of the job: in the job's working
  // settings and in the document start's own group, which the generator
  // merges after the writer (see pjlsettings.h for how shared parts are kept).
  void SetJobSetting(int32_t id, int16_t value);

  GCountedPtr mediaState_;
  std::string jobName_;
  GState* startGroup_ = nullptr;  // the document start's group while the header is built
  // Sticky while the header is built: the job's identity could not be read,
  // and a header without it must not be sent.
  bool identityFailed_ = false;
};
