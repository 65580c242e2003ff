// The paper-path and finishing lines of the PJL header: output bin, face-up
// or face-down delivery, stapling, booklet maker, binder, manual duplex,
// extra dry time and grayscale.
//
// A bin value that maps to no bin name writes no OUTBIN line at all: an empty
// or negative bin would be a malformed command for the printer. Settings that
// these lines reset are reset in the job's own settings only.
#include "core/configuration.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/pclxl/pjlsettings.h"
#include "settings/attributecomposite.h"
#include "settings/media.h"
#include "settings/paperhandling.h"
#include "settings/valueattribute.h"

namespace {

// Each method appends complete PJL lines to the string it is given; sending them is left to the
// caller. WriteOutputBin and WriteFinisherBin describe finishing with PROCESSINGTYPE and
// PROCESSINGOPTION, while WriteFinishing chiefly uses FINISH and STAPLEOPTION and runs in a fixed
// order: bin, staple, binder. An absent setting usually means no line, which differs from a
// setting of 0. Resets go through SetJobSetting, so calling a writer can change what later readers
// of the job's settings see.
constexpr int32_t kFirstMappedBin = 30;
constexpr int32_t kLastMappedBin = 59;
// Bins above 14 that lie outside the mapped range are numbered from here: bin 16 becomes
// OPTIONALOUTBIN2, bin 60 becomes OPTIONALOUTBIN46.
constexpr int32_t kOptionalBinBase = 14;

void BinLine(std::string& out, const std::string& bin) {
  if (!bin.empty()) GPJL::SettingLine(out, "OUTBIN=" + bin);
}

}  // namespace

void GPJL::WriteOutputBin(int32_t bin, std::string& out) {
  GState* group = JobGroup();
  // A bin outside both sets gets no OUTBIN line, but the booklet, staple and boundary lines below
  // are still considered.
  if (bin == 3 || bin == 10) {
    BinLine(out, "OPTIONALOUTBIN2");
  } else if (bin == 9 || bin == 11 || bin == 12) {
    BinLine(out, "OPTIONALOUTBIN1");
  }
  // Bins 11 and 12 share one physical bin name with bin 9, so only these face lines tell them
  // apart.
  if (bin == 11 || bin == 12) {
    const char* face = bin == 11 ? "FACE_UP" : "FACE_DOWN";
    QuotedSettingLine(out, "PROCESSINGTYPE", face);
    QuotedSettingLine(out, "PROCESSINGOPTION", face);
  }
  int16_t value = 0;
  if (pjl::Value(group, pjl::kBookletMaker, &value)) {
    if (value == 1) {
      QuotedSettingLine(out, "PROCESSINGTYPE", "BOOKLET_MAKER");
      QuotedSettingLine(out, "PROCESSINGOPTION", "BOOKLET_MAKER");
    } else {
      // A booklet setting that is present but not 1 becomes 0 for the rest of the job, so later
      // readers see just 0 or 1.
      SetJobSetting(pjl::kBookletMaker, 0);
    }
  }
  if (pjl::Value(group, pjl::kStapler, &value) && value != 0) {
    QuotedSettingLine(out, "PROCESSINGTYPE", "STAPLING");
    int16_t option = 0;
    if (pjl::Value(group, pjl::kStapleOption, &option)) {
      const char* staples = nullptr;
      // Several option values share a name: 3 and 9 both give TWO_STAPLES. A value without a name,
      // such as 0 or 6, leaves the STAPLING type without a PROCESSINGOPTION line.
      switch (option) {
        case 1: case 8: staples = "ONE_STAPLE"; break;
        case 2: staples = "ANGLED_STAPLE"; break;
        case 3: case 9: staples = "TWO_STAPLES"; break;
        case 4: staples = "THREE_STAPLES"; break;
        case 5: staples = "SIX_STAPLES"; break;
        default: break;
      }
      if (staples != nullptr) QuotedSettingLine(out, "PROCESSINGOPTION", staples);
    }
  }
  SettingLine(out, "PROCESSINGBOUNDARY=RPLX");
}

// Works from its arguments alone and reads no settings. The bin number matters only when stapling,
// where 13 gives the option NONE and any other bin ONE_STAPLE; the boundary line is likewise
// written only when stapling.
void GPJL::WriteFinisherBin(bool stapling, int32_t bin, std::string& out) {
  BinLine(out, "OPTIONALOUTBIN1");
  if (stapling) {
    QuotedSettingLine(out, "PROCESSINGTYPE", "STAPLING");
    QuotedSettingLine(out, "PROCESSINGOPTION", bin == 13 ? "NONE" : "ONE_STAPLE");
    SettingLine(out, "PROCESSINGBOUNDARY=RPLX");
  } else {
    QuotedSettingLine(out, "PROCESSINGTYPE", "NONE");
  }
}

