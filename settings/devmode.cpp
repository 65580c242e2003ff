// DEVMODE object: see the note in the header.
#include "settings/devmode.h"

#include <algorithm>

#include "core/component.h"
#include "core/composite.h"
#include "platform/os/spooler.h"
#include "settings/attrids.h"
#include "settings/mediapool.h"
#include "settings/valueattribute.h"

using namespace DevmodeLayout;
using namespace DevmodeFields;

// Safe answers of the context for what only a full driver knows.
GMediaPool* GDevmodeContext::MediaPool() const {
  // The cast yields null both when the node is absent and when it is of another class, so callers
  // need one null test.
  return dynamic_cast<GMediaPool*>(FindConfigurationNode(AttributeId::MediaPool));
}

bool GDevmodeContext::PaperCodeAvailable(int32_t, int16_t, int32_t, int16_t code) const {
  // The key is thrown away; only whether the code has a mapping at all counts. The other three
  // arguments play no part in this default answer.
  int16_t key = 0;
  return WindowsPaperToMediaKey(code, &key);
}

bool GDevmodeContext::ResolutionPairSupported(int16_t x, int16_t y) const {
  // Both values must match within one pair: with 600 x 600 and 1200 x 600 listed, 1200 x 1200 is
  // refused although 1200 occurs. A pair lacking either value is skipped.
  for (MPersistentComponent* pair : ChildNodes(FindConfigurationNode(AttributeId::ResolutionPairs))) {
    auto* px = dynamic_cast<GValueAttribute*>(pair->FindById(AttributeId::ResolutionX));
    auto* py = dynamic_cast<GValueAttribute*>(pair->FindById(AttributeId::ResolutionY));
    if (px != nullptr && py != nullptr && px->GetValue() == x && py->GetValue() == y) return true;
  }
  return false;
}

bool GDevmodeContext::SourceCodeAvailable(int16_t bin) const {
  int16_t source = 0;
  return WindowsBinToSource(bin, &source);
}

bool GDevmodeContext::PrinterDefaults(uint32_t printer, std::vector<uint8_t>* devmode, std::string* dataType) const {
  SpoolerPrinterRecord record;
  // The outputs are written only after the spooler answered, so on failure the caller's vector and
  // string keep what they held.
  if (printer == kNoPrinter || !SpoolerGetPrinter(printer, &record)) return false;
  *devmode = std::move(record.defaultDevmode);
  *dataType = std::move(record.datatype);
  return true;
}

namespace {

// Folds A to Z only, independent of locale; accented letters must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(const std::u16string& a, const std::u16string& b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return Lower(x) == Lower(y);
         });
}

}  // namespace

// The order matters: a printer default that is taken overwrites the whole buffer, including the
// names SetContext just wrote, and sets fromPrinter_, which LoadSettings then reads to choose its
// source.
GDevmode::GDevmode(const GDevmodeContext* owner, uint32_t printer) : GDevmodeSettings(owner) {
  SetContext();
  if (printer != 0) ReadPrinterDefault(printer);
  LoadSettings();
}

void GDevmode::LoadSettings() {
  if (fromPrinter_) {
    MPersistentComponent* tree = ReadBlob(buffer_, 0);
    // ReadBlob answers null for an empty, damaged or foreign blob, and only then are the older
    // encodings tried. If they fail too, ReplaceSettings gets null and the test at the end of this
    // method supplies the defaults.
    if (tree == nullptr) tree = ReadOlderForm(buffer_);
    ReplaceSettings(tree);
    ApplyMonochromeOverride();
  } else {
    SetDefaults();
  }
  if (settings_ == nullptr && context_ != nullptr) ReplaceSettings(context_->NewDefaultSettings());
}

int32_t GDevmode::ReadPrinterDefault(uint32_t printer) {
  if (context_ == nullptr) return 0;
  std::vector<uint8_t> stored;
  std::string dataType;
  if (!context_->PrinterDefaults(printer, &stored, &dataType)) return 0;
  // Taken before the layout test, so the data type counts even when the DEVMODE itself is refused
  // below. An empty type leaves the flag unchanged.
  if (!dataType.empty()) emfDataType_ = dataType == "NT EMF 1.003";
  // Only our own layout, whole, is taken.
  if (stored.size() < kTotalSize || GetU16(stored, kSpecVersionOffset) != kSpecVersion ||
      GetU16(stored, kDriverExtraOffset) != kPrivateSize || GetU16(stored, kSizeOffset) != kPublicSize ||
      GetU16(stored, kFormatMarkOffset) != kFormatMark)
    return 0;
  // The size test above guarantees enough bytes; anything stored beyond kTotalSize is ignored.
  std::copy_n(stored.begin(), kTotalSize, buffer_.begin());
  fromPrinter_ = true;
  ApplyMonochromeOverride();
  return 1;
}

int32_t GDevmode::SetContext() {
  GDevmodeBuffer::SetContext();
  if (context_ != nullptr) PutName(buffer_, kDeviceNameOffset, context_->PrinterName());
  return 1;
}

size_t GDevmode::CopyOut(std::span<uint8_t> out) const {
  // Either bit is enough: flags of 0x100 alone already select the public part.
  if (context_ != nullptr && (context_->ApplicationFlags() & 0x40100) != 0) {
    if (out.size() < kPublicSize) return 0;
    std::copy_n(buffer_.begin(), kPublicSize, out.begin());
    PutU16(out, kSizeOffset, kPublicSize);
    // With the extra size at 0, a reader that adds dmSize and dmDriverExtra stops at the end of
    // the public part.
    PutU16(out, kDriverExtraOffset, 0);
    return kPublicSize;
  }
  return GDevmodeBuffer::CopyOut(out);
}

