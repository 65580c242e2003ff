// The headless window system: dialogs and their standard controls as an
// in-process model, with no display.
//
// A dialog is made from a template (data of the project: ids, kinds, texts and
// rectangles of its controls). Messages are dispatched synchronously: a
// message to a dialog goes to its dialog procedure, a message to a control is
// answered by the control's own model (check state, text, items, selection),
// after any subclass procedure had its turn. A modal dialog runs a script that
// a test (or a tool) installs; time is a virtual clock that the modal loop
// advances to the next due timer, so timed dialogs expire without sleeping.
// Message boxes and help calls are recorded and answered from a script.
//
// Used from one thread at a time; the model is process-wide like a real
// window system's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using WindowHandle = uint32_t;  // 0: no window
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
using DialogProcFn = LResult (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// A subclass procedure: answers the message itself or passes it to `next`.
using SubclassFn = std::function<LResult(WindowHandle, uint32_t, WParam, LParam,
                                         const std::function<LResult(uint32_t, WParam, LParam)>& next)>;

inline constexpr uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline constexpr WParam MakeWParam(uint16_t low, uint16_t high) { return static_cast<WParam>(low) | (WParam(high) << 16); }

namespace Wm {
inline constexpr uint32_t kSetFont = 0x0030, kGetFont = 0x0031;
inline constexpr uint32_t kDestroy = 0x0002, kSetText = 0x000C, kGetText = 0x000D, kGetTextLength = 0x000E,
                          kSetCursor = 0x0020, kDrawItem = 0x002B, kVKeyToItem = 0x002E, kNotify = 0x004E,
                          kHelp = 0x0053, kContextMenu = 0x007B, kInitDialog = 0x0110, kCommand = 0x0111,
                          kTimer = 0x0113, kHScroll = 0x0114, kVScroll = 0x0115, kMouseMove = 0x0200,
                          kLButtonDown = 0x0201, kRButtonDblClk = 0x0206;
// The dialog's default push button (answered by the window system, as the
// default dialog procedure does).
inline constexpr uint32_t kDmGetDefId = 0x0400, kDmSetDefId = 0x0401;
}  // namespace Wm

// Control messages the model answers.
namespace Cm {
inline constexpr uint32_t kBmGetCheck = 0x00F0, kBmSetCheck = 0x00F1, kEmLimitText = 0x00C5,
                          kEmSetBkgndColor = 0x0443, kCbLimitText = 0x0141, kCbAddString = 0x0143,
                          kCbDeleteString = 0x0144, kCbGetCount = 0x0146, kCbGetCurSel = 0x0147,
                          kCbGetLbText = 0x0148, kCbGetLbTextLen = 0x0149, kCbResetContent = 0x014B,
                          kCbSetCurSel = 0x014E, kCbGetItemData = 0x0150, kCbSetItemData = 0x0151,
                          kCbSetDroppedWidth = 0x0160, kCbGetDroppedWidth = 0x015F, kLbAddString = 0x0180,
                          kLbDeleteString = 0x0182, kLbResetContent = 0x0184, kLbSetSel = 0x0185,
                          kLbSetCurSel = 0x0186, kLbGetSel = 0x0187, kLbGetCurSel = 0x0188, kLbGetText = 0x0189,
                          kLbGetTextLen = 0x018A, kLbGetCount = 0x018B, kLbGetSelCount = 0x0190,
                          kLbGetSelItems = 0x0191, kLbGetHorizontalExtent = 0x0193,
                          kLbSetHorizontalExtent = 0x0194, kLbGetItemData = 0x0199, kLbSetItemData = 0x019A,
                          kUdmSetRange = 0x0465, kUdmSetPos = 0x0467, kUdmGetPos = 0x0468;
inline constexpr LResult kError = -1;  // CB_ERR / LB_ERR
}  // namespace Cm

// Notification codes.
namespace Nc {
inline constexpr uint16_t kBnClicked = 0, kEnChange = 0x0300, kCbnSelChange = 1, kLbnSelChange = 1;
inline constexpr uint16_t kCbnKillFocus = 4, kCbnEditChange = 5, kEnSetFocus = 0x0100, kEnKillFocus = 0x0200;
inline constexpr int32_t kPsnSetActive = -200, kPsnKillActive = -201, kPsnHelp = -205, kUdnDeltaPos = -722;
}  // namespace Nc

inline constexpr int32_t kIdOk = 1, kIdCancel = 2, kIdClose = 8, kIdHelp = 9;
inline constexpr int32_t kBstUnchecked = 0, kBstChecked = 1;
inline constexpr int32_t kSwHide = 0, kSwShow = 5;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

// WM_NOTIFY header.
struct NotifyHeader {
  WindowHandle from = 0;
  uintptr_t id = 0;
  int32_t code = 0;
};

// WM_HELP record: the control the help is asked for.
struct HelpInfo {
  uint32_t size = sizeof(HelpInfo);
  int32_t contextType = 1;
  int32_t controlId = 0;
  WindowHandle item = 0;
};

enum class ControlKind : uint8_t {
  kPushButton,
  kDefaultButton,
  kCheckBox,
  kRadioButton,
  kGroupBox,
  kStatic,
  kEdit,
  kRichEdit,
  kUpDown,
  kComboBox,
  kListBox,
  kMultiListBox,
  kTabStrip,
  kOwnerDraw,
  kListView,
  kScrollBar,
};

// Scroll bars: the codes of WM_HSCROLL / WM_VSCROLL (low word; the high word
// carries the thumb position) and the scroll information of SetScrollInfo.
namespace Sb {
inline constexpr uint16_t kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3, kThumbPosition = 4,
                          kThumbTrack = 5, kEndScroll = 8;
inline constexpr uint16_t kLineUp = 0, kLineDown = 1;
inline constexpr uint32_t kSifRange = 1, kSifPage = 2, kSifPos = 4, kSifDisableNoScroll = 8;
}  // namespace Sb
struct ScrollInfo {
  uint32_t mask = 0;
  int32_t minimum = 0, maximum = 0;
  uint32_t page = 0;
  int32_t position = 0;
};

// A font as a control holds it (WM_SETFONT / WM_GETFONT pass a pointer that
// the setter keeps alive).
inline constexpr int32_t kFwNormal = 400, kFwBold = 700;
inline constexpr int32_t kDefaultQuality = 0, kProofQuality = 2;
struct FontInfo {
  std::u16string face = u"MS Shell Dlg";
  int32_t height = -11;
  int32_t weight = kFwNormal;
  int32_t quality = kDefaultQuality;
  bool operator==(const FontInfo&) const = default;
};
// The dialog font every control starts with.
const FontInfo* DialogFont();

struct ControlTemplate {
  uint16_t id = 0;
  ControlKind kind = ControlKind::kStatic;
  std::u16string text;
  Rect rect;
  bool visible = true;
  bool enabled = true;
  // Radio buttons of one group uncheck each other.
  uint16_t group = 0;
  // A sorted combo box keeps its items in alphabetical order (ASCII case ignored).
  bool sorted = false;
  // Static texts, check boxes and radio buttons: the text wraps at its width
  // and at line breaks; a single-line control shows a line break as a glyph.
  bool multiLine = false;
};

struct DialogTemplate {
  uint16_t id = 0;
  std::u16string caption;
  Rect rect;
  std::vector<ControlTemplate> controls;
};

// Templates are registered by the module that owns them; a later template of
// the same id replaces an earlier one.
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);
const DialogTemplate* FindDialogTemplate(uint16_t id);
// The ids of the registered templates, in ascending order.
std::vector<uint16_t> DialogTemplateIds();

