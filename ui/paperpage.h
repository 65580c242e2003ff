// The Paper tab: paper size, source and type of a document, optionally with
// different paper for the first page and an appended back cover.
//
// A tab strip switches the page between the paper sets: "All Pages" (or
// "First Page" and "Other Pages", and "Back Cover" where the model has one);
// the source, type and size controls show and change the set of the tab
// shown, which lives in the UI state setting 0x40000054 for the sheet's life.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/sharedcontrols.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GPropertyPage;

namespace PaperIds {
inline constexpr uint16_t kTemplate = 2000;
inline constexpr int32_t kTabs = 2010, kFrame = 2011, kFrame2 = 2012, kDiffFirstBox = 2022, kDiffFirstLabel = 2023,
                         kNoBackCover = 2056, kFirstSourceCover = 2057, kAlternateCover = 2058, kOtherText = 2059,
                         kCoverText = 2060, kTypeLabel = 2017, kTypeList = 2018, kSourceLabel = 2019,
                         kSourceList = 2020, kPicture = 2021, kCustomButton = 2016, kSizeHint = 2024,
                         kCustomHint = 2025, kBackCoverHint = 2063, kTypeHint = 2064, kSourceHint = 2065,
                         kAboutButton = 11525;
inline constexpr int32_t kTabCount = 919, kNoticeOnSource18 = 926, kSourceCopy = 931, kSourceOrder = 1114;
inline constexpr int32_t kDiffFirstLock = 0x400000AF, kBackCoverState = 0x400000A9, kSourceLockFirst = 0x40000052,
                         kSourceLockOther = 0x40000053;
inline constexpr uint16_t kAllPages = 11023, kFirstPage = 11024, kOtherPages = 11025, kBackCover = 11098;
}  // namespace PaperIds

// ---- tab strip ----

class GDiffFirstTabsFeature : public GAttributeFeature {
 public:
  explicit GDiffFirstTabsFeature(GUISession* session);

  int16_t GetState() override { return FeatureState::kShown; }
  int32_t SetValue(int16_t tab) override;
  int32_t IsChanged() override;
  int16_t GetValue() override;

  bool IsDiffFirst() { return GetDocumentInt(SharedIds::kDiffFirst) == 1; }
  // Without different paper there is no back cover of its own.
  void ResetBackCover();
  int16_t TabCount() const { return tabCount_; }

 private:
  int16_t tabCount_;
};

class GDiffFirstTabsWrapper : public GWrapper {
 public:
  GDiffFirstTabsWrapper(GDiffFirstTabsFeature* feature, const int32_t* table);
  ~GDiffFirstTabsWrapper() override;

  void Initialize(int32_t full) override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override {}

  const GTabStrip& Strip() const { return tabs_; }
  // The tab control's subclass: arrow keys move between the tabs.
  static LResult TabProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                         const std::function<LResult(uint32_t, WParam, LParam)>& previous);

 private:
  // Draws the strip as a repaint would, which takes a moved selection in.
  void Repaint();

  GDiffFirstTabsFeature* feature_;
  GTabStrip tabs_;
  bool focus_ = false;
  WindowHandle control_ = 0;
  int16_t tabCount_;
};

// ---- different paper for the first page ----

class GDiffFirstPageFeature : public GAttributeFeature {
 public:
  explicit GDiffFirstPageFeature(GUISession* session);
  int16_t GetState() override;
  int32_t SetValue(int16_t value) override;

 private:
  void CopyFirstToOther();
};

class GDiffFirstPageWrapper : public GCheckBoxWrapper {
 public:
  using GCheckBoxWrapper::GCheckBoxWrapper;
  void Prepare() override;
};

// ---- back cover ----

class GBackCoverFeature : public GAttributeFeature {
 public:
  explicit GBackCoverFeature(GUISession* session) : GAttributeFeature(session, SharedIds::kBackCoverMode) {}
  int16_t GetState() override;
  int32_t SetValue(int16_t mode) override;
  int32_t IsChanged() override;

  // The back cover takes the first page's paper (mode 1, or `force`).
  void SyncBackCover(int32_t force);
  int16_t CurrentTab() { return GetDocumentInt(SharedIds::kPaperTab); }
  bool HasFormAssignments();
};

class GBackCoverWrapper : public GWrapper {
 public:
  GBackCoverWrapper(GBackCoverFeature* feature, const int32_t* table);
  ~GBackCoverWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;
  virtual void UpdateTexts();

 private:
  GBackCoverFeature* feature_;
};

// ---- paper source ----

class GPaperSourceFeature : public GAttributeFeature {
 public:
  explicit GPaperSourceFeature(GUISession* session) : GAttributeFeature(session, SharedIds::kSourceFirst) {}

  int16_t GetState() override;
  // A source code (1-47) or a paper type id (11101-11143) for the tab shown.
  int32_t SetValue(int16_t value) override;
  int32_t IsChanged() override;
  int16_t GetValue() override;
  // Installed input trays in the model's order; 0 without a bin pool.
  virtual int32_t EnumSources(std::vector<int16_t>* codes, std::vector<std::u16string>* names);
};

class GPaperSourceWrapper : public GWrapper {
 public:
  GPaperSourceWrapper(GPaperSourceFeature* feature, const int32_t* table);
  ~GPaperSourceWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  void Fill();

  GPaperSourceFeature* feature_;
  GComboBox list_;
};

// ---- paper type ----

class GMediaTypeWrapper : public GWrapper {
 public:
  GMediaTypeWrapper(GMediaTypeFeature* feature, const int32_t* table);
  ~GMediaTypeWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  void Fill();

  GMediaTypeFeature* feature_;
  GComboBox list_;
};

// Gives the document the settings of the paper sets, fit-to-paper and the
// size unit that the tab edits and the model's job settings lack, each with
// the value that means what the job does now (the other sets take the
// first page's paper, no back cover, no fit-to, no booklet).
void EnsurePaperSettings(GUISession* session);

void ComposePaperPage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
