// The NT Forms tab of the device sheet: which paper size (spooler form) and
// which paper type is loaded in each input tray.
//
// The assignments are the form-to-tray database (510) of the printer's
// settings; every change edits a copy and writes it back, so undo and the
// sheet's OK see one replaced node. A user-defined paper type (node 701) is
// stored with its name as well as its position-based id, and is found again
// by that name, so editing the list of custom types never re-points an
// assignment to another type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/media.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GFormToTrayDatabase;
class GPropertyPage;

namespace FormsTabIds {
inline constexpr uint16_t kTemplate = 12000, kHelpContext = 700;
inline constexpr int32_t kTrays = 12003, kSizes = 12006, kTypes = 12008, kClearAll = 12009, kTraysLabel = 12002,
                         kSizesLabel = 12005, kTypesLabel = 12007, kGroup = 12001, kText1 = 12010, kText2 = 12004,
                         kText3 = 12011, kText4 = 12012;
inline constexpr int32_t kDatabase = 510, kCurrentTray = 511, kCustomTypes = 701, kPhysicalGroup = 365;
// Type ids: string ids of the built-in types, "Unspecified", the first user-defined type.
inline constexpr int16_t kUnspecified = 11913, kFirstCustomType = 11144;
// Trays never listed, and the tray shown when the stored one is gone.
inline constexpr int16_t kHiddenTray1 = 18, kHiddenTray2 = 19, kFallbackTray = 6;
}  // namespace FormsTabIds

class GFormToTrayFeature : public GFeature {
 public:
  explicit GFormToTrayFeature(GUISession* session) : GFeature(session) {}

  int16_t GetState() override { return FeatureState::kShown; }
  // Every tray of every installed input device, in bin-pool order; false
  // when the printer has no bin pool.
  virtual bool EnumTrays(std::vector<int16_t>* codes, std::vector<std::u16string>* names);

  int32_t EnumForms(int32_t (*callback)(int32_t, MediaKey, const std::u16string&, void*), void* context);
  // The tray's form, type id and type name, or the database's defaults.
  void GetAssignment(int16_t tray, int16_t* form, int16_t* type);
  void SetAssignmentNamed(int16_t tray, int16_t form, int16_t type, const std::u16string& typeName);
  void ClearAll();
  int16_t CurrentTray();
  void SetCurrentTray(int16_t tray);
  bool IsTypeExcludedForTray(int16_t type);
  bool IsFormExcludedForTray(int16_t form, int16_t tray);
  int16_t DefaultPaperKey();
  void ResetCustomTypes() { customPosition_ = 0; }
  bool NextCustomType(std::u16string* name);
  // Removes the associations of trays that are no longer installed.
  void PurgeStaleAssociations();
  // The stored name of a type id ("Plain" for 11102); the custom name for
  // a user-defined id; empty for others.
  std::u16string TypeName(int16_t type);

 private:
  GFormToTrayDatabase* Database();
  void WriteBack(GFormToTrayDatabase* copy);
  // 11144 + the position of the name in node 701; 0 when it is not there.
  int16_t CustomTypeId(const std::u16string& name);

  size_t customPosition_ = 0;
};

class GFormToTrayLinkWrapper : public GWrapper {
 public:
  GFormToTrayLinkWrapper(GFormToTrayFeature* feature, const int32_t* table);
  ~GFormToTrayLinkWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;
  virtual int32_t AddFormItem(int16_t formKey, const std::u16string& name);

  static int32_t MediaNameCallback(int32_t index, MediaKey formKey, const std::u16string& name, void* context);

 private:
  void FillTrays();
  void FillForms();
  void FillTypes();

  GComboBox trays_;
  GComboBox sizes_;
  GComboBox types_;
  GFormToTrayFeature* feature_;
};

// Adds the NT Forms wrappers to the page.
void ComposeNtFormsPage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
