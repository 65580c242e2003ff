/*
 * Runs the paper size list of the dialog and the line of text that gives the sheet's dimensions.
 * The wrapper fills the list from the driver's forms, passes a selection to the feature and
 * redraws the text on refresh; the feature does the reading and writing of document settings.
 * Choosing a paper beyond the printable range switches on fitting to another size, and the feature
 * remembers the earlier fit settings so that a later choice within range can restore them. The
 * wrapper must be attached to its dialog before it can fill the list or show messages.
 */
#include "ui/papersize.h"

#include <algorithm>
#include <cstdio>

#include "core/capabilities.h"
#include "core/osfwin32.h"
#include "platform/os/registry.h"
#include "settings/media.h"
#include "ui/optionlist.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace PS = PaperSizeIds;

namespace {

constexpr int32_t kPaperTab = 0x40000054;
constexpr uint32_t kPaperSizeMbIconWarning = 0x30, kPaperSizeMbOkCancel = 0x1;
constexpr char kInternational[] = "Control Panel\\International";

// A value that cannot be read comes back as empty text. Callers then use their fallback: a point
// as separator, and units 2.
std::u16string RegionalText(const char* name) {
  std::u16string value;
  if (!RegistryGetString(kRegRootCurrentUser, kInternational, name, &value)) value.clear();
  return value;
}

// The user's decimal separator: a single character, else a point.
char16_t DecimalSeparator() {
  const std::u16string value = RegionalText("sDecimal");
  return value.size() == 1 ? value[0] : u'.';
}

// Two decimals are written, then trailing zeros go, and the point last: 8.50 becomes "8.5", and
// 10.00 becomes "10." and then "10". The point stops the loop, so zeros of the whole number are
// kept.
std::u16string InchesText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%1.2lf", value);
  std::string text = buffer;
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (text.size() > 1 && text.back() == '.') text.pop_back();
  return Utf8ToUtf16(text);
}

// Rounds by the first decimal digit: 8.5 inches is 215.9 mm and gives 216, while 11 inches is
// 279.4 mm and gives 279. This suits sizes, which are not negative.
std::u16string MillimetresText(double inches) {
  const double mm = inches * 25.4;
  auto whole = static_cast<int64_t>(mm);
  if (static_cast<int64_t>(mm * 10.0) % 10 >= 5) ++whole;
  return Utf8ToUtf16(std::to_string(whole));
}

std::u16string Localised(std::u16string number, char16_t separator) {
  std::replace(number.begin(), number.end(), u'.', separator);
  return number;
}

}  // namespace

// ---- feature ----

int16_t GPaperSizeFeature::GetState() {
  return GetDocumentInt(kPaperTab) != 0 ? FeatureState::kHidden : FeatureState::kShown;
}

// Lets Refresh skip a partial update when none of these moved. Changes to the custom papers are
// tested separately there, because they also require refilling the list.
int32_t GPaperSizeFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {PS::kPaperSize, PS::kOrientation, PS::kUnits, 264})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

// A stored choice wins; 0 means none was made. Windows then decides through iMeasure, where "1" is
// the U.S. system and gives 1, inches. Any other or unreadable value gives 2, millimetres.
int16_t GPaperSizeFeature::EffectiveUnits() {
  const int16_t units = GetDocumentInt(PS::kUnits);
  if (units != 0) return units;
  return RegionalText("iMeasure") == u"1" ? 1 : 2;
}

// Stores an explicit choice, after which the regional setting no longer matters. With nothing
// stored and iMeasure "1", the first click stores 2.
void GPaperSizeFeature::ToggleUnits() {
  session_->DocumentAccessor().SetInt(PS::kUnits, EffectiveUnits() == 1 ? 2 : 1);
}

// Key 0 stands for the paper now in the document. The paper and both limits are looked up at the
// same orientation and resolution, so their dimensions can be compared directly. A limit that has
// no media is not applied.
bool GPaperSizeFeature::IsOutOfRange(int16_t key) {
  if (key == 0) key = GetDocumentInt(PS::kPaperSize);
  GAttributeAccessor capability = session_->CapabilityAccessor();
  const int16_t orientation = GetDocumentInt(PS::kOrientation);
  const auto dpi = static_cast<uint16_t>(std::min(GetDocumentInt(PS::kResolutionX), GetDocumentInt(PS::kResolutionY)));
  // 180 and 270 degrees have the sizes of 0 and 90.
  auto find = [&](int32_t paper) {
    GMedia* media = capability.FindMediaAtResolution(paper, orientation, dpi);
    return media != nullptr ? media : capability.FindMediaAtResolution(paper, orientation % 180, dpi);
  };
  GMedia* media = find(key);
  if (media == nullptr) return false;  // nothing to compare: taken as printable
  const GMediaSize size = media->PaperSize();
  const GMedia* maximum = find(PS::kCustomMaximum);
  const GMedia* minimum = find(PS::kCustomMinimum);
  // One side over the maximum is enough; a side exactly equal to it still fits.
  if (maximum != nullptr &&
      (size.width > maximum->PaperSize().width || size.height > maximum->PaperSize().height))
    return true;
  return minimum != nullptr &&
         (size.width < minimum->PaperSize().width || size.height < minimum->PaperSize().height);
}

