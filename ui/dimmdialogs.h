// The font DIMM dialogs: Configure Font DIMMs lists the DIMMs present in
// slots 6-9 with their fonts, removes DIMMs and enables or disables single
// fonts; Add Font DIMM names a new DIMM and picks its metric files for the
// installer; Error Configuring DIMM Fonts lists the files the installer could
// not take.
//
// Opening the dialogs never deletes anything: DIMMs that share a name are all
// listed. A removal becomes final with OK; it then deletes only the removed
// slot's own file (a name of the slot's template inside the driver's
// directory, and not below the protected location of capability 445) and
// takes only that slot's list out of the "AddedFonts" pool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/fontinstaller.h"
#include "ui/optionlist.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"
#include "winnt40/modaldialog.h"

namespace DimmIds {
inline constexpr uint16_t kListTemplate = 7100, kListHelp = 616, kAddTemplate = 7200, kErrorTemplate = 7300;
inline constexpr int32_t kDimms = 7105, kFontButton = 7106, kFonts = 7109, kRemove = 7107, kAdd = 7110,
                         kDimmsLabel = 7104, kFontsLabel = 7108, kListGroup = 7103, kListText = 7101;
inline constexpr int32_t kName = 7204, kLocation = 7205, kBrowse = 7201, kLocationLabel = 7206, kNameLabel = 7203;
inline constexpr int32_t kInvalidList = 7303, kUnsupportedList = 7306, kTrueTypeList = 7309,
                         kInvalidLabel = 7301, kUnsupportedLabel = 7304, kTrueTypeLabel = 7307;
inline constexpr uint32_t kEnableFont = 13100, kDisableFont = 13101, kEnabled = 13102, kDisabled = 13103,
                          kFileDialogTitle = 13104, kAllFilter = 13105, kPfmFilter = 13106, kQfdFilter = 13107,
                          kPcmFilter = 13109, kDefaultNameBase = 13194;
inline constexpr int32_t kFontListExtent = 300, kMaxNameLength = 512;
}  // namespace DimmIds

// The model of Configure Font DIMMs.
class GDimmListFeature : public GFeature {
 public:
  explicit GDimmListFeature(GUISession* session) : GFeature(session) {}

  // Reads the DIMMs of the present slots from their font data files.
  void Load();
  virtual void AddDimm(std::unique_ptr<GFontDimm> dimm);
  // Marks the DIMM at the index removed (slot state 2) until OK or Cancel.
  virtual void RemoveDimm(size_t index);
  virtual void Commit();
  virtual void Cancel();

  size_t DimmCount() const { return dimms_.size(); }
  GFontDimm* DimmAt(size_t index) const { return index < dimms_.size() ? dimms_[index].get() : nullptr; }
  size_t RemovedCount() const { return removed_.size(); }

 private:
  void DeleteSlotFile(int32_t slot);

  std::vector<std::unique_ptr<GFontDimm>> dimms_;
  std::vector<std::unique_ptr<GFontDimm>> removed_;
  std::vector<std::u16string> committed_;
};

class GDimmListWrapper : public GWrapper {
 public:
  GDimmListWrapper(GDimmListFeature* feature, const int32_t* table, GModalDialog* addDialog);
  ~GDimmListWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  // The wrapper keeps its controls' states itself.
  void Prepare() override {}

 private:
  void Reload();
  void OnDimmSelection();
  void RebuildFonts();
  void OnFontSelection();
  void ToggleFonts();
  void RemoveSelected();
  void AddDimm();
  std::vector<GFontDimm*> SelectedDimms();
  std::vector<std::u16string> SelectedFonts();
  bool SlotFree();

  GDimmListFeature* feature_;
  std::unique_ptr<GModalDialog> add_;
  GListBox dimms_;
  GListBox fonts_;
  int32_t enableAction_ = 1;
};

class GAddFontDimmWrapper : public GWrapper {
 public:
  GAddFontDimmWrapper(GAddFontDimmFeature* feature, const int32_t* table, GModalDialog* errorDialog);
  ~GAddFontDimmWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override {}

  const std::u16string& Location() const { return location_; }
  const std::u16string& Pattern() const { return pattern_; }

 private:
  void Browse();
  void Install();

  GAddFontDimmFeature* feature_;
  std::unique_ptr<GModalDialog> errors_;
  std::u16string location_;
  std::u16string pattern_ = u"*.pfm";
};

class GFontErrorListWrapper : public GWrapper {
 public:
  GFontErrorListWrapper(GFeature* feature, const int32_t* table, GAddFontDimmFeature* lists)
      : GWrapper(feature, table), feature_(feature), lists_(lists) {}
  ~GFontErrorListWrapper() override;
  void OnAttach() override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override {}

 private:
  GFeature* feature_;
  GAddFontDimmFeature* lists_;
};

// Configure Font DIMMs with the two dialogs it opens, as the Configure tab
// builds them.
class GFontDimmDialogs {
 public:
  explicit GFontDimmDialogs(GUISession* session);
  ~GFontDimmDialogs();
  // Runs Configure Font DIMMs; however it closes without OK, the removals are taken back.
  LResult Run(WindowHandle owner);
  GDimmListFeature* Feature() const { return feature_; }

 private:
  std::unique_ptr<GModalDialog> list_;
  GDimmListFeature* feature_;
};

void RegisterFontDimmTemplates();