// ---- windows ----
// A modeless dialog (a property page): created, then WM_INITDIALOG with `param`.
WindowHandle CreateDialogParamW(void* module, uint16_t templateId, WindowHandle owner, DialogProcFn proc,
                                LParam param);
// A modal dialog: created, WM_INITDIALOG, then the next modal script runs (see
// below) until EndDialog; the window is destroyed and the EndDialog result
// returned; -1 when the template is unknown.
LResult DialogBoxParamW(void* module, uint16_t templateId, WindowHandle owner, DialogProcFn proc, LParam param);
int32_t EndDialog(WindowHandle dialog, LResult result);
int32_t DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

LResult SendMessageW(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
LResult SendDlgItemMessageW(WindowHandle dialog, int32_t id, uint32_t message, WParam wParam, LParam lParam);
WindowHandle GetDlgItem(WindowHandle dialog, int32_t id);
int32_t GetDlgCtrlID(WindowHandle window);
WindowHandle GetParent(WindowHandle window);
WindowHandle ChildWindowFromPoint(WindowHandle dialog, int32_t x, int32_t y);
bool GetClientRect(WindowHandle window, Rect* rect);
bool GetWindowRect(WindowHandle window, Rect* rect);
// Moves a control within its dialog (dialog coordinates).
bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint);
// Dialog units to pixels; the model's dialog unit is one pixel.
bool MapDialogRect(WindowHandle dialog, Rect* rect);