bool GPaperSizeFeature::IsPaperSupported(int16_t key) {
  GPaperSupport support(session_);
  return support.IsPaperOnInstalledTray(key) != 0;
}

int32_t GPaperSizeFeature::EnumForms(FormCallback callback, void* context) {
  GDriverContext* driver = session_->Driver();
  if (driver == nullptr) return 0;
  // The flag is inverted: kLargePaper at 0 asks for fitting papers only.
  const int32_t fitOnly = GetDocumentInt(PS::kLargePaper) == 0 ? 1 : 0;
  return driver->EnumFormsForTrays(callback, context, fitOnly, session_->Settings());
}

// Picks the size that an oversize paper is fitted to, after a custom id is resolved to its
// standard key: 65 gives 23, for example. Key 44 goes through its legacy name and ends at 43 if
// that yields 0. Unlisted keys use the locale region's value.
int16_t GPaperSizeFeature::FitTargetFor(int16_t key) {
  int32_t standard = key;
  ResolveCustomPaperId(&standard, session_);
  switch (standard) {
    case 21:
    case 62:
      return 1;
    case 22:
    case 39:
    case 65:
    case 66:
      return 23;
    case 31:
      return 21;
    case 64:
      return 22;
    case 44: {
      int32_t custom = 44;
      ResolveLegacyPaperName(&custom, session_);
      return static_cast<int16_t>(custom != 0 ? custom : 43);
    }
    default:
      return static_cast<int16_t>(session_->GetLocaleRegion());
  }
}

// Returns 1 when the paper is set or already current, and 0 when the user declines. Key 0 is a
// request to fall back: the fit target becomes the paper and the remembered fit flag is restored.
int32_t GPaperSizeFeature::SetValue(int16_t key) {
  GAttributeAccessor settings = session_->DocumentAccessor();
  if (key == 0) {
    savedTarget_ = GetDocumentInt(PS::kFitTarget);
    settings.SetInt(PS::kFitToOther, savedFlag_);
    // Without a target there is no paper to fall back on: 0 is no paper key.
    return savedTarget_ != 0 ? settings.SetInt(PS::kPaperSize, savedTarget_) : 0;
  }
  const int16_t current = GetDocumentInt(PS::kPaperSize);
  if (key == current) return 1;
  const bool outside = IsOutOfRange(key);
  // The first choice within range serves as the remembered target until a real one is saved, so a
  // later restore has a paper to write.
  if (savedTarget_ == 0 && !outside) savedTarget_ = key;
  if (outside) {
    GAttributeAccessor layout = settings;
    int16_t pages = 0;
    if (layout.SelectComposite(PS::kNupGroup) != 0) layout.GetInt(PS::kPagesPerSheet, &pages);
    const int16_t scale = GetDocumentInt(PS::kScale);
    const int16_t bitmapFonts = GetDocumentInt(PS::kBitmapFonts);
    const int16_t booklet = GetDocumentInt(PS::kBooklet);
    // The fit settings are saved only when leaving a paper within range. Going from one oversize
    // paper to another they already describe the fitting, and saving them would lose the values to
    // restore.
    if (!IsOutOfRange(0)) {
      savedTarget_ = GetDocumentInt(PS::kFitTarget);
      savedFlag_ = GetDocumentInt(PS::kFitToOther);
    }
    bool bitmapAllowed = true;
    // Support is looked up only when bitmap fonts are on. A missing capability record counts as
    // not supported, so the question below is asked.
    if (bitmapFonts != 0) {
      MPersistentComponent* root = session_->CapabilityRecord();
      MPersistentComponent* set = root != nullptr ? root->FindById(112) : nullptr;
      auto* bits = dynamic_cast<GCapabilities*>(set != nullptr ? set->FindById(135) : nullptr);
      bitmapAllowed = bits != nullptr && bits->TestBit(0) != 0;
    }
    // Oversize paper requires one page per sheet, 100 percent scale and no booklet. The user must
    // agree before these are reset, and the document is not written before the answer, so
    // declining needs just the undo.
    if (pages != 1 || scale != 100 || booklet != 0 || !bitmapAllowed) {
      if (UIMessageBox(owner_, UIString(PS::kOversizeQuestion), UIString(PS::kForYourInformation),
                       kPaperSizeMbIconWarning | kPaperSizeMbOkCancel) != kIdOk) {
        session_->UndoChanges();
        return 0;
      }
      // The records differ only if the n-up group was really selected. Without this test the page
      // count could be written into the document's top level.
      if (layout.Record() != settings.Record()) layout.SetInt(PS::kPagesPerSheet, 1);
      settings.SetInt(PS::kScale, 100);
      if (!bitmapAllowed) settings.SetInt(PS::kBitmapFonts, 0);
      settings.SetInt(PS::kBooklet, 0);
    }
    settings.SetInt(PS::kFitToOther, 1);
    // The return to a paper within range puts back the pair saved on the way out. From a normal
    // paper to oversize B, then oversize C, then a normal one, the values from before B come back.
    settings.SetInt(PS::kFitTarget, FitTargetFor(key));
  } else if (IsOutOfRange(0)) {
    settings.SetInt(PS::kFitTarget, savedTarget_);
    settings.SetInt(PS::kFitToOther, savedFlag_);
  }
  settings.SetInt(PS::kPaperSize, key);
  // Booklet goes off with any real change of paper, including one that needed no question.
  settings.SetInt(PS::kBooklet, 0);
  return 1;
}

