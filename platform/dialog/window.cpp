// The headless window system (see window.h). Windows live in one table keyed
// by handle; handles are never reused, so a stale handle finds nothing.
#include "platform/dialog/window.h"

#include "platform/dialog/canvas.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

namespace {

// One row of a list or combo box. The selected flag matters to multi-select lists; single-select
// lists and combos keep their choice in Window::current.
struct Item {
  std::u16string text;
  LParam data = 0;
  bool selected = false;
};

// Identified by the pair of window and id, so two windows may use the same id. The due field is an
// absolute time on the System::now clock, while elapse is the period.
struct Timer {
  WindowHandle window = 0;
  uintptr_t id = 0;
  uint32_t elapse = 0;
  uint64_t due = 0;
};

// Dialogs and controls share this one type. isDialog decides who answers a message that passes the
// subclasses: the dialog's proc, or ControlMessage by control kind. Fields that a kind doesn't use
// keep their defaults.
struct Window {
  WindowHandle handle = 0;
  // For a control, the dialog that holds it; for a dialog, its owner. A dialog is not entered in
  // its owner's children, so destroying the owner does not destroy the dialog.
  WindowHandle parent = 0;
  uint16_t id = 0;
  bool isDialog = false;
  ControlKind kind = ControlKind::kStatic;
  uint16_t group = 0;
  std::u16string text;
  Rect rect;
  bool visible = true;
  bool enabled = true;
  uint32_t check = 0;
  std::vector<Item> items;
  // Index of the chosen row, or -1 for none.
  int32_t current = -1;
  bool sorted = false;
  bool multiLine = false;
  // Longest text in UTF-16 units; 0 means no limit.
  int32_t limit = 0;
  int32_t droppedWidth = 0;
  int32_t horizontalExtent = 0;
  // Shared by up-down controls and scroll bars. An up-down range may run backwards, with the
  // minimum above the maximum, so code that clamps to it must order the two ends first.
  int32_t upDownMin = 0, upDownMax = 100, upDownPos = 0;
  uint32_t scrollPage = 0;
  int32_t invalidated = 0;
  LParam user = 0;
  DialogProcFn proc = nullptr;
  std::vector<SubclassFn> subclasses;
  std::vector<WindowHandle> children;
  // EndDialog sets this and the result but leaves the window alive; DialogBoxParamW reads both and
  // then destroys the dialog.
  bool ended = false;
  LResult result = 0;
  GCanvas canvas;
  const FontInfo* font = nullptr;
};

// The state behind every function here. Scripts, answers and files are queues consumed from the
// front, one entry per dialog or box; boxes, help and fileDialogs are logs that grow until
// ResetWindowSystem.
struct System {
  std::map<WindowHandle, std::unique_ptr<Window>> windows;
  std::map<uint16_t, DialogTemplate> templates;
  // Counting up from a nonzero start leaves 0 free to mean "no window".
  WindowHandle next = 0x100;
  WindowHandle focus = 0;
  // Simulated milliseconds. Only AdvanceClock moves it, so no function here waits in real time.
  uint64_t now = 0;
  std::vector<Timer> timers;
  std::deque<ModalScript> scripts;
  int32_t modalDepth = 0;
  std::deque<int32_t> answers;
  std::vector<MessageBoxRecord> boxes;
  std::vector<HelpCall> help;
  std::deque<std::u16string> files;
  std::vector<FileDialogRecord> fileDialogs;
};

System& Sys() {
  static System system;
  return system;
}

// The pointer stays good while other windows are created, because the table owns each window
// through a unique_ptr. It dies with its window, so look the handle up again after sending a
// message, since a procedure may destroy the window.
Window* Find(WindowHandle handle) {
  auto it = Sys().windows.find(handle);
  return it != Sys().windows.end() ? it->second.get() : nullptr;
}

WindowHandle NewWindow(std::unique_ptr<Window> window) {
  window->handle = Sys().next++;
  const WindowHandle handle = window->handle;
  Sys().windows.emplace(handle, std::move(window));
  return handle;
}

// Builds the dialog first because each control needs its handle as parent. No message is sent
// here; the caller sends kInitDialog once the controls exist. Children keep template order, which
// settles which one GetDlgItem and ChildWindowFromPoint find first.
WindowHandle CreateFromTemplate(const DialogTemplate& t, WindowHandle owner, DialogProcFn proc) {
  auto dialog = std::make_unique<Window>();
  dialog->isDialog = true;
  dialog->parent = owner;
  dialog->id = t.id;
  dialog->text = t.caption;
  dialog->rect = t.rect;
  dialog->proc = proc;
  const WindowHandle handle = NewWindow(std::move(dialog));
  for (const ControlTemplate& c : t.controls) {
    auto control = std::make_unique<Window>();
    control->parent = handle;
    control->id = c.id;
    control->kind = c.kind;
    control->group = c.group;
    control->sorted = c.sorted;
    control->multiLine = c.multiLine;
    control->text = c.text;
    control->rect = c.rect;
    control->visible = c.visible;
    control->enabled = c.enabled;
    const WindowHandle child = NewWindow(std::move(control));
    Find(handle)->children.push_back(child);
  }
  return handle;
}

bool IsCombo(const Window& w) { return w.kind == ControlKind::kComboBox; }
bool IsList(const Window& w) { return w.kind == ControlKind::kListBox || w.kind == ControlKind::kMultiListBox; }
bool IsButtonKind(ControlKind k) {
  return k == ControlKind::kPushButton || k == ControlKind::kDefaultButton || k == ControlKind::kCheckBox ||
         k == ControlKind::kRadioButton;
}

// The buffer must have room for the text plus a terminating zero, as no size is passed. The answer
// is the length without the terminator.
LResult CopyText(const std::u16string& text, char16_t* buffer) {
  if (buffer == nullptr) return Cm::kError;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<LResult>(text.size());
}

char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// Compares with ASCII capitals folded, so "apple" sorts before "Banana"; by raw code units 'B'
// (66) would come before 'a' (97). Letters outside A to Z compare by their code unit.
bool SortsBefore(const std::u16string& a, const std::u16string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); });
}

