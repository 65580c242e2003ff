// The Configure tab of the device sheet: the printer model box with the
// stored configurations, the installed options (duplexing unit, manual
// duplexing, optional paper sources), Update Now, which reads the
// configuration from the printer, and the More Configuration Options dialog
// (work space, total memory, large-paper scaling, font DIMMs, paper types in
// the applications' source list).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"
#include "winnt40/modaldialog.h"

class GPropertyPage;
// A forward declaration is enough for the pointer held below, but destroying it needs the full
// type.
class GFontDimmDialogs;

namespace ConfigureIds {
inline constexpr uint16_t kTemplate = 7000, kMoreTemplate = 7500, kMoreHelp = 618;
// These ids link the templates with the wrapper tables, so an id that differs between the two
// leaves a control without its wrapper.
inline constexpr int32_t kModelGroup = 7010, kModelList = 7013, kOptionsGroup = 7020, kDuplexUnit = 7026,
                         kManualDuplex = 7023, kSourcesList = 7037, kSourcesLabel = 7038, kMoreGroup = 7045,
                         kMore = 7049, kUpdateGroup = 7050, kUpdateNow = 7052, kMemoryGroup = 7040,
                         kWorkSpaceEdit = 7041, kWorkSpaceArrows = 7042, kWorkSpaceLabel = 7043,
                         kMemoryEdit = 7091, kMemoryArrows = 7092, kMemoryLabel = 7093, kScalingGroup = 7066,
                         kScaling = 7067, kFontsGroup = 7071, kFontDimms = 7047, kFontConfigure = 7048,
                         kTypesGroup = 7068, kTypes = 7069, kTypesHint = 7073;
// The first value is passed on as the kind when the model box has no selection. The second is in
// hundredths of a megabyte, so 414 means 4.14 MB.
inline constexpr int16_t kNoSelection = 7, kDefaultWorkSpace = 414;
}  // namespace ConfigureIds

// Shared by the Update Now button and the model box, so both store the result of a query in the
// same way.
class GUpdateNowFeature : public GFeature {
 public:
  using GFeature::GFeature;
  // The device query's result; on success the Auto-Configured entry follows it.
  int16_t UpdateNow(WindowHandle window);
};

// Holds the selected configuration kind. Writing it has wide effects: depending on the kind it
// queries the printer or replaces the installed options.
class GConfigurationFeature : public GAttributeFeature {
 public:
  explicit GConfigurationFeature(GUISession* session) : GAttributeFeature(session, 927), update_(session) {}
  int32_t SetValue(int16_t value) override;
  int16_t GetState() override { return 0; }
  void InitFromStatus();
  void FillList(GComboBox& combo);

 private:
  // Lets the selection of the automatic kind run the same query as the button, on the same
  // session.
  GUpdateNowFeature update_;
};

// Connects the model box to the configuration feature; the entries are matched by kind and not by
// position, so the list order is free to change.
class GConfigurationWrapper : public GWrapper {
 public:
  GConfigurationWrapper(GConfigurationFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GConfigurationWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(0); }

 private:
  void Fill();
  // Owned, and deleted in the destructor; the base class receives the same pointer.
  GConfigurationFeature* feature_;
  GComboBox combo_;
};

// The value is 0 for off and nonzero for on, with 3 written by the check box.
class GManualDuplexFeature : public GAttributeFeature {
 public:
  explicit GManualDuplexFeature(GUISession* session) : GAttributeFeature(session, 245) {}
  int16_t GetState() override { return 0; }
  int32_t SetValue(int16_t value) override;
};

