// Small control classes over one dialog control each: a combo box, a list box
// (single or multiple selection) and an owner-drawn tab strip of at most five
// tabs. Every operation is one message to the control unless told otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog/window.h"

class GCanvas;
struct DrawItemInfo;

class GComboBox {
 public:
  void Attach(WindowHandle dialog, uint16_t id) {
    dialog_ = dialog;
    id_ = id;
  }
  void ResetContent();
  int32_t GetCurSel();
  int32_t SetCurSel(int32_t index);
  void LimitText(int32_t count);
  LParam GetItemData(int32_t index);
  int32_t SetItemData(int32_t index, LParam data);
  int32_t GetCount();
  int32_t AddString(const std::u16string& text);
  int32_t AddItem(const std::u16string& text, LParam data);
  void ReplaceEditText(const std::u16string& text);
  int32_t SelectByData(LParam data);
  int32_t SelectByText(const std::string& text);
  LParam GetSelectedData();
  int32_t GetSelectedText(std::string* text);
  int32_t GetEditText(std::string* text);
  void FitDroppedWidth();

 private:
  LResult Send(uint32_t message, WParam wParam = 0, LParam lParam = 0);
  // The item's text; false when it cannot be read.
  bool ItemText(int32_t index, std::u16string* text);

  WindowHandle dialog_ = 0;
  uint16_t id_ = 0;
};

class GListBox {
 public:
  void Attach(WindowHandle dialog, uint16_t id) {
    dialog_ = dialog;
    id_ = id;
  }
  void ResetContent();
  int32_t DeleteItem(int32_t index);
  void SetHorizontalExtent(int32_t pixels);
  int32_t GetCurSel();
  int32_t SetCurSel(int32_t index);
  int32_t SetItemData(int32_t index, LParam data);
  int32_t GetCount();
  int32_t AddString(const std::u16string& text);
  int32_t AddItem(const std::u16string& text, int16_t data);
  int32_t DeleteByText(const std::u16string& text);
  int32_t SelectByText(const std::u16string& text);
  int32_t GetSelectedText(std::u16string* text);
  // Multiple selection: the number of selected items, kept for SelectedItem.
  int32_t GetSelectedItems();
  int16_t SelectedItem(int32_t index) const;
  int32_t GetText(int32_t index, std::u16string* text);

 private:
  LResult Send(uint32_t message, WParam wParam = 0, LParam lParam = 0);
  int32_t FindText(const std::u16string& text);

  WindowHandle dialog_ = 0;
  uint16_t id_ = 0;
  int16_t selectionCount_ = 0;
  std::vector<int32_t> selected_;
};

class GTabStrip {
 public:
  static constexpr int16_t kMaxTabs = 5;
  static constexpr int32_t kMinLabelWidth = 42;

  void Attach(WindowHandle dialog, uint16_t id);
  // The new tab's index (count - 1); a full strip adds nothing and answers 4.
  int16_t AddTab(const std::u16string& label);
  void RemoveTab(int16_t index);
  void SetLabel(int16_t index, const std::u16string& label);
  void SetCurSel(int16_t index) { current_ = index; }
  int16_t GetCurSel() const { return current_; }
  int16_t TabCount() const { return count_; }
  int16_t SelectAtCursor();
  void SelectNext();
  void SelectPrevious();
  const std::u16string& Label(int16_t index) const { return labels_[index]; }
  int16_t LabelWidth(int16_t index) const { return widths_[index]; }
  Rect TabRect(int16_t index) const;
  int32_t TabHeight() const;
  // The label as drawn: shortened from its end until it fits the tab.
  std::u16string FittedLabel(int16_t index) const;
  // Owner drawing: the strip of tabs, or (isTab 0) the frame of the page area.
  void DrawItem(const DrawItemInfo& item, int32_t isTab);

 private:
  static int16_t MeasureLabel(const std::u16string& label);
  void DrawStrip(GCanvas& canvas, const Rect& area);
  void DrawTab(GCanvas& canvas, int16_t index, int32_t focus);

  WindowHandle dialog_ = 0;
  Rect client_;
  uint16_t id_ = 0;
  int16_t count_ = 0;
  int16_t current_ = 0;
  std::array<std::u16string, kMaxTabs> labels_;
  std::array<int16_t, kMaxTabs> widths_{};
};
