// Building blocks the pages derive from or call: features whose choices come
// from an association list of the capability record, the paper-on-tray
// check, the in-memory record of one font DIMM, and a named data buffer.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "winnt40/feature.h"

class MComponentIterator;
class GAttributeAccessor;

// Choices from an MAssociationList of the capability record: each association
// maps a value attribute holding the option value to one holding the
// option's display string id. The setting lies in `group` of the settings
// (364: directly in the settings root).
class GOptionListFeature : public GFeature {
 public:
  static constexpr int32_t kRootGroup = 364;

  GOptionListFeature(GUISession* session, int32_t group, int32_t id, int32_t optionsList);
  ~GOptionListFeature() override;

  void LoadOptions();
  // The next option: 0 at the end or without options; else 1 when its text is not empty.
  int32_t NextOption(std::u16string* text, int16_t* value);
  int32_t IsChanged();

 protected:
  GAttributeAccessor SettingsGroup();
  int16_t ReadSetting();
  int32_t WriteSetting(int16_t value);

  std::unique_ptr<MComponentIterator> options_;
  int32_t optionsList_;
  int32_t group_;
  int32_t id_;
};

// Base of features that address one cell of a colour-control attribute.
class GOptionMatrixFeature : public GOptionListFeature {
 public:
  using GOptionListFeature::GOptionListFeature;
};

class GPaperSupport {
 public:
  explicit GPaperSupport(GUISession* session) : session_(session) {}
  // Whether the paper can be fed from a tray of an installed input device.
  int32_t IsPaperOnInstalledTray(int16_t paperId);

 private:
  GUISession* session_;
};

class GFontDimm {
 public:
  GFontDimm(std::u16string name, std::u16string filePath, int32_t slot)
      : name_(std::move(name)), filePath_(std::move(filePath)), slot_(slot) {}
  virtual ~GFontDimm() = default;

  virtual void AddFont(const std::u16string& name, int32_t enabled);
  virtual int32_t SetFontEnabled(const std::u16string& name, int32_t enabled);
  // 1 for a font the record does not hold.
  virtual int32_t IsFontEnabled(const std::u16string& name) const;
  virtual void SetModified(int32_t modified) { modified_ = modified; }

  int32_t HasFont(const std::u16string& name) const;
  // The entry at that position from the front (newest first); -1 out of range.
  int32_t FontAt(int32_t index, std::u16string* name) const;
  int32_t FontCount() const { return count_; }
  const std::u16string& Name() const { return name_; }
  const std::u16string& FilePath() const { return filePath_; }
  int32_t Slot() const { return slot_; }
  int32_t IsModified() const { return modified_; }

 private:
  struct Font {
    std::u16string name;
    int32_t enabled;
  };
  const Font* Find(const std::u16string& name) const;

  std::u16string name_;
  std::u16string filePath_;
  int32_t modified_ = 0;
  int32_t count_ = 0;
  int32_t slot_;
  std::list<Font> fonts_;
};

class GFileData {
 public:
  explicit GFileData(std::u16string name) : name_(std::move(name)) {}
  virtual ~GFileData() = default;

  virtual int32_t Load() = 0;
  virtual uint8_t* Data() { return data_.get(); }
  virtual const std::u16string& Name() const { return name_; }
  virtual const std::u16string& Text2() const { return text2_; }
  virtual const std::u16string& Text3() const { return text3_; }
  virtual void FreeData() {
    data_.reset();
    size_ = 0;
  }
  virtual int32_t Allocate(size_t size);
  size_t Size() const { return size_; }

 protected:
  std::u16string name_;
  std::u16string text2_;
  std::u16string text3_;
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};