namespace {

// The first installed output device of the bin pool decides where bins 2 and
// 3 go; without one the default key is 2.
struct OutputDevice {
  int32_t defaultKey = 2;
  bool finisher = false;
};

OutputDevice FirstOutputDevice(GConfiguration* configuration, GState* group) {
  OutputDevice found;
  auto* pool = dynamic_cast<GAttributeComposite*>(pjl::Find(configuration, pjl::kBinPool));
  if (pool == nullptr) return found;
  for (const GCountedPtr& child : pool->Children().Items()) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child.Get());
    // Pool entries of another type, devices that are not installable or not installed, and devices
    // of another kind are passed over, so they cannot decide the bin names.
    if (device == nullptr || device->IsInstallable() == 0 || device->IsInstalled() == 0 ||
        device->GetKind() != GPaperHandlingDevice::kOutputDevice) {
      continue;
    }
    found.defaultKey = device->GetDefaultKey();
    // Key 2 is a finisher whatever the mode; another key counts only in finisher mode 1, and key 1
    // never does. Key 3 with mode 1 is therefore a finisher, key 3 without it is not.
    found.finisher = found.defaultKey == 2 || (pjl::ValueIs(group, pjl::kFinisherMode, 1) && found.defaultKey != 1);
    break;
  }
  return found;
}

// With no output device found, the key stays 2 but finisher stays false: bin 2 is then LOWER and
// bin 3 OPTIONALOUTBIN7. Bins 0, 7 to 14 and negative ones give an empty name.
std::string FinishingBinName(int16_t bin, GConfiguration* configuration, GState* group) {
  OutputDevice output = FirstOutputDevice(configuration, group);
  std::string name;
  switch (bin) {
    case 1: name = "UPPER"; break;
    case 2: name = output.finisher ? "OPTIONALOUTBIN1" : "LOWER"; break;
    case 3: name = output.defaultKey == 2 ? "OPTIONALOUTBIN7" : "OPTIONALOUTBIN2"; break;
    case 4: name = "OPTIONALOUTBIN2"; break;
    case 5: name = "HCO-D"; break;
    case 6: name = "HCO-U"; break;
    default:
      if (bin >= kFirstMappedBin && bin <= kLastMappedBin) {
        // Bins 30 to 59 take their name from the configuration's map; without an entry the name is
        // cleared, and BinLine then writes nothing.
        if (!pjl::MappedText(pjl::Find(configuration, pjl::kPjlBinMap), bin, &name)) name.clear();
        name = GPJL::FilterName(name);
      } else if (bin > kOptionalBinBase) {
        name = "OPTIONALOUTBIN" + pjl::Decimal(bin - kOptionalBinBase);
      }
      break;
  }
  return name;
}

// False when the finisher's processing mode ends the finishing lines.
bool WriteStapleLines(std::string& out, GState* group) {
  int16_t stapler = 0;
  int16_t option = 0;
  // Without a stapler setting nothing is written here, and the binder lines still get their turn.
  if (!pjl::Value(group, pjl::kStapler, &stapler)) return true;
  if (stapler != 0) {
    GPJL::SettingLine(out, "FINISH=STAPLE");
    // The range check guards the table index. Option 3 gives TWO; option 7 has no entry, so
    // FINISH=STAPLE stands alone.
    if (pjl::Value(group, pjl::kStapleOption, &option) && option >= 0 && option <= 6) {
      static const char* const kOptions[] = {"DEFAULT", "ONE", "ONEANGLED", "TWO", "THREE", "SIX", "CUSTOM"};
      GPJL::SettingLine(out, std::string("STAPLEOPTION=") + kOptions[option]);
    }
  } else if (pjl::ValueIs(group, pjl::kFinisherMode, 1)) {
    GPJL::QuotedSettingLine(out, "PROCESSINGTYPE", "NONE");
    return false;
  } else {
    GPJL::SettingLine(out, "FINISH=NONE");
    // Option 7, like a missing option, leaves FINISH=NONE without a STAPLEOPTION line.
    if (pjl::Value(group, pjl::kStapleOption, &option) && option != 7) GPJL::SettingLine(out, "STAPLEOPTION=NONE");
  }
  return true;
}

}  // namespace