LResult AddItem(Window& w, const char16_t* text) {
  if (text == nullptr) return Cm::kError;
  const std::u16string item(text);
  auto place = w.items.end();
  // upper_bound puts an item after those equal to it, so duplicates keep the order they were added
  // in. Unsorted controls append.
  if (w.sorted)
    place = std::upper_bound(w.items.begin(), w.items.end(), item,
                             [](const std::u16string& t, const Item& i) { return SortsBefore(t, i.text); });
  // The index is taken before the insertion, which invalidates the iterator.
  const auto index = static_cast<int32_t>(place - w.items.begin());
  w.items.insert(place, {item, 0, false});
  // Keeps the selection on the same row: with current 1, inserting at 0 moves it to 2. With no
  // selection, -1 is below any index and stays.
  if (w.current >= index) ++w.current;
  return index;
}

// DM_SETDEFID: the button of that id becomes the dialog's only default push button.
void SetDefaultButton(Window& dialog, uint16_t id) {
  // Demotes every other default button and promotes the match in one pass. If no push button has
  // the id, the dialog ends up without a default and DefaultButtonId falls back to kIdOk.
  for (WindowHandle child : dialog.children) {
    Window* c = Find(child);
    if (c == nullptr) continue;
    if (c->kind == ControlKind::kDefaultButton && c->id != id) c->kind = ControlKind::kPushButton;
    if (c->kind == ControlKind::kPushButton && c->id == id) c->kind = ControlKind::kDefaultButton;
  }
}

// The comparison is unsigned, so an index of -1 becomes a huge value and fails along with those
// past the end.
bool ValidIndex(const Window& w, WParam index) { return index < w.items.size(); }

