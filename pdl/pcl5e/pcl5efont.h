// Resident-font records of the PCL 5e generator and its character-code map.
//
// GPcl5eFont is one font the printer holds for the job: a printer-resident
// font (state 1), a bitmap soft font (state 2) or a TrueType soft font
// (state 3). A font of more than 256 codes goes to the printer as one PCL
// font per page of 256 codes, each with an id of its own; the ids come from
// the generator's counter, which only grows during a job, so no two live
// fonts share an id, whichever records are reset or released.
//
// GPcl5eCharCodeMap gives codes the printer font cannot address a new code
// of their own: in mode 1 from 0x7F00 for codes from 128 up, otherwise from 0
// for codes from 256 up; codes below the threshold stay as they are.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/devicefont.h"
#include "fonts/downloadedfont.h"

class GFont;
class GPcl5e;

class GPcl5eCharCodeMap {
 public:
  explicit GPcl5eCharCodeMap(int32_t mode = 1) { SetMode(mode); }

  void SetMode(int32_t mode);
  int32_t Mode() const { return mode_; }
  uint16_t Threshold() const { return threshold_; }
  uint16_t Map(uint16_t code);
  // Every code unassigned and mode 1, as a new map; the pages made so far
  // are kept (emptied) for the next job's codes.
  void Clear();

 private:
  struct Page {
    std::array<uint32_t, 256> entries{};
    bool used = false;
  };
  std::unique_ptr<std::array<std::unique_ptr<Page>, 256>> pages_;
  // The pages holding entries, in the order first used.
  std::vector<uint8_t> used_;
  uint16_t next_ = 0;
  int32_t mode_ = 1;
  uint16_t threshold_ = 128;
};

class GPcl5eFont : public GDownloadedFont {
 public:
  explicit GPcl5eFont(GPcl5e* owner);

  // The id of a one-page font, taken on first use.
  uint32_t FontId();
  // The id of the page font that holds `code`, taken on first use.
  uint32_t PageFontId(uint16_t code);
  // Whether the record holds PCL font id `id` (sent or to be sent again).
  bool UsesId(uint32_t id) const;
  void MarkHeaderSent() { headerSent_ = 1; }
  int32_t HeaderSent() const { return headerSent_; }
  void MarkPageSent(uint16_t code) { pages_[code >> 8].sent = 1; }
  int32_t PageSent(uint16_t code) const { return pages_[code >> 8].sent; }
  int32_t Scratch() const { return scratch_; }
  void SetScratch(int32_t value) { scratch_ = value; }
  // A printer-resident font's description and the text that selects it
  // (empty: selected by name).
  const GDeviceFontDescription& DeviceFont() const { return device_; }
  const std::string& Selection() const { return selection_; }
  void SetDeviceFont(const GDeviceFontDescription& device, const std::string& selection) {
    device_ = device;
    selection_ = selection;
  }
  // A TrueType soft font whose header the PCL format cannot carry; its text
  // goes as bitmaps.
  bool Refused() const { return refused_; }
  void SetRefused() { refused_ = true; }
  // Bitmap glyphs rendered slanted for an italic the face lacks.
  bool Slanted() const { return slanted_; }
  void SetSlanted(bool slanted) { slanted_ = slanted; }
  // How far the printer moves its cursor after a code of this font: font
  // units of the outline's em (TrueType) or quarter dots (bitmaps), as the
  // downloaded character carries it; -1 when not known.
  void SetAdvance(uint16_t code, int32_t advance);
  int32_t Advance(uint16_t code) const {
    const AdvancePage* page = advances_[code >> 8].get();
    return page != nullptr ? (*page)[code & 0xFF] : -1;
  }
  // The em of the downloaded outlines in font units (0: not known).
  uint16_t UnitsPerEm() const { return unitsPerEm_; }
  void SetUnitsPerEm(uint16_t units) { unitsPerEm_ = units; }
  // Deletes the record's fonts on the printer and gives its memory back.
  void Release() override;

 private:
  struct PageSlot {
    uint32_t id = 0;
    int32_t sent = 0;
  };
  // A new id from the generator, never one a record of its list holds.
  uint32_t TakeId();
  GPcl5e* generator_;
  uint32_t fontId_ = 0;
  std::array<PageSlot, 256> pages_{};
  // The ids of pages_ that are taken, in the order taken: every new id of
  // the generator asks every record whether it holds it.
  std::vector<uint32_t> pageIds_;
  int32_t headerSent_ = 0;
  int32_t scratch_ = 0;
  GDeviceFontDescription device_;
  std::string selection_;
  bool refused_ = false;
  bool slanted_ = false;
  // By page of 256 codes, made on the first code set in it: a run asks
  // every character's advance, and a font has few pages.
  using AdvancePage = std::array<int32_t, 256>;
  std::array<std::unique_ptr<AdvancePage>, 256> advances_;
  uint16_t unitsPerEm_ = 0;
};

class GPcl5eFontRef : public GDownloadedFontRef {
 public:
  explicit GPcl5eFontRef(GPcl5e* owner);
  explicit GPcl5eFontRef(GPcl5eFont* font) : GDownloadedFontRef(font) {}

  GDownloadedFontRef* NewReference() const override { return Clone(); }
  GPcl5eFontRef* Clone() const { return new GPcl5eFontRef(Record()); }
  GPcl5eFont* Record() const { return static_cast<GPcl5eFont*>(Font()); }
};

class GPcl5eFontList : public GDownloadedFontList {
 public:
  Node* Find(const GFontInfo& description, const GFontExtra& extra) override;
  // A new reference to the record that serves the font of the wanted state
  // (and slant), attached to the font too; null when none does.
  GPcl5eFontRef* Find(GFont& font, int32_t state, bool slanted = false);
  bool UsesId(uint32_t id);
};

// A font header's stroke weight (-7 .. 7) for a TrueType weight class.
int8_t Pcl5eStrokeWeight(uint16_t weight);
