// Settings mappers: each carries one feature of the companion configuration
// module between the module's text vocabulary (a token per feature path) and
// the driver's settings tree.
//
// Import reads the feature's token and writes the matching value into the
// tree, recording what it changed in the importer's collector; Export reads
// the setting and hands its token to the module. A mapper lives for one call.
//
// Most mappers are rows of data, not code: a table mapper is a GTableSpec
// (path, setting, token rows, buffer size, collector kind, lock id) and a
// numeric mapper a GNumericSpec (path, setting, accepted range). Mappers with
// behaviour of their own derive from GSettingMapper and use its helpers:
// reading a feature, offering a token, finding a setting, collecting and the
// administrator's lock markers.
//
// Everything an import reports is checked: a token not in the table, a number
// outside the setting's range or a refused export changes nothing and answers
// 0; a lock marker is added once and removed when the lock is cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class GAttributeComposite;
class GConfigModuleBinding;
class MPersistentComponent;

// Where a setting lives: `id` inside group `group` of the tree, or searched
// from the tree itself when group is 0.
struct GSettingRef {
  int32_t group = 0;
  int32_t id = 0;
};

// What an import adds to the collector.
enum class GCollect : int32_t {
  kNone,  // nothing
  kCopy,  // a deep copy of the changed attribute
  kNew,   // a new value attribute holding the new value under the setting's id
};

struct GTokenRow {
  int16_t value;
  const char16_t* token;
};

struct GTableSpec {
  const char16_t* path;
  const char16_t* exportPath;  // null: the import path
  GSettingRef setting;
  const GTokenRow* rows;
  uint16_t rowCount;
  uint16_t buffer = 255;        // characters of the read buffer
  GCollect collect = GCollect::kCopy;
  bool contextFirst = false;    // read the module before looking for the setting
  int32_t lockId = 0;           // id recorded in the locked list; 0: no "lock" attribute
};

struct GNumericSpec {
  const char16_t* path;
  GSettingRef setting;
  uint16_t buffer = 255;
  GCollect collect = GCollect::kCopy;
  int32_t minimum = 1;  // accepted range; a range attribute narrows it further
  int32_t maximum = 32767;
};

class GSettingMapper {
 public:
  explicit GSettingMapper(GConfigModuleBinding* binding) : binding_(binding) {}
  virtual ~GSettingMapper() = default;
  GSettingMapper(const GSettingMapper&) = delete;
  GSettingMapper& operator=(const GSettingMapper&) = delete;

  // Non-zero when a value was recognised and applied. The collector may be null.
  virtual int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) = 0;
  // Non-zero when the module accepted a token.
  virtual int32_t Export(GAttributeComposite* tree) = 0;

  // Longest text a feature value may have, in characters.
  static constexpr uint16_t kMaxBuffer = 255;

 protected:
  GConfigModuleBinding* Binding() const { return binding_; }

  // The feature's value read through a buffer of `units` characters; nothing
  // when the module lacks the feature.
  std::optional<std::u16string> ReadFeature(const std::u16string& path, uint16_t units) const;
  // Whether the feature's "lock" attribute reads "TRUE" or "true", read
  // with the module's answer 1 (or, with `anyAnswer`, any non-zero one).
  // Any other text locks nothing and unlocks nothing.
  bool ReadLock(const std::u16string& path, uint16_t units, bool anyAnswer) const;
  // 1 when the module accepted the token.
  int32_t Offer(const std::u16string& path, const std::u16string& token) const;

  static MPersistentComponent* FindSetting(GAttributeComposite* tree, const GSettingRef& ref);
  // The 16-bit value of a value or range attribute.
  static std::optional<int16_t> ValueOf(const MPersistentComponent* node);
  // Stores the value; false when the node holds no 16-bit value or a range
  // attribute cannot hold it.
  static bool StoreValue(MPersistentComponent* node, int16_t value);
  static void Collect(GAttributeComposite* collector, GCollect kind, const MPersistentComponent* node,
                      int32_t id, int16_t value);
  // Adds the marker of `id` to the locked list 366/1102 unless it holds one.
  static void SetLocked(GAttributeComposite* tree, int32_t id);
  // Applies the feature's lock attribute to the locked list.
  void ApplyLock(GAttributeComposite* tree, const std::u16string& path, uint16_t units, int32_t id) const;

 private:
  GConfigModuleBinding* binding_;  // not owned
};

// A feature whose tokens stand for values of one 16-bit setting.
class GTableMapper : public GSettingMapper {
 public:
  GTableMapper(GConfigModuleBinding* binding, const GTableSpec& table) : GSettingMapper(binding), spec_(table) {}
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  // Offers the tokens of the setting's value in row order until one is accepted.
  int32_t Export(GAttributeComposite* tree) override;

 protected:
  const GTableSpec& Spec() const { return spec_; }
  const GTokenRow* FindToken(const std::u16string& token) const;

 private:
  GTableSpec spec_;
};

// A feature whose token is a decimal number within the setting's range.
class GNumericMapper : public GSettingMapper {
 public:
  GNumericMapper(GConfigModuleBinding* binding, const GNumericSpec& range) : GSettingMapper(binding), spec_(range) {}
  int32_t Import(GAttributeComposite* tree, GAttributeComposite* collector) override;
  int32_t Export(GAttributeComposite* tree) override;

  // Blanks, an optional sign, digits and trailing blanks; nothing for any
  // other text or a number beyond 32 bits.
  static std::optional<int64_t> ParseNumber(const std::u16string& text);

 private:
  bool Range(const MPersistentComponent* node, int32_t* minimum, int32_t* maximum) const;

  GNumericSpec spec_;
};

// Narrow and wide texts of the exchange, converted here (UTF-8 and UTF-16).
std::string ExchangeNarrow(const std::u16string& wide);
std::u16string ExchangeWide(const std::string& narrow);
