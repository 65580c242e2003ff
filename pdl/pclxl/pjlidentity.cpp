// The job-identity lines of the PJL header: comments, job accounting, the
// usage record, the device-management stamp, the dated template lines and
// the job-retention (hold) lines, with the name filter and the UTF-8
// conversion they share.
//
// Accounting names the job's owner: where the spooler keeps a record of the
// job, its owner and machine are taken from there; the names that the
// application sent by escape are used only when there is no record, since any
// application can send any name.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "core/stringconv.h"
#include "fonts/unicode.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/pclxl/pjlsettings.h"
#include "pipeline/documentcommands.h"
#include "platform/base/utf.h"
#include "platform/os/spooljob.h"
#include "settings/drivercontext.h"

namespace {

// Builds the header text that says who printed what, where and when, each method appending whole
// lines to the caller's string. Owner data comes from JobOwner, which finds the job through
// JobFacts and then asks the spooler; a failed lookup sets the sticky identityFailed_ and never
// falls back to names sent by the application. Clock supplies the time for all stamps, and a line
// that needs it is left out when it has none. For retention names the order is fixed: convert to
// UTF-8, announce the code set, filter, then quote.
constexpr const char* kIdentityLineEnd = "\r\n";

// Model-number substrings of the usage record and their codes, searched in
// order. This driver's models have none.
struct ModelCode {
  const char* substring;
  const char* code;
};
// The null entry only keeps the array from being empty. UsageModelCode skips it, so the model
// field of the usage record stays empty.
constexpr ModelCode kModelCodes[] = {{nullptr, nullptr}};

// Pads with leading zeros to at least the width but never shortens: 7 at width 2 gives 07, and
// 2024 at width 2 would stay 2024.
std::string Digits(int32_t value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d".
std::string Stamp(const GLocalTime& time) {
  // Fourteen digits for a four-digit year: 5 March 2024, 07:08:09 gives 20240305070809.
  return Digits(time.year, 4) + Digits(time.month, 2) + Digits(time.day, 2) + Digits(time.hour, 2) +
         Digits(time.minute, 2) + Digits(time.second, 2);
}

// The time bias is the job's when the job query knows it (each job's
// DEVMODE carries the one of the application that printed it, and printers
// print at once); the process's serves only a job without one.
bool Clock(GLocalTime* local, GLocalTime* shifted, int32_t* bias, const GPjlJobFacts* job = nullptr) {
  // On false the output values must not be used; callers then leave out the line that needs them.
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr || factory->GetLocalTimes(local, shifted, bias) == 0) return false;
  // The factory's shifted time was not made with the job's bias, so it is computed again from the
  // local time; bias and shifted time must agree.
  if (job != nullptr && job->hasTimeBias) {
    *bias = job->timeBias;
    *shifted = ShiftLocalTime(*local, *bias);
  }
  return true;
}

GOSVersion OsVersion() {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? factory->GetOSVersion() : GOSVersion{};
}

// Quotes the text as it comes, so a caller must filter outside text first.
void CommentLine(std::string& out, const std::string& text) {
  out += GPJL::kKeywords[3] + std::string("\"") + text + "\"" + kIdentityLineEnd;
}

// The word must be given in upper case, since only the text is raised. Characters outside ASCII
// become '?', which keeps them from matching a letter.
bool ContainsNoCase(const std::u16string& text, const char* word) {
  std::string upper;
  for (char16_t c : text) upper.push_back(c < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(c))) : '?');
  return upper.find(word) != std::string::npos;
}

// The narrow text as UTF-16, in the system code page when there is a
// converter, else in the process's locale.
std::u16string Widen(const std::string& text) {
  std::u16string wide;
  if (GUnicodeConverter* converter = GUnicodeConverter::Instance()) {
    // One unit per input byte is set aside, then the string is cut to the count the converter
    // reports. A count of zero or less gives an empty string.
    wide.resize(text.size());
    int32_t units = converter->AnsiToUnicode(wide.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                             static_cast<int32_t>(text.size()));
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return wide;
  }
  if (MultiByteToWide(text, wide) == 0) wide.clear();
  return wide;
}

}  // namespace

