/*
 * Produces the PostScript that stores a form on the printer's disk, defines it as a Form resource
 * and paints it, and converts the fixed-size binary records that describe it. ReadRecord decodes a
 * request and MakeFormName settles the name. BeginFormText then opens the stored file, the form's
 * own content follows in the stream, and EndFormText closes it; after that PlaceFormText can paint
 * the form by name. Names go into the text unescaped, so they have to pass MakeFormName first.
 */
#include "winnt/formstore.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kFolder[] = "%disk0%QV_VDP1.0/";
constexpr char kGeneratedName[] = "QVVDPFORM";
// Has to match the string given to SubFileDecode in the prologue; otherwise the printer would go
// on copying the rest of the job into the file.
constexpr char kEndMarker[] = "%%VDP_ENDFORM\n";

// Defines STORE, which copies the following data into a disk file up to the
// end marker, and nfexec, which paints a stored form.
constexpr char kPrologue[] =
    "            /STORE % <pathname> store -\n"
    "            {\n"
    "                /tempstr 2024 string def\n"
    "                /tmpfile exch (w)file def\n"
    "                /srcfile currentfile 0 (%%VDP_ENDFORM) /SubFileDecode filter def\n"
    "                {\n"
    "                    srcfile tempstr readstring\n"
    "                    {tmpfile exch writestring}\n"
    "                    {dup length 0 ne\n"
    "                        {tmpfile exch writestring}\n"
    "                        {pop}ifelse\n"
    "                        tmpfile flushfile tmpfile closefile\n"
    "                        srcfile closefile exit\n"
    "                    }ifelse\n"
    "                }loop\n"
    "            } bind def\n"
    "            \n"
    "            /nfexec { /Form findresource /QV_execform where {pop QV_execform}\n"
    "                {execform}ifelse } bind def\n"
    "            \n"
    "            /";

// Reads a little-endian signed value, so FF FF gives -1. The caller has checked the length.
int16_t Int16At(const uint8_t* b, uint32_t offset) { return static_cast<int16_t>(b[offset] | b[offset + 1] << 8); }

// Copied bytewise, because the offset into the caller's buffer need not be aligned for a float.
float FloatAt(const uint8_t* b, uint32_t offset) {
  float value = 0;
  std::memcpy(&value, b + offset, sizeof value);
  return value;
}

std::string DiskPath(const std::string& name) { return kFolder + name + ".ps"; }

}  // namespace

bool GFormStore::ReadRecord(const void* in, uint32_t inSize, Record* record) {
  if (in == nullptr || inSize < kRecordSize) return false;
  const auto* b = static_cast<const uint8_t*>(in);
  // The record also states its own size in its first word, and any other size is refused before
  // the output is touched.
  if (static_cast<uint16_t>(Int16At(b, 0)) != kRecordSize) return false;
  const auto* name = reinterpret_cast<const char*>(b + kNameOffset);
  // A name may fill its field without a NUL, so the search stops at the field's end.
  record->name.assign(name, strnlen(name, kNameSize));
  const int16_t intent = Int16At(b, 38);
  record->intent = intent >= 1 && intent <= 3 ? intent : 0;
  // Four 16-bit box values fill bytes 40 to 47, and six floats fill bytes 52 to 75.
  for (int i = 0; i < 4; ++i) record->box[i] = Int16At(b, 40 + 2 * i);
  for (int i = 0; i < 6; ++i) record->matrix[i] = FloatAt(b, 52 + 4 * i);
  return true;
}

void GFormStore::WriteEndRecord(const std::string& name, uint8_t out[kRecordSize]) {
  std::memset(out, 0, kRecordSize);
  out[0] = static_cast<uint8_t>(kRecordSize);
  // A name too long for the field is cut one byte short of it, so a zero from the memset still
  // ends it.
  std::memcpy(out + kNameOffset, name.data(), name.size() < kNameSize ? name.size() : kNameSize - 1);
  out[kEndFormOffset] = static_cast<uint8_t>(kEndFormOutput);
  out[kEndFormOffset + 1] = static_cast<uint8_t>(kEndFormOutput >> 8);
}

// The name becomes both a PostScript name and part of a disk path. The allowed characters leave
// out slashes, parentheses, percent signs and blanks, which would end the name or alter the path.
bool GFormStore::IsUsableName(const std::string& name) {
  if (name.empty() || name.size() > kNameSize) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return name.find("..") == std::string::npos;
}

void GFormStore::MakeFormName(std::string* name) {
  // Keeps the name as it was asked for, before a generated one may replace it.
  lastGiven_ = *name;
  if (IsUsableName(*name) && !Contains(*name)) return;
  *name = kGeneratedName + std::to_string(counter_++);
}

std::string GFormStore::BeginFormText(const Record& record) {
  const std::string& name = record.name;
  // The prologue ends in a slash, so the name completes a PostScript literal name.
  std::string text = kPrologue + name;
  text += "\n<<\n /FormType 1\n /Matrix [ 1 0 0 1 0 0 ]\n /FormIntent " + std::to_string(record.intent);
  text += "\n  /PaintProc\n {\n    begin\n     1 dict begin\n     gsave\n     (" + DiskPath(name) +
          ") run\n     grestore\n     end\n    end\n } bind\n /BBox [ ";
  for (const int16_t value : record.box) text += std::to_string(value) + " ";
  text += "]\n>> /Form defineresource pop\n(" + DiskPath(name) + ") STORE\n";
  // STORE has begun reading by now, so this line lands in the stored file; it keeps a showpage
  // inside the form from ejecting the page when the file is run.
  text += "\n  /showpage {} def\n";
  return text;
}

std::string GFormStore::EndFormText() { return kEndMarker; }

std::string GFormStore::PlaceFormText(const Record& record) {
  std::string text = "gsave\n[ ";
  for (const float value : record.matrix) text += FormatFormNumber(value) + " ";
  text += " ] concat\n/" + record.name + " nfexec\ngrestore\n";
  return text;
}

// The path is a string operand: as a bare token it would start a comment and
// nothing would be deleted.
std::string GFormStore::DeleteFormText(const std::string& name) { return "(" + DiskPath(name) + ") deletefile\n"; }

std::string GFormStore::FormatFormNumber(double value) {
  // Infinity and NaN have no PostScript number form and are written as 0.
  if (!std::isfinite(value)) value = 0;
  const char sign = value < 0 ? '-' : ' ';
  // Beyond 64 bits the integer part is clamped; no printer coordinate is that large.
  constexpr double kLimit = 9.0e18;
  const double magnitude = std::fabs(value) < kLimit ? std::fabs(value) : kLimit;
  const auto whole = static_cast<int64_t>(magnitude);
  // Four decimals are kept and the rest is cut off, not rounded.
  const auto fraction = static_cast<int64_t>((magnitude - static_cast<double>(whole)) * 10000);
  std::string text(1, sign);
  if (fraction == 0) return text + std::to_string(whole) + " ";
  std::string digits = std::to_string(fraction);
  // Leading zeros lost in the integer are restored: 1.0625 has the fraction 625, which becomes
  // 0625 and gives 1.0625 again instead of 1.625.
  digits.insert(0, 4 - digits.size(), '0');
  if (whole != 0) text += std::to_string(whole);
  return text + "." + digits + " ";
}