void GPJL::WriteFinishing(std::string& out) {
  GState* group = JobGroup();
  GConfiguration* configuration = GetConfiguration();
  int16_t bin = 0;
  if (pjl::Value(group, pjl::kOutputBin, &bin)) BinLine(out, FinishingBinName(bin, configuration, group));
  if (!WriteStapleLines(out, group)) return;
  WriteBinderLines(out, group);
}

// Value 1 selects the thermal binder. Value 3 writes FINISH=NONE once and stores 0, so a later
// read in this job finds no binder request; other values write nothing.
void GPJL::WriteBinderLines(std::string& out, GState* group) {
  int16_t binder = 0;
  if (!pjl::Value(group, pjl::kBinder, &binder)) return;
  if (binder == 1) {
    SettingLine(out, "FINISH=ON");
    SettingLine(out, "FINISHERTYPE=THERMALBINDER");
    SettingLine(out, "FINISHEROPTION=REGULARBIND");
  } else if (binder == 3) {
    SettingLine(out, "FINISH=NONE");
    SetJobSetting(pjl::kBinder, 0);
  }
}

// Returns 1 exactly when MANUALDUPLEX=ON was written. Two cases lead there: duplex is on and the
// paper is not refused, or duplex is 0 and the printer-copies setting is 1. Without the permission
// setting or a duplex setting, nothing is written.
int32_t GPJL::WriteManualDuplex(std::string& out, GState* group, MPersistentComponent* deviceConfiguration,
                                int32_t duplexUnit) {
  int16_t allowed = 0;
  if (!pjl::Value(deviceConfiguration, pjl::kManualDuplexAllowed, &allowed)) return 0;
  int16_t duplex = 0;
  bool hasDuplex = pjl::Value(group, pjl::kDuplex, &duplex);
  bool wanted = false;
  if (allowed != 0 && hasDuplex && duplex != 0) {
    wanted = true;
    auto* media = dynamic_cast<GMedia*>(pjl::Find(group, pjl::kCurrentMedia));
    int32_t key = media != nullptr ? media->GetMediaKey() : 0;
    auto* refused = dynamic_cast<GAttributeComposite*>(pjl::Find(deviceConfiguration, pjl::kNoManualDuplexPapers));
    // Papers are checked only when duplexUnit is 1 and a refusal list exists. Custom papers, with
    // keys from kFirstCustom up, are then refused without being listed; a missing medium is looked
    // up as key 0.
    if (duplexUnit == 1 && refused != nullptr) {
      if (key >= MediaKeys::kFirstCustom) wanted = false;
      for (const GCountedPtr& child : refused->Children().Items()) {
        auto* entry = dynamic_cast<GValueAttribute*>(child.Get());
        if (entry != nullptr && entry->GetValue() == key) wanted = false;
      }
    }
  } else if (allowed != 0 && hasDuplex && pjl::ValueIs(group, pjl::kPrinterCopies, 1)) {
    // The copies setting serves as the request here and is used up: it becomes 0 for the rest of
    // the job.
    SetJobSetting(pjl::kPrinterCopies, 0);
    wanted = true;
  }
  if (wanted) SettingLine(out, "MANUALDUPLEX=ON");
  return wanted ? 1 : 0;
}

void GPJL::WriteExtraDryTime(std::string& out) {
  int16_t value = 0;
  if (!pjl::Value(JobGroup(), pjl::kExtraDryTime, &value)) return;
  // Steps of five seconds around value 4: 1 gives -15, 4 gives 0 and 10 gives 30. A value outside
  // 1 to 10 gives 0, and the line is still written.
  int32_t seconds = value >= 1 && value <= 10 ? 5 * (value - 4) : 0;
  SettingLine(out, "ZYVEXTRADRYTIME=" + pjl::Decimal(seconds));
}

void GPJL::WriteGrayscale(std::string& out) {
  GState* group = JobGroup();
  int16_t gray = 0;
  int16_t kind = 0;
  // Both settings must be present, even though the kind matters only when gray is 1.
  if (!pjl::Value(group, pjl::kPrintAsGray, &gray) || !pjl::Value(group, pjl::kGrayKind, &kind)) return;
  if (gray != 1) {
    SettingLine(out, "GRAYSCALE=OFF");
  } else {
    SettingLine(out, std::string("GRAYSCALE=") + (kind == 1 ? "BLACKONLY" : "COMPOSITE"));
  }
}