// The control's own answer to a message.
LResult ControlMessage(Window& w, uint32_t message, WParam wParam, LParam lParam) {
  auto* text = reinterpret_cast<char16_t*>(lParam);
  // These messages are answered alike for every kind of control. Whatever is not handled here goes
  // on to the combo or list branch below, and other kinds answer 0.
  switch (message) {
    case Wm::kSetText:
      w.text = lParam != 0 ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string();
      return 1;
    case Wm::kGetTextLength:
      return static_cast<LResult>(w.text.size());
    case Wm::kSetFont:
      w.font = reinterpret_cast<const FontInfo*>(wParam);
      return 0;
    case Wm::kGetFont:
      return reinterpret_cast<LResult>(w.font != nullptr ? w.font : DialogFont());
    case Wm::kGetText: {
      if (text == nullptr || wParam == 0) return 0;
      // wParam is the buffer's room including the terminator. With room 4, "hello" is copied as
      // "hel" plus a zero, and the answer is 3.
      const size_t n = std::min<size_t>(w.text.size(), wParam - 1);
      std::copy_n(w.text.begin(), n, text);
      text[n] = 0;
      return static_cast<LResult>(n);
    }
    case Cm::kBmGetCheck:
      return IsButtonKind(w.kind) ? w.check : 0;
    case Cm::kBmSetCheck:
      w.check = static_cast<uint32_t>(wParam);
      return 0;
    case Cm::kEmLimitText:
    case Cm::kCbLimitText:
      w.limit = static_cast<int32_t>(wParam);
      // A new limit also cuts text already present; afterwards TypeText applies it to what the
      // user enters.
      if (w.limit > 0 && w.text.size() > static_cast<size_t>(w.limit)) w.text.resize(w.limit);
      return 1;
    case Cm::kEmSetBkgndColor:
      return 0;
    case Cm::kUdmSetRange:
      // The range arrives packed in lParam: the high word is the minimum and the low word the
      // maximum, each read as signed 16 bits. 0x0001000A gives 1 to 10, and a word of 0xFFFF gives
      // -1.
      w.upDownMin = static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lParam)));
      w.upDownMax = static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam)));
      return 0;
    case Cm::kUdmSetPos:
      // std::clamp needs its lower bound first, hence the min and max around a range that may be
      // reversed. With minimum 10 and maximum 0, position 15 becomes 10.
      w.upDownPos = std::clamp<int32_t>(static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam))),
                                        std::min(w.upDownMin, w.upDownMax), std::max(w.upDownMin, w.upDownMax));
      return 0;
    case Cm::kUdmGetPos:
      return w.upDownPos;
    default:
      break;
  }
  if (IsCombo(w)) {
    switch (message) {
      case Cm::kCbAddString:
        return AddItem(w, reinterpret_cast<const char16_t*>(lParam));
      case Cm::kCbDeleteString:
        if (!ValidIndex(w, wParam)) return Cm::kError;
        w.items.erase(w.items.begin() + static_cast<ptrdiff_t>(wParam));
        if (w.current >= static_cast<int32_t>(w.items.size())) w.current = -1;
        return static_cast<LResult>(w.items.size());
      case Cm::kCbGetCount:
        return static_cast<LResult>(w.items.size());
      case Cm::kCbGetCurSel:
        return w.current;
      case Cm::kCbGetLbText:
        return ValidIndex(w, wParam) ? CopyText(w.items[wParam].text, text) : Cm::kError;
      case Cm::kCbGetLbTextLen:
        return ValidIndex(w, wParam) ? static_cast<LResult>(w.items[wParam].text.size()) : Cm::kError;
      case Cm::kCbResetContent:
        w.items.clear();
        w.current = -1;
        return 0;
      case Cm::kCbSetCurSel:
        // An index out of range, -1 included, clears the selection and still answers kError.
        if (!ValidIndex(w, wParam)) {
          w.current = -1;
          return Cm::kError;
        }
        w.current = static_cast<int32_t>(wParam);
        // The chosen row also becomes the combo's own text, so reading the window text shows it.
        // No kCommand goes to the dialog, unlike in SelectItem, so a dialog procedure can select a
        // row without triggering its own handler.
        w.text = w.items[wParam].text;
        return w.current;
      case Cm::kCbGetItemData:
        return ValidIndex(w, wParam) ? w.items[wParam].data : Cm::kError;
      case Cm::kCbSetItemData:
        if (!ValidIndex(w, wParam)) return Cm::kError;
        w.items[wParam].data = lParam;
        return 0;
      case Cm::kCbSetDroppedWidth:
        w.droppedWidth = static_cast<int32_t>(wParam);
        return w.droppedWidth;
      case Cm::kCbGetDroppedWidth:
        return w.droppedWidth;
      default:
        return 0;
    }
  }
  if (IsList(w)) {
    const bool multi = w.kind == ControlKind::kMultiListBox;
    switch (message) {
      case Cm::kLbAddString:
        return AddItem(w, reinterpret_cast<const char16_t*>(lParam));
      case Cm::kLbDeleteString:
        if (!ValidIndex(w, wParam)) return Cm::kError;
        w.items.erase(w.items.begin() + static_cast<ptrdiff_t>(wParam));
        if (w.current >= static_cast<int32_t>(w.items.size())) w.current = -1;
        return static_cast<LResult>(w.items.size());
      case Cm::kLbResetContent:
        w.items.clear();
        w.current = -1;
        return 0;
      case Cm::kLbGetCount:
        return static_cast<LResult>(w.items.size());
      case Cm::kLbGetCurSel:
        return w.current;
      case Cm::kLbSetCurSel:
        if (multi) return Cm::kError;
        w.current = ValidIndex(w, wParam) ? static_cast<int32_t>(wParam) : -1;
        // Passing -1 is the regular way to clear the selection and answers current, which is then
        // -1. Another invalid index clears it too but answers kError.
        return w.current < 0 && static_cast<intptr_t>(wParam) != -1 ? Cm::kError : w.current;
      case Cm::kLbSetSel: {
        if (!multi) return Cm::kError;
        // Here lParam carries the index and wParam the on or off state, the reverse of the usual
        // place for an index. Index -1 applies the state to every row.
        const auto index = static_cast<intptr_t>(lParam);
        if (index == -1) {
          for (Item& item : w.items) item.selected = wParam != 0;
          return 0;
        }
        if (index < 0 || static_cast<size_t>(index) >= w.items.size()) return Cm::kError;
        w.items[index].selected = wParam != 0;
        return 0;
      }
      case Cm::kLbGetSel:
        // A multi-select list answers from the row's own flag; a single-select list compares the
        // row with current.
        return ValidIndex(w, wParam) ? (multi ? w.items[wParam].selected : w.current == static_cast<int32_t>(wParam))
                                     : Cm::kError;
      case Cm::kLbGetText:
        return ValidIndex(w, wParam) ? CopyText(w.items[wParam].text, text) : Cm::kError;
      case Cm::kLbGetTextLen:
        return ValidIndex(w, wParam) ? static_cast<LResult>(w.items[wParam].text.size()) : Cm::kError;
      case Cm::kLbGetSelCount:
        if (!multi) return Cm::kError;
        return std::count_if(w.items.begin(), w.items.end(), [](const Item& i) { return i.selected; });
      case Cm::kLbGetSelItems: {
        if (!multi) return Cm::kError;
        auto* out = reinterpret_cast<int32_t*>(lParam);
        LResult n = 0;
        // wParam is the number of entries the caller's array can take. With rows 0, 2 and 5
        // selected and room for 2, it writes 0 and 2 and answers 2.
        for (size_t i = 0; i < w.items.size() && n < static_cast<LResult>(wParam); ++i)
          if (w.items[i].selected) out[n++] = static_cast<int32_t>(i);
        return n;
      }
      case Cm::kLbSetHorizontalExtent:
        w.horizontalExtent = static_cast<int32_t>(wParam);
        return 0;
      case Cm::kLbGetHorizontalExtent:
        return w.horizontalExtent;
      case Cm::kLbGetItemData:
        return ValidIndex(w, wParam) ? w.items[wParam].data : Cm::kError;
      case Cm::kLbSetItemData:
        if (!ValidIndex(w, wParam)) return Cm::kError;
        w.items[wParam].data = lParam;
        return 0;
      default:
        return 0;
    }
  }
  return 0;
}

// Passes a message down the subclass chain, newest procedure first. With two subclasses, level 0
// calls entry 1, level 1 calls entry 0, and level 2 reaches the window's own handling. A level is
// entered only if the procedure above calls the continuation it was given.
LResult Deliver(WindowHandle handle, size_t level, uint32_t message, WParam wParam, LParam lParam) {
  Window* w = Find(handle);
  if (w == nullptr) return 0;
  if (level < w->subclasses.size()) {
    // Copy: the procedure may change the window's subclass list.
    SubclassFn procedure = w->subclasses[w->subclasses.size() - 1 - level];
    // The continuation captures the handle rather than the window pointer. If the procedure
    // destroys the window and then continues, the lookup fails and the answer is 0.
    return procedure(handle, message, wParam, lParam, [handle, level](uint32_t m, WParam wp, LParam lp) {
      return Deliver(handle, level + 1, m, wp, lp);
    });
  }
  // The two default-button messages are answered here, after the subclasses but ahead of the
  // dialog procedure, which therefore does not see them.
  if (w->isDialog && message == Wm::kDmSetDefId) {
    SetDefaultButton(*w, static_cast<uint16_t>(wParam));
    return 1;
  }
  if (w->isDialog && message == Wm::kDmGetDefId) return DefaultButtonId(handle) | (0x534B << 16);
  if (w->isDialog) return w->proc != nullptr ? w->proc(handle, message, wParam, lParam) : 0;
  return ControlMessage(*w, message, wParam, lParam);
}