int32_t GDevmode::IsValidPrivate(std::span<const uint8_t> d) {
  // Must come first: the reads below use fixed offsets up to the private header and rely on the
  // whole layout being present.
  if (d.size() < kTotalSize) return 0;
  return GetU16(d, kSpecVersionOffset) == kSpecVersion && GetU16(d, kSizeOffset) == kPublicSize &&
         GetU16(d, kDriverExtraOffset) == kPrivateSize && GetU16(d, kTotalSizeOffset) == kTotalSize &&
         GetU16(d, kHeaderSizeOffset) == kHeaderSize && GetU16(d, kFormatMarkOffset) == kFormatMark &&
         GetU16(d, kBlobCapacityOffset) == kBlobCapacity;
}

int32_t GDevmode::FindForm(const std::u16string& name, int32_t* index, int32_t orientation, int16_t x, int16_t y,
                           int32_t strict) const {
  if (context_ == nullptr || name.empty()) return 0;
  const std::vector<std::u16string> forms = context_->SpoolerForms();
  for (size_t i = 0; i < forms.size(); ++i) {
    if (!SameName(forms[i], name)) continue;
    // The first form with the name decides. If the holder refuses it, the search ends without
    // trying later entries, and *index stays untouched.
    if (!context_->AcceptsForm(forms, i, orientation, x, y, strict)) return 0;
    *index = static_cast<int32_t>(i + 1);
    return 1;
  }
  return 0;
}

int32_t GDevmode::FormToPaper(const std::u16string& name, int16_t* code, int32_t strict) const {
  int32_t orientation = 0;
  Read(buffer_, kOrientation, &orientation);
  int32_t index = 0;
  // Orientation 2 is landscape in a DEVMODE and becomes 90 degrees; any other value, or an
  // unreadable field, counts as 0.
  if (FindForm(name, &index, orientation == 2 ? 90 : 0, ResolutionX(), ResolutionY(), strict) == 0) return 0;
  *code = static_cast<int16_t>(index);
  return 1;
}

int32_t GDevmode::CheckFormName(const std::u16string& name, int16_t* value, int16_t x, int16_t y,
                                int32_t orientation) {
  int32_t index = 0;
  // Always strict, unlike PublicToSettings, which may relax the test by configuration.
  if (FindForm(name, &index, orientation, x, y, 1) == 0) return 0;
  *value = static_cast<int16_t>(index);
  return 1;
}

int32_t GDevmode::SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d) {
  const int32_t answer = GDevmodeSettings::SettingsToPublic(tree, d);
  if (context_ == nullptr) return answer;
  // The form name of a job that selects its tray by form.
  int32_t source = 0, fields = 0;
  // Read back from d after the base call, so the tray and field bits are those it left there.
  Read(d, kDefaultSource, &source);
  Read(d, kFields, &fields);
  auto* key = tree != nullptr ? dynamic_cast<GValueAttribute*>(tree->FindById(AttributeId::PaperSizeKey)) : nullptr;
  int16_t code = 0;
  std::vector<std::u16string> forms;
  bool named = false;
  // Form 0 does not exist: the list counts from 1.
  if (source == kFormSource && key != nullptr && context_->MediaKeyToWindowsPaper(key->GetValue(), &code) &&
      code >= 1) {
    forms = context_->SpoolerForms();
    // Guards the index below: code 3 needs at least three forms and takes forms[2].
    if (forms.size() >= static_cast<size_t>(code)) {
      PutName(d, kFormName.offset, forms[static_cast<size_t>(code - 1)]);
      named = true;
    }
  }
  const auto bits = static_cast<uint32_t>(fields);
  // The bit follows the outcome both ways, so a form name left in d from an earlier store is not
  // announced as valid.
  Write(d, kFields, static_cast<int32_t>(named ? bits | kDmFormName : bits & ~kDmFormName));
  return answer;
}

int32_t GDevmode::PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree) {
  // The base call runs first so that the paper key set at the end, found through the form name,
  // has the last word.
  const int32_t answer = GDevmodeSettings::PublicToSettings(d, tree);
  if (context_ == nullptr || tree == nullptr) return answer;
  int32_t source = 0, fields = 0;
  std::u16string name;
  // The form name counts only if the tray is chosen by form, the field bit is set and the name can
  // be read; otherwise the base result stands.
  if (!Read(d, kDefaultSource, &source) || source != kFormSource || !Read(d, kFields, &fields) ||
      (static_cast<uint32_t>(fields) & kDmFormName) == 0 || !ReadFormName(d, &name))
    return answer;
  int16_t lenient = 0;
  // Strict unless the configuration holds a nonzero value; a missing value also means strict.
  const int32_t strict =
      context_->ConfigurationValue(AttributeId::ScaleFromLargePaper, &lenient) && lenient != 0 ? 0 : 1;
  int16_t code = 0, key = 0;
  // The code is converted only if the form was found. An unknown or refused form, or a code
  // without a media key, gives the default paper rather than keeping the earlier key.
  if (FormToPaper(name, &code, strict) == 0 || !context_->WindowsPaperToMediaKey(code, &key))
    key = context_->DefaultPaperKey();
  if (auto* paper = dynamic_cast<GValueAttribute*>(tree->FindById(AttributeId::PaperSizeKey))) paper->SetValue(key);
  return answer;
}