// ---- names -------------------------------------------------------------------------

int32_t GPJL::SanitizeName(const std::string& text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast lets accented and UTF-8 text through.
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == '"') return 0;
  }
  return 1;
}

std::string GPJL::FilterName(const std::string& text, size_t most) {
  std::string out;
  // With the default bound of npos the reserve is just the text's own size.
  out.reserve(std::min(text.size(), most));
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '"') continue;
    // Checked only when one more byte would be kept, so text of exactly the bound is not cut, and
    // dropped bytes do not count towards it.
    if (out.size() == most) {
      // Cut before the character the byte past the bound belongs to: a
      // continuation byte there means the last character is cut through.
      if ((byte & 0xC0) == 0x80) {
        // With a bound of 3, the bytes 61 E2 82 AC stop at AC with 61 E2 82 kept. The loop steps
        // back over 82, the next check drops the lead byte E2, and only 61 remains.
        size_t keep = out.size();
        while (keep > 0 && (static_cast<unsigned char>(out[keep - 1]) & 0xC0) == 0x80) --keep;
        // The byte before the run is removed only if it is a lead byte; a plain ASCII character
        // there is complete and stays.
        if (keep > 0 && static_cast<unsigned char>(out[keep - 1]) >= 0xC0) --keep;
        out.resize(keep);
      }
      break;
    }
    out.push_back(c);
  }
  return out;
}

std::string GPJL::FilterJobName(const std::string& text) { return FilterName(text, kMaxNameBytes); }

// The cut is made in UTF-16 units before the conversion, so the result is at most 48 bytes and the
// 80-byte limit of FilterJobName does not shorten it again.
std::string GPJL::ToUtf8(const std::string& text) {
  std::u16string wide = Widen(text);
  // A pair the cut splits leaves a lone half, which goes as U+FFFD: the line
  // stays valid UTF-8 of at most 48 bytes.
  if (wide.size() > kUtf8Units) wide.resize(kUtf8Units);
  return utf::ToUtf8(wide);
}

// ---- comments and accounting -------------------------------------------------------

int32_t GPJL::OsInfoText(std::string& out) {
  GOSVersion os = OsVersion();
  const char* word = "(n/a);";
  // Kinds without a case keep the initial "(n/a);", so the line has the same fields on any system.
  switch (os.kind) {
    case 0: word = " (n/a);"; break;
    case 1: word = "DOS;"; break;
    case 2: case 4: word = "Win3x;"; break;
    case 3: word = "WFW;"; break;
    case 5: word = (static_cast<uint32_t>(os.build) >> 16) > 7 ? "WinMe;" : "Win9x;"; break;
    case 9: word = "WinNT;"; break;
    case 10: word = "WinNTAS;"; break;
    case 11: word = "WinNT Kernel;"; break;
    case 12: word = "OS2;"; break;
    case 13: word = "Win2k;"; break;
    default: break;
  }
  // Both numbers carry two 16-bit halves, printed as high.low: a version of 0x00050001 gives 5.1.
  // The unsigned type keeps the shift from spreading a sign bit.
  auto version = static_cast<uint32_t>(os.version);
  auto build = static_cast<uint32_t>(os.build);
  out += "OS Info:";
  out += word;
  out += pjl::Decimal(version >> 16) + "." + pjl::Decimal(version & 0xFFFF) + ";" + pjl::Decimal(build >> 16) + "." +
         pjl::Decimal(build & 0xFFFF) + ";";
  return 0;
}

int32_t GPJL::WriteComments(std::string& out, GState* group) {
  std::string text;
  if (pjl::Text(group, pjl::kModelDescription, &text)) CommentLine(out, FilterName(text));
  // A text supplied with the job wins over the description of the system this code runs on.
  if (pjl::Text(group, pjl::kOsInformation, &text)) {
    CommentLine(out, FilterName(text));
  } else {
    std::string os;
    OsInfoText(os);
    // Made of fixed words and decimal numbers only, so it goes out unfiltered.
    CommentLine(out, os);
  }
  if (pjl::Text(group, pjl::kApplicationInformation, &text)) CommentLine(out, FilterName(text));
  return 0;
}