// Removes a window and its descendants without sending messages; DestroyWindow sends kDestroy
// beforehand. The handle is not taken out of the parent's children list, which is why loops over
// children must skip handles that Find no longer knows.
void Forget(WindowHandle handle) {
  Window* w = Find(handle);
  if (w == nullptr) return;
  for (WindowHandle child : std::vector<WindowHandle>(w->children)) Forget(child);
  // Timers go with their window; otherwise AdvanceClock would keep firing them at a handle that no
  // longer exists.
  auto& timers = Sys().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [handle](const Timer& t) { return t.window == handle; }),
               timers.end());
  if (Sys().focus == handle) Sys().focus = 0;
  Sys().windows.erase(handle);
}

// The earliest due timer of the dialog, or null.
Timer* NextTimer(WindowHandle dialog) {
  // The result points into the timers vector and is valid only until a timer is added or removed.
  // On equal due times the one that comes first in the vector wins.
  Timer* best = nullptr;
  for (Timer& t : Sys().timers)
    if (t.window == dialog && (best == nullptr || t.due < best->due)) best = &t;
  return best;
}

// The gate for simulated user input: a control that is missing, hidden or disabled cannot be
// clicked, typed in or scrolled. It checks the control's own flags, not those of the dialog.
Window* UsableControl(WindowHandle dialog, int32_t id) {
  Window* w = Find(GetDlgItem(dialog, id));
  return w != nullptr && w->visible && w->enabled ? w : nullptr;
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) {
  Sys().templates[dialogTemplate.id] = dialogTemplate;
}

// The pointer refers to the registered entry itself. Registering the same id again overwrites that
// entry in place, so a held pointer then shows the new template.
const DialogTemplate* FindDialogTemplate(uint16_t id) {
  auto it = Sys().templates.find(id);
  return it != Sys().templates.end() ? &it->second : nullptr;
}

std::vector<uint16_t> DialogTemplateIds() {
  std::vector<uint16_t> ids;
  for (const auto& entry : Sys().templates) ids.push_back(entry.first);
  return ids;
}

WindowHandle CreateDialogParamW(void* /*module*/, uint16_t templateId, WindowHandle owner, DialogProcFn proc,
                                LParam param) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (t == nullptr) return 0;
  const WindowHandle dialog = CreateFromTemplate(*t, owner, proc);
  // Sent only after all controls exist, so the procedure can fill them in. The procedure may
  // already end or destroy the dialog here, in which case the returned handle can be stale.
  SendMessageW(dialog, Wm::kInitDialog, 0, param);
  return dialog;
}

// Runs a dialog to its end without a real message loop: create and initialise it, let one queued
// script act as the user, then jump the clock from timer to timer until the dialog ends. Answers
// -1 if the template is unknown.
LResult DialogBoxParamW(void* module, uint16_t templateId, WindowHandle owner, DialogProcFn proc, LParam param) {
  const WindowHandle dialog = CreateDialogParamW(module, templateId, owner, proc, param);
  if (dialog == 0) return -1;
  ++Sys().modalDepth;
  // Looks the handle up on each call, because kInitDialog, the script or a timer may destroy the
  // dialog outright. A destroyed dialog counts as ended.
  auto ended = [dialog] {
    Window* w = Find(dialog);
    return w == nullptr || w->ended;
  };
  if (!ended() && !Sys().scripts.empty()) {
    // The script leaves the queue before it runs, so a nested dialog opened by it takes the next
    // script instead of the same one again.
    ModalScript script = std::move(Sys().scripts.front());
    Sys().scripts.pop_front();
    script(dialog);
  }
  // A user waits a day at most for a dialog that never closes itself.
  constexpr uint64_t kPatience = 24ull * 3600 * 1000;
  const uint64_t opened = Sys().now;
  while (!ended()) {
    Timer* next = NextTimer(dialog);
    // Without a timer nothing more can happen to the dialog, so it is cancelled. The wait is
    // measured from the opening, so a repeating timer cannot keep the loop going forever: opened
    // at 1000, a timer due at 5000 is 4000 into the wait and still runs.
    if (next == nullptr || next->due - opened > kPatience) {
      EndDialog(dialog, kIdCancel);
      break;
    }
    // Jumps straight to the due time, which also fires other windows' timers that fall due by
    // then. For an overdue timer the step is 0, and that still fires it.
    AdvanceClock(static_cast<uint32_t>(next->due > Sys().now ? next->due - Sys().now : 0));
  }
  // The result must be read before DestroyWindow removes the window that holds it. A dialog that
  // was destroyed without EndDialog answers kIdCancel.
  Window* w = Find(dialog);
  const LResult result = w != nullptr ? w->result : kIdCancel;
  DestroyWindow(dialog);
  --Sys().modalDepth;
  return result;
}

int32_t EndDialog(WindowHandle dialog, LResult result) {
  Window* w = Find(dialog);
  if (w == nullptr || !w->isDialog) return 0;
  // A second call before the dialog closes replaces the result, so the last one counts.
  w->ended = true;
  w->result = result;
  return 1;
}

