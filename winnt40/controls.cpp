/*
 * Wraps dialog controls by dialog handle and control id. GComboBox and GListBox keep no items and
 * ask the control when called; the selection cached by GListBox::GetSelectedItems is the
 * exception. GTabStrip does hold its labels, widths and current index, and draws itself. TabRect
 * is the one source of tab geometry, shared by hit testing, label fitting and drawing. Call Attach
 * before adding tabs, since it resets the count and reads the client area that later clips them.
 */
#include "winnt40/controls.h"

#include <algorithm>

#include "core/osfwin32.h"
#include "platform/dialog/canvas.h"
#include "winnt40/uiutil.h"

// ---- GComboBox ----

LResult GComboBox::Send(uint32_t message, WParam wParam, LParam lParam) {
  return SendDlgItemMessageW(dialog_, id_, message, wParam, lParam);
}

void GComboBox::ResetContent() { Send(Cm::kCbResetContent); }
int32_t GComboBox::GetCurSel() { return static_cast<int32_t>(Send(Cm::kCbGetCurSel)); }
int32_t GComboBox::SetCurSel(int32_t index) { return static_cast<int32_t>(Send(Cm::kCbSetCurSel, static_cast<WParam>(index))); }
void GComboBox::LimitText(int32_t count) { Send(Cm::kCbLimitText, static_cast<WParam>(count)); }
LParam GComboBox::GetItemData(int32_t index) { return Send(Cm::kCbGetItemData, static_cast<WParam>(index)); }
int32_t GComboBox::SetItemData(int32_t index, LParam data) {
  return static_cast<int32_t>(Send(Cm::kCbSetItemData, static_cast<WParam>(index), data));
}
int32_t GComboBox::GetCount() { return static_cast<int32_t>(Send(Cm::kCbGetCount)); }
int32_t GComboBox::AddString(const std::u16string& text) {
  return static_cast<int32_t>(Send(Cm::kCbAddString, 0, reinterpret_cast<LParam>(text.c_str())));
}

int32_t GComboBox::AddItem(const std::u16string& text, LParam data) {
  // The data goes to the index the control answers, not to the last position, because a sorted box
  // may insert the text anywhere.
  const int32_t index = AddString(text);
  if (index != -1) SetItemData(index, data);
  return index;
}

void GComboBox::ReplaceEditText(const std::u16string& text) { UpdateDlgItemText(dialog_, id_, text); }

bool GComboBox::ItemText(int32_t index, std::u16string* text) {
  const LResult length = Send(Cm::kCbGetLbTextLen, static_cast<WParam>(index));
  if (length < 0) return false;
  // The control reports the length without the terminator but writes one, so the buffer is one
  // longer and cut back afterwards: "A4" gives length 2, a buffer of 3 and a result of 2. On
  // failure *text is left alone.
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  if (Send(Cm::kCbGetLbText, static_cast<WParam>(index), reinterpret_cast<LParam>(buffer.data())) < 0) return false;
  buffer.resize(static_cast<size_t>(length));
  *text = std::move(buffer);
  return true;
}

// The first item with this data wins. Without a match the selection stays as it is and -1 comes
// back.
int32_t GComboBox::SelectByData(LParam data) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i)
    if (GetItemData(i) == data) return SetCurSel(i);
  return -1;
}

int32_t GComboBox::SelectByText(const std::string& text) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    std::u16string item;
    if (!ItemText(i, &item)) break;
    if (Utf16ToUtf8(item) == text) return SetCurSel(i);
  }
  return -1;
}

LParam GComboBox::GetSelectedData() {
  const int32_t index = GetCurSel();
  return index < 0 ? -1 : GetItemData(index);
}

int32_t GComboBox::GetSelectedText(std::string* text) {
  text->clear();
  const int32_t index = GetCurSel();
  std::u16string item;
  if (index < 0 || !ItemText(index, &item)) return 0;
  *text = Utf16ToUtf8(item);
  return 1;
}

