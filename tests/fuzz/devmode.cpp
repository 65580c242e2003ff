// DEVMODEs come from any application: checking, validating, reading the blob
// in every form, mapping the public part and merging must take arbitrary and
// short buffers, in both serialisation kinds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/idindex.h"
#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "settings/mediapool.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

// Builds one entry of the configuration's list 206: x under id 323 and y under 324, with fixed
// values for 325 and 902. The default settings hold the same four ids in their composite 249.
GAttributeComposite* Pair(int16_t x, int16_t y) {
  auto* g = new GAttributeComposite(0);
  g->Insert(new GValueAttribute(x, 323));
  g->Insert(new GValueAttribute(y, 324));
  g->Insert(new GValueAttribute(1, 325));
  g->Insert(new GValueAttribute(-3, 902));
  return g;
}

// A device with a media pool, resolutions, orientations, copy and duplex
// ranges, so that every mapping step has something to look at.
class FuzzContext : public GDevmodeContext {
 public:
  // The context owns this configuration tree and releases it in its destructor. The mapping steps
  // reach it through FindConfigurationNode and ConfigurationValue.
  explicit FuzzContext(int16_t kind) : kind_(kind), config_(new GAttributeComposite(0)) {
    auto* pool = new GMediaPool(189);
    pool->Insert(new GMedia("min", GMediaSize{1200, 1800}, GMediaSize{1200, 1800}, GMediaPoint{0, 0}, 0, 17385, 600,
                            600, 0, 0, "", ""));
    pool->Insert(new GMedia("max", GMediaSize{5100, 8400}, GMediaSize{5100, 8400}, GMediaPoint{0, 0}, 0, 17384, 600,
                            600, 0, 0, "", ""));
    config_->Insert(pool);
    auto* pairs = new GAttributeComposite(206);
    pairs->Insert(Pair(600, 600));
    // An entry of zeros next to the 600 by 600 one lets the lookups meet a pair without a usable
    // value.
    pairs->Insert(Pair(0, 0));
    config_->Insert(pairs);
    auto* orientations = new GAttributeComposite(205);
    for (int16_t o : {0, 90, 270}) orientations->Insert(new GValueAttribute(o, 0));
    config_->Insert(orientations);
    config_->Insert(new GRangeAttribute(1, 999, 1, 1, 199));
    config_->Insert(new GRangeAttribute(0, 2, 1, 0, 203));
    for (int32_t id : {231, 294, 298, 929, 915}) config_->Insert(new GValueAttribute(1, id));
  }
  ~FuzzContext() override { DeleteIfUnreferenced(config_); }