int32_t DestroyWindow(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  // The procedure gets kDestroy while the dialog and its controls are still in the table, so it
  // can read their final state. Controls themselves get no such message.
  if (w->isDialog) SendMessageW(window, Wm::kDestroy, 0, 0);
  Forget(window);
  return 1;
}

bool IsWindow(WindowHandle window) { return Find(window) != nullptr; }

LResult SendMessageW(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return Deliver(window, 0, message, wParam, lParam);
}

LResult SendDlgItemMessageW(WindowHandle dialog, int32_t id, uint32_t message, WParam wParam, LParam lParam) {
  return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}

// Searches direct children only and answers the first match, so later controls with a duplicate id
// cannot be reached this way. The id is narrowed to 16 bits: asking for -1 finds a control with id
// 65535.
WindowHandle GetDlgItem(WindowHandle dialog, int32_t id) {
  Window* w = Find(dialog);
  if (w == nullptr) return 0;
  for (WindowHandle child : w->children) {
    Window* c = Find(child);
    if (c != nullptr && c->id == static_cast<uint16_t>(id)) return child;
  }
  return 0;
}

int32_t GetDlgCtrlID(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr ? w->id : 0;
}

WindowHandle GetParent(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr ? w->parent : 0;
}

// The point is relative to the dialog, as are the control rectangles. Group boxes are skipped
// because they enclose other controls and would hide them; hidden and disabled controls are still
// found.
WindowHandle ChildWindowFromPoint(WindowHandle dialog, int32_t x, int32_t y) {
  Window* w = Find(dialog);
  if (w == nullptr) return 0;
  for (WindowHandle child : w->children) {
    Window* c = Find(child);
    if (c != nullptr && c->kind != ControlKind::kGroupBox && c->rect.Contains(x, y)) return child;
  }
  // The dialog's own rectangle is not relative to itself, so the point is shifted first: with left
  // at 100, x 5 is tested as 105.
  return w->rect.Contains(w->rect.left + x, w->rect.top + y) ? dialog : 0;
}

bool GetClientRect(WindowHandle window, Rect* rect) {
  Window* w = Find(window);
  if (w == nullptr || rect == nullptr) return false;
  *rect = {0, 0, w->rect.Width(), w->rect.Height()};
  return true;
}

bool GetWindowRect(WindowHandle window, Rect* rect) {
  Window* w = Find(window);
  if (w == nullptr || rect == nullptr) return false;
  *rect = w->rect;
  return true;
}

bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint) {
  Window* w = Find(window);
  if (w == nullptr || width < 0 || height < 0) return false;
  w->rect = {x, y, x + width, y + height};
  if (repaint != 0) ++w->invalidated;
  return true;
}

// Leaves the rectangle unchanged, so dialog units and pixels are the same here. The answer only
// tells whether both arguments are usable.
bool MapDialogRect(WindowHandle dialog, Rect* rect) { return Find(dialog) != nullptr && rect != nullptr; }

int32_t SetWindowTextW(WindowHandle window, const std::u16string& text) {
  if (Find(window) == nullptr) return 0;
  // Goes through a message so that subclasses see the change. The pointer is good for the length
  // of this call only, so a handler that keeps the text must copy it.
  return SendMessageW(window, Wm::kSetText, 0, reinterpret_cast<LParam>(text.c_str())) != 0 ? 1 : 0;
}

int32_t GetWindowTextW(WindowHandle window, char16_t* buffer, int32_t room) {
  if (Find(window) == nullptr || room <= 0) return 0;
  return static_cast<int32_t>(SendMessageW(window, Wm::kGetText, static_cast<WParam>(room),
                                           reinterpret_cast<LParam>(buffer)));
}

int32_t GetWindowTextLengthW(WindowHandle window) {
  return static_cast<int32_t>(SendMessageW(window, Wm::kGetTextLength, 0, 0));
}

// Reads the stored text directly, without the subclasses that GetWindowTextW would go through.
std::u16string WindowText(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr ? w->text : std::u16string();
}

int32_t SetDlgItemTextW(WindowHandle dialog, int32_t id, const std::u16string& text) {
  return SetWindowTextW(GetDlgItem(dialog, id), text);
}

bool GetDlgItemUnsigned(WindowHandle dialog, int32_t id, uint32_t* value) {
  const std::u16string text = WindowText(GetDlgItem(dialog, id));
  if (text.empty() || text.size() > 9) return false;  // 9 digits always fit
  uint32_t n = 0;
  // Digits only, so signs and blanks are refused; *value is written only on success. "42" runs 0,
  // 4, then 4 * 10 + 2 = 42.
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + static_cast<uint32_t>(c - u'0');
  }
  *value = n;
  return true;
}

int32_t EnableWindow(WindowHandle window, int32_t enable) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  // The answer describes the state before the call: 1 if the window was disabled. ShowWindow
  // likewise answers the earlier visibility.
  const bool wasDisabled = !w->enabled;
  w->enabled = enable != 0;
  return wasDisabled ? 1 : 0;
}

bool IsWindowEnabled(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr && w->enabled;
}

int32_t ShowWindow(WindowHandle window, int32_t command) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  const bool was = w->visible;
  w->visible = command != kSwHide;
  return was ? 1 : 0;
}

bool IsWindowVisible(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr && w->visible;
}

int32_t CheckDlgButton(WindowHandle dialog, int32_t id, uint32_t state) {
  const WindowHandle button = GetDlgItem(dialog, id);
  if (button == 0) return 0;
  SendMessageW(button, Cm::kBmSetCheck, state, 0);
  return 1;
}