GPJL::OwnerLookup GPJL::JobOwner(const GDocumentStart* command, std::string* owner, std::string* machine) {
  GPjlJobFacts facts;
  // A job that cannot be identified, with no command, no facts, id 0 or no context, counts as
  // having no record, not as a failure. Callers may then use the names in the settings.
  if (command == nullptr || !JobFacts(*command, &facts) || facts.jobId == 0 || facts.context == nullptr)
    return OwnerLookup::kNoRecord;
  SpoolerJobRecord record;
  // The record is looked up by printer name and job id together. The two outputs are written only
  // when it is found, so callers must test the result before using them.
  switch (SpoolerFindJob(Utf16ToUtf8(facts.context->PrinterName()), facts.jobId, &record)) {
    case SpoolerJobLookup::kFound: break;
    case SpoolerJobLookup::kMissing: return OwnerLookup::kNoRecord;
    case SpoolerJobLookup::kFailed: return OwnerLookup::kFailed;
  }
  *owner = record.ownerName;
  *machine = record.machineName;
  return OwnerLookup::kFound;
}

void GPJL::WriteJobAccounting(std::string& out, GState* group, const GDocumentStart* command) {
  auto line = [&out](const char* name, const std::string& value) {
    // The opening quote stands before the name, so the whole assignment, such as JobAcct1=value,
    // lies inside the quotes.
    out += kKeywords[9] + std::string("\"") + name + value + "\"" + kIdentityLineEnd;
  };
  std::string owner;
  std::string machine;
  std::string text;
  const OwnerLookup lookup = JobOwner(command, &owner, &machine);
  // The names the application sent stand in only for a job the spooler has
  // no record of; a spooler that cannot answer fails the job.
  if (lookup == OwnerLookup::kFailed) identityFailed_ = true;
  // After a failed lookup neither branch runs: JobAcct1 and JobAcct2 are missing while the lines
  // after them are still appended. The flag, not the text, tells that the header is unusable.
  if (lookup == OwnerLookup::kFound) {
    line("JobAcct1=", FilterJobName(owner));
    line("JobAcct2=", FilterJobName(machine));
  } else if (lookup == OwnerLookup::kNoRecord) {
    if (pjl::Text(group, pjl::kUserName, &text)) line("JobAcct1=", FilterJobName(text));
    if (pjl::Text(group, pjl::kComputerName, &text)) line("JobAcct2=", FilterJobName(text));
  }
  if (pjl::Text(group, pjl::kDomainName, &text)) line("JobAcct3=", FilterJobName(text));
  GLocalTime local;
  GLocalTime shifted;
  int32_t bias = 0;
  GPjlJobFacts facts;
  const bool known = command != nullptr && JobFacts(*command, &facts);
  // Takes the unshifted local time, unlike the stamp in WriteDmInfo.
  if (Clock(&local, &shifted, &bias, known ? &facts : nullptr)) line("JobAcct4=", Stamp(local));
  if (pjl::Text(group, pjl::kJobIdentifier, &text)) line("JobAcct5=", FilterJobName(text));
}

// ---- usage record ------------------------------------------------------------------

uint16_t GPJL::PjlCrc16(const std::string& text) {
  uint16_t crc = 0;
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) {
      // The byte is shifted along with the register, so its current bit is always the low one and
      // no table is needed.
      bool differs = ((crc ^ byte) & 1) != 0;
      crc = static_cast<uint16_t>(crc >> 1);
      if (differs) crc ^= 0xA001;
      byte = static_cast<uint8_t>(byte >> 1);
    }
  }
  // A result of 0 is replaced by 0xFFFF, so 0 is never returned; empty text therefore gives
  // 0xFFFF.
  return crc == 0 ? 0xFFFF : crc;
}