int32_t GComboBox::GetEditText(std::string* text) {
  // Reads the control's own text, so text typed by the user counts even if it is not in the list.
  // 0 is answered only when the control is missing.
  const WindowHandle control = GetDlgItem(dialog_, id_);
  *text = control != 0 ? Utf16ToUtf8(WindowText(control)) : std::string();
  return control != 0 ? 1 : 0;
}

void GComboBox::FitDroppedWidth() {
  int32_t widest = 0;
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    std::u16string item;
    if (!ItemText(i, &item)) return;
    widest = std::max(widest, GuiTextWidth(item));
  }
  Send(Cm::kCbSetDroppedWidth, static_cast<WParam>(widest));
}

// ---- GListBox ----

LResult GListBox::Send(uint32_t message, WParam wParam, LParam lParam) {
  return SendDlgItemMessageW(dialog_, id_, message, wParam, lParam);
}

void GListBox::ResetContent() { Send(Cm::kLbResetContent); }
int32_t GListBox::DeleteItem(int32_t index) { return static_cast<int32_t>(Send(Cm::kLbDeleteString, static_cast<WParam>(index))); }
void GListBox::SetHorizontalExtent(int32_t pixels) { Send(Cm::kLbSetHorizontalExtent, static_cast<WParam>(pixels)); }
int32_t GListBox::GetCurSel() { return static_cast<int32_t>(Send(Cm::kLbGetCurSel)); }
int32_t GListBox::SetCurSel(int32_t index) { return static_cast<int32_t>(Send(Cm::kLbSetCurSel, static_cast<WParam>(index))); }
int32_t GListBox::SetItemData(int32_t index, LParam data) {
  return static_cast<int32_t>(Send(Cm::kLbSetItemData, static_cast<WParam>(index), data));
}
int32_t GListBox::GetCount() { return static_cast<int32_t>(Send(Cm::kLbGetCount)); }
int32_t GListBox::AddString(const std::u16string& text) {
  return static_cast<int32_t>(Send(Cm::kLbAddString, 0, reinterpret_cast<LParam>(text.c_str())));
}

int32_t GListBox::AddItem(const std::u16string& text, int16_t data) {
  const int32_t index = AddString(text);
  if (index >= 0) SetItemData(index, data);
  return index;
}

int32_t GListBox::GetText(int32_t index, std::u16string* text) {
  text->clear();
  const LResult length = Send(Cm::kLbGetTextLen, static_cast<WParam>(index));
  if (length < 0) return 0;
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  if (Send(Cm::kLbGetText, static_cast<WParam>(index), reinterpret_cast<LParam>(buffer.data())) < 0) return 0;
  buffer.resize(static_cast<size_t>(length));
  *text = std::move(buffer);
  return 1;
}

// Compares the whole text, case included, whereas the control's own find messages ignore case. The
// first match counts.
int32_t GListBox::FindText(const std::u16string& text) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    std::u16string item;
    if (GetText(i, &item) == 0) return -1;
    if (item == text) return i;
  }
  return -1;
}

// Removes only the first match; a repeated text needs one call for each copy.
int32_t GListBox::DeleteByText(const std::u16string& text) {
  const int32_t index = FindText(text);
  return index >= 0 ? DeleteItem(index) : -1;
}

int32_t GListBox::SelectByText(const std::u16string& text) {
  const int32_t index = FindText(text);
  return index >= 0 ? SetCurSel(index) : -1;
}

int32_t GListBox::GetSelectedText(std::u16string* text) {
  const int32_t index = GetCurSel();
  if (index < 0) {
    text->clear();
    return 0;
  }
  return GetText(index, text);
}