uint32_t IsDlgButtonChecked(WindowHandle dialog, int32_t id) {
  return static_cast<uint32_t>(SendDlgItemMessageW(dialog, id, Cm::kBmGetCheck, 0, 0));
}

void InvalidateRect(WindowHandle window, int32_t /*erase*/) {
  if (Window* w = Find(window)) ++w->invalidated;
}

int32_t InvalidateCount(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr ? w->invalidated : 0;
}

LParam SetWindowLongPtrW(WindowHandle window, int32_t index, LParam value) {
  Window* w = Find(window);
  if (w == nullptr || index != kDwlUser) return 0;
  const LParam old = w->user;
  w->user = value;
  return old;
}

LParam GetWindowLongPtrW(WindowHandle window, int32_t index) {
  Window* w = Find(window);
  return w != nullptr && index == kDwlUser ? w->user : 0;
}

void SubclassWindow(WindowHandle window, SubclassFn procedure) {
  if (Window* w = Find(window)) w->subclasses.push_back(std::move(procedure));
}

// A stale handle leaves the focus where it was, while 0 clears it. The old focus is answered
// either way, and no message is sent.
WindowHandle SetFocus(WindowHandle window) {
  const WindowHandle old = Sys().focus;
  if (window == 0 || Find(window) != nullptr) Sys().focus = window;
  return old;
}

WindowHandle GetFocus() { return Sys().focus; }

int32_t DefaultButtonId(WindowHandle dialog) {
  Window* w = Find(dialog);
  if (w == nullptr) return 0;
  for (WindowHandle child : w->children) {
    Window* c = Find(child);
    if (c != nullptr && c->kind == ControlKind::kDefaultButton) return c->id;
  }
  // With no default button, Enter still aims at kIdOk. The answer 0 is given when the dialog
  // itself is gone.
  return kIdOk;
}

// Cut to 32 bits, so it wraps after about 49.7 simulated days; compare ticks by unsigned
// subtraction.
uint32_t GetTickCount() { return static_cast<uint32_t>(Sys().now); }

void AdvanceClock(uint32_t milliseconds) {
  const uint64_t end = Sys().now + milliseconds;
  for (;;) {
    // The search starts afresh each round, and the pointer is not used after the message is sent,
    // because a handler may set or kill timers and so move the vector's contents.
    Timer* next = nullptr;
    for (Timer& t : Sys().timers)
      if (t.due <= end && (next == nullptr || t.due < next->due)) next = &t;
    if (next == nullptr) break;
    // The clock is set before the message goes out, so a handler that reads GetTickCount sees the
    // moment its timer fell due, not the end of the span.
    Sys().now = std::max(Sys().now, next->due);
    const WindowHandle window = next->window;
    const uintptr_t id = next->id;
    // Rescheduled before the message so that a handler can still kill or replace the timer.
    // Counting from the old due time avoids drift: with a period of 100, advancing 350 from 0
    // fires at 100, 200 and 300 and leaves 400 pending. The minimum of 1 keeps a zero period from
    // looping forever.
    next->due += std::max<uint32_t>(next->elapse, 1);
    SendMessageW(window, Wm::kTimer, id, 0);
  }
  Sys().now = end;
}

uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t elapse) {
  if (Find(window) == nullptr) return 0;
  // Setting a timer that already exists restarts it with the new period instead of adding a second
  // one.
  KillTimer(window, id);
  Sys().timers.push_back({window, id, elapse, Sys().now + std::max<uint32_t>(elapse, 1)});
  return id;
}

int32_t KillTimer(WindowHandle window, uintptr_t id) {
  auto& timers = Sys().timers;
  const auto before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const Timer& t) { return t.window == window && t.id == id; }),
               timers.end());
  return timers.size() != before ? 1 : 0;
}

bool HasTimer(WindowHandle window, uintptr_t id) {
  return std::any_of(Sys().timers.begin(), Sys().timers.end(),
                     [&](const Timer& t) { return t.window == window && t.id == id; });
}

void PushModalScript(ModalScript script) { Sys().scripts.push_back(std::move(script)); }
size_t PendingModalScripts() { return Sys().scripts.size(); }
// Takes back the script pushed last, whereas dialogs consume from the front. With A and B queued,
// the next dialog runs A, but this call drops B.
void PopModalScript() {
  if (!Sys().scripts.empty()) Sys().scripts.pop_back();
}
int32_t ModalDepth() { return Sys().modalDepth; }

bool ClickButton(WindowHandle dialog, int32_t id) {
  Window* w = UsableControl(dialog, id);
  // An owner-drawn control stands for an owner-drawn button: it reports clicks too.
  if (w == nullptr || (!IsButtonKind(w->kind) && w->kind != ControlKind::kOwnerDraw)) return false;
  // A state other than checked also turns into checked.
  if (w->kind == ControlKind::kCheckBox) w->check = w->check == kBstChecked ? kBstUnchecked : kBstChecked;
  if (w->kind == ControlKind::kRadioButton) {
    // Clears the whole group, the clicked button included, and then checks that one, so exactly
    // one button of the group stays on.
    for (WindowHandle sibling : Find(dialog)->children) {
      Window* s = Find(sibling);
      if (s != nullptr && s->kind == ControlKind::kRadioButton && s->group == w->group) s->check = kBstUnchecked;
    }
    w->check = kBstChecked;
  }
  SetFocus(w->handle);
  // Sent last, so the procedure already finds the new check state and focus. It may end or destroy
  // the dialog, so w must not be used afterwards.
  SendMessageW(dialog, Wm::kCommand, MakeWParam(w->id, Nc::kBnClicked), static_cast<LParam>(w->handle));
  return true;
}

