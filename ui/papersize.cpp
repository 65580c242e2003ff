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

namespace P = PaperSizeIds;

namespace {

constexpr int32_t kPaperTab = 0x40000054;
constexpr uint32_t kMbIconWarning = 0x30, kMbOkCancel = 0x1;
constexpr char kInternational[] = "Control Panel\\International";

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

std::u16string InchesText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%1.2lf", value);
  std::string text = buffer;
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (text.size() > 1 && text.back() == '.') text.pop_back();
  return Utf8ToUtf16(text);
}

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

std::u16string Loaded(uint16_t id) {
  std::u16string text;
  LoadUIString(id, &text);
  return text;
}

}  // namespace

// ---- feature ----

int16_t GPaperSizeFeature::GetState() {
  return GetDocumentInt(kPaperTab) != 0 ? FeatureState::kHidden : FeatureState::kShown;
}

int32_t GPaperSizeFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {P::kPaperSize, P::kOrientation, P::kUnits, 264})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

int16_t GPaperSizeFeature::EffectiveUnits() {
  const int16_t units = GetDocumentInt(P::kUnits);
  if (units != 0) return units;
  return RegionalText("iMeasure") == u"1" ? 1 : 2;
}

void GPaperSizeFeature::ToggleUnits() {
  session_->DocumentAccessor().SetInt(P::kUnits, EffectiveUnits() == 1 ? 2 : 1);
}

bool GPaperSizeFeature::IsOutOfRange(int16_t key) {
  if (key == 0) key = GetDocumentInt(P::kPaperSize);
  GAttributeAccessor capability = session_->CapabilityAccessor();
  const int16_t orientation = GetDocumentInt(P::kOrientation);
  const auto dpi = static_cast<uint16_t>(std::min(GetDocumentInt(P::kResolutionX), GetDocumentInt(P::kResolutionY)));
  // 180 and 270 degrees have the sizes of 0 and 90.
  auto find = [&](int32_t paper) {
    GMedia* media = capability.FindMediaAtResolution(paper, orientation, dpi);
    return media != nullptr ? media : capability.FindMediaAtResolution(paper, orientation % 180, dpi);
  };
  GMedia* media = find(key);
  if (media == nullptr) return false;  // nothing to compare: taken as printable
  const GMediaSize size = media->PaperSize();
  const GMedia* maximum = find(P::kCustomMaximum);
  const GMedia* minimum = find(P::kCustomMinimum);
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
  const int32_t fitOnly = GetDocumentInt(P::kLargePaper) == 0 ? 1 : 0;
  return driver->EnumFormsForTrays(callback, context, fitOnly, session_->Settings());
}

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

int32_t GPaperSizeFeature::SetValue(int16_t key) {
  GAttributeAccessor settings = session_->DocumentAccessor();
  if (key == 0) {
    savedTarget_ = GetDocumentInt(P::kFitTarget);
    settings.SetInt(P::kFitToOther, savedFlag_);
    // Without a target there is no paper to fall back on: 0 is no paper key.
    return savedTarget_ != 0 ? settings.SetInt(P::kPaperSize, savedTarget_) : 0;
  }
  const int16_t current = GetDocumentInt(P::kPaperSize);
  if (key == current) return 1;
  const bool outside = IsOutOfRange(key);
  if (savedTarget_ == 0 && !outside) savedTarget_ = key;
  if (outside) {
    GAttributeAccessor layout = settings;
    int16_t pages = 0;
    if (layout.SelectComposite(P::kNupGroup) != 0) layout.GetInt(P::kPagesPerSheet, &pages);
    const int16_t scale = GetDocumentInt(P::kScale);
    const int16_t bitmapFonts = GetDocumentInt(P::kBitmapFonts);
    const int16_t booklet = GetDocumentInt(P::kBooklet);
    if (!IsOutOfRange(0)) {
      savedTarget_ = GetDocumentInt(P::kFitTarget);
      savedFlag_ = GetDocumentInt(P::kFitToOther);
    }
    bool bitmapAllowed = true;
    if (bitmapFonts != 0) {
      MPersistentComponent* root = session_->CapabilityRecord();
      MPersistentComponent* set = root != nullptr ? root->FindById(112) : nullptr;
      auto* bits = dynamic_cast<GCapabilities*>(set != nullptr ? set->FindById(135) : nullptr);
      bitmapAllowed = bits != nullptr && bits->TestBit(0) != 0;
    }
    if (pages != 1 || scale != 100 || booklet != 0 || !bitmapAllowed) {
      if (UIMessageBox(owner_, Loaded(P::kOversizeQuestion), Loaded(P::kForYourInformation),
                       kMbIconWarning | kMbOkCancel) != kIdOk) {
        session_->UndoChanges();
        return 0;
      }
      if (layout.Record() != settings.Record()) layout.SetInt(P::kPagesPerSheet, 1);
      settings.SetInt(P::kScale, 100);
      if (!bitmapAllowed) settings.SetInt(P::kBitmapFonts, 0);
      settings.SetInt(P::kBooklet, 0);
    }
    settings.SetInt(P::kFitToOther, 1);
    settings.SetInt(P::kFitTarget, FitTargetFor(key));
  } else if (IsOutOfRange(0)) {
    settings.SetInt(P::kFitTarget, savedTarget_);
    settings.SetInt(P::kFitToOther, savedFlag_);
  }
  settings.SetInt(P::kPaperSize, key);
  settings.SetInt(P::kBooklet, 0);
  return 1;
}

