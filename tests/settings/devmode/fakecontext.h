// A driver context for the DEVMODE tests: names, flags and kind as fields, a
// small device configuration tree, paper and source tables, spooler forms and
// a stored printer default.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace devmodetest {

using Bytes = std::vector<uint8_t>;

// Owns a tree for the length of a test.
struct Tree {
  // Takes over the node it is given. Without an argument it starts from an empty group 360, the
  // same id the default settings use.
  explicit Tree(MPersistentComponent* n = new GAttributeComposite(360)) : node(n) {}
  ~Tree() {
    // A null node is skipped, so a test that hands the tree to another owner can set node to null.
    if (node != nullptr) DeleteIfUnreferenced(node);
  }
  // Two copies would both free the same node, so copying is ruled out.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  void Set(int32_t id, int16_t v) {
    // An existing value is changed in place, which keeps pointers to it valid. If the id belongs
    // to a node of another type the cast fails and a second node with that id is inserted.
    if (auto* a = dynamic_cast<GValueAttribute*>(node->FindById(id))) a->SetValue(v);
    else node->Insert(new GValueAttribute(v, id));
  }
  bool Has(int32_t id) const { return node->FindById(id) != nullptr; }
  // The answer -999 covers both a missing node and one that isn't a plain value; Has tells the two
  // apart.
  int16_t Get(int32_t id) const {
    auto* a = dynamic_cast<GValueAttribute*>(node->FindById(id));
    return a != nullptr ? a->GetValue() : -999;
  }
  MPersistentComponent* node;
};

// The overrides read these fields at the moment of the call, so a test can change a field after
// GDevmode was built and see the effect on the next question.
class FakeContext : public GDevmodeContext {
 public:
  FakeContext() : config_(new GAttributeComposite(0)) {}
  ~FakeContext() override { DeleteIfUnreferenced(config_); }

  int16_t kind = 1;
  uint32_t flags = 0;
  int16_t mode = 0;
  int16_t defaultPaper = 1;
  std::u16string printer = u"Office";
  std::u16string driver = u"Colour Laser PCL XL";
  std::map<int16_t, int16_t> paper;    // media key -> Windows code
  std::map<int16_t, int16_t> sources;  // source value -> Windows bin
  std::map<int16_t, int16_t> resources;  // Windows bin -> source value (resource mappings)
  std::vector<std::string> userSources;
  std::vector<std::u16string> forms;
  std::vector<int32_t> rejectedForms;  // 0-based indexes the holder refuses
  bool sourceNames = false;
  Bytes printerDevmode;
  std::string dataType;
  // Builds the defaults record; a small job tree by default.
  std::function<MPersistentComponent*()> defaults = [] {
    // Each call builds a new tree, so callers don't share nodes. A test that needs other defaults
    // replaces the whole function.
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(1, 253));
    g->Insert(new GStringAttribute("", 301));
    auto* nup = new GAttributeComposite(329);
    for (int32_t id : {266, 267, 268}) nup->Insert(new GValueAttribute(0, id));
    g->Insert(nup);
    return g;
  };

  GAttributeComposite* Config() { return config_; }
  // Changes the node if the id is already there, so setting the same id twice leaves one node and
  // not two.
  void SetConfig(int32_t id, int16_t value) {
    if (auto* a = dynamic_cast<GValueAttribute*>(config_->FindById(id))) a->SetValue(value);
    else config_->Insert(new GValueAttribute(value, id));
  }

  // The object's own address keeps two contexts alive at the same time from sharing anything filed
  // under the schema key.
  const void* SchemaKey() const override { return this; }
  MPersistentComponent* NewDefaultSettings() const override { return defaults(); }
  MPersistentComponent* FindConfigurationNode(int32_t id) const override { return config_->FindById(id); }
  std::u16string PrinterName() const override { return printer; }
  std::u16string DriverName() const override { return driver; }
  uint32_t ApplicationFlags() const override { return flags; }
  int16_t SerialisationKind() const override { return kind; }
  // A false answer leaves value as it was. This is how an absent configuration entry differs from
  // one that holds 0.
  bool ConfigurationValue(int32_t id, int16_t* value) const override {
    auto* a = dynamic_cast<GValueAttribute*>(config_->FindById(id));
    if (a == nullptr) return false;
    *value = a->GetValue();
    return true;
  }
  int16_t ModelColourMode() const override { return mode; }
  bool MediaKeyToWindowsPaper(int16_t key, int16_t* code) const override {
    auto it = paper.find(key);
    if (it == paper.end()) return false;
    *code = it->second;
    return true;
  }
  bool WindowsPaperToMediaKey(int16_t code, int16_t* key) const override {
    // The map is walked in ascending key order, so when two media keys share a Windows code the
    // lowest key is the answer. The comma expression stores the key and then returns true.
    for (auto [k, c] : paper)
      if (c == code) return *key = k, true;
    return false;
  }
  int16_t DefaultPaperKey() const override { return defaultPaper; }
  bool SourceToWindowsBin(int16_t source, int16_t* bin) const override {
    auto it = sources.find(source);
    if (it == sources.end()) return false;
    *bin = it->second;
    return true;
  }
  bool WindowsBinToSource(int16_t bin, int16_t* source) const override {
    // Works like the paper lookup: for a bin shared by several sources the lowest source wins.
    for (auto [s, b] : sources)
      if (b == bin) return *source = s, true;
    return false;
  }
  bool SourceNamesInUse() const override { return sourceNames; }
  bool ResourceSourceValue(int16_t bin, int16_t* source) const override {
    // This table is keyed by Windows bin, the opposite way round from sources, so this direction
    // is the direct lookup and ResourceBinCode has to search.
    auto it = resources.find(bin);
    if (it == resources.end()) return false;
    *source = it->second;
    return true;
  }
  bool ResourceBinCode(int16_t source, int16_t* bin) const override {
    for (auto [b, s] : resources)
      if (s == source) return *bin = b, true;
    return false;
  }
  std::vector<std::string> UserSourceNames() const override { return userSources; }
  std::vector<std::u16string> SpoolerForms() const override { return forms; }
  bool AcceptsForm(const std::vector<std::u16string>&, size_t index, int32_t, int16_t, int16_t,
                   int32_t) const override {
    // Only the index decides; names and sizes are ignored. A negative entry turns into a huge
    // number in the cast and matches no form.
    for (int32_t r : rejectedForms)
      if (static_cast<size_t>(r) == index) return false;
    return true;
  }
  bool PrinterDefaults(uint32_t handle, Bytes* devmode, std::string* type) const override {
    // Handle 7 is the one printer that has defaults. For it the call succeeds even when
    // printerDevmode is empty, and for another handle both outputs stay untouched.
    if (handle != 7) return false;
    *devmode = printerDevmode;
    *type = dataType;
    return true;
  }

 private:
  GAttributeComposite* config_;
};

// Reads little-endian, so the bytes 01 04 give 0x0401. There is no bounds check: at + 1 must lie
// inside the buffer.
inline uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// std::span has no comparison operator, so the tests turn it into a vector before EXPECT_EQ.
inline Bytes Copy(std::span<const uint8_t> b) { return Bytes(b.begin(), b.end()); }

}  // namespace devmodetest