  // The key is the context's own address, so the two prototypes have different keys while all
  // copies made from one prototype share its key.
  const void* SchemaKey() const override { return this; }
  // Every call builds a new tree that the caller must release, as the fuzz loop does with
  // DeleteIfUnreferenced.
  MPersistentComponent* NewDefaultSettings() const override {
    auto* g = new GAttributeComposite(360);
    // The pairs give the id first and the value second, the reverse of the GValueAttribute
    // constructor's order.
    for (auto [id, v] : {std::pair{253, 1}, {265, 0}, {260, 1}, {291, 1}, {294, 1}, {296, 0}, {298, 1}, {350, 1},
                         {351, 0}, {292, 0}, {1260, 0}, {1261, 0}})
      g->Insert(new GValueAttribute(static_cast<int16_t>(v), id));
    auto* resolution = new GAttributeComposite(249);
    resolution->Insert(new GValueAttribute(600, 323));
    resolution->Insert(new GValueAttribute(600, 324));
    resolution->Insert(new GValueAttribute(1, 325));
    resolution->Insert(new GValueAttribute(0, 902));
    g->Insert(resolution);
    g->Insert(new GStringAttribute("", 240));
    g->Insert(new GStringAttribute("", 261));
    return g;
  }
  // Looked up through an index, as the driver context does.
  MPersistentComponent* FindConfigurationNode(int32_t id) const override { return index_.Find(config_, id); }
  std::u16string PrinterName() const override { return u"Fuzz"; }
  std::u16string DriverName() const override { return u"Fuzz Driver"; }
  uint32_t ApplicationFlags() const override { return 0x280; }
  int16_t SerialisationKind() const override { return kind_; }
  // The value is written only when the id leads to a GValueAttribute. Id 231 gives 1, while 199, a
  // range, answers false and leaves the caller's variable as it was.
  bool ConfigurationValue(int32_t id, int16_t* value) const override {
    auto* v = dynamic_cast<GValueAttribute*>(FindConfigurationNode(id));
    if (v != nullptr) *value = v->GetValue();
    return v != nullptr;
  }
  // Key 0x4000 becomes code 256 and other keys pass through unchanged. The code is written even
  // when the answer is false, as for a negative key.
  bool MediaKeyToWindowsPaper(int16_t key, int16_t* code) const override {
    *code = key == 0x4000 ? 256 : key;
    return key >= 0 && key <= 0x4000;
  }
  // The inverse of the special case above: 256 gives 0x4000. Codes from 0 to 256 are accepted.
  bool WindowsPaperToMediaKey(int16_t code, int16_t* key) const override {
    *key = code == 256 ? 0x4000 : code;
    return code >= 0 && code <= 256;
  }
  int16_t DefaultPaperKey() const override { return 1; }
  // The comma operator stores the number first and then returns the test, so 19 answers true and
  // 20 false, but both are written.
  bool SourceToWindowsBin(int16_t source, int16_t* bin) const override { return *bin = source, source < 20; }
  bool WindowsBinToSource(int16_t bin, int16_t* source) const override { return *source = bin, bin < 20; }
  std::vector<std::u16string> SpoolerForms() const override { return {u"Letter", u"Legal", u"A4"}; }

 private:
  int16_t kind_;
  GAttributeComposite* config_;
  // Mutable so that the const lookup can update the index.
  mutable GIdIndex index_;
};

// A device's default DEVMODE, made once per process. Reading its own blob
// builds the compact schema, which every copy of the DEVMODE then shares.
struct Prototype {
  // Must stay ahead of devmode, whose constructor receives its address. Members are destroyed in
  // reverse, so the context also outlives the devmode.
  FuzzContext context;
  GDevmode devmode;

  explicit Prototype(int16_t kind) : context(kind), devmode(&context) {
    if (MPersistentComponent* tree = devmode.ReadBlob(devmode.Buffer(), 0)) DeleteIfUnreferenced(tree);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The argument is what SerialisationKind answers, so each input runs once with kind 1 and once
  // with kind 0.
  static Prototype compact(1);
  static Prototype stream(0);
  std::span<const uint8_t> d(data, size);
  for (Prototype* prototype : {&compact, &stream}) {
    FuzzContext* context = &prototype->context;
    // Works on a copy because MergeFrom below alters the DEVMODE; the prototype stays the same for
    // the next input.
    GDevmode devmode(prototype->devmode);
    devmode.IsCompatible(d);
    devmode.IsValidPrivate(d);
    devmode.EqualBuffers(d);
    uint32_t mask = 0;
    devmode.Validate(d, 1, &mask);
    // Both values of the second argument are tried on the same bytes, and the mask carries over
    // between the calls.
    devmode.Validate(d, 0, &mask);
    // The blob is read in three forms: no flags, object stream, and object stream with LZW. Each
    // tree is released before the next read.
    for (int32_t flags : {0, kBlobObjectStream, kBlobObjectStream | kBlobLzw})
      if (MPersistentComponent* tree = devmode.ReadBlob(d, flags)) DeleteIfUnreferenced(tree);
    if (MPersistentComponent* tree = context->NewDefaultSettings()) {
      // The mapping writes into the tree it is given, so each pass starts from new defaults.
      devmode.PublicToSettings(d, tree);
      DeleteIfUnreferenced(tree);
    }
    devmode.MergeFrom(d);
    // FixCollate changes its buffer, and the fuzzer's input must not be modified.
    std::vector<uint8_t> copy(d.begin(), d.end());
    devmode.FixCollate(copy);
    std::vector<uint8_t> out(1172);
    // Runs after the merge, so it writes out the merged state, into a buffer whose size does not
    // depend on the input.
    devmode.CopyOut(out);
  }
  return 0;
}