// Takes a snapshot that SelectedItem reads later; call it again after the list or its selection
// changes. A negative count, as a single-selection list answers, empties the snapshot.
int32_t GListBox::GetSelectedItems() {
  const LResult count = Send(Cm::kLbGetSelCount);
  if (count < 0) {
    selectionCount_ = 0;
    selected_.clear();
    return 0;
  }
  if (static_cast<size_t>(count) != selected_.size()) selected_.assign(static_cast<size_t>(count), 0);
  selectionCount_ = static_cast<int16_t>(count);
  Send(Cm::kLbGetSelItems, static_cast<WParam>(count), reinterpret_cast<LParam>(selected_.data()));
  return selectionCount_;
}

int16_t GListBox::SelectedItem(int32_t index) const {
  // Bounded by the count of the last snapshot: after 3 selected items, index 3 answers -1.
  return index >= 0 && index < selectionCount_ ? static_cast<int16_t>(selected_[index]) : -1;
}

// ---- GTabStrip ----

void GTabStrip::Attach(WindowHandle dialog, uint16_t id) {
  dialog_ = dialog;
  id_ = id;
  count_ = 0;
  current_ = 0;
  // Read once, so a strip resized later needs a new Attach, which also drops its tabs.
  GetClientRect(GetDlgItem(dialog, id), &client_);
}

int16_t GTabStrip::MeasureLabel(const std::u16string& label) {
  return static_cast<int16_t>(std::max(GuiTextWidth(label) + GuiTextWidth(u"    "), kMinLabelWidth));
}

int16_t GTabStrip::AddTab(const std::u16string& label) {
  // A full strip stores nothing and answers the index of its last tab.
  if (count_ < kMaxTabs) {
    labels_[count_] = label;
    widths_[count_] = MeasureLabel(label);
    ++count_;
  }
  return static_cast<int16_t>(count_ - 1);
}

void GTabStrip::RemoveTab(int16_t index) {
  if (index < 0 || index >= count_) return;
  // Later tabs move down one place: removing tab 1 of three puts tab 2 in slot 1 and clears slot
  // 2.
  for (int16_t i = index; i + 1 < count_; ++i) {
    labels_[i] = std::move(labels_[i + 1]);
    widths_[i] = widths_[i + 1];
  }
  --count_;
  labels_[count_].clear();
  widths_[count_] = 0;
  if (index == current_) current_ = 0;
}

void GTabStrip::SetLabel(int16_t index, const std::u16string& label) {
  if (index < 0 || index >= count_) return;
  labels_[index] = label;
  widths_[index] = MeasureLabel(label);
}

// Multiplying before dividing keeps the half line: a line height of 13 would give 39 / 2 = 19, and
// 2 more is 21.
int32_t GTabStrip::TabHeight() const { return kGuiFontLineHeight * 3 / 2 + 2; }

// The current tab starts 2 higher and is 4 wider than its stored width, so it overlaps its
// neighbours. With widths 50, 60 and 40 and tab 1 current, the tabs span 2 to 52, 50 to 114 and
// 112 to 152. The index must be below count_.
Rect GTabStrip::TabRect(int16_t index) const {
  int32_t left = 0;
  for (int16_t i = 0; i < index; ++i) left += widths_[i];
  const bool current = index == current_;
  if (!current) left += 2;
  Rect r{left, current ? 0 : 2, left + widths_[index] + (current ? 4 : 0), TabHeight()};
  return r;
}

std::u16string GTabStrip::FittedLabel(int16_t index) const {
  const Rect r = TabRect(index);
  // The same right limit as in DrawTab, less 6 for the edges. With a client right edge of 100, an
  // inactive tab from 52 to 112 is cut at 98, leaving 98 - 52 - 6 = 40 for the text.
  const int32_t room = std::min(r.right, client_.right - (index == current_ ? 0 : 2)) - r.left - 6;
  std::u16string label = labels_[index];
  while (!label.empty() && GuiTextWidth(label) > room) label.pop_back();
  return label;
}