// With printedPaper 1 the text describes the sheet that leaves the printer: the fit target first,
// else the booklet sheet. Otherwise it describes the selected paper. The text stays empty when no
// media is found.
void GPaperSizeFeature::FormatSizeText(std::u16string* text, int32_t printedPaper) {
  text->clear();
  GAttributeAccessor settings = session_->DocumentAccessor();
  GAttributeAccessor layout = settings;
  int16_t pages = 0;
  if (layout.SelectComposite(PS::kNupGroup) != 0) layout.GetInt(PS::kPagesPerSheet, &pages);
  // Two or six pages per sheet turn the printed sheet against the page orientation, so the two
  // numbers change places.
  const bool swap = (pages == 2 || pages == 6) && printedPaper == 1;
  const auto x = static_cast<uint16_t>(GetDocumentInt(PS::kResolutionX));
  const auto y = static_cast<uint16_t>(GetDocumentInt(PS::kResolutionY));
  int16_t paper = GetDocumentInt(PS::kPaperSize);
  int16_t orientation = GetDocumentInt(PS::kOrientation);
  if (printedPaper == 1 && GetDocumentInt(PS::kFitToOther) == 1) {
    paper = GetDocumentInt(PS::kFitTarget);
  } else if (printedPaper == 1 && GetDocumentInt(PS::kBooklet) != 0) {
    paper = GetDocumentInt(PS::kBookletSheet);
    orientation = orientation == 0 || orientation == 180 ? 90 : 0;
  }
  // The job's own x and y resolutions; each side in the media's own units.
  GAttributeAccessor capability = session_->CapabilityAccessor();
  // A model without media at the job's pair of resolutions is asked at the
  // smaller one; 180 and 270 degrees have the sizes of 0 and 90.
  const uint16_t smaller = std::min(x, y);
  GMedia* media = nullptr;
  // The document's own angle is tried at both resolutions before the reduced one. For 270 degrees
  // at 600 by 1200: 270 at 600 by 1200, 270 at 600 by 600, then 90 in the same order.
  for (int32_t angle : {static_cast<int32_t>(orientation), orientation % 180}) {
    if (media == nullptr) media = capability.FindMedia(paper, angle, x, y);
    if (media == nullptr) media = capability.FindMedia(paper, angle, smaller, smaller);
  }
  // A zero resolution would be the divisor just below, so it is treated like missing media.
  if (media == nullptr || media->GetResolutionX() == 0 || media->GetResolutionY() == 0) return;
  const double height = static_cast<double>(media->PaperSize().height) / media->GetResolutionY();
  const double width = static_cast<double>(media->PaperSize().width) / media->GetResolutionX();
  const bool upright = orientation == 0 || orientation == 180;
  // Sorting the sides makes the result independent of how the media stores them. For 8.5 by 11
  // inches upright, b is 8.5 and comes first; at 90 degrees b is 11, giving 11 by 8.5. The swap
  // reverses either order.
  const double a = upright ? std::max(width, height) : std::min(width, height);
  const double b = upright ? std::min(width, height) : std::max(width, height);
  const bool inches = EffectiveUnits() == 1;
  const char16_t separator = DecimalSeparator();
  auto number = [&](double v) { return Localised(inches ? InchesText(v) : MillimetresText(v), separator); };
  const std::u16string first = number(swap ? a : b);
  const std::u16string second = number(swap ? b : a);
  *text = first + UIString(PS::kByText) + second + UIString(inches ? PS::kInches : PS::kMillimetres);
}