int32_t SetWindowTextW(WindowHandle window, const std::u16string& text);
// Characters copied (at most room - 1, then a NUL); 0 for no window.
int32_t GetWindowTextW(WindowHandle window, char16_t* buffer, int32_t room);
int32_t GetWindowTextLengthW(WindowHandle window);
std::u16string WindowText(WindowHandle window);
int32_t SetDlgItemTextW(WindowHandle dialog, int32_t id, const std::u16string& text);
// The control's text as an unsigned number: 1 to 9 decimal digits and
// nothing else; false (and *value untouched) when it is not one.
bool GetDlgItemUnsigned(WindowHandle dialog, int32_t id, uint32_t* value);

int32_t EnableWindow(WindowHandle window, int32_t enable);
bool IsWindowEnabled(WindowHandle window);
int32_t ShowWindow(WindowHandle window, int32_t command);
bool IsWindowVisible(WindowHandle window);
int32_t CheckDlgButton(WindowHandle dialog, int32_t id, uint32_t state);
uint32_t IsDlgButtonChecked(WindowHandle dialog, int32_t id);
void InvalidateRect(WindowHandle window, int32_t erase);
int32_t InvalidateCount(WindowHandle window);
// A scroll bar's range, page and position (the fields the mask names); the
// position is kept within the range. Answers the new position.
int32_t SetScrollInfo(WindowHandle window, const ScrollInfo& info, int32_t redraw);
bool GetScrollInfo(WindowHandle window, ScrollInfo* info);

// The dialog's user slot (DWL_USER).
inline constexpr int32_t kDwlUser = 8;
LParam SetWindowLongPtrW(WindowHandle window, int32_t index, LParam value);
LParam GetWindowLongPtrW(WindowHandle window, int32_t index);

// Subclassing: the newest subclass sees a control's messages first.
void SubclassWindow(WindowHandle window, SubclassFn procedure);

// Focus and the default button.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
int32_t DefaultButtonId(WindowHandle dialog);

// ---- time ----
// Milliseconds of the virtual clock.
uint32_t GetTickCount();
void AdvanceClock(uint32_t milliseconds);  // fires timers that fall due, in order
uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t elapse);
int32_t KillTimer(WindowHandle window, uintptr_t id);
bool HasTimer(WindowHandle window, uintptr_t id);

// ---- scripted user ----
// Each modal dialog takes the oldest queued script. Without a script, or when
// the script returns with the dialog still open, the loop advances the clock
// to the next timer of the dialog; with no timer left, or none due within a
// day of virtual time, the user closes the dialog (IDCANCEL).
using ModalScript = std::function<void(WindowHandle dialog)>;
void PushModalScript(ModalScript script);
size_t PendingModalScripts();
// Takes back the newest queued script (one that no dialog came to take).
void PopModalScript();
int32_t ModalDepth();

