// The Custom Paper Size dialog and the Paper page's button that opens it.
//
// The name combo box and its button define, replace, rename and delete
// custom sizes (the button's text and role follow a mode: Save a new size,
// Rename a stored one whose name was edited, Delete a stored one unchanged);
// two edit boxes with arrow controls take the width and the length within
// the printer's limits, and a button switches between inches and
// millimetres. Every wrapper owns a collection of its own; they share the
// working size through the session's settings.
#pragma once

#include <cstdint>
#include <string>

#include "ui/custompapercollection.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"

class GModalDialog;
class GPropertyPage;

namespace CustomPaperIds {
inline constexpr uint16_t kTemplate = 8000, kHelpContext = 219;
inline constexpr int32_t kNameCombo = 2050, kNameButton = 2051, kClose = 8, kNameGroup = 2049;
inline constexpr int32_t kWidthEdit = 11411, kWidthArrows = 11412, kWidthInches = 11430, kWidthMillimetres = 11432,
                         kWidthLabel = 2053, kSizeGroup = 2055;
inline constexpr int32_t kHeightEdit = 11421, kHeightArrows = 11422, kHeightInches = 11431,
                         kHeightMillimetres = 11433, kHeightLabel = 2054;
inline constexpr int32_t kWidthIcon = 11413, kWidthIcon2 = 11414, kHeightIcon = 11423, kHeightIcon2 = 11424;
inline constexpr int32_t kUnitsButton = 2052, kCustomButton = 2016;
// Strings: button modes, texts and messages.
inline constexpr uint16_t kSave = 11026, kRename = 11027, kDelete = 11028, kUntitled = 11029;
inline constexpr uint16_t kUseInches = 11002, kUseMillimetres = 11003;
inline constexpr uint16_t kStandardExists = 11007, kAskReplace = 11008, kNameTaken = 11009, kTooMany = 11010,
                          kProblemCaption = 11011, kNotSaved = 11030, kAskDelete = 13600, kWarningCaption = 13601;
// The edit boxes take at most this many characters.
inline constexpr int32_t kMaxNumberText = 16;
}  // namespace CustomPaperIds

class GCustomPaperNameWrapper : public GWrapper {
 public:
  GCustomPaperNameWrapper(GCustomPaperCollection* collection, const int32_t* table);
  ~GCustomPaperNameWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override {}

  virtual void SetButtonMode(uint16_t mode);
  virtual void SetUntitled();
  virtual void FillNameList();
  virtual void SaveNew();
  virtual void DeleteCurrent();
  virtual void Rename();
  virtual void SetMode(uint16_t mode);
  virtual bool IsStandardName();

  uint16_t Mode() const { return mode_; }
  // The built-in form enumeration's callback: 0 (stop) at the working name.
  static int32_t MediaNameCallback(const std::u16string& name, void* context);

 private:
  int32_t OnButton();
  void Problem(uint16_t textId, uint32_t style);
  void FocusCombo();
  bool StoredSizeEquals(const std::string& name);

  uint16_t mode_ = CustomPaperIds::kSave;
  GCustomPaperCollection* collection_;
  std::string nameBeforeRename_;
  GComboBox combo_;
};

// Width (or, in the height subclass, length) of the working size.
class GCustomDimensionWrapper : public GWrapper {
 public:
  GCustomDimensionWrapper(GCustomPaperCollection* collection, const int32_t* table, bool height);
  ~GCustomDimensionWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override {}

 private:
  // The typed value in the current unit, range-checked; false when it does not parse.
  bool ParseEdit(uint64_t* value);
  void Store(uint64_t value);
  uint32_t Value();
  uint32_t Minimum() const;
  uint32_t Maximum() const;
  void Step(bool up);

  GCustomPaperCollection* collection_;
  bool height_;
};

class GCustomWidthWrapper : public GCustomDimensionWrapper {
 public:
  GCustomWidthWrapper(GCustomPaperCollection* collection, const int32_t* table)
      : GCustomDimensionWrapper(collection, table, false) {}
};

class GCustomHeightWrapper : public GCustomDimensionWrapper {
 public:
  GCustomHeightWrapper(GCustomPaperCollection* collection, const int32_t* table)
      : GCustomDimensionWrapper(collection, table, true) {}
};

class GCustomUnitsWrapper : public GWrapper {
 public:
  GCustomUnitsWrapper(GCustomPaperCollection* collection, const int32_t* table);
  ~GCustomUnitsWrapper() override;

  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override {}

 private:
  GCustomPaperCollection* collection_;
};

// "Custo&m..." on the Paper page; owns the dialog.
class GCustomPaperButtonWrapper : public GWrapper {
 public:
  GCustomPaperButtonWrapper(GCustomPaperCollection* collection, const int32_t* table, GModalDialog* dialog);
  ~GCustomPaperButtonWrapper() override;

  void Refresh(int32_t) override {}
  void OnCommand() override;
  void Prepare() override;

 private:
  GCustomPaperCollection* collection_;
  GModalDialog* dialog_;
};

// The dialog with its wrappers and merged help table (the caller owns it).
GModalDialog* BuildCustomPaperDialog(GUISession* session, int32_t hasHelp);
// Opens the dialog for the current paper size, owned by `owner`, as the
// Custom button does; the dialog's end id.
LResult OpenCustomPaperDialog(GModalDialog* dialog, GCustomPaperCollection* collection, WindowHandle owner);
// The Paper page's part: the dialog and the "Custo&m..." button (2016, help 206).
void AddCustomPaperControls(GPropertyPage* page, GUISession* session, int32_t hasHelp);
