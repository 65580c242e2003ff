// Controls that several tabs place: the information ("hint") button beside a
// control an option rule has restricted, the printer picture in which the
// user clicks a paper tray, and the model of the paper-type list of the
// paper sets (first page, other pages, back cover).
//
// For other pages: build a hint button as
//   page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, stateId, stateId + 1), table, variant));
// with `table` = {button id, -1, 0, 0}; the rules publish the state in
// `stateId` and the message string id in `stateId + 1`. Build the tray
// picture as
//   new GBitmapPictureWrapper(new GHighlightPictureFeature(session), table, interactive);
// and use GMediaTypeFeature for any list of paper types. Plain check boxes
// use GCheckBoxWrapper (winnt40/dialog.h).
//
// The picture of every page of a session is drawn from one shared memory
// image, kept in the session's object registry; the settings hold only its
// registry key, never an address.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog/window.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GFormToTrayDatabase;

namespace SharedIds {
// Paper sets: sources and type names of the first (or every) page, the other
// pages and the back cover.
inline constexpr int32_t kSourceFirst = 258, kSourceOther = 263, kSourceBackCover = 921, kTypeFirst = 261,
                         kTypeOther = 262, kTypeBackCover = 973;
inline constexpr int32_t kPaperSize = 260, kDiffFirst = 264, kFitToOther = 270, kFitTarget = 272,
                         kBackCoverMode = 920, kTypesInSourceList = 922, kForcedType = 923, kColourMode = 304,
                         kOptionalSources = 315, kDefaultOptionalTray = 318, kPrinterScale = 308, kTray275 = 275,
                         kSourceState316 = 316, kCustomTypeNames = 701, kFormToTray = 510;
// UI state settings (device-settings group).
inline constexpr int32_t kPaperTab = 0x40000054, kPictureBitmap = 0x40000061, kPictureInitialBitmap = 0x40000063,
                         kPictureDC = 0x40000065, kPictureUsers = 0x40000067, kPictureVariant = 0x40000068,
                         kPictureLock = 0x400000CD, kTypeListLock = 0x400000CF, kTypeHint = 0x40000097;
// Hint button bitmaps (up, pressed) of the two variants, the title of the
// hint message, the hand cursor and the printer picture with its overlay.
inline constexpr uint16_t kHintUp0 = 11280, kHintDown0 = 11281, kHintUp1 = 11282, kHintDown1 = 11283;
inline constexpr uint16_t kHintTitle = 11901, kNoHint = 11902, kHandCursor = 11270;
inline constexpr uint16_t kPrinterBitmap = 2217, kTrayOverlay = 2218;
// Paper type string ids.
inline constexpr int16_t kTypeUnspecified = 11101, kTypePlain = 11102, kTypeTransparency = 11105,
                         kTypeLastStandard = 11143, kTypeCustom = 11144;
// The "no particular tray" source that a chosen paper type stores.
inline constexpr int16_t kSourceByType = 19;
}  // namespace SharedIds

// The form-to-tray database of the document settings, or null.
GFormToTrayDatabase* FindFormToTray(GUISession* session);

// ---- hint button ----

class GHintFeature : public GFeature {
 public:
  GHintFeature(GUISession* session, int32_t stateId, int32_t textId)
      : GFeature(session), stateId_(stateId), textId_(textId) {}
  int16_t GetState() override;
  // The message string id the rules published; 0 when none.
  int16_t GetTextId() const;

 private:
  int32_t stateId_;
  int32_t textId_;
};

class GHintButtonWrapper : public GWrapper {
 public:
  // Variant 0: beside ordinary controls; 1: the quick-set group and the custom paper button.
  GHintButtonWrapper(GHintFeature* feature, const int32_t* table, int32_t variant);
  ~GHintButtonWrapper() override;

  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  GHintFeature* feature_;
  int32_t variant_;
};

// ---- paper types ----

class GMediaTypeFeature : public GFeature {
 public:
  explicit GMediaTypeFeature(GUISession* session) : GFeature(session) {}

  int16_t GetState() override;
  int32_t IsChanged();
  // The user-defined type names (701), in order; false at the end.
  void ResetCustomTypes() { customIndex_ = 0; }
  bool NextCustomType(std::u16string* name);
  bool HasFormTrayAssignments();
  bool IsTypeAssignedToPaper(int16_t typeId);
  // The type of the paper set the Paper tab shows, as the list shows it.
  void GetDisplayName(std::string* text);
  // Stores the type in the shown paper set; `key` becomes the stored key.
  void SetMediaType(std::string* key, int16_t typeId);

  // Stored key of a type id: standard ids their key, custom ids (above the
  // standard ones) keep `key`, others the empty key.
  static void KeyForId(std::string* key, int16_t typeId);
  // Exact comparison; any unknown key is a custom type.
  static int16_t IdForKey(const std::string& key);

 private:
  int16_t PaperTab();
  size_t customIndex_ = 0;
};

// ---- printer picture ----

// The shared image of a session's pictures (the memory device context of a
// real window system).
struct GPictureImage;

class GPictureFeature : public GFeature {
 public:
  explicit GPictureFeature(GUISession* session) : GFeature(session) {}

  virtual int32_t IsChanged() = 0;
  // Bit 1: the optional lower tray is shown.
  virtual int16_t GetVariant();
  virtual void GetHighlightOffset(int16_t item, int16_t* dx, int16_t* dy) = 0;
  virtual int16_t HitTest(int32_t x, int32_t y) = 0;
  virtual void GetOrigin(int16_t* x, int16_t* y) const {
    *x = originX_;
    *y = originY_;
  }
  virtual int16_t GetCurrentItem() = 0;
  virtual void SetOrigin(int16_t x, int16_t y) {
    originX_ = x;
    originY_ = y;
  }
  virtual void SelectItem(int16_t item) = 0;

  // The shared image; null before the first picture attached.
  GPictureImage* Image();
  void SetImage(GPictureImage* image);
  int16_t GetUserCount();
  void SetUserCount(int16_t count);
  int16_t GetDrawnVariant();
  void SetDrawnVariant(int16_t variant);

 protected:
  int16_t originX_ = 0;
  int16_t originY_ = 0;
};

// The tray picture: items are paper source codes.
class GHighlightPictureFeature : public GPictureFeature {
 public:
  explicit GHighlightPictureFeature(GUISession* session) : GPictureFeature(session) {}

  int32_t IsChanged() override;
  void GetHighlightOffset(int16_t item, int16_t* dx, int16_t* dy) override;
  int16_t HitTest(int32_t x, int32_t y) override;
  int16_t GetCurrentItem() override;
  void SelectItem(int16_t item) override;
};

class GBitmapPictureWrapper : public GWrapper {
 public:
  // The highlight green of the selected tray.
  static constexpr uint32_t kHighlight = 0x00FF00;

  GBitmapPictureWrapper(GPictureFeature* feature, const int32_t* table, int32_t interactive);
  ~GBitmapPictureWrapper() override;

  void OnAttach() override;
  void Initialize(int32_t full) override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override {}

  bool IsSelectable();
  int16_t CurrentItem() const { return item_; }
  bool HandShown() const { return handShown_; }

 private:
  void LoadPicture();
  void Draw();
  void UpdateHoverCursor();

  GPictureFeature* feature_;
  int32_t interactive_;
  bool handShown_ = false;
  int16_t item_ = 0;
  int16_t variant_ = 0;
  int16_t width_ = 0;
  int16_t height_ = 0;
};