namespace {

std::string UsageModelCode(GState* group) {
  std::string text;
  if (pjl::Text(group, pjl::kModelDescription, &text)) {
    for (const ModelCode& model : kModelCodes) {
      // The first match wins, so a longer model substring must stand before a shorter one that it
      // contains.
      if (model.substring != nullptr && text.find(model.substring) != std::string::npos) return model.code;
    }
  }
  return {};
}

std::string UsageFileHash(GState* group) {
  std::string text;
  if (!pjl::Text(group, pjl::kHostFileName, &text)) return {};
  // Raising the case first gives names that differ only in ASCII case the same hash. The unsigned
  // cast is needed because toupper is undefined for negative values other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return pjl::Hex2(GPJL::PjlCrc16(text));
}

// Scaled, several pages per sheet, duplex or booklet.
uint32_t UsageLayoutFlags(GState* group) {
  uint32_t flags = 0;
  int16_t scale = 100;
  int16_t fit = 0;
  bool hasScale = pjl::Value(group, pjl::kScale, &scale);
  bool hasFit = pjl::Value(group, pjl::kFitToSize, &fit);
  // The neutral values are set again after a failed read, so one missing setting cannot raise the
  // flag when only the other is present.
  if (!hasScale) scale = 100;
  if (!hasFit) fit = 0;
  if ((hasScale || hasFit) && (scale != 100 || fit != 0)) flags |= 0x01;
  int16_t value = 0;
  if (pjl::Value(group, pjl::kPagesPerSheet, &value) && value != 1) flags |= 0x02;
  int16_t duplex = 0;
  int16_t booklet = 0;
  if (pjl::Value(group, pjl::kDuplex, &duplex) && duplex != 0) {
    // A booklet replaces the duplex bit instead of adding to it, and counts only while duplex is
    // on.
    flags |= pjl::Value(group, pjl::kBooklet, &booklet) && booklet != 0 ? 0x10 : 0x08;
  }
  return flags;
}

// Several kinds share a code, such as 9 and 11. Kinds without a case, 10 among them, still fill
// the field with "(n/a)".
const char* UsageOsCode() {
  switch (OsVersion().kind) {
    case 5: case 7: return "2";
    case 6: return "1";
    case 8: return "16";
    case 9: case 11: return "4";
    case 13: return "8";
    case 14: return "32";
    default: return "(n/a)";
  }
}

}  // namespace

int32_t GPJL::WriteUsageRecord(const GDocumentStart& command, std::string& out, GState* group) {
  // The presence of the setting asks for the record; its value is not looked at.
  if (pjl::Find(group, pjl::kUsageWanted) == nullptr) return 0;
  out += kKeywords[10];
  out += "=";
  // Six fields follow in fixed order: model, machine, file, layout, system, port. A field without
  // data stays empty but keeps its comma, so the later ones hold their places.
  out += UsageModelCode(group);
  out += ",";
  out += UsageMachineHash(command, group);
  out += ",";
  out += UsageFileHash(group);
  out += ",";
  out += pjl::Hex2(UsageLayoutFlags(group)) + ",";
  out += UsageOsCode();
  out += ",";
  out += UsagePortCode(command);
  out += kIdentityLineEnd;
  return 0;
}

// The spooler's machine name when it keeps a record of the job.
std::string GPJL::UsageMachineHash(const GDocumentStart& command, GState* group) {
  std::string owner;
  std::string machine;
  const OwnerLookup lookup = JobOwner(&command, &owner, &machine);
  if (lookup == OwnerLookup::kFailed) identityFailed_ = true;
  // A failed lookup leaves the field empty and does not reach the computer name below, which is
  // used only when there is no record.
  if (lookup != OwnerLookup::kNoRecord) return lookup == OwnerLookup::kFound ? pjl::Hex2(PjlCrc16(machine)) : std::string();
  std::string text;
  if (pjl::Text(group, pjl::kComputerName, &text)) return pjl::Hex2(PjlCrc16(text));
  return {};
}

std::string GPJL::UsagePortCode(const GDocumentStart& command) {
  GPjlJobFacts facts;
  if (!JobFacts(command, &facts)) return {};
  // Matching is by substring, so "FILE:" gives 4 and "LPT1:" gives 1. Any other port, even an
  // empty name, gives 2; only a job without facts gives an empty field.
  if (ContainsNoCase(facts.portName, "FILE")) return "4";
  if (ContainsNoCase(facts.portName, "LPT1")) return "1";
  return "2";
}