// Enter presses the default button, Escape cancels, as a dialog's keyboard
// handling does; false when the button cannot be pressed.
bool PressEnter(WindowHandle dialog);
bool PressEscape(WindowHandle dialog);

// What a user does: each answers false when the control cannot take the
// action (missing, hidden or disabled), as a real user could not.
bool ClickButton(WindowHandle dialog, int32_t id);
// An edit box notifies EN_CHANGE, the edit field of a combo box CBN_EDITCHANGE.
bool TypeText(WindowHandle dialog, int32_t id, const std::u16string& text);
bool SelectItem(WindowHandle dialog, int32_t id, int32_t index);
bool SetUpDownPosition(WindowHandle dialog, int32_t id, int32_t position);
// The user scrolls a scroll bar: WM_HSCROLL (code, position) from it to the dialog.
bool ScrollControl(WindowHandle dialog, int32_t id, uint16_t code, int32_t position);
LResult SendNotify(WindowHandle dialog, int32_t code, int32_t fromId = 0);

// ---- message boxes and help ----
struct MessageBoxRecord {
  WindowHandle owner = 0;
  std::u16string text;
  std::u16string caption;
  uint32_t style = 0;
};
int32_t MessageBoxW(WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style);
void PushMessageBoxAnswer(int32_t answer);  // default answer IDOK
const std::vector<MessageBoxRecord>& MessageBoxLog();

// Open and save file dialogs: recorded, answered from a script (a path, or
// cancel when the script is empty).
struct FileDialogRecord {
  WindowHandle owner = 0;
  std::u16string title;
  std::u16string filter;
  bool save = false;
};
bool GetOpenFileNameW(WindowHandle owner, const std::u16string& title, const std::u16string& filter,
                      std::u16string* path);
bool GetSaveFileNameW(WindowHandle owner, const std::u16string& title, const std::u16string& filter,
                      std::u16string* path);
void PushFileDialogAnswer(const std::u16string& path);
const std::vector<FileDialogRecord>& FileDialogLog();

struct HelpCall {
  WindowHandle window = 0;
  std::string file;
  uint32_t command = 0;
  uintptr_t data = 0;
  std::vector<int32_t> table;  // the (id, context) pairs for table commands, terminator included
};
inline constexpr uint32_t kHelpContext = 1, kHelpContextMenu = 0x000A, kHelpWmHelp = 0x000C;
int32_t WinHelpA(WindowHandle window, const std::string& file, uint32_t command, uintptr_t data);
const std::vector<HelpCall>& HelpLog();

// What a person would see of a control.
struct ControlView {
  uint16_t id = 0;
  ControlKind kind = ControlKind::kStatic;
  std::u16string text;
  Rect rect;
  bool visible = true;
  bool enabled = true;
  uint32_t check = 0;
  std::vector<std::u16string> items;
  int32_t current = -1;
  bool multiLine = false;
};
std::vector<WindowHandle> ChildWindows(WindowHandle dialog);
bool ViewControl(WindowHandle control, ControlView* view);

// Forgets every window, timer, script and log (between tests).
void ResetWindowSystem();

// ---- text metrics and cursor ----
// The default GUI font of the model: fixed metrics, so layouts are repeatable.
inline constexpr int32_t kGuiFontCharWidth = 6;
inline constexpr int32_t kGuiFontLineHeight = 13;
int32_t GuiTextWidth(const std::u16string& text);
// A control's caption as wide as it shows: "&" marks the next character as
// the keyboard mnemonic, "&&" shows one ampersand.
int32_t GuiCaptionWidth(const std::u16string& caption);
// The lines a multi-line control shows its caption in, `width` wide: broken
// at line breaks, and between words where a line would be wider; a word wider
// than the whole width keeps a line of its own (and is cut).
std::vector<std::u16string> WrapGuiText(const std::u16string& text, int32_t width);
void SetCursorPos(int32_t x, int32_t y);  // in dialog coordinates
void GetCursorPos(int32_t* x, int32_t* y);