int16_t GTabStrip::SelectAtCursor() {
  int32_t x = 0;
  int32_t y = 0;
  GetCursorPos(&x, &y);
  Rect window;
  // The cursor is in screen coordinates while TabRect counts from the strip's own corner.
  if (GetWindowRect(GetDlgItem(dialog_, id_), &window)) {
    x -= window.left;
    y -= window.top;
  }
  // Tabs are tried from the left and the first hit wins. A click outside them keeps the current
  // tab, and no repaint is asked for here.
  for (int16_t i = 0; i < count_; ++i)
    if (TabRect(i).Contains(x, y)) {
      current_ = i;
      break;
    }
  return current_;
}

void GTabStrip::SelectNext() {
  if (current_ + 1 >= count_) return;
  ++current_;
  InvalidateRect(GetDlgItem(dialog_, id_), 0);
}

void GTabStrip::SelectPrevious() {
  if (current_ <= 0) return;
  --current_;
  InvalidateRect(GetDlgItem(dialog_, id_), 0);
}

void GTabStrip::DrawItem(const DrawItemInfo& item, int32_t isTab) {
  if (item.canvas == nullptr) return;
  const Rect& r = item.rect;
  if (isTab != 0) {
    DrawStrip(*item.canvas, r);
    return;
  }
  GCanvas& c = *item.canvas;
  c.Line(r.left, r.top, r.left, r.bottom - 1, SysColour::kHighlight);
  c.Line(r.right - 2, r.top, r.right - 2, r.bottom - 2, SysColour::kShadow);
  c.Line(r.left, r.bottom - 2, r.right - 2, r.bottom - 2, SysColour::kShadow);
  c.Line(r.right - 1, r.top, r.right - 1, r.bottom - 1, SysColour::kBlack);
  c.Line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, SysColour::kBlack);
}

void GTabStrip::DrawStrip(GCanvas& c, const Rect& area) {
  const int32_t band = count_ > 0 ? TabRect(0).bottom : TabHeight();
  c.Fill({area.left, area.top, area.right, band}, SysColour::kButtonFace);
  // The page outline below the tabs.
  c.Line(area.left, area.bottom - 1, area.left, band, SysColour::kHighlight);
  c.Line(area.left, band, area.right - 2, band, SysColour::kHighlight);
  c.Line(area.right - 2, band + 1, area.right - 2, area.bottom - 1, SysColour::kShadow);
  c.Line(area.right - 1, band, area.right - 1, area.bottom - 1, SysColour::kBlack);
  for (int16_t i = 0; i < count_; ++i)
    if (i != current_) DrawTab(c, i, 0);
  // The current tab is drawn last, so that it covers the edges of the neighbours it overlaps.
  if (current_ >= 0 && current_ < count_) DrawTab(c, current_, 1);
}

void GTabStrip::DrawTab(GCanvas& c, int16_t index, int32_t focus) {
  Rect r = TabRect(index);
  r.right = std::min(r.right, client_.right - (index == current_ ? 0 : 2));
  c.Fill(r, SysColour::kButtonFace);
  c.Line(r.right - 2, r.top + 2, r.right - 2, r.bottom - 1, SysColour::kShadow);
  c.Line(r.right - 2, r.top + 1, r.right - 1, r.top + 2, SysColour::kBlack);
  c.Line(r.right - 1, r.top + 2, r.right - 1, r.bottom - 1, SysColour::kBlack);
  c.Line(r.left, r.bottom - 1, r.left, r.top + 2, SysColour::kHighlight);
  c.Line(r.left, r.top + 2, r.left + 2, r.top, SysColour::kHighlight);
  c.Line(r.left + 2, r.top, r.right - 2, r.top, SysColour::kHighlight);
  // Only inactive tabs get a bottom line; without it the current tab looks joined to the page
  // below.
  if (index != current_) c.Line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, SysColour::kHighlight);
  const std::u16string label = FittedLabel(index);
  // Centres the fitted label: in a tab 80 wide, a text 50 wide starts 15 from the left.
  c.Text(r.left + (r.Width() - GuiTextWidth(label)) / 2, r.top + 3, label, SysColour::kText);
  if (focus != 0) c.FocusRect({r.left + 3, r.top + 3, r.right - 3, r.bottom - 2});
}