// ---- time stamps -------------------------------------------------------------------

int32_t GPJL::AsciiHex(const char* text, std::string& out) {
  if (text == nullptr) return 0;
  char buffer[8];
  for (const char* c = text; *c != '\0'; ++c) {
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(static_cast<unsigned char>(*c) & 0x7F));
    out += buffer;
  }
  return 0;
}

void GPJL::WriteDmInfo(std::string& out, GState* group, const GDocumentStart* command) {
  GLocalTime local;
  GLocalTime shifted;
  int32_t bias = 0;
  GPjlJobFacts facts;
  const bool known = command != nullptr && JobFacts(*command, &facts);
  if (!pjl::ValueIs(group, pjl::kDmInfoWanted, 1) || !Clock(&local, &shifted, &bias, known ? &facts : nullptr)) return;
  out += kKeywords[2];
  out += kKeywords[14];
  out += "\"";
  out += kKeywords[15];
  // The stamp holds only digits, so each character gives exactly two hex digits, 28 in all for a
  // four-digit year.
  AsciiHex(Stamp(shifted).c_str(), out);
  out += "\"";
  out += kIdentityLineEnd;
}

void GPJL::WriteDatedLines(std::string& out, GState* group, const GDocumentStart* command) {
  std::string remaining;
  GLocalTime local;
  GLocalTime shifted;
  int32_t bias = 0;
  GPjlJobFacts facts;
  const bool known = command != nullptr && JobFacts(*command, &facts);
  if (!pjl::Text(group, pjl::kDatedTemplate, &remaining) || !Clock(&local, &shifted, &bias, known ? &facts : nullptr))
    return;
  // The sign is the one the printers of this line have always been sent:
  // '+' for a positive bias (west of UTC), '-' otherwise.
  int32_t magnitude = bias < 0 ? -bias : bias;
  // The bias is in minutes: 300 gives +05:00, -330 gives -05:30 and 0 gives -00:00. The sign is
  // written separately because the digits come from the magnitude.
  std::string zone = std::string(bias > 0 ? "+" : "-") + Digits(magnitude / 60, 2) + ":" + Digits(magnitude % 60, 2);
  // No placeholder is the start of another, so the order of this table does not affect which one
  // matches.
  const std::pair<const char*, std::string> kPlaceholders[] = {
      {"#D", Digits(local.day, 2)},     {"#MO", Digits(local.month, 2)}, {"#Y", Digits(local.year, 4)},
      {"#H", Digits(local.hour, 2)},    {"#MN", Digits(local.minute, 2)}, {"#S", Digits(local.second, 2)},
      {"#G", zone},
  };
  // The template is taken apart from its end, so lines come out in reverse: "@A=#Y@B=#H" writes B
  // first, then A. Text before the first '@' is never written, and an empty segment adds no line.
  for (size_t at = remaining.rfind('@'); at != std::string::npos; at = remaining.rfind('@')) {
    std::string segment = remaining.substr(at + 1);
    remaining.erase(at);
    for (const auto& [placeholder, value] : kPlaceholders) {
      // Only the first occurrence of each placeholder in a segment is replaced.
      size_t found = segment.find(placeholder);
      if (found != std::string::npos) segment.replace(found, std::string(placeholder).size(), value);
    }
    SettingLine(out, segment);
  }
}

// ---- job retention -----------------------------------------------------------------