void GPaperSizeFeature::FormatSizeText(std::u16string* text, int32_t printedPaper) {
  text->clear();
  GAttributeAccessor settings = session_->DocumentAccessor();
  GAttributeAccessor layout = settings;
  int16_t pages = 0;
  if (layout.SelectComposite(P::kNupGroup) != 0) layout.GetInt(P::kPagesPerSheet, &pages);
  const bool swap = (pages == 2 || pages == 6) && printedPaper == 1;
  const auto x = static_cast<uint16_t>(GetDocumentInt(P::kResolutionX));
  const auto y = static_cast<uint16_t>(GetDocumentInt(P::kResolutionY));
  int16_t paper = GetDocumentInt(P::kPaperSize);
  int16_t orientation = GetDocumentInt(P::kOrientation);
  if (printedPaper == 1 && GetDocumentInt(P::kFitToOther) == 1) {
    paper = GetDocumentInt(P::kFitTarget);
  } else if (printedPaper == 1 && GetDocumentInt(P::kBooklet) != 0) {
    paper = GetDocumentInt(P::kBookletSheet);
    orientation = orientation == 0 || orientation == 180 ? 90 : 0;
  }
  // The job's own x and y resolutions; each side in the media's own units.
  GAttributeAccessor capability = session_->CapabilityAccessor();
  // A model without media at the job's pair of resolutions is asked at the
  // smaller one; 180 and 270 degrees have the sizes of 0 and 90.
  const uint16_t smaller = std::min(x, y);
  GMedia* media = nullptr;
  for (int32_t angle : {static_cast<int32_t>(orientation), orientation % 180}) {
    if (media == nullptr) media = capability.FindMedia(paper, angle, x, y);
    if (media == nullptr) media = capability.FindMedia(paper, angle, smaller, smaller);
  }
  if (media == nullptr || media->GetResolutionX() == 0 || media->GetResolutionY() == 0) return;
  const double height = static_cast<double>(media->PaperSize().height) / media->GetResolutionY();
  const double width = static_cast<double>(media->PaperSize().width) / media->GetResolutionX();
  const bool upright = orientation == 0 || orientation == 180;
  const double a = upright ? std::max(width, height) : std::min(width, height);
  const double b = upright ? std::min(width, height) : std::max(width, height);
  const bool inches = EffectiveUnits() == 1;
  const char16_t separator = DecimalSeparator();
  auto number = [&](double v) { return Localised(inches ? InchesText(v) : MillimetresText(v), separator); };
  const std::u16string first = number(swap ? a : b);
  const std::u16string second = number(swap ? b : a);
  *text = first + Loaded(P::kByText) + second + Loaded(inches ? P::kInches : P::kMillimetres);
}

// ---- wrapper ----

GPaperSizeWrapper::GPaperSizeWrapper(GPaperSizeFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

GPaperSizeWrapper::~GPaperSizeWrapper() { delete feature_; }

int32_t GPaperSizeWrapper::MediaNameCallback(int32_t, MediaKey key, const std::u16string& name, void* context) {
  return static_cast<GPaperSizeWrapper*>(context)->AddPaperItem(key, name);
}

int32_t GPaperSizeWrapper::AddPaperItem(MediaKey key, const std::u16string& name) {
  int32_t standard = key;
  ResolveCustomPaperId(&standard, feature_->Session());
  if (feature_->IsPaperSupported(static_cast<int16_t>(standard))) list_.AddItem(name, key);
  return 1;
}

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
  const bool papersChanged = settings.IsChanged(P::kCustomPapers) != 0;
  if (full == 0 && feature_->IsChanged() == 0 && !papersChanged) return;
  if (full != 0 || papersChanged) FillPapers();
  if (list_.SelectByData(feature_->GetValue()) < 0) feature_->SetValue(0);
  std::u16string text;
  feature_->FormatSizeText(&text, 1);
  UpdateDlgItemText(dialog_, P::kSizeText, text);
}

void GPaperSizeWrapper::OnCommand() {
  const LParam data = list_.GetSelectedData();
  feature_->SetValue(static_cast<int16_t>(data == -1 ? 1 : data));
}

int32_t GPaperSizeWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if ((feature_->IsLocked() & 1) != 0) return GWrapper::OnMessage(message, wParam, lParam);
  if (message == Wm::kCommand) {
    if (LoWord(wParam) != P::kList || HiWord(wParam) != Nc::kCbnSelChange) return 0;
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
  static const int32_t kTable[] = {P::kList, 202, P::kSizeText, -1, P::kLabel, 202, 0, 0};
  return new GPaperSizeWrapper(new GPaperSizeFeature(session), kTable);
}
