// The form store of variable-data printing: reusable page content that a
// PostScript job keeps as files on the printer's disk and places by name.
//
// The store only builds text; the device sends it as pass-through data. Names
// come from applications and end up inside PostScript names and a disk path,
// so a name is kept only when it is made of letters, digits, '_', '.' and '-'
// without "..": nothing in it can close the path string, start a comment,
// name another folder or another file. Any other name is replaced by a
// generated one, as a name already in use is.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class GFormStore {
 public:
  // The payload of the form escapes.
  static constexpr uint32_t kRecordSize = 76;
  static constexpr uint32_t kNameOffset = 4;
  static constexpr uint32_t kNameSize = 32;
  static constexpr uint32_t kEndFormOffset = 36;
  static constexpr uint16_t kEndFormOutput = 0x0600;

  struct Record {
    std::string name;
    int32_t intent = 0;
    int16_t box[4] = {};
    float matrix[6] = {};
  };
  // False when the payload is shorter than a record or its size field is not 76.
  static bool ReadRecord(const void* in, uint32_t inSize, Record* record);
  // Fills a record for the end-form answer: size, name and the fixed word.
  static void WriteEndRecord(const std::string& name, uint8_t out[kRecordSize]);

  // Keeps `name` when it is a usable new name, else replaces it with
  // "QVVDPFORM" and the next counter value. The name given is remembered for
  // the end-form check.
  void MakeFormName(std::string* name);
  bool Contains(const std::string& name) const { return forms_.count(name) != 0; }
  void Add(const std::string& name) { forms_.insert(name); }
  void Remove(const std::string& name) { forms_.erase(name); }
  size_t Count() const { return forms_.size(); }
  const std::string& LastGivenName() const { return lastGiven_; }

  // At most one form is open: its content follows as pass-through data.
  bool IsOpen() const { return open_; }
  const std::string& OpenName() const { return openName_; }
  void Open(const std::string& name) {
    open_ = true;
    openName_ = name;
  }
  void Close() {
    open_ = false;
    openName_.clear();
  }

  static bool IsUsableName(const std::string& name);

  // The texts the printer receives.
  static std::string BeginFormText(const Record& record);
  static std::string EndFormText();
  static std::string PlaceFormText(const Record& record);
  static std::string DeleteFormText(const std::string& name);
  // A matrix value: sign (space or minus), integer part, four fraction
  // digits when there is a fraction, then a space.
  static std::string FormatFormNumber(double value);

 private:
  std::set<std::string> forms_;
  std::string lastGiven_;
  std::string openName_;
  uint32_t counter_ = 0;
  bool open_ = false;
};
