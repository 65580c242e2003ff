// Dialogs and control wrappers.
//
// Every property page and sub-dialog is a GDialog that owns a list of
// wrappers. A wrapper binds a group of controls to one feature model: it
// fills and refreshes them from the settings and takes the user's input back
// into the model. The dialog routes each message to the wrapper that owns the
// control concerned; each dispatched message is one update level of the
// session, after which the rules run and the wrappers refresh. Context help
// uses one table of (control id, help context id) pairs per wrapper, ended by
// (0, 0), handed to the help system unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/window.h"

class GFeature;
class GAttributeFeature;
class GUISession;

class GWrapper {
 public:
  // `table`: (control id, help context id) pairs ended by a pair whose control id is 0.
  GWrapper(GFeature* model, const int32_t* table);
  virtual ~GWrapper() = default;
  GWrapper(const GWrapper&) = delete;
  GWrapper& operator=(const GWrapper&) = delete;

  virtual void Initialize(int32_t full);
  virtual int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam);
  virtual void OnAttach() {}
  virtual int32_t OwnsWindow(WindowHandle window);
  virtual int32_t OwnsControlId(uint16_t id);
  virtual int32_t IsSame(const GWrapper* other) { return other == this ? 1 : 0; }
  virtual const int32_t* ControlTable() const { return table_.data(); }
  virtual void Refresh(int32_t full) = 0;
  virtual void OnCommand() = 0;
  virtual void Prepare() = 0;
  virtual void SetState(int16_t state);
  virtual void EnableAll(int32_t on);
  virtual void EnableItem(int16_t index, int32_t on);
  virtual void ShowAll(int32_t on);
  virtual void ShowItem(int16_t index, int32_t on);
  virtual WindowHandle Dialog() const { return dialog_; }

  void Attach(WindowHandle dialog);
  int32_t ControlId(size_t index) const { return table_[index * 2]; }
  size_t ControlCount() const { return table_.size() / 2 - 1; }
  GFeature* Model() const { return model_; }
  int32_t MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style);

 protected:
  WindowHandle dialog_ = 0;
  int32_t shown_ = 1;
  int32_t enabled_ = 1;
  int32_t shownKnown_ = 0;
  int32_t enabledKnown_ = 0;
  std::vector<int32_t> table_;
  GFeature* model_;
};

// One check box bound to a 16-bit setting; owns its model.
class GCheckBoxWrapper : public GWrapper {
 public:
  GCheckBoxWrapper(GAttributeFeature* model, const int32_t* table);
  ~GCheckBoxWrapper() override;

  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  GAttributeFeature* feature_;
};

class GDialog {
 public:
  GDialog(uint16_t templateId, GUISession* session, int32_t hasHelp, uint16_t helpContext);
  virtual ~GDialog();
  GDialog(const GDialog&) = delete;
  GDialog& operator=(const GDialog&) = delete;

  virtual void AddWrapper(GWrapper* wrapper);
  virtual void InitWrappers();
  virtual void RefreshAll(int32_t full);
  virtual void BroadcastMessage(uint32_t message, WParam wParam, LParam lParam);
  virtual void DispatchToWindow(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
  virtual void DispatchToControlId(uint16_t id, uint32_t message, WParam wParam, LParam lParam);
  virtual LResult DialogProc(uint32_t message, WParam wParam, LParam lParam);
  virtual WindowHandle Hwnd() const { return window_; }
  virtual int32_t ShowHelp(WindowHandle window, uint32_t command);
  virtual GWrapper* FindWrapperForWindow(WindowHandle window);
  virtual GWrapper* FindWrapperWithHelp(WindowHandle window);
  virtual void BuildControlTable();
  virtual void SetHwnd(WindowHandle window) { window_ = window; }
  virtual void AfterChange(int32_t changed);

  uint16_t TemplateId() const { return templateId_; }
  GUISession* Session() const { return session_; }
  const std::string& HelpFile() const { return helpFile_; }
  const std::vector<int32_t>* MergedTable() const { return merged_.empty() ? nullptr : &merged_; }
  size_t WrapperCount() const { return wrappers_.size(); }

 protected:
  GUISession* session_;
  uint16_t templateId_;
  std::vector<int32_t> merged_;
  uint16_t helpContext_;
  WindowHandle window_ = 0;
  std::string helpFile_;
  std::vector<std::unique_ptr<GWrapper>> wrappers_;
};