bool TypeText(WindowHandle dialog, int32_t id, const std::u16string& text) {
  Window* w = UsableControl(dialog, id);
  if (w == nullptr || (w->kind != ControlKind::kEdit && w->kind != ControlKind::kRichEdit && !IsCombo(*w)))
    return false;
  // Replaces the whole text rather than appending, cut to the limit: with limit 3, "hello" becomes
  // "hel". For a combo box the selected row is left as it was.
  w->text = w->limit > 0 && text.size() > static_cast<size_t>(w->limit) ? text.substr(0, w->limit) : text;
  const uint16_t code = IsCombo(*w) ? Nc::kCbnEditChange : Nc::kEnChange;
  SendMessageW(dialog, Wm::kCommand, MakeWParam(w->id, code), static_cast<LParam>(w->handle));
  return true;
}

bool SelectItem(WindowHandle dialog, int32_t id, int32_t index) {
  Window* w = UsableControl(dialog, id);
  if (w == nullptr || (!IsCombo(*w) && !IsList(*w)) || index < 0 || static_cast<size_t>(index) >= w->items.size())
    return false;
  // A click toggles a row in a multi-select list and leaves the others alone; elsewhere it
  // replaces the single selection.
  if (w->kind == ControlKind::kMultiListBox)
    w->items[index].selected = !w->items[index].selected;
  else
    w->current = index;
  if (IsCombo(*w)) w->text = w->items[index].text;
  // One code serves both kinds, since Win32 gives the combo and list selection-change
  // notifications the same value.
  SendMessageW(dialog, Wm::kCommand, MakeWParam(w->id, Nc::kCbnSelChange), static_cast<LParam>(w->handle));
  return true;
}

int32_t SetScrollInfo(WindowHandle window, const ScrollInfo& info, int32_t redraw) {
  Window* w = Find(window);
  if (w == nullptr || w->kind != ControlKind::kScrollBar) return 0;
  // The mask tells which fields of info count; the rest keep their old values.
  if ((info.mask & Sb::kSifRange) != 0) {
    w->upDownMin = info.minimum;
    // Never below the minimum, because the clamp further down needs an ordered range.
    w->upDownMax = std::max(info.minimum, info.maximum);
  }
  if ((info.mask & Sb::kSifPage) != 0) w->scrollPage = info.page;
  if ((info.mask & Sb::kSifPos) != 0) w->upDownPos = info.position;
  // Applied even when the mask has no position, as a new range may leave the old one outside:
  // position 80 becomes 50 once the range is 0 to 50. The page size plays no part in it.
  w->upDownPos = std::clamp(w->upDownPos, w->upDownMin, w->upDownMax);
  if (redraw != 0) ++w->invalidated;
  return w->upDownPos;
}

bool GetScrollInfo(WindowHandle window, ScrollInfo* info) {
  Window* w = Find(window);
  if (w == nullptr || w->kind != ControlKind::kScrollBar || info == nullptr) return false;
  *info = {Sb::kSifRange | Sb::kSifPage | Sb::kSifPos, w->upDownMin, w->upDownMax, w->scrollPage, w->upDownPos};
  return true;
}

bool ScrollControl(WindowHandle dialog, int32_t id, uint16_t code, int32_t position) {
  Window* w = UsableControl(dialog, id);
  if (w == nullptr || w->kind != ControlKind::kScrollBar) return false;
  // Only reports the scrolling; the bar moves when the procedure calls SetScrollInfo. The position
  // travels in 16 bits, so 70000 would arrive as 4464.
  SendMessageW(dialog, Wm::kHScroll, MakeWParam(code, static_cast<uint16_t>(position)),
               static_cast<LParam>(w->handle));
  return true;
}

bool SetUpDownPosition(WindowHandle dialog, int32_t id, int32_t position) {
  Window* w = UsableControl(dialog, id);
  if (w == nullptr || w->kind != ControlKind::kUpDown) return false;
  // Stored before the notification, so a handler that asks for kUdmGetPos gets the new value.
  w->upDownPos = std::clamp(position, std::min(w->upDownMin, w->upDownMax), std::max(w->upDownMin, w->upDownMax));
  NotifyHeader header{w->handle, w->id, Nc::kUdnDeltaPos};
  SendMessageW(dialog, Wm::kNotify, w->id, reinterpret_cast<LParam>(&header));
  return true;
}

LResult SendNotify(WindowHandle dialog, int32_t code, int32_t fromId) {
  // The header lives on the stack, so a handler must not keep its address. For an unknown id the
  // notification still goes out, with window handle 0.
  NotifyHeader header{GetDlgItem(dialog, fromId), static_cast<uintptr_t>(fromId), code};
  return SendMessageW(dialog, Wm::kNotify, static_cast<WParam>(fromId), reinterpret_cast<LParam>(&header));
}

int32_t MessageBoxW(WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style) {
  // Every box is logged, answered or not. It does not block: with no queued answer it acts as if
  // OK had been pressed.
  Sys().boxes.push_back({owner, text, caption, style});
  if (Sys().answers.empty()) return kIdOk;
  const int32_t answer = Sys().answers.front();
  Sys().answers.pop_front();
  return answer;
}

void PushMessageBoxAnswer(int32_t answer) { Sys().answers.push_back(answer); }
const std::vector<MessageBoxRecord>& MessageBoxLog() { return Sys().boxes; }