// ---- wrapper ----

GPaperSizeWrapper::GPaperSizeWrapper(GPaperSizeFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

// The wrapper owns the feature it was constructed with, so that must come from new and must not be
// deleted elsewhere.
GPaperSizeWrapper::~GPaperSizeWrapper() { delete feature_; }

// The context has to be the wrapper itself, as FillPapers passes it; the cast does not check this.
int32_t GPaperSizeWrapper::MediaNameCallback(int32_t, MediaKey key, const std::u16string& name, void* context) {
  return static_cast<GPaperSizeWrapper*>(context)->AddPaperItem(key, name);
}

// Support is checked with the resolved standard key, but the item carries the original key, since
// that is what the document stores and what Refresh selects by. A paper left out still returns 1.
int32_t GPaperSizeWrapper::AddPaperItem(MediaKey key, const std::u16string& name) {
  int32_t standard = key;
  ResolveCustomPaperId(&standard, feature_->Session());
  if (feature_->IsPaperSupported(static_cast<int16_t>(standard))) list_.AddItem(name, key);
  return 1;
}

// The list is emptied first because it is filled again whenever the custom papers change. The
// width is fitted last, when all names are in.
void GPaperSizeWrapper::FillPapers() {
  list_.ResetContent();
  feature_->EnumForms(&GPaperSizeWrapper::MediaNameCallback, this);
  list_.FitDroppedWidth();
}

void GPaperSizeWrapper::OnAttach() {
  list_.Attach(dialog_, PaperSizeIds::kList);
  feature_->SetOwner(dialog_);
  FillPapers();
}

void GPaperSizeWrapper::Refresh(int32_t full) {
  GAttributeAccessor settings = feature_->Session()->DocumentAccessor();
  const bool papersChanged = settings.IsChanged(PS::kCustomPapers) != 0;
  if (full == 0 && feature_->IsChanged() == 0 && !papersChanged) return;
  if (full != 0 || papersChanged) FillPapers();
  // A paper that is not in the list makes the feature fall back to its fit target. This comes
  // after any refill, which drops the selection, and before the text, which then describes the
  // paper finally set.
  if (list_.SelectByData(feature_->GetValue()) < 0) feature_->SetValue(0);
  std::u16string text;
  feature_->FormatSizeText(&text, 1);
  UpdateDlgItemText(dialog_, PS::kSizeText, text);
}

void GPaperSizeWrapper::OnCommand() {
  const LParam data = list_.GetSelectedData();
  // No selection is reported as -1, and key 1 is used in its place. Key 0 would instead trigger
  // the fallback in SetValue.
  feature_->SetValue(static_cast<int16_t>(data == -1 ? 1 : data));
}

int32_t GPaperSizeWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  // A locked feature hands everything to the base class, so neither the list nor a click on the
  // text can change a setting.
  if ((feature_->IsLocked() & 1) != 0) return GWrapper::OnMessage(message, wParam, lParam);
  if (message == Wm::kCommand) {
    if (LoWord(wParam) != PS::kList || HiWord(wParam) != Nc::kCbnSelChange) return 0;
    OnCommand();
    return 1;
  }
  if (message == Wm::kLButtonDown) {
    if (feature_->GetState() != FeatureState::kShown) return 0;  // hidden on the other tabs
    feature_->ToggleUnits();
    return 1;
  }
  return 0;  // the hand cursor over the size text is the window system's
}

GPaperSizeWrapper* MakePaperSizeWrapper(GUISession* session) {
  // The table is static because the wrapper receives its address, which must not point into this
  // function's finished call.
  static const int32_t kTable[] = {PS::kList, 202, PS::kSizeText, -1, PS::kLabel, 202, 0, 0};
  return new GPaperSizeWrapper(new GPaperSizeFeature(session), kTable);
}