namespace {

void CodeSetLine(std::string& out) { out += GPJL::kKeywords[11] + std::string(GPJL::kKeywords[12]) + kIdentityLineEnd; }

void UserNameLine(std::string& out, const std::string& user) {
  // An empty name is sent as "?", so the quoted value is never empty.
  GPJL::QuotedSettingLine(out, "USERNAME", user.empty() ? "?" : user);
}

// Without retention only the user name, and only when asked for.
int32_t WriteUserWithoutRetention(std::string& out, GState* group, bool utf8) {
  int16_t value = 0;
  std::string text;
  if (!pjl::Value(group, pjl::kUserWithoutRetention, &value) || value == 0 ||
      !pjl::Text(group, pjl::kUserName, &text)) {
    return 0;
  }
  if (utf8) {
    CodeSetLine(out);
    text = GPJL::ToUtf8(text);
  }
  UserNameLine(out, GPJL::FilterJobName(text));
  return 1;
}

std::string RetentionUser(GState* group, bool utf8) {
  std::string user;
  // The user name needs source 0 and a stored text; if either is lacking, the alternate name is
  // tried, and after that the result is empty.
  if (pjl::ValueIs(group, pjl::kUserNameSource, 0) && pjl::Text(group, pjl::kUserName, &user)) {
    if (utf8) user = GPJL::ToUtf8(user);
  } else if (!pjl::Text(group, pjl::kAlternateUserName, &user)) {
    user.clear();
  }
  return user;
}

std::string RetentionJobName(GState* group, const GDocumentStart& command) {
  std::string job;
  // The document's own text replaces the stored name only when that name exists, the override
  // setting is 0 and the text is not empty. Without a stored name the document's text is not used.
  if (pjl::Text(group, pjl::kRetentionJobName, &job) && pjl::ValueIs(group, pjl::kJobTextOverride, 0) &&
      !command.GetText().empty()) {
    job = command.GetText();
  }
  return job;
}

// Texts ready to be quoted: WriteJobRetention filters both names and checks the pin before
// WriteHoldLines uses them.
struct RetentionNames {
  std::string user;
  std::string job;
  std::string pin;
};

void WriteHoldLines(std::string& out, GState* group, int16_t mode, const RetentionNames& names) {
  auto nameLines = [&]() {
    UserNameLine(out, names.user);
    GPJL::QuotedSettingLine(out, "JOBNAME", names.job);
  };
  int16_t value = 0;
  switch (mode) {
    case 1:
      GPJL::SettingLine(out, "HOLD=ON");
      GPJL::SettingLine(out, "HOLDTYPE=PUBLIC");
      nameLines();
      break;
    case 2:
      GPJL::SettingLine(out, "HOLD=PROOF");
      nameLines();
      break;
    case 3:
      GPJL::SettingLine(out, "HOLD=STORE");
      // A stored job is public unless this setting is present and not 0; only then do the private
      // type and the key go out.
      if (pjl::Value(group, pjl::kPrivateStore, &value) && value != 0) {
        GPJL::SettingLine(out, "HOLDTYPE=PRIVATE");
        GPJL::QuotedSettingLine(out, "HOLDKEY", names.pin);
      }
      nameLines();
      break;
    case 4:
      // Same HOLD value as mode 1; the private type and the key make the difference.
      GPJL::SettingLine(out, "HOLD=ON");
      GPJL::SettingLine(out, "HOLDTYPE=PRIVATE");
      GPJL::QuotedSettingLine(out, "HOLDKEY", names.pin);
      nameLines();
      break;
    default:
      // Modes of 0 or less are handled before this function is called, so only values above 4
      // arrive here, and they turn holding off.
      GPJL::SettingLine(out, "HOLD=OFF");
      break;
  }
}

}  // namespace

int32_t GPJL::WriteJobRetention(std::string& out, GState* group, const GDocumentStart& command) {
  int16_t mode = 0;
  int16_t value = 0;
  bool utf8 = pjl::Value(group, pjl::kNamesInUtf8, &value) && value != 0;
  // Without a positive mode no HOLD line is written, not even HOLD=OFF. The result then tells
  // whether a user name line was added.
  if (!pjl::Value(group, pjl::kRetentionMode, &mode) || mode <= 0) return WriteUserWithoutRetention(out, group, utf8);

  RetentionNames names;
  names.user = RetentionUser(group, utf8);
  names.job = RetentionJobName(group, command);
  // The code set must be announced before the name lines that depend on it.
  if (utf8) CodeSetLine(out);
  names.user = FilterJobName(names.user);
  names.job = FilterJobName(names.job);
  // A pin with a forbidden character is cleared as a whole, because filtering it would leave a
  // different pin from the one entered.
  if (!pjl::Text(group, pjl::kHoldPin, &names.pin) || SanitizeName(names.pin) == 0) names.pin.clear();
  WriteHoldLines(out, group, mode, names);
  return 1;
}