int32_t WinHelpA(WindowHandle window, const std::string& file, uint32_t command, uintptr_t data) {
  HelpCall call{window, file, command, data, {}};
  if ((command == kHelpWmHelp || command == kHelpContextMenu) && data != 0) {
    // The table ends at the pair whose control id is 0.
    for (const auto* pair = reinterpret_cast<const int32_t*>(data);; pair += 2) {
      // Copied pair by pair into the log, so the record does not depend on the caller's array. The
      // closing pair is read and kept too: 10, 500, 0, 0 logs all four numbers, so the table must
      // end with a full pair.
      call.table.push_back(pair[0]);
      call.table.push_back(pair[1]);
      if (pair[0] == 0) break;
    }
  }
  Sys().help.push_back(std::move(call));
  return 1;
}

const std::vector<HelpCall>& HelpLog() { return Sys().help; }

// A copy, so the caller may destroy windows while walking it. Handles of controls destroyed
// earlier can still be in it.
std::vector<WindowHandle> ChildWindows(WindowHandle dialog) {
  Window* w = Find(dialog);
  return w != nullptr ? w->children : std::vector<WindowHandle>();
}

bool ViewControl(WindowHandle control, ControlView* view) {
  Window* w = Find(control);
  if (w == nullptr) return false;
  view->id = w->id;
  view->kind = w->kind;
  view->text = w->text;
  view->rect = w->rect;
  view->visible = w->visible;
  view->enabled = w->enabled;
  view->check = w->check;
  view->items.clear();
  for (const Item& item : w->items) view->items.push_back(item.text);
  view->current = w->current;
  view->multiLine = w->multiLine;
  return true;
}

// The canvas belongs to the window, so the pointer must not be used after the window is destroyed.
GCanvas* WindowCanvas(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr ? &w->canvas : nullptr;
}

const FontInfo* DialogFont() {
  static const FontInfo font;
  return &font;
}

bool PressEnter(WindowHandle dialog) { return ClickButton(dialog, DefaultButtonId(dialog)); }

bool PressEscape(WindowHandle dialog) {
  if (Find(dialog) == nullptr) return false;
  Window* cancel = Find(GetDlgItem(dialog, kIdCancel));
  // A hidden or disabled cancel button blocks Escape, but a dialog without one still gets the
  // kIdCancel command, with control handle 0.
  if (cancel != nullptr && !(cancel->visible && cancel->enabled)) return false;
  SendMessageW(dialog, Wm::kCommand, MakeWParam(kIdCancel, Nc::kBnClicked), static_cast<LParam>(GetDlgItem(dialog, kIdCancel)));
  return true;
}

namespace {
bool FileDialog(WindowHandle owner, const std::u16string& title, const std::u16string& filter, bool save,
                std::u16string* path) {
  Sys().fileDialogs.push_back({owner, title, filter, save});
  // An empty queue stands for a user who cancels: the request is logged, *path stays untouched and
  // the answer is false.
  if (Sys().files.empty()) return false;
  *path = Sys().files.front();
  Sys().files.pop_front();
  return true;
}
}  // namespace

bool GetOpenFileNameW(WindowHandle owner, const std::u16string& title, const std::u16string& filter,
                      std::u16string* path) {
  return FileDialog(owner, title, filter, false, path);
}

bool GetSaveFileNameW(WindowHandle owner, const std::u16string& title, const std::u16string& filter,
                      std::u16string* path) {
  return FileDialog(owner, title, filter, true, path);
}

void PushFileDialogAnswer(const std::u16string& path) { Sys().files.push_back(path); }
const std::vector<FileDialogRecord>& FileDialogLog() { return Sys().fileDialogs; }

// Drops windows without sending kDestroy. Templates stay registered, and the clock and the handle
// counter run on, so handles from before the reset do not match windows made after it.
void ResetWindowSystem() {
  System& s = Sys();
  s.files.clear();
  s.fileDialogs.clear();
  s.windows.clear();
  s.focus = 0;
  s.timers.clear();
  s.scripts.clear();
  s.modalDepth = 0;
  s.answers.clear();
  s.boxes.clear();
  s.help.clear();
}

namespace {
// Kept outside System, so ResetWindowSystem leaves the cursor position alone.
int32_t gCursorX = 0;
int32_t gCursorY = 0;
}  // namespace

int32_t GuiTextWidth(const std::u16string& text) { return static_cast<int32_t>(text.size()) * kGuiFontCharWidth; }

int32_t GuiCaptionWidth(const std::u16string& caption) {
  int32_t characters = 0;
  // An ampersand and the character after it count as one: "&Open" is 4 characters wide and "A&&B"
  // is 3. An ampersand at the very end has nothing to mark and counts itself.
  for (size_t i = 0; i < caption.size(); ++i, ++characters)
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
  return characters * kGuiFontCharWidth;
}

// Breaks at each newline, then fills lines word by word. At a width of five characters "ab cd ef"
// gives "ab cd" and "ef". Widths come from GuiCaptionWidth, so mnemonic ampersands take no room.
std::vector<std::u16string> WrapGuiText(const std::u16string& text, int32_t width) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(text.find(u'\n', start), text.size());
    std::u16string line;
    size_t at = start;
    while (at < end) {
      const size_t space = std::min(text.find(u' ', at), end);
      const std::u16string word = text.substr(at, space - at);
      const std::u16string longer = line.empty() ? word : line + u' ' + word;
      // The test for an empty line lets a word wider than the limit stand whole on its own line;
      // words are not split.
      if (!line.empty() && GuiCaptionWidth(longer) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = longer;
      }
      at = space + 1;
    }
    // Pushed even when empty, so blank lines survive, empty text gives one empty line, and a
    // trailing newline adds one at the end.
    lines.push_back(line);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

void SetCursorPos(int32_t x, int32_t y) {
  gCursorX = x;
  gCursorY = y;
}

void GetCursorPos(int32_t* x, int32_t* y) {
  *x = gCursorX;
  *y = gCursorY;
}