class GManualDuplexWrapper : public GWrapper {
 public:
  GManualDuplexWrapper(GManualDuplexFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GManualDuplexWrapper() override;
  // A full refresh sets the check mark without waiting for a change to the setting.
  void OnAttach() override { Refresh(1); }
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  GManualDuplexFeature* feature_;
};

// Works on a string key, the device name of the chosen source, instead of a number like the
// attribute features.
class GOptionalSourcesFeature : public GFeature {
 public:
  using GFeature::GFeature;
  std::string GetKey();
  int32_t IsChanged();
  // Also resets the source choices and removes form assignments of trays that are no longer
  // offered, so it does more than store the key.
  void SetKey(const std::string& key);
  void FillList(std::vector<std::u16string>* names, std::vector<std::string>* keys);
};

class GOptionalSourcesWrapper : public GWrapper {
 public:
  GOptionalSourcesWrapper(GOptionalSourcesFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GOptionalSourcesWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  GOptionalSourcesFeature* feature_;
  GComboBox combo_;
  // Runs parallel to the rows of the box and is filled on attach; an index taken from the box is
  // valid only against this list.
  std::vector<std::string> keys_;
};

// Opens the second dialog. The button itself shows no setting, so refreshing and committing do
// nothing here.
class GMoreOptionsWrapper : public GWrapper {
 public:
  GMoreOptionsWrapper(GFeature* feature, const int32_t* table, GModalDialog* dialog)
      : GWrapper(feature, table), feature_(feature), more_(dialog) {}
  ~GMoreOptionsWrapper() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override { SetState(0); }

 private:
  GFeature* feature_;
  // Takes over the dialog passed to the constructor and keeps it for as long as the page wrapper
  // lives.
  std::unique_ptr<GModalDialog> more_;
};

class GUpdateNowWrapper : public GWrapper {
 public:
  GUpdateNowWrapper(GUpdateNowFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GUpdateNowWrapper() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  // Decides whether the button is enabled; this depends on the model, the session and the
  // registered providers.
  void Prepare() override;

 private:
  GUpdateNowFeature* feature_;
};

// Work space in hundredths of a megabyte, shown with the user's decimal separator.
class GWorkSpaceFeature : public GRangeFeature {
 public:
  explicit GWorkSpaceFeature(GUISession* session) : GRangeFeature(session, 307, 202) {}
  int16_t GetValue() override;
  int32_t SetValue(int16_t value) override;
  int32_t IsChanged() override;
};

// Pairs an edit field with arrows. The number shown has two decimals, while the values passed to
// the feature are whole hundredths.
class GWorkSpaceWrapper : public GWrapper {
 public:
  GWorkSpaceWrapper(GWorkSpaceFeature* feature, const int32_t* table);
  ~GWorkSpaceWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(0); }
  // The delta is in hundredths and may be negative; passing a limit continues at the opposite one.
  void Step(int16_t delta);
  static std::u16string DecimalSeparator();

 private:
  GWorkSpaceFeature* feature_;
  // Read from the feature once at construction, in hundredths. A minimum of 0 is replaced by 100,
  // so the lowest accepted value is then 1.00.
  int16_t maximum_, minimum_, step_;
};

// Writing the value also updates the state of the font slots in the driver, not only the document
// setting.
class GFontDimmsFeature : public GAttributeFeature {
 public:
  explicit GFontDimmsFeature(GUISession* session) : GAttributeFeature(session, 317) {}
  int32_t SetValue(int16_t value) override;
};

class GFontDimmsWrapper : public GWrapper {
 public:
  // Owns the Configure Font DIMMs dialogs (may be null).
  GFontDimmsWrapper(GFontDimmsFeature* feature, const int32_t* table, GFontDimmDialogs* dialogs = nullptr);
  // Defined in the source file, where the dialogs' full type is known; the unique_ptr member could
  // not be destroyed from this header alone.
  ~GFontDimmsWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  bool Supported();
  void RunDimmDialogs();
  GFontDimmsFeature* feature_;
  // Nonzero from an attach with the option off until the box is first ticked.
  int32_t firstUse_ = 0;
  std::unique_ptr<GFontDimmDialogs> dialogs_;
};

class GSourceListTypesFeature : public GAttributeFeature {
 public:
  explicit GSourceListTypesFeature(GUISession* session) : GAttributeFeature(session, 197) {}
  // The state comes from a document value, whose id is also given to the hint button beside the
  // box.
  int16_t GetState() override { return GetDocumentInt(0x400000D4); }
};

void ComposeConfigurePage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
